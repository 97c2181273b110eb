// The example application server as a process: real connections on loopback, the request read
// up to the end marker whatever the pieces, several connections at once, the port handshake of
// single-port mode, data replies, and a clean stop on SIGTERM.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "tools/appserver_reply.h"
#include "tools/sha256.h"
#include "tools/testbed.h"

namespace {

int Connect(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    timeval limit{30, 0};  // a server that never answers fails the test instead of hanging it
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return fd;
}

void Send(int fd, const std::string &data) {
    ASSERT_EQ(send(fd, data.data(), data.size(), MSG_NOSIGNAL), static_cast<ssize_t>(data.size()));
}

std::string ReadUntilClose(int fd) {
    std::string out;
    char buffer[65536];
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) out.append(buffer, static_cast<size_t>(n));
    close(fd);
    return out;
}

std::string Exchange(int port, const std::string &request) {
    int fd = Connect(port);
    if (fd < 0) return "(no connection)";
    Send(fd, request);
    return ReadUntilClose(fd);
}

const std::string kMarker = "\n###FIN###\n";

class AppServerProcess : public ::testing::Test {
  protected:
    void Start(int extraPorts, std::vector<std::string> args = {}) {
        dir_ = TbMakeTempDir("appserver-test-");
        ASSERT_FALSE(dir_.empty());
        std::string error;
        ASSERT_TRUE(TbStartAppServer(APPSERVER_BINARY, dir_, extraPorts, args, &server_, &error)) << error;
        ASSERT_EQ(server_.ports.size(), static_cast<size_t>(1 + extraPorts));
    }
    void TearDown() override {
        if (server_.pid > 0) TbStopAppServer(&server_);
        TbRemoveTree(dir_);
    }
    std::string dir_;
    TbAppServer server_;
};

TEST_F(AppServerProcess, AnswersOnEveryPortWithThePageOfWhatArrived) {
    Start(1);
    for (int port : server_.ports) {
        std::string reply = Exchange(port, "0&PATH=/X1/a&CLIP=10.0.0.7&PROG=/cgi-bin/kestrcl.exe&q=a%20b" + kMarker);
        EXPECT_EQ(reply.rfind("Content-Type: text/html", 0), 0u) << reply;
        EXPECT_NE(reply.find("Request received on port " + std::to_string(port)), std::string::npos) << reply;
        EXPECT_NE(reply.find("<tr><th>PATH</th><td>/X1/a</td></tr>"), std::string::npos);
        EXPECT_NE(reply.find("<tr><th>CLIP</th><td>10.0.0.7</td></tr>"), std::string::npos);
        EXPECT_NE(reply.find("<tr><th>sha256</th><td>" + Sha256Hex("q=a%20b") + "</td></tr>"), std::string::npos);
        EXPECT_NE(reply.find("<tr><th>q</th><td>a b</td></tr>"), std::string::npos);
    }
}

TEST_F(AppServerProcess, ReadsUpToTheMarkerWhateverThePiecesAndServesConnectionsAtOnce) {
    Start(0);
    int port = server_.ports[0];
    std::string body(100000, 'z');
    std::string request = "1&CLIP=&PROG=p&" + body + kMarker;
    // The first connection sends everything but the marker's last byte and waits.
    int held = Connect(port);
    ASSERT_GE(held, 0);
    Send(held, request.substr(0, request.size() - 1));
    // Meanwhile a second connection, in one-byte pieces around the marker, is answered.
    int other = Connect(port);
    ASSERT_GE(other, 0);
    std::string small = "0&CLIP=&PROG=p&x=1" + kMarker;
    for (char c : small) Send(other, std::string(1, c));
    EXPECT_NE(ReadUntilClose(other).find("<tr><th>x</th><td>1</td></tr>"), std::string::npos);
    // Now the held request ends and is answered with the digest of the whole body.
    Send(held, request.substr(request.size() - 1));
    std::string reply = ReadUntilClose(held);
    EXPECT_NE(reply.find("<tr><th>size</th><td>100000</td></tr>"), std::string::npos) << reply;
    EXPECT_NE(reply.find(Sha256Hex(body)), std::string::npos);
    // A client that goes away before the marker costs nothing but its own connection.
    int gone = Connect(port);
    Send(gone, "0&CLIP=&PROG=p&unfinished");
    close(gone);
    EXPECT_NE(Exchange(port, small).find("Request received"), std::string::npos);
    // Bytes that are no request get an error page, not a crash.
    EXPECT_NE(Exchange(port, "GET / HTTP/1.0\r\n\r\n" + kMarker).find("Status: 400"), std::string::npos);
}

TEST_F(AppServerProcess, DataReplyIsTheDeterministicDataOfTheAskedSize) {
    Start(0);
    const size_t size = 5 * 1024 * 1024 + 17;
    std::string reply = Exchange(server_.ports[0], "0&CLIP=&PROG=p&reply-bytes=" + std::to_string(size) + kMarker);
    std::string header = AppDataReplyHeader(size);
    ASSERT_EQ(reply.size(), header.size() + size);
    EXPECT_EQ(reply.substr(0, header.size()), header);
    std::string expected(size, '\0');
    AppReplyData(0, expected.data(), size);
    EXPECT_TRUE(reply.compare(header.size(), size, expected) == 0);
}

TEST_F(AppServerProcess, SinglePortModeAnswersTheHandshakeForTheServedPortsOnly) {
    Start(2, {"--single-port"});
    int base = server_.ports[0];
    auto handshake = [](char marker, int port) {
        char text[16];
        std::snprintf(text, sizeof text, "%c%.5d", marker, port);
        return std::string(text);
    };
    std::string reply = Exchange(base, handshake('X', base + 2) + "0&CLIP=&PROG=p&" + kMarker);
    ASSERT_FALSE(reply.empty());
    EXPECT_EQ(reply[0], 'B');
    EXPECT_NE(reply.find("Request received on port " + std::to_string(base + 2)), std::string::npos) << reply;
    // The ports after the base port are not listened on in this mode.
    EXPECT_LT(Connect(base + 1), 0);

    EXPECT_EQ(Exchange(base, handshake('O', base) + "0&CLIP=&PROG=p&" + kMarker).substr(0, 1), "B");
    EXPECT_EQ(Exchange(base, handshake('X', base + 3) + "0&CLIP=&PROG=p&" + kMarker), "N");
    EXPECT_EQ(Exchange(base, "Q12345" + ("0&CLIP=&PROG=p&" + kMarker)), "N");
}

TEST_F(AppServerProcess, StopsCleanlyOnSigterm) {
    Start(1);
    EXPECT_NE(Exchange(server_.ports[0], "0&CLIP=&PROG=p&" + kMarker).find("Request received"), std::string::npos);
    int status = TbStopAppServer(&server_);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(TbReadFile(dir_ + "/appserver.out").find("example-appserver: stopped"), std::string::npos);
    for (int port : {server_.ports[0], server_.ports[1]}) EXPECT_LT(Connect(port), 0);
}

}  // namespace
