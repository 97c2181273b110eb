// The resident mode's FastCGI records from the web server's side: management records, roles,
// multiplexing, keeping and closing connections, aborts, malformed records; the body and the
// reply passed on while they are still arriving; and the process itself (stop requests, a web
// server that goes away, a listening socket that is closed, its arguments).
#include "fcgi_client.h"
#include "harness.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>

using namespace gwtest;

namespace {

const Params kGet = {{"REQUEST_METHOD", "GET"}, {"REMOTE_ADDR", "10.1.2.3"}, {"SCRIPT_NAME", "/kestrcl.exe"}};
const std::string kEnd = "\n###FIN###\n";
const std::string kHead = "0&CLIP=10.1.2.3&PROG=/kestrcl.exe&KSCLIWEB=/kestr&SERVER_NAME=&SERVER_PROTOCOL=&SERVER_PORT=&";
const std::string kReply = "Content-Type: text/plain\n\nhello from the server";

Params Post(size_t length) {
    return {{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", std::to_string(length)}, {"REMOTE_ADDR", "10.1.2.3"},
            {"SCRIPT_NAME", "/kestrcl.exe"}};
}

// A responder in a fresh directory whose .cnf points at the peer.
struct Responder {
    TestPeer peer;
    TempDir dir;
    std::unique_ptr<Resident> resident;
    explicit Responder(PeerSetup peerSetup = PeerSetup{Peer::Serve}, const std::string &more = "", ResidentOptions options = {}) {
        peerSetup.reply = peerSetup.reply.empty() ? kReply : peerSetup.reply;
        peer.Start(peerSetup);
        WriteFile(dir.path / "kestrcl.cnf", "PORT=" + std::to_string(peer.port()) + "\n" + more);
        resident = std::make_unique<Resident>(dir.path, options);
    }
};

// ---- Scripted application servers ----

// An application server whose every connection is handled by the test's own function.
class ScriptedPeer {
public:
    explicit ScriptedPeer(std::function<void(int fd)> handle) : handle_(std::move(handle)) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t length = sizeof a;
        getsockname(listener_, reinterpret_cast<sockaddr *>(&a), &length);
        port_ = ntohs(a.sin_port);
        listen(listener_, 8);
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd p{listener_, POLLIN, 0};
                if (poll(&p, 1, 20) <= 0) continue;
                int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0) continue;
                handle_(fd);
                close(fd);
            }
        });
    }
    ~ScriptedPeer() {
        stop_ = true;
        thread_.join();
        close(listener_);
    }
    uint16_t port() const { return port_; }

private:
    std::function<void(int)> handle_;
    int listener_;
    uint16_t port_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Reads until the data ends with the end marker, `want` bytes have arrived, or the gateway
// closes (false then).
bool ReadUntil(int fd, std::string &got, size_t want = 0) {
    char buffer[65536];
    for (;;) {
        if (want ? got.size() >= want
                 : got.size() >= kEnd.size() && got.compare(got.size() - kEnd.size(), kEnd.size(), kEnd) == 0)
            return true;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 60000) <= 0) return false;
        ssize_t n = recv(fd, buffer, want ? std::min(sizeof buffer, want - got.size()) : sizeof buffer, 0);
        if (n <= 0) return false;
        got.append(buffer, static_cast<size_t>(n));
    }
}

// Waits for the gateway to close its side: true when it does before sending anything more.
bool ClosedByGateway(int fd) {
    char c;
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 60000) == 1 && recv(fd, &c, 1, 0) == 0;
}

bool SendAll(int fd, const std::string &data) {
    for (size_t done = 0; done < data.size();) {
        ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// A flag one thread waits on and another sets.
struct Signal {
    std::mutex m;
    std::condition_variable cv;
    bool set = false;
    void Set() {
        std::lock_guard<std::mutex> l(m);
        set = true;
        cv.notify_all();
    }
    bool Wait() {
        std::unique_lock<std::mutex> l(m);
        return cv.wait_for(l, std::chrono::seconds(60), [this] { return set; });
    }
};

// ---- Management records, roles, multiplexing, connections ----

TEST(FastCgiRecords, GetValuesIsAnsweredWithTheNamesItKnows) {
    Responder s;
    FcgiConnection c(s.resident->port());
    // Asked alone, and again in the middle of a request's PARAMS stream.
    const std::string query = FcgiPairs({{"FCGI_MPXS_CONNS", ""}, {"FCGI_NO_SUCH", ""}, {"FCGI_MAX_CONNS", ""}, {"FCGI_MAX_REQS", ""}});
    ASSERT_TRUE(c.Send(FcgiRecord(9, 0, query)));
    FcgiRecordRead r;
    ASSERT_TRUE(c.Read(&r));
    EXPECT_EQ(r.type, 10);
    EXPECT_EQ(r.requestId, 0);
    EXPECT_EQ(r.content, FcgiPairs({{"FCGI_MAX_CONNS", "1"}, {"FCGI_MAX_REQS", "1"}, {"FCGI_MPXS_CONNS", "0"}}));

    const std::string pairs = FcgiPairs(kGet);
    ASSERT_TRUE(c.Send(FcgiBegin(1) + FcgiRecord(4, 1, pairs.substr(0, 9)) + FcgiRecord(9, 0, FcgiPairs({{"FCGI_MPXS_CONNS", ""}})) +
                       FcgiRecord(4, 1, pairs.substr(9)) + FcgiRecord(4, 1, "") + FcgiRecord(5, 1, "")));
    FcgiAnswer a = c.Answer(1);
    ASSERT_TRUE(a.ended);
    EXPECT_EQ(a.out, kReply);
    ASSERT_EQ(a.others.size(), 1u);
    EXPECT_EQ(a.others[0].type, 10);
    EXPECT_EQ(a.others[0].content, FcgiPairs({{"FCGI_MPXS_CONNS", "0"}}));
    s.peer.Stop();
    EXPECT_EQ(s.peer.connections().size(), 1u);
}

TEST(FastCgiRecords, UnknownTypesAreNamedBackAndTheConnectionGoesOn) {
    Responder s;
    FcgiConnection c(s.resident->port());
    ASSERT_TRUE(c.Send(FcgiRecord(12, 0, "abc", 5) + FcgiRecord(200, 3, "") + FcgiRequest(1, kGet)));
    FcgiAnswer a = c.Answer(1);
    ASSERT_TRUE(a.ended);
    EXPECT_EQ(a.out, kReply);
    ASSERT_EQ(a.others.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(a.others[i].type, 11);
        EXPECT_EQ(a.others[i].requestId, 0);
        EXPECT_EQ(a.others[i].content, std::string(1, static_cast<char>(i == 0 ? 12 : 200)) + std::string(7, '\0'));
    }
}

TEST(FastCgiRecords, RolesOtherThanResponderAreRefused) {
    Responder s;
    {
        FcgiConnection c(s.resident->port());
        // Authorizer and filter, each on a kept connection, then a responder request on it.
        ASSERT_TRUE(c.Send(FcgiBegin(1, 2, true)));
        FcgiAnswer authorizer = c.Answer(1);
        ASSERT_TRUE(c.Send(FcgiBegin(2, 3, true)));
        FcgiAnswer filter = c.Answer(2);
        for (const FcgiAnswer *a : {&authorizer, &filter}) {
            EXPECT_TRUE(a->ended);
            EXPECT_EQ(a->protocolStatus, 3) << "FCGI_UNKNOWN_ROLE";
            EXPECT_EQ(a->out, "");
        }
        ASSERT_TRUE(c.Send(FcgiRequest(3, kGet)));
        EXPECT_EQ(c.Answer(3).out, kReply);
    }
    FcgiConnection single(s.resident->port());
    ASSERT_TRUE(single.Send(FcgiBegin(4, 2, false)));
    EXPECT_EQ(single.Answer(4).protocolStatus, 3);
    EXPECT_TRUE(single.ClosedByPeer()) << "without FCGI_KEEP_CONN the connection ends with the refusal";
    s.peer.Stop();
    EXPECT_EQ(s.peer.connections().size(), 1u);
}

TEST(FastCgiRecords, ASecondRequestOnTheConnectionIsRefusedWhileOneIsInHand) {
    Responder s;
    FcgiConnection c(s.resident->port());
    ASSERT_TRUE(c.Send(FcgiBegin(1) + FcgiRecord(4, 1, FcgiPairs(kGet)) + FcgiBegin(2) + FcgiRecord(4, 1, "") + FcgiRecord(5, 1, "")));
    FcgiAnswer a = c.Answer(1);
    ASSERT_TRUE(a.ended);
    EXPECT_EQ(a.out, kReply);
    ASSERT_EQ(a.others.size(), 1u);
    EXPECT_EQ(a.others[0].type, 3);
    EXPECT_EQ(a.others[0].requestId, 2);
    EXPECT_EQ(static_cast<int>(a.others[0].content[4]), 1) << "FCGI_CANT_MPX_CONN";
}

TEST(FastCgiRecords, KeptConnectionServesRequestAfterRequest) {
    Responder s;
    FcgiConnection c(s.resident->port());
    for (int id = 1; id <= 5; ++id) {
        // The body is cut short of CONTENT_LENGTH once, and runs past it once: what is left of
        // a request's STDIN stream never reaches the next request.
        std::string body = id == 2 ? "abc" : id == 4 ? "abcdefgh" : "";
        Params params = id == 2 ? Post(10) : id == 4 ? Post(2) : kGet;
        ASSERT_TRUE(c.Send(FcgiRequest(id, params, body, true, 3)));
        FcgiAnswer a = c.Answer(id);
        ASSERT_TRUE(a.ended) << "request " << id << s.resident->Err();
        EXPECT_EQ(a.out, kReply);
    }
    ASSERT_TRUE(c.Send(FcgiRequest(6, kGet, "", false)));
    EXPECT_TRUE(c.Answer(6).ended);
    EXPECT_TRUE(c.ClosedByPeer());
    s.peer.Stop();
    auto conns = s.peer.connections();
    ASSERT_EQ(conns.size(), 6u);
    EXPECT_EQ(conns[1].received, "1" + kHead.substr(1) + "abc" + kEnd);
    EXPECT_EQ(conns[3].received, "1" + kHead.substr(1) + "ab" + kEnd);
    EXPECT_EQ(conns[4].received, kHead + kEnd);
    EXPECT_EQ(s.resident->Err(), "");
}

// ---- Aborts ----

TEST(FastCgiAbort, BeforeTheRequestRunsNoServerIsAsked) {
    Responder s;
    FcgiConnection c(s.resident->port());
    ASSERT_TRUE(c.Send(FcgiBegin(1, 1, true) + FcgiRecord(4, 1, FcgiPairs(kGet)) + FcgiRecord(2, 1, "")));
    FcgiAnswer a = c.Answer(1);
    EXPECT_TRUE(a.ended);
    EXPECT_EQ(a.out, "");
    ASSERT_TRUE(c.Send(FcgiRequest(2, kGet)));
    EXPECT_EQ(c.Answer(2).out, kReply);
    s.peer.Stop();
    EXPECT_EQ(s.peer.connections().size(), 1u);
}

// The web server gives the request up while its body is on the way, and while its reply is: the
// application server's connection is closed at once (without the end marker, or with the rest
// of the reply never read), the web server gets END_REQUEST, and the request's trace says why.
TEST(FastCgiAbort, DuringTheBodyAndDuringTheReplyTheServerConnectionIsClosed) {
    Signal bodyArrived, closedEarly;
    std::atomic<int> round{0};
    ScriptedPeer peer([&](int fd) {
        std::string got;
        if (round++ == 0) {
            ReadUntil(fd, got, kHead.size() + 1000);
            bodyArrived.Set();
            // Nothing more than the end of the connection comes.
            if (!ReadUntil(fd, got)) closedEarly.Set();
            return;
        }
        ReadUntil(fd, got);
        SendAll(fd, "Content-Type: text/plain\n\nfirst part");
        // The rest of the reply would follow much later; the gateway closes first.
        if (ClosedByGateway(fd)) closedEarly.Set();
    });
    TempDir dir;
    WriteFile(dir.path / "kestrcl.cnf", "PORT=" + std::to_string(peer.port()) + "\nLOG=1\n");
    Resident resident(dir.path);
    FcgiConnection c(resident.port());

    std::string body(5000, 'b');
    ASSERT_TRUE(c.Send(FcgiBegin(1, 1, true) + FcgiStream(4, 1, FcgiPairs(Post(body.size()))) + FcgiRecord(5, 1, body.substr(0, 1000))));
    ASSERT_TRUE(bodyArrived.Wait());
    ASSERT_TRUE(c.Send(FcgiRecord(2, 1, "")));
    FcgiAnswer first = c.Answer(1);
    EXPECT_TRUE(first.ended);
    ASSERT_TRUE(closedEarly.Wait());

    closedEarly.set = false;
    ASSERT_TRUE(c.Send(FcgiRequest(2, kGet, "", true)));
    FcgiRecordRead r;
    ASSERT_TRUE(c.Read(&r));
    EXPECT_EQ(r.content, "Content-Type: text/plain\n\nfirst part") << "the reply so far is passed on while more is awaited";
    ASSERT_TRUE(c.Send(FcgiRecord(2, 2, "")));
    FcgiAnswer second = c.Answer(2);
    EXPECT_TRUE(second.ended);
    ASSERT_TRUE(closedEarly.Wait());

    for (unsigned n : {1u, 2u}) {
        char name[48];
        std::snprintf(name, sizeof name, "kestrcl%05d-%u.log", static_cast<int>(resident.pid()), n);
        std::string trace = NormalizeTrace(ReadFile(dir.path / name), resident.pid());
        EXPECT_NE(trace.find("@FastCGI: the web server aborted the request\r\n"), std::string::npos) << trace;
    }
    EXPECT_EQ(resident.Stop(), 0);
}

TEST(FastCgiAbort, AWebServerThatHangsUpMidReplyEndsOnlyThatRequest) {
    Signal hungUp, closedEarly;
    std::atomic<int> round{0};
    ScriptedPeer peer([&](int fd) {
        std::string got;
        ReadUntil(fd, got);
        if (round++ > 0) {
            SendAll(fd, kReply);
            return;
        }
        SendAll(fd, "Content-Type: text/plain\n\n" + std::string(100000, 'x'));
        hungUp.Wait();
        if (ClosedByGateway(fd)) closedEarly.Set();
    });
    TempDir dir;
    WriteFile(dir.path / "kestrcl.cnf", "PORT=" + std::to_string(peer.port()) + "\n");
    Resident resident(dir.path);
    {
        FcgiConnection c(resident.port());
        ASSERT_TRUE(c.Send(FcgiRequest(1, kGet)));
        FcgiRecordRead r;
        ASSERT_TRUE(c.Read(&r));
        c.Close();
        hungUp.Set();
    }
    ASSERT_TRUE(closedEarly.Wait());
    EXPECT_EQ(resident.Serve(2, kGet).out, kReply);
    EXPECT_TRUE(resident.Running());
    EXPECT_EQ(resident.Stop(), 0);
}

// ---- Malformed records ----

struct MalformedCase {
    std::string name;
    std::string bytes;           // sent after the connection opens
    bool shutdownAfter = false;  // then the sending side is closed (a record cut short)
    std::string why;             // what standard error says
    size_t requestsRun = 0;      // of the bad connection, before the malformed record was met
};

std::vector<MalformedCase> MalformedCases() {
    const std::string begin = FcgiBegin(1);
    const std::string params = FcgiRecord(4, 1, FcgiPairs(kGet));
    return {
        {"WrongVersion", FcgiRecord(9, 0, "", 0, 2), false, "a record of another protocol version (record type 9, request 0, version 2)"},
        {"RecordForAnotherRequest", begin + FcgiRecord(4, 7, "x"), false, "a record for a request that is not in hand (record type 4, request 7, version 1)"},
        {"StdinWithoutRequest", FcgiRecord(5, 1, "x"), false, "a record for a request that is not in hand"},
        {"ParamsThatDoNotDecode", begin + FcgiRecord(4, 1, std::string("\x05\x80\x00", 3)) + FcgiRecord(4, 1, ""), false,
         "a PARAMS stream that does not decode"},
        {"PairLongerThanItsStream", begin + FcgiRecord(4, 1, std::string("\x04\x7f", 2) + "NAME" + "short") + FcgiRecord(4, 1, ""), false,
         "a PARAMS stream that does not decode"},
        {"BeginOfSevenBytes", FcgiRecord(1, 1, std::string(7, '\0')), false, "a BEGIN_REQUEST body that is not 8 bytes long"},
        {"StdinBeforeTheEndOfParams", begin + params + FcgiRecord(5, 1, "x"), false, "STDIN before the end of the PARAMS stream"},
        // The request runs as soon as its PARAMS stream ends; the record after it ends it.
        {"ParamsAfterTheirEnd", begin + params + FcgiRecord(4, 1, "") + FcgiRecord(4, 1, "x"), false,
         "PARAMS after the end of the PARAMS stream", 1},
        {"RecordOnlyAnApplicationSends", FcgiRecord(6, 1, "x"), false, "a record that only an application sends"},
        {"RequestIdZero", FcgiRecord(1, 0, std::string(8, '\0')), false, "a request's record with request id 0"},
        {"LengthRunsPastTheData", begin + FcgiRecord(4, 1, FcgiPairs(kGet)).substr(0, 30), true,
         "the connection ended inside a record"},
    };
}

class FastCgiMalformed : public ::testing::TestWithParam<MalformedCase> {};

void PrintTo(const MalformedCase &c, std::ostream *os) { *os << c.name; }

TEST_P(FastCgiMalformed, EndsThatConnectionOnlyAndSaysWhy) {
    const MalformedCase &c = GetParam();
    Responder s;
    FcgiConnection bad(s.resident->port());
    ASSERT_TRUE(bad.Send(c.bytes));
    if (c.shutdownAfter) bad.ShutdownWrite();
    EXPECT_TRUE(bad.ClosedByPeer());
    // The process goes on with the next connection.
    FcgiAnswer good = s.resident->Serve(1, kGet);
    EXPECT_TRUE(good.ended);
    EXPECT_EQ(good.out, kReply);
    std::string err = s.resident->Err();
    EXPECT_NE(err.find("@FastCGI: " + c.why), std::string::npos) << err;
    EXPECT_NE(err.find("connection closed\n"), std::string::npos) << err;
    EXPECT_TRUE(s.resident->Running());
    s.peer.Stop();
    EXPECT_EQ(s.peer.connections().size(), 1 + c.requestsRun);
}

INSTANTIATE_TEST_SUITE_P(Table, FastCgiMalformed, ::testing::ValuesIn(MalformedCases()),
                         [](const ::testing::TestParamInfo<MalformedCase> &row) { return row.param.name; });

// ---- Streaming ----

// The reply reaches the web server while the application server is still sending it, and the
// body reaches the application server while the web server is still sending it: neither is held
// whole on the way.
TEST(FastCgiStreams, BodyAndReplyArePassedOnAsTheyArrive) {
    Signal firstBodyPart, firstReplyPart;
    std::string received;
    ScriptedPeer peer([&](int fd) {
        ReadUntil(fd, received, kHead.size() + 40000);
        firstBodyPart.Set();
        ReadUntil(fd, received);
        SendAll(fd, "Content-Type: text/plain\n\n" + std::string(40000, 'r'));
        firstReplyPart.Wait();
        SendAll(fd, std::string(40000, 's'));
    });
    TempDir dir;
    WriteFile(dir.path / "kestrcl.cnf", "PORT=" + std::to_string(peer.port()) + "\n");
    Resident resident(dir.path);
    FcgiConnection c(resident.port());
    std::string body = std::string(40000, 'a') + std::string(40000, 'b');
    ASSERT_TRUE(c.Send(FcgiBegin(1) + FcgiStream(4, 1, FcgiPairs(Post(body.size()))) + FcgiRecord(5, 1, body.substr(0, 20000)) +
                       FcgiRecord(5, 1, body.substr(20000, 20000))));
    ASSERT_TRUE(firstBodyPart.Wait()) << "the first half of the body did not reach the server on its own";
    ASSERT_TRUE(c.Send(FcgiStream(5, 1, body.substr(40000), 20000)));
    std::string out;
    FcgiRecordRead r;
    while (out.size() < 26 + 40000 && c.Read(&r)) out += r.content;
    EXPECT_EQ(out, "Content-Type: text/plain\n\n" + std::string(40000, 'r'));
    firstReplyPart.Set();
    FcgiAnswer rest = c.Answer(1);
    ASSERT_TRUE(rest.ended);
    EXPECT_EQ(rest.out, std::string(40000, 's'));
    EXPECT_EQ(received, "1" + kHead.substr(1) + body + kEnd);
}

// A browser's upload that stalls: the web server passes on what came and then nothing for a
// while. The request waits for the rest, however long the pause.
TEST(FastCgiStreams, ABodyThatPausesOnTheWayStillArrivesWhole) {
    // Both ways of being given the listening socket (the receive time-out of a blocking listener
    // must not reach the connections it accepts).
    for (bool ownListener : {false, true}) {
        SCOPED_TRACE(ownListener ? "--fastcgi" : "socket on standard input");
        Responder s(PeerSetup{Peer::Serve}, "", ResidentOptions{.useFastcgiArgument = ownListener});
        FcgiConnection c(s.resident->port());
        const std::string body = std::string(30000, 'a') + std::string(30000, 'b');
        ASSERT_TRUE(c.Send(FcgiBegin(1) + FcgiStream(4, 1, FcgiPairs(Post(body.size()))) +
                           FcgiRecord(5, 1, body.substr(0, 30000))));
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        ASSERT_TRUE(c.Send(FcgiStream(5, 1, body.substr(30000))));
        FcgiAnswer a = c.Answer(1);
        ASSERT_TRUE(a.ended);
        EXPECT_EQ(a.out, kReply);
        s.peer.Stop();
        auto connections = s.peer.connections();
        ASSERT_EQ(connections.size(), 1u);
        EXPECT_TRUE(connections[0].received == "1" + kHead.substr(1) + body + kEnd) << connections[0].received.size() << " bytes";
    }
}

// A request answered without its body (here the no-server page) on a connection that is not
// kept: the rest of the body is still read, so that the connection ends in an orderly way and
// not with a reset that could take the answer with it.
TEST(FastCgiStreams, AnAnswerBeforeTheBodyEndsIsFollowedByAnOrderlyClose) {
    Responder s(PeerSetup{Peer::Refuse});
    FcgiConnection c(s.resident->port());
    const std::string body(1 << 20, 'u');
    ASSERT_TRUE(c.Send(FcgiBegin(1) + FcgiStream(4, 1, FcgiPairs(Post(body.size()))) + FcgiRecord(5, 1, body.substr(0, 65535))));
    FcgiAnswer a = c.Answer(1);
    ASSERT_TRUE(a.ended);
    EXPECT_EQ(a.appStatus, 1u);
    EXPECT_NE(a.out.find("noserver.html"), std::string::npos) << a.out;
    // The web server goes on with the body it has, as web servers stream an upload.
    ASSERT_TRUE(c.Send(FcgiStream(5, 1, body.substr(65535))));
    char byte;
    pollfd p{c.fd(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 60000), 1);
    errno = 0;
    EXPECT_EQ(recv(c.fd(), &byte, 1, 0), 0) << "not an orderly close: " << std::strerror(errno);
}

TEST(FastCgiStreams, LargeReplyComesBackWholeInFullRecords) {
    PeerSetup peerSetup{Peer::Serve};
    std::string reply = "Content-Type: application/octet-stream\n\n";
    for (size_t i = 0; reply.size() < (12u << 20); ++i) reply += static_cast<char>((i * 131 + i / 4093) & 0xFF);
    peerSetup.reply = reply;
    Responder s(peerSetup);
    FcgiAnswer a = s.resident->Serve(1, kGet);
    ASSERT_TRUE(a.ended);
    EXPECT_TRUE(a.out == reply) << a.out.size() << " bytes of " << reply.size();
    EXPECT_LE(a.largestRecord, 65535u);
    // Blocks that are at hand together go out together: far fewer records than 32 KB blocks.
    EXPECT_LT(a.stdoutRecords, reply.size() / 32768);
}

// ---- The process ----

TEST(FastCgiProcess, StopRequestFinishesTheRequestInHandFirst) {
    Signal requestArrived, goOn;
    ScriptedPeer peer([&](int fd) {
        std::string got;
        ReadUntil(fd, got);
        requestArrived.Set();
        goOn.Wait();
        SendAll(fd, kReply);
    });
    TempDir dir;
    WriteFile(dir.path / "kestrcl.cnf", "PORT=" + std::to_string(peer.port()) + "\n");
    Resident resident(dir.path);
    FcgiConnection c(resident.port());
    ASSERT_TRUE(c.Send(FcgiRequest(1, kGet)));
    ASSERT_TRUE(requestArrived.Wait());
    kill(resident.pid(), SIGTERM);
    goOn.Set();
    FcgiAnswer a = c.Answer(1);
    EXPECT_TRUE(a.ended);
    EXPECT_EQ(a.out, kReply);
    int status = -1;
    ASSERT_TRUE(resident.WaitForExit(&status));
    EXPECT_EQ(status, 0);
}

TEST(FastCgiProcess, IdleProcessEndsOnAStopRequest) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        TempDir dir;
        Resident resident(dir.path);
        // While waiting on a kept connection (the answer shows it is serving), and while waiting
        // for a connection.
        {
            FcgiConnection kept(resident.port());
            ASSERT_TRUE(kept.Send(FcgiBegin(1, 2, true)));
            EXPECT_EQ(kept.Answer(1).protocolStatus, 3);
            if (signal == SIGHUP) kept.Close();
        }
        EXPECT_EQ(resident.Stop(signal), 0) << "signal " << signal;
    }
}

TEST(FastCgiProcess, GoneParentEndsItUnlessItWasStartedDetached) {
    // The test takes in the orphans, so that it can see how they end.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    TestPeer refused;
    TempDir attachedDir, detachedDir;
    for (auto *d : {&attachedDir, &detachedDir}) WriteFile(d->path / "kestrcl.cnf", "PORT=" + std::to_string(refused.port()) + "\n");
    Resident attached(attachedDir.path, ResidentOptions{.throughParent = true});
    Resident detached(detachedDir.path, ResidentOptions{.detached = true, .throughParent = true});
    // Each serves before its parent goes (no server: the no-server page).
    EXPECT_EQ(attached.Serve(1, kGet).appStatus, 1u);
    EXPECT_EQ(detached.Serve(1, kGet).appStatus, 1u);
    kill(attached.parent(), SIGKILL);
    kill(detached.parent(), SIGKILL);
    int status = -1;
    EXPECT_TRUE(attached.WaitForExit(&status)) << "still running with its web server gone";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(detached.Serve(2, kGet).appStatus, 1u) << "a detached process outlives its starter";
    EXPECT_TRUE(detached.Running());
    EXPECT_EQ(detached.Stop(), 0);
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

TEST(FastCgiProcess, ClosedListeningSocketEndsIt) {
    TestPeer refused;
    TempDir dir;
    WriteFile(dir.path / "kestrcl.cnf", "PORT=" + std::to_string(refused.port()) + "\n");
    Resident resident(dir.path);
    EXPECT_EQ(resident.Serve(1, kGet).appStatus, 1u);
    shutdown(resident.listener(), SHUT_RDWR);
    int status = -1;
    ASSERT_TRUE(resident.WaitForExit(&status));
    EXPECT_EQ(status, 0);
    EXPECT_NE(resident.Err().find("@FastCGI: the listening socket is closed: ending\n"), std::string::npos) << resident.Err();
}

TEST(FastCgiProcess, FastcgiArgumentListensItself) {
    TestPeer peer;
    peer.Start(PeerSetup{Peer::Serve});
    TempDir dir, work;
    WriteFile(work.path / "kestrcl.cnf", "PORT=" + std::to_string(peer.port()) + "\n");
    // --directory: the .cnf is looked for there.
    Resident resident(dir.path, ResidentOptions{.useFastcgiArgument = true, .args = {"--directory", work.path.string(), "-DH", "/d"}});
    FcgiAnswer a = resident.Serve(1, kGet);
    EXPECT_EQ(a.out, "Content-Type: text/plain\n\nhello from the server");
    EXPECT_EQ(resident.Stop(), 0);
    peer.Stop();
    ASSERT_EQ(peer.connections().size(), 1u);
    EXPECT_NE(peer.connections()[0].received.find("KSCLIWEB=/d&"), std::string::npos);
}

TEST(FastCgiProcess, OversizedVariablesAreRefusedWithoutAsking) {
    Responder s;
    Params big = kGet;
    big.emplace_back("QUERY_STRING", std::string(70000, 'q'));
    // Variables the gateway does not read take no room, however large.
    big.emplace_back("HTTP_COOKIE", std::string(200000, 'c'));
    FcgiAnswer a = s.resident->Serve(1, big);
    EXPECT_EQ(a.appStatus, 1u);
    EXPECT_EQ(a.out.rfind("Status: 431 Request Header Fields Too Large\n", 0), 0u) << a.out;
    Params cookie = kGet;
    cookie.emplace_back("HTTP_COOKIE", std::string(200000, 'c'));
    EXPECT_EQ(s.resident->Serve(2, cookie).out, kReply);
    s.peer.Stop();
    EXPECT_EQ(s.peer.connections().size(), 1u);
}

struct ArgumentCase {
    std::string name;
    std::vector<std::string> args;
    std::string message;
};

class FastCgiArguments : public ::testing::TestWithParam<ArgumentCase> {};

void PrintTo(const ArgumentCase &c, std::ostream *os) { *os << c.name; }

TEST_P(FastCgiArguments, AreRefusedWithAClearMessage) {
    const ArgumentCase &c = GetParam();
    TempDir dir;
    RunResult r = RunGateway(dir.path, {}, c.args, "");
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Table, FastCgiArguments,
                         ::testing::Values(ArgumentCase{"NoValue", {"--fastcgi"}, "kestrcl: --fastcgi wants a value"},
                                           ArgumentCase{"NoPort", {"--fastcgi", "127.0.0.1"}, "wants ADDRESS:PORT, not 127.0.0.1"},
                                           ArgumentCase{"NoAddress", {"--fastcgi", ":9000"}, "wants ADDRESS:PORT, not :9000"},
                                           ArgumentCase{"PortOutOfRange", {"--fastcgi", "127.0.0.1:70000"}, "a port from 1 to 65535, not 70000"},
                                           ArgumentCase{"PortNotANumber", {"--fastcgi", "127.0.0.1:9x"}, "a port from 1 to 65535, not 9x"},
                                           ArgumentCase{"MissingDirectory", {"--fastcgi", "127.0.0.1:9", "--directory", "/no/such/dir"},
                                                        "cannot work in the directory /no/such/dir"}),
                         [](const ::testing::TestParamInfo<ArgumentCase> &row) { return row.param.name; });

TEST(FastCgiProcess, ACgiRequestIsNeverTurnedIntoAServer) {
    // Apache and IIS pass a query without '=' as arguments: ?--fastcgi+127.0.0.1:PORT must stay
    // a CGI request, answered once, with nothing left listening.
    TestPeer peer;
    peer.Start(PeerSetup{Peer::Serve});
    TempDir dir;
    WriteFile(dir.path / "kestrcl.cnf", "PORT=" + std::to_string(peer.port()) + "\n");
    TestPeer unused;  // a port that is free
    const std::string where = "127.0.0.1:" + std::to_string(unused.port());
    RunResult r = RunGateway(dir.path, {"REQUEST_METHOD=GET", "QUERY_STRING=--fastcgi+" + where, "SCRIPT_NAME=/kestrcl.exe"},
                             {"--fastcgi", where}, "");
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kReply);
    peer.Stop();
    ASSERT_EQ(peer.connections().size(), 1u);
    EXPECT_EQ(peer.connections()[0].received, "0&CLIP=&PROG=/kestrcl.exe&KSCLIWEB=/kestr&SERVER_NAME=&SERVER_PROTOCOL=&SERVER_PORT=&--fastcgi+" +
                                                  where + kEnd);
}

}  // namespace
