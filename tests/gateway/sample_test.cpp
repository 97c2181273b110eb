// The sample kestrcl.cnf of examples/ (shipped in both packages) means what its explanations
// say: its settings are read, and none of its explanatory lines is taken for a setting. Read as
// it is and with Windows line ends, as the Windows package carries it.
#include "harness.h"

#include <gtest/gtest.h>

#include "tests/support/system.h"

using namespace gwtest;

namespace {

struct SampleCase {
    const char *name;
    bool crlf;
};

void PrintTo(const SampleCase &c, std::ostream *os) { *os << c.name; }

class SampleConfiguration : public ::testing::TestWithParam<SampleCase> {
protected:
    void SetUp() override {
        std::string text = ReadFile(std::filesystem::path(KESTR_EXAMPLES_DIR) / "kestrcl.cnf");
        ASSERT_FALSE(text.empty());
        if (GetParam().crlf) text = Replace(text, "\n", "\r\n");
        WriteFile(dir.path / "kestrcl.cnf", text);
        peer.Start(PeerSetup{Peer::Serve});
    }

    // A request from 10.1.2.3 that names other client addresses in both headers, with the base
    // port given on the command line (the sample's own is 7000).
    RunResult Run(const std::string &pathInfo) {
        std::vector<std::string> env = {"REQUEST_METHOD=GET", "REMOTE_ADDR=10.1.2.3", "SCRIPT_NAME=/cgi-bin/kestrcl.exe",
                                        "SERVER_NAME=lib.example", "SERVER_PROTOCOL=HTTP/1.1", "SERVER_PORT=80",
                                        "HTTP_X_FORWARDED_FOR=10.9.9.9", "HTTP_CLIENT_IP=10.8.8.8"};
        if (!pathInfo.empty()) env.push_back("PATH_INFO=" + pathInfo);
        RunResult r = RunGateway(dir.path, env, {"-p", std::to_string(peer.port())}, "");
        peer.Stop();
        return r;
    }

    // Nothing but the configuration file: LOG=1 is only mentioned in an explanation.
    void ExpectNoTraceFile() {
        size_t files = 0;
        for (auto &entry : std::filesystem::directory_iterator(dir.path)) files += entry.path().filename() != "kestrcl.cnf";
        EXPECT_EQ(files, 0u);
    }

    TempDir dir;
    TestPeer peer;
};

TEST_P(SampleConfiguration, SettingsAreReadAndExplanationsIgnored) {
    RunResult r = Run("");
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, PeerSetup{}.reply);
    auto connections = peer.connections();
    ASSERT_EQ(connections.size(), 1u);
    // SERVER=127.0.0.1 reached the peer; HTTPDIR=/kestr is the virtual directory; both client
    // address headers are switched off, so REMOTE_ADDR is the client address.
    EXPECT_EQ(connections[0].received, "0&CLIP=10.1.2.3&PROG=/cgi-bin/kestrcl.exe&KSCLIWEB=/kestr&SERVER_NAME=lib.example&"
                                       "SERVER_PROTOCOL=HTTP/1.1&SERVER_PORT=80&" + kEndMarker);
    ExpectNoTraceFile();
}

TEST_P(SampleConfiguration, LastPortBoundsTheDirectForm) {
    // LASTPORT=7010 lies below the base port given: a direct form to any other port gets the
    // time-out page, and no connection is made.
    RunResult r = Run("/X" + std::to_string(peer.port() + 1) + "/search");
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("/kestr/html/timeout.html?dir=/kestr"), std::string::npos) << r.out;
    EXPECT_TRUE(peer.connections().empty());
    ExpectNoTraceFile();
}

INSTANTIATE_TEST_SUITE_P(Files, SampleConfiguration,
                         ::testing::Values(SampleCase{"AsShipped", false}, SampleCase{"WithWindowsLineEnds", true}),
                         [](const ::testing::TestParamInfo<SampleCase> &row) { return std::string(row.param.name); });

}  // namespace
