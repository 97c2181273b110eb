// Trace files are opened by name in a directory that other accounts may be able to write. What
// stands in a trace file's place before the gateway starts must neither hold the gateway up nor
// receive what the trace would hold: only a plain file of the gateway's own user, with no other
// name, is written to. Both trace files are covered: the one LOG=1 asks for and the one that
// records a missing .cnf.
#include "harness.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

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

std::string TraceName(pid_t pid) {
    char name[32];
    std::snprintf(name, sizeof name, "kestrcl%05d.log", static_cast<int>(pid));
    return name;
}

class TraceFileInPlace : public ::testing::TestWithParam<TraceCase> {};

TEST_P(TraceFileInPlace, OnlyAPlainFileOfOurOwnIsWritten) {
    const TraceCase &c = GetParam();
    if (c.planted == Planted::ForeignFile && geteuid() != 0)
        GTEST_SKIP() << "a file of another account can be made only by root";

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
    options.beforeStart = [&](pid_t pid) {
        place = dir.path / TraceName(pid);
        switch (c.planted) {
        case Planted::FifoWithoutReader:
            ASSERT_EQ(mkfifo(place.c_str(), 0666), 0);
            break;
        case Planted::FifoWithReader:
            ASSERT_EQ(mkfifo(place.c_str(), 0666), 0);
            reader = open(place.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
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
            ASSERT_EQ(chown(place.c_str(), 65534, 65534), 0);
            ASSERT_EQ(chmod(place.c_str(), 0666), 0);
            break;
        case Planted::OwnFile:
            WriteFile(place, "earlier\n");
            ASSERT_EQ(chmod(place.c_str(), 0600), 0);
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

    struct stat st{};
    ASSERT_EQ(lstat(place.c_str(), &st), 0) << "what was planted is still there";
    switch (c.planted) {
    case Planted::FifoWithoutReader:
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        break;
    case Planted::FifoWithReader: {
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        char buffer[256];
        EXPECT_LE(read(reader, buffer, sizeof buffer), 0) << "trace records reached the FIFO's reader";
        close(reader);
        break;
    }
    case Planted::SymbolicLink:
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_EQ(ReadFile(elsewhere), "") << "the link was followed";
        break;
    case Planted::HardLink:
        EXPECT_EQ(ReadFile(elsewhere), "") << "the file's other name received the trace";
        break;
    case Planted::ForeignFile:
        EXPECT_EQ(st.st_size, 0) << "another account's file received the trace";
        break;
    case Planted::Directory:
        EXPECT_TRUE(S_ISDIR(st.st_mode));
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
