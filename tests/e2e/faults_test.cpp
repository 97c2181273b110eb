// Faults as the browser sees them: lighttpd runs the real kestrcl as its CGI program against an
// application server of the test's making that misbehaves as each row says (tests/gateway's
// TestPeer), or the browser itself misbehaves. What a gateway writes on each fault (its output,
// its exit status, its trace) is checked row by row in tests/gateway; here, what reaches the
// browser, and that no gateway process is left running once the fault has played out.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "../gateway/harness.h"
#include "tools/testbed.h"

namespace {

using gwtest::Peer;
using gwtest::PeerSetup;

// How the browser behaves.
enum class Browser {
    Curl,            // asks with curl and reads the whole answer
    GoneMidReply,    // asks for a large answer, reads its first bytes and goes away
    ShortBody,       // announces a body longer than it sends, then goes away
};

// What the browser must get.
enum class View {
    ServerError,  // lighttpd's own 500 page: the gateway wrote nothing
    Timeout,      // lighttpd's own 504: the gateway said nothing within the CGI read time-out
    Partial,      // a 200 with all the server sent of its page before it went away
    ReplyPrefix,  // a 200 with a beginning (possibly all) of what the server sent, or, when not even
                  // the server's header block came through, lighttpd's 500
    Nothing,      // no answer is looked at (the browser went away)
};

struct Fault {
    const char *name;
    PeerSetup peer;
    Browser browser = Browser::Curl;
    View view = View::ServerError;
    std::vector<std::string> curl = {};  // curl's arguments besides the URL
    int readTimeout = 0;                 // lighttpd's cgi.limits read-timeout, seconds (0: none)
};

void PrintTo(const Fault &f, std::ostream *os) { *os << f.name; }

const std::string kPage = "Content-Type: text/plain\n\n" + std::string(4000, 'p');
const std::string kLargeReply = "Content-Type: application/octet-stream\n\n" + std::string(64 << 20, 'r');

const Fault kFaults[] = {
    {"ServerClosesWithoutReply", {.mode = Peer::Silent}},
    {"ServerResetsAfterTheRequest", {.mode = Peer::Reset}},
    {"ServerResetsInTheMiddleOfAnUpload", {.mode = Peer::ResetEarly}, Browser::Curl, View::ServerError,
     {"--data-binary", "@UPLOAD", "-H", "Content-Type: application/octet-stream"}},
    {"ServerClosesMidReply", {.mode = Peer::PartialClose, .reply = kPage, .partial = 2000}, Browser::Curl,
     View::Partial},
    {"ServerResetsMidReply", {.mode = Peer::PartialReset, .reply = kPage, .partial = 2000}, Browser::Curl,
     View::ReplyPrefix},
    {"ServerSilentUntilTheWebServerGivesUp", {.mode = Peer::Hold}, Browser::Curl, View::Timeout, {}, 1},
    {"BrowserGoneMidReply", {.mode = Peer::Serve, .reply = kLargeReply}, Browser::GoneMidReply, View::Nothing},
    {"BrowserGoneBeforeItsBodyEnds", {.mode = Peer::Serve}, Browser::ShortBody, View::Nothing},
};

int ConnectLoopback(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Sends the request, reads up to `keep` bytes of the answer (a bounded wait), and goes away.
void BrowserThatLeaves(int port, const std::string &request, size_t keep) {
    int fd = ConnectLoopback(port);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    size_t got = 0;
    char buffer[16384];
    while (got < keep) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 30000) <= 0) break;
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
}

class BrowserView : public ::testing::TestWithParam<Fault> {
protected:
    void TearDown() override {
        if (web_.pid > 0) TbStopLighttpd(&web_);
        TbRemoveTree(dir_);
    }
    std::string dir_;
    TbWebServer web_;
};

TEST_P(BrowserView, DefinedAnswerAndNoGatewayLeft) {
    const Fault &f = GetParam();
    gwtest::TestPeer peer;
    peer.Start(f.peer);

    dir_ = TbMakeTempDir("kestrcl-faults-");
    ASSERT_FALSE(dir_.empty());
    const std::string gateway = dir_ + "/cgi-bin/kestrcl.exe";
    auto configure = [&](int port) -> std::string {
        for (const char *sub : {"/htdocs", "/cgi-bin", "/tmp"}) mkdir((dir_ + sub).c_str(), 0755);
        std::string config = TbLighttpdConfig(dir_, port, TbWebOptions{});
        if (f.readTimeout > 0) config += "cgi.limits = ( \"read-timeout\" => " + std::to_string(f.readTimeout) + " )\n";
        const std::string path = dir_ + "/lighttpd.conf";
        bool ready = TbWriteFile(path, config) && TbCopyFile(KESTRCL_BINARY, gateway, 0755) &&
                     TbWriteFile(dir_ + "/cgi-bin/kestrcl.cnf", "PORT=" + std::to_string(peer.port()) + "\n");
        return ready ? path : "";
    };
    std::string error;
    ASSERT_TRUE(TbStartLighttpdConfigured(dir_, configure, &web_, &error)) << error;
    const std::string url = "http://127.0.0.1:" + std::to_string(web_.port) + "/cgi-bin/kestrcl.exe/fault";

    TbCurlResult answer;
    switch (f.browser) {
    case Browser::Curl: {
        std::vector<std::string> args;
        for (const std::string &a : f.curl) {
            if (a == "@UPLOAD") {
                ASSERT_TRUE(TbWriteFile(dir_ + "/upload.bin", std::string(8 << 20, 'u')));
                args.push_back("@" + dir_ + "/upload.bin");
            } else {
                args.push_back(a);
            }
        }
        args.push_back(url);
        answer = TbCurl(dir_, args, 60);
        ASSERT_NE(answer.exitStatus, 127) << "curl could not be started: scripts/setup installs it";
        break;
    }
    case Browser::GoneMidReply:
        BrowserThatLeaves(web_.port, "GET /cgi-bin/kestrcl.exe/fault HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 100000);
        break;
    case Browser::ShortBody:
        BrowserThatLeaves(web_.port,
                          "POST /cgi-bin/kestrcl.exe/fault HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000\r\n"
                          "Content-Type: application/x-www-form-urlencoded\r\n\r\na=1&b=2",
                          0);
        break;
    }

    switch (f.view) {
    case View::ServerError:
        EXPECT_EQ(answer.exitStatus, 0);
        EXPECT_EQ(answer.httpStatus, 500) << answer.headers << answer.body;
        break;
    case View::Timeout:
        EXPECT_EQ(answer.exitStatus, 0);
        EXPECT_EQ(answer.httpStatus, 504) << answer.headers << answer.body;
        break;
    case View::Partial:
    case View::ReplyPrefix: {
        EXPECT_EQ(answer.exitStatus, 0);
        const size_t headerBlock = f.peer.reply.find("\n\n") + 2;
        const std::string sent = f.peer.reply.substr(headerBlock, f.peer.partial - headerBlock);
        if (f.view == View::ReplyPrefix && answer.httpStatus == 500) break;  // reset before the header block got through
        EXPECT_EQ(answer.httpStatus, 200) << answer.headers;
        if (f.view == View::Partial) EXPECT_EQ(answer.body, sent);
        else EXPECT_EQ(answer.body, sent.substr(0, answer.body.size())) << "not a beginning of what the server sent";
        break;
    }
    case View::Nothing:
        break;
    }

    // Whatever happened, no gateway process stays behind once the fault has played out (a bound
    // on the wait, not a measure: lighttpd ends a CGI program it has no more use for in its own time).
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (TbProcessesRunning(gateway) > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(TbProcessesRunning(gateway), 0) << "a gateway process is still running";
    peer.Stop();
    if (f.peer.mode == Peer::Hold) {
        for (const gwtest::Connection &c : peer.connections())
            EXPECT_TRUE(c.gatewayClosed) << "the gateway's connection stayed open";
    }
    EXPECT_EQ(kill(web_.pid, 0), 0) << "lighttpd ended";
}

INSTANTIATE_TEST_SUITE_P(Faults, BrowserView, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<Fault> &row) { return std::string(row.param.name); });

}  // namespace
