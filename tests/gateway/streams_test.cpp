// Large and binary transfers through the real gateway, the reply traced block by block, and a
// browser that goes away while the reply is being copied.
#include "harness.h"

#include <gtest/gtest.h>

using namespace gwtest;

namespace {

const std::vector<std::string> kEnv = {"REQUEST_METHOD=POST", "REMOTE_ADDR=10.1.2.3", "SCRIPT_NAME=/kestrcl.exe"};
const std::string kHead = "1&CLIP=10.1.2.3&PROG=/kestrcl.exe&KSCLIWEB=/kestr&SERVER_NAME=&SERVER_PROTOCOL=&SERVER_PORT=&";

// Every byte value, in a pattern that does not repeat at block sizes; '@' left out where the
// trace is split into records.
std::string Pattern(size_t size, bool withAt) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
        if (!withAt && s[i] == '@') s[i] = 'A';
    }
    return s;
}

struct Outcome {
    RunResult run;
    std::vector<Connection> connections;
    std::string trace;  // normalized
};

Outcome Exchange(const std::string &reply, const std::string &body, bool traced, bool closeStdout) {
    TestPeer peer;
    PeerSetup setup{Peer::Serve};
    setup.reply = reply;
    peer.Start(setup);
    TempDir dir;
    WriteFile(dir.path / "kestrcl.cnf", "PORT=" + std::to_string(peer.port()) + (traced ? "\nLOG=1\n" : "\n"));
    std::vector<std::string> env = kEnv;
    env.push_back("CONTENT_LENGTH=" + std::to_string(body.size()));
    Outcome o;
    o.run = RunGateway(dir.path, env, {}, body, closeStdout);
    peer.Stop();
    o.connections = peer.connections();
    if (traced) o.trace = NormalizeTrace(ReadFile(dir.path / TraceName(o.run.pid)), o.run.pid);
    return o;
}

// The reply's records in a normalized trace: each block is a record of its own, followed by a
// record holding only "\r\n". Returns the blocks joined; fails the test on any other shape.
std::string RepliedBlocks(const std::string &trace, uint16_t port, size_t *blocks) {
    const std::string start = "@file kestrcl open\r\n@ConectarServerWeb -> '127.0.0.1' '" + std::to_string(port) +
                              "'\r\n@nPort '" + std::to_string(port) + "' nPuertoBase\r\n";
    const std::string finish = "@ConectarServerWeb <- (S)\r\n";
    EXPECT_EQ(trace.substr(0, start.size()), start);
    EXPECT_GE(trace.size(), start.size() + finish.size());
    if (trace.size() < start.size() + finish.size()) return "";
    EXPECT_EQ(trace.substr(trace.size() - finish.size()), finish);
    std::string middle = trace.substr(start.size(), trace.size() - start.size() - finish.size());
    std::string joined;
    *blocks = 0;
    size_t at = 0;
    while (at < middle.size()) {
        EXPECT_EQ(middle[at], '@');
        size_t end = middle.find('@', at + 1);
        EXPECT_NE(end, std::string::npos);
        if (end == std::string::npos) break;
        size_t size = end - at - 1;
        EXPECT_GT(size, 0u);
        EXPECT_LE(size, 32768u) << "a reply block is at most 32,768 bytes";
        joined.append(middle, at + 1, size);
        EXPECT_EQ(middle.compare(end, 3, "@\r\n"), 0) << "each block is followed by a \\r\\n record";
        at = end + 3;
        ++*blocks;
    }
    return joined;
}

TEST(GatewayStreams, BinaryBodyAndReplyPassUnchanged) {
    const std::string body = Pattern(5 * 1024 * 1024 + 3, true);
    const std::string reply = "Content-Type: application/octet-stream\n\n" + Pattern(7 * 1024 * 1024 + 11, true);
    Outcome o = Exchange(reply, body, false, false);
    ASSERT_TRUE(o.run.exited);
    EXPECT_EQ(o.run.status, 0);
    EXPECT_EQ(o.run.err, "");
    ASSERT_EQ(o.connections.size(), 1u);
    EXPECT_TRUE(o.connections[0].received == kHead + body + kEndMarker) << "request bytes differ";
    EXPECT_TRUE(o.run.out == reply) << "reply bytes differ: " << o.run.out.size() << " of " << reply.size();
}

TEST(GatewayStreams, TracedReplyIsRecordedBlockByBlock) {
    const std::string reply = "Content-Type: text/plain\n\n" + Pattern(3 * 1024 * 1024, false);
    Outcome o = Exchange(reply, "", true, false);
    ASSERT_TRUE(o.run.exited);
    EXPECT_EQ(o.run.status, 0);
    EXPECT_TRUE(o.run.out == reply);
    ASSERT_EQ(o.connections.size(), 1u);
    size_t blocks = 0;
    uint16_t port = 0;
    // The port is in the exchange's first record.
    size_t quote = o.trace.find("' '");
    if (quote != std::string::npos) port = static_cast<uint16_t>(std::stoi(o.trace.substr(quote + 3)));
    std::string joined = RepliedBlocks(o.trace, port, &blocks);
    EXPECT_TRUE(joined == reply) << "traced reply differs";
    EXPECT_GE(blocks, reply.size() / 32768);
}

TEST(GatewayStreams, BrowserGoneAwayReplyStillReadToItsEnd) {
    // Standard output is a pipe nobody reads: every write fails. The gateway must neither die of
    // it nor stop reading, so the server delivers its whole reply and the trace holds all of it.
    const std::string reply = "Content-Type: text/plain\n\n" + Pattern(4 * 1024 * 1024, false);
    Outcome o = Exchange(reply, "abc", true, true);
    ASSERT_TRUE(o.run.exited) << "the gateway was ended by a signal";
    EXPECT_EQ(o.run.status, 0);
    EXPECT_EQ(o.run.err, "");
    ASSERT_EQ(o.connections.size(), 1u);
    EXPECT_TRUE(o.connections[0].replySent) << "the gateway stopped reading the reply";
    size_t quote = o.trace.find("' '");
    ASSERT_NE(quote, std::string::npos);
    size_t blocks = 0;
    std::string joined = RepliedBlocks(o.trace, static_cast<uint16_t>(std::stoi(o.trace.substr(quote + 3))), &blocks);
    EXPECT_TRUE(joined == reply);
}

size_t Count(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(GatewayStreams, SendFailuresAreTracedAndTheExchangeGoesOn) {
    // The server resets the connection after the first bytes. The body is far larger than the
    // socket buffers, so chunks fail after that; each failure is traced, the rest of the body is
    // still read, the end marker's failure is traced, and the exchange ends normally.
    TestPeer peer;
    peer.Start(PeerSetup{Peer::ResetEarly});
    TempDir dir;
    WriteFile(dir.path / "kestrcl.cnf", "PORT=" + std::to_string(peer.port()) + "\nLOG=1\n");
    const std::string body(32 * 1024 * 1024, 'x');
    std::vector<std::string> env = kEnv;
    env.push_back("CONTENT_LENGTH=" + std::to_string(body.size()));
    RunResult r = RunGateway(dir.path, env, {}, body);
    peer.Stop();
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    std::string trace = NormalizeTrace(ReadFile(dir.path / TraceName(r.pid)), r.pid);
    EXPECT_GE(Count(trace, "@TcpipEnviarBuffer (4) error='"), 1u) << trace;
    EXPECT_EQ(Count(trace, "@TcpipEnviarBuffer (6) error='"), 1u) << trace;
    EXPECT_EQ(Count(trace, "@TcpipEnviarBuffer ("), Count(trace, "@TcpipEnviarBuffer (4)") + 1) << trace;
    const std::string finish = "@ConectarServerWeb <- (S)\r\n";
    ASSERT_GE(trace.size(), finish.size());
    EXPECT_EQ(trace.substr(trace.size() - finish.size()), finish);
}

TEST(GatewayStreams, EarlyReplyLargerThanTheSocketBuffersWhileTheBodyIsSent) {
    // The server answers after the first byte of the request, with a reply far larger than the
    // socket buffers, and reads the rest of the request only once its reply is out. A gateway
    // that sent the whole body before reading any of the reply would wait for ever, and so would
    // the server; the harness ends such a run as hung.
    TestPeer peer;
    PeerSetup setup{Peer::EarlyReply};
    setup.reply = "Content-Type: application/octet-stream\n\n" + Pattern(8 * 1024 * 1024, false);
    peer.Start(setup);
    TempDir dir;
    WriteFile(dir.path / "kestrcl.cnf", "PORT=" + std::to_string(peer.port()) + "\nLOG=1\n");
    const std::string body = Pattern(8 * 1024 * 1024 + 5, true);
    std::vector<std::string> env = kEnv;
    env.push_back("CONTENT_LENGTH=" + std::to_string(body.size()));
    RunResult r = RunGateway(dir.path, env, {}, body, RunOptions{});
    peer.Stop();
    ASSERT_FALSE(r.hung) << "the gateway and the server waited for each other";
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out == setup.reply) << "reply bytes differ: " << r.out.size() << " of " << setup.reply.size();
    auto connections = peer.connections();
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_TRUE(connections[0].replySent);
    EXPECT_TRUE(connections[0].received == kHead + body + kEndMarker)
        << "request bytes differ: " << connections[0].received.size();
    // The trace holds the reply block by block, as for a reply that comes after the request.
    std::string trace = NormalizeTrace(ReadFile(dir.path / TraceName(r.pid)), r.pid);
    size_t blocks = 0;
    EXPECT_TRUE(RepliedBlocks(trace, peer.port(), &blocks) == setup.reply) << "traced reply differs";
}

TEST(GatewayStreams, EarlyReplyOfAServerThatThenCloses) {
    // A server that refuses a body it will not read ("too large") answers at once and closes.
    // Its page reaches the browser; the rest of the body fails to go out, which is traced, and
    // the exchange ends normally.
    TestPeer peer;
    PeerSetup setup{Peer::EarlyReply};
    setup.reply = "Status: 413 Payload Too Large\nContent-Type: text/plain\n\ntoo large";
    peer.Start(setup);
    TempDir dir;
    WriteFile(dir.path / "kestrcl.cnf", "PORT=" + std::to_string(peer.port()) + "\nLOG=1\n");
    const std::string body(16 * 1024 * 1024, 'b');
    std::vector<std::string> env = kEnv;
    env.push_back("CONTENT_LENGTH=" + std::to_string(body.size()));
    RunResult r = RunGateway(dir.path, env, {}, body, RunOptions{});
    peer.Stop();
    ASSERT_FALSE(r.hung);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, setup.reply);
    std::string trace = NormalizeTrace(ReadFile(dir.path / TraceName(r.pid)), r.pid);
    EXPECT_NE(trace.find("@" + setup.reply + "@\r\n"), std::string::npos) << trace;
    const std::string finish = "@ConectarServerWeb <- (S)\r\n";
    ASSERT_GE(trace.size(), finish.size());
    EXPECT_EQ(trace.substr(trace.size() - finish.size()), finish);
}

// ---- standard streams handed over in non-blocking mode ------------------------------------

TEST(GatewayStreams, NonBlockingStandardInputBodyArrivesWhole) {
    // The body comes in pieces, the gateway finding its input empty in between: it waits for
    // each piece rather than taking the empty input for the end of the body.
    TestPeer peer;
    peer.Start(PeerSetup{Peer::Serve});
    TempDir dir;
    WriteFile(dir.path / "kestrcl.cnf", "PORT=" + std::to_string(peer.port()) + "\n");
    const std::string body = Pattern(300 * 1000, true);
    std::vector<std::string> env = kEnv;
    env.push_back("CONTENT_LENGTH=" + std::to_string(body.size()));
    RunOptions options;
    options.nonBlockingStdio = true;
    options.bodyPieces = 6;
    if (const char *why = WhyNotHere(options)) GTEST_SKIP() << why;
    RunResult r = RunGateway(dir.path, env, {}, body, options);
    peer.Stop();
    ASSERT_FALSE(r.hung);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    auto connections = peer.connections();
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_TRUE(connections[0].received == kHead + body + kEndMarker)
        << "received " << connections[0].received.size() << " bytes of " << kHead.size() + body.size() + kEndMarker.size();
    EXPECT_EQ(r.out, PeerSetup{}.reply);
}

TEST(GatewayStreams, NonBlockingStandardOutputReplyArrivesWhole) {
    // Standard output is read only once its pipe is full: the gateway finds it full, waits, and
    // goes on with the rest of what it was writing.
    TestPeer peer;
    PeerSetup setup{Peer::Serve};
    setup.reply = "Content-Type: application/octet-stream\n\n" + Pattern(2 * 1024 * 1024 + 3, true);
    peer.Start(setup);
    TempDir dir;
    WriteFile(dir.path / "kestrcl.cnf", "PORT=" + std::to_string(peer.port()) + "\n");
    RunOptions options;
    options.nonBlockingStdio = true;
    options.stdoutFullFirst = true;
    if (const char *why = WhyNotHere(options)) GTEST_SKIP() << why;
    RunResult r = RunGateway(dir.path, kEnv, {}, "", options);
    peer.Stop();
    ASSERT_FALSE(r.hung);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == setup.reply) << "reply bytes differ: " << r.out.size() << " of " << setup.reply.size();
}

TEST(GatewayStreams, NonBlockingStandardOutputFallbackPageArrivesWhole) {
    // A page larger than the pipe that takes it: its end is written once the pipe has room again.
    TestPeer refusing;
    refusing.Start(PeerSetup{Peer::Refuse});
    TempDir dir;
    const std::string directory = "/" + std::string(254, '\'');
    const std::string url(511, '<');
    WriteFile(dir.path / "kestrcl.cnf",
              "PORT=" + std::to_string(refusing.port()) + "\nHTTPDIR=" + directory + "\nNOSERVER=" + url + "\n");
    RunOptions options;
    options.nonBlockingStdio = true;
    options.stdoutFullFirst = true;
    options.stdoutPipeSize = 4096;
    if (const char *why = WhyNotHere(options)) GTEST_SKIP() << why;
    RunResult r = RunGateway(dir.path, kEnv, {}, "", options);
    ASSERT_FALSE(r.hung);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 1);
    const std::string escapedDirectory = "/" + Replace(std::string(254, '\''), "'", "\\x27");
    const std::string escapedUrl = Replace(url, "<", "\\x3c");
    const std::string page =
        "Content-Type: text/html\nCache-Control: no-cache\nX-Accel-Cache-Control: no-cache\n\n"
        "<html><body><script>top.location.replace('" + escapedDirectory + "/" + escapedUrl + "?dir=" +
        escapedDirectory + "');</script></body></html>";
    ASSERT_GT(page.size(), 4096u) << "the page must not fit the pipe";
    EXPECT_EQ(r.out, page);
}

TEST(GatewayStreams, FallbackPageToAGoneBrowser) {
    TempDir dir;
    TestPeer refusing;  // bound, not listening
    refusing.Start(PeerSetup{Peer::Refuse});
    WriteFile(dir.path / "kestrcl.cnf", "PORT=" + std::to_string(refusing.port()) + "\n");
    RunResult r = RunGateway(dir.path, kEnv, {}, "", true);
    ASSERT_TRUE(r.exited) << "the gateway was ended by a signal";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
}

}  // namespace

namespace {

TEST(GatewayHead, OverLongPathInfoIsCutSoTheHeadFitsItsBuffer) {
    // Everything else in the head is bounded by its setting; PATH_INFO alone is cut, to what is
    // left of the 32,800-byte transfer buffer, and the items after it arrive whole.
    TestPeer peer;
    peer.Start(PeerSetup{Peer::Serve});
    TempDir dir;
    WriteFile(dir.path / "kestrcl.cnf", "PORT=" + std::to_string(peer.port()) + "\nOPAC=1\n");
    const std::string path = "/" + std::string(40000, 'p');
    const std::string boundary(600, 'b');
    std::vector<std::string> env = {"REQUEST_METHOD=POST", "REMOTE_ADDR=" + std::string(700, '9'),
                                    "CONTENT_TYPE=multipart/form-data; boundary=" + boundary, "CONTENT_LENGTH=2",
                                    "PATH_INFO=" + path, "SCRIPT_NAME=/kestrcl.exe"};
    RunResult r = RunGateway(dir.path, env, {}, "zz");
    peer.Stop();
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    const std::string tail = "&OAI=0&CLIP=" + std::string(511, '9') +
                             "&PROG=/kestrcl.exe&KSCLIWEB=/kestr&MODEL=1&SERVER_NAME=&SERVER_PROTOCOL=&SERVER_PORT=&HOLD=0&\n";
    const std::string start = "2--" + boundary.substr(0, 509) + "&PATH=";
    const size_t kept = 32799 - start.size() - tail.size();
    const std::string head = start + path.substr(0, kept) + tail;
    ASSERT_EQ(head.size(), 32799u);
    auto connections = peer.connections();
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_TRUE(connections[0].received == head + "zz" + kEndMarker)
        << "received " << connections[0].received.size() << " bytes, expected " << head.size() + 2 + kEndMarker.size();
}

}  // namespace
