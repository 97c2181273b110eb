// Trace files are opened by name in a directory that other accounts may be able to write. What
// stands in a trace file's place before the gateway starts must neither hold the gateway up nor
// receive what the trace would hold: only a plain file of the gateway's own user, with no other
// name, is written to. Both trace files are covered: the one LOG=1 asks for and the one that
// records a missing .cnf.
#include "harness.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/system.h"

using namespace gwtest;

namespace {

enum class Planted {
    FifoWithoutReader,  // opening it for writing would wait for a reader for ever
    FifoWithReader,     // another account reading whatever the gateway writes
    SymbolicLink,       // to a file elsewhere
    HardLink,           // a second name of a file another account can read
    ForeignFile,        // a file another account created, readable by all
    OwnFile,            // a plain file of the gateway's user: a trace of an earlier process with this id
    Directory,          // a directory: the name cannot be written at all
};

struct TraceCase {
    const char *name;
    Planted planted;
    bool missingCnf;  // false: the LOG=1 trace; true: the "file not found" trace
};

void PrintTo(const TraceCase &c, std::ostream *os) { *os << c.name; }

// Why what the case plants can't be made on this system, or null when it can.
const char *WhyNotPlanted(Planted planted) {
    switch (planted) {
    case Planted::FifoWithoutReader:
    case Planted::FifoWithReader: return testsys::kNoFifos;
    case Planted::SymbolicLink: return testsys::WhyNoSymbolicLinks();
    case Planted::ForeignFile: return testsys::WhyNoForeignFiles();
    case Planted::HardLink:
    case Planted::OwnFile:
    case Planted::Directory: return nullptr;
    }
    return nullptr;
}

class TraceFileInPlace : public ::testing::TestWithParam<TraceCase> {};

TEST_P(TraceFileInPlace, OnlyAPlainFileOfOurOwnIsWritten) {
    const TraceCase &c = GetParam();
    if (const char *why = WhyNotPlanted(c.planted)) GTEST_SKIP() << why;

    TestPeer peer;
    PeerSetup setup{Peer::Serve};
    peer.Start(setup);
    TempDir dir;
    std::vector<std::string> args;
    if (c.missingCnf) args = {"-p", std::to_string(peer.port())};
    else WriteFile(dir.path / "kestrcl.cnf", "PORT=" + std::to_string(peer.port()) + "\nLOG=1\n");

    const std::filesystem::path elsewhere = dir.path / "elsewhere";
    int reader = -1;
    std::filesystem::path place;
    RunOptions options;
    options.runSeconds = 30;  // a tiny request: past this the gateway is taken as hung
    options.beforeStart = [&](int pid) {
        place = dir.path / TraceName(pid);
        switch (c.planted) {
        case Planted::FifoWithoutReader:
            ASSERT_TRUE(testsys::MakeFifo(place));
            break;
        case Planted::FifoWithReader:
            ASSERT_TRUE(testsys::MakeFifo(place));
            reader = testsys::OpenFifoReader(place);
            ASSERT_GE(reader, 0);
            break;
        case Planted::SymbolicLink:
            WriteFile(elsewhere, "");
            std::filesystem::create_symlink(elsewhere, place);
            break;
        case Planted::HardLink:
            WriteFile(elsewhere, "");
            std::filesystem::create_hard_link(elsewhere, place);
            break;
        case Planted::ForeignFile:
            WriteFile(place, "");
            ASSERT_TRUE(testsys::GiveToAnotherAccount(place));
            break;
        case Planted::OwnFile:
            WriteFile(place, "earlier\n");
            testsys::MakeOwnerOnly(place);
            break;
        case Planted::Directory:
            ASSERT_TRUE(std::filesystem::create_directory(place));
            break;
        }
    };
    RunResult r = RunGateway(dir.path, {"REQUEST_METHOD=GET", "REMOTE_ADDR=10.1.2.3", "SCRIPT_NAME=/kestrcl.exe"}, args,
                             "", options);
    peer.Stop();
    if (HasFatalFailure()) return;

    // The request itself runs as ever, traced or not.
    ASSERT_FALSE(r.hung) << "the gateway hung on what stood in its trace file's place";
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, setup.reply);
    ASSERT_EQ(peer.connections().size(), 1u);

    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::symlink_status(place, ec);
    ASSERT_TRUE(std::filesystem::exists(st)) << "what was planted is still there";
    switch (c.planted) {
    case Planted::FifoWithoutReader:
        EXPECT_TRUE(std::filesystem::is_fifo(st));
        break;
    case Planted::FifoWithReader: {
        EXPECT_TRUE(std::filesystem::is_fifo(st));
        char buffer[256];
        EXPECT_LE(testsys::ReadNoWait(reader, buffer, sizeof buffer), 0) << "trace records reached the FIFO's reader";
        testsys::CloseDescriptor(reader);
        break;
    }
    case Planted::SymbolicLink:
        EXPECT_TRUE(std::filesystem::is_symlink(st));
        EXPECT_EQ(ReadFile(elsewhere), "") << "the link was followed";
        break;
    case Planted::HardLink:
        EXPECT_EQ(ReadFile(elsewhere), "") << "the file's other name received the trace";
        break;
    case Planted::ForeignFile:
        EXPECT_EQ(std::filesystem::file_size(place), 0u) << "another account's file received the trace";
        break;
    case Planted::Directory:
        EXPECT_TRUE(std::filesystem::is_directory(st));
        EXPECT_TRUE(std::filesystem::is_empty(place));
        break;
    case Planted::OwnFile: {
        std::string trace = ReadFile(place);
        ASSERT_EQ(trace.substr(0, 8), "earlier\n");
        std::string records = NormalizeTrace(trace.substr(8), r.pid);
        if (c.missingCnf) EXPECT_EQ(records, "@file not found kestrcl.cnf\r\n");
        else EXPECT_EQ(records.substr(0, 20), "@file kestrcl open\r\n") << records;
        break;
    }
    }
}

const TraceCase kCases[] = {
    {"FifoWithoutReader", Planted::FifoWithoutReader, false},
    {"FifoWithoutReaderMissingCnf", Planted::FifoWithoutReader, true},
    {"FifoWithReader", Planted::FifoWithReader, false},
    {"FifoWithReaderMissingCnf", Planted::FifoWithReader, true},
    {"SymbolicLink", Planted::SymbolicLink, false},
    {"SymbolicLinkMissingCnf", Planted::SymbolicLink, true},
    {"HardLink", Planted::HardLink, false},
    {"HardLinkMissingCnf", Planted::HardLink, true},
    {"ForeignFile", Planted::ForeignFile, false},
    {"ForeignFileMissingCnf", Planted::ForeignFile, true},
    {"OwnFileIsAppendedTo", Planted::OwnFile, false},
    {"OwnFileIsAppendedToMissingCnf", Planted::OwnFile, true},
    {"Directory", Planted::Directory, false},
    {"DirectoryMissingCnf", Planted::Directory, true},
};

INSTANTIATE_TEST_SUITE_P(Planted, TraceFileInPlace, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TraceCase> &row) { return std::string(row.param.name); });

}  // namespace
