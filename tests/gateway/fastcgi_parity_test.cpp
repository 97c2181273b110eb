// The resident mode serves each FastCGI request as the CGI request it stands for: the same
// request, given once as a CGI environment and body and once as PARAMS and STDIN records, must
// reach the application servers as the same bytes and come back as the same answer, status and
// trace. Then what must not carry over from one request to the next in one process, and the
// .cnf files read again when they change.
#include "fcgi_client.h"
#include "harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <optional>

using namespace gwtest;

namespace {

// The CGI variables every request starts from; With() changes, adds or drops entries from this
// set.
const Params kBase = {
    {"REQUEST_METHOD", "GET"},       {"REMOTE_ADDR", "10.1.2.3"}, {"SERVER_NAME", "lib.example"},
    {"SERVER_PROTOCOL", "HTTP/1.1"}, {"SERVER_PORT", "80"},       {"SCRIPT_NAME", "/cgi-bin/kestrcl.exe"},
};
// Every wire that reaches a server in these tests ends with this marker, after the query or body.
const std::string kEnd = "\n###FIN###\n";
const std::string kPre = "KSCLIWEB=/kestr&SERVER_NAME=lib.example&SERVER_PROTOCOL=HTTP/1.1&SERVER_PORT=80&";
// The expected start of what a server receives for kBase. Its leading "0" is the GET form: POST
// cases use kHead.substr(1) after "1", multipart after "2--boundary", and PathInfoEscaped puts
// "0&PATH=...&" before kHead.substr(2).
const std::string kHead = "0&CLIP=10.1.2.3&PROG=/cgi-bin/kestrcl.exe&" + kPre;

// The base variables with some replaced or added ("NAME=value") or left out ("NAME").
Params With(const std::vector<std::string> &changes) {
    // A std::map sorts by name and keeps one value per name, so the result comes back in name
    // order, not kBase's order. When a change names a variable twice, the last one wins.
    std::map<std::string, std::string> vars(kBase.begin(), kBase.end());
    // The changes are applied in order. For example, {"REQUEST_METHOD", "QUERY_STRING=q"} drops
    // the method and adds a query.
    for (const std::string &c : changes) {
        size_t eq = c.find('=');
        // Only an entry with no '=' removes its name, and removing a name that is absent does
        // nothing. "QUERY_STRING=" still sets an empty value.
        if (eq == std::string::npos) vars.erase(c);
        else vars[c.substr(0, eq)] = c.substr(eq + 1);
    }
    // Converted back into the Params sequence that both FcgiRequest and AsEnvironment take.
    return Params(vars.begin(), vars.end());
}

// Turns each pair into a "NAME=value" string, the form RunGateway takes for a CGI process's
// environment.
std::vector<std::string> AsEnvironment(const Params &params) {
    std::vector<std::string> env;
    for (auto &[n, v] : params) env.push_back(n + "=" + v);
    return env;
}

// {PORT} becomes the base server's port and {PORT2} the second server's. "{PORT}" is not a
// substring of "{PORT2}", so the first replacement leaves the second placeholder intact.
std::string Fill(std::string text, uint16_t port, uint16_t port2) {
    text = Replace(text, "{PORT}", std::to_string(port));
    return Replace(text, "{PORT2}", std::to_string(port2));
}

// Deterministic bytes that include NULs. For example, i=1 gives 7, i=37 gives 259&0xFF=3, and
// i=251 gives (1757+1)&0xFF=222. Because of the NULs, bodies must be compared as whole
// std::strings.
std::string Pattern(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return s;
}

// A missing file yields a marker text rather than an empty string. The two trace texts then still
// differ visibly, and the test can look for the marker.
std::string TraceText(const std::filesystem::path &file, pid_t pid) {
    if (!std::filesystem::exists(file)) return "<no trace file " + file.filename().string() + ">";
    return NormalizeTrace(ReadFile(file), pid);
}

// The CGI run's trace is named by process id, padded to at least five digits: pid 42 gives
// kestrcl00042.log.
std::string CgiTraceName(pid_t pid) {
    char name[40];
    std::snprintf(name, sizeof name, "kestrcl%05d.log", static_cast<int>(pid));
    return name;
}

// The resident writes one trace per request, numbered as well: pid 42 with number 3 gives
// kestrcl00042-3.log.
std::string RequestTraceName(pid_t pid, unsigned number) {
    char name[48];
    std::snprintf(name, sizeof name, "kestrcl%05d-%u.log", static_cast<int>(pid), number);
    return name;
}

// One row of the parity table. Each request is run once as CGI and once through the resident, and
// the two runs are compared.
struct ParityCase {
    std::string name;
    // {PORT} and {PORT2} are placeholders that Fill replaces. LOG=1 in the text is also what makes
    // the test compare traces.
    std::string cnf = "PORT={PORT}\nLOG=1\n";
    std::vector<std::string> vars = {};
    std::string body = "";
    // Behaviour of the server on the lower port. By default the second server refuses connections,
    // so only requests aimed at it see that refusal.
    PeerSetup base{Peer::Serve};
    PeerSetup second{Peer::Refuse};
    // FastCGI record content lengths are 16-bit, so 65535 is the largest a STDIN record can carry.
    // Smaller values split the body into many records.
    size_t piece = 65535;          // the largest STDIN record
    std::string expectBase = "";   // what the base server receives (checked as well, when given)
    // The expected CGI exit status. The FastCGI app status must equal the exit status the CGI run
    // actually has.
    int status = 0;
};

// Builds the table. big is 100000 pattern bytes, and largeEarly's reply is 3<<20 = 3145728 bytes,
// which the peer answers with early.
std::vector<ParityCase> ParityCases() {
    const std::string big = Pattern(100000);
    PeerSetup largeEarly{Peer::EarlyReply};
    largeEarly.reply = "Content-Type: application/octet-stream\n\n" + Pattern(3 << 20);
    PeerSetup handshake{Peer::Handshake};
    // Designated initializers leave every other field at the defaults set in ParityCase.
    return {
        {.name = "GetWithQuery", .vars = {"QUERY_STRING=a=1&b=%20"}, .expectBase = kHead + "a=1&b=%20" + kEnd},
        {.name = "GetWithoutQuery", .expectBase = kHead + kEnd},
        {.name = "GetWithEmptyQuery", .vars = {"QUERY_STRING="}, .expectBase = kHead + kEnd},
        {.name = "UnsetMethodIsGet", .vars = {"REQUEST_METHOD", "QUERY_STRING=q"}, .expectBase = kHead + "q" + kEnd},
        {.name = "PostForm", .vars = {"REQUEST_METHOD=POST", "CONTENT_LENGTH=7", "QUERY_STRING=notsent=1"},
         .body = "x=1&y=2", .expectBase = "1" + kHead.substr(1) + "x=1&y=2" + kEnd},
        {.name = "Post100000BytesInOddRecords", .vars = {"REQUEST_METHOD=POST", "CONTENT_LENGTH=100000"}, .body = big,
         .piece = 997, .expectBase = "1" + kHead.substr(1) + big + kEnd},
        {.name = "PostBodyShorterThanLength", .vars = {"REQUEST_METHOD=POST", "CONTENT_LENGTH=100"}, .body = "only ten b",
         .expectBase = "1" + kHead.substr(1) + "only ten b" + kEnd},
        {.name = "PostBodyLongerThanLength", .vars = {"REQUEST_METHOD=POST", "CONTENT_LENGTH=3"}, .body = "abcdef",
         .expectBase = "1" + kHead.substr(1) + "abc" + kEnd},
        {.name = "PostWithoutLength", .vars = {"REQUEST_METHOD=POST"}, .body = "ignored",
         .expectBase = "1" + kHead.substr(1) + kEnd},
        {.name = "Multipart",
         .vars = {"REQUEST_METHOD=POST", "CONTENT_LENGTH=11", "CONTENT_TYPE=multipart/form-data; boundary=XyZ"},
         .body = "--XyZ\r\npart", .expectBase = "2--XyZ" + kHead.substr(1) + "\n--XyZ\r\npart" + kEnd},
        {.name = "PathInfoEscaped", .vars = {"PATH_INFO=/a&CLIP=6.6.6.6\r\n", "QUERY_STRING=q=1"},
         .expectBase = "0&PATH=/a%26CLIP=6.6.6.6%0D%0A&" + kHead.substr(2) + "q=1" + kEnd},
        {.name = "ForwardedFor", .vars = {"HTTP_X_FORWARDED_FOR=for 10.0.0.7, 10.0.0.1", "HTTP_CLIENT_IP=9.9.9.9"},
         .expectBase = "0&CLIP=10.0.0.7&PROG=/cgi-bin/kestrcl.exe&" + kPre + kEnd},
        {.name = "ClientAddressHidden", .cnf = "PORT={PORT}\nHTTP_REMOTE_ADDR=0\n",
         .expectBase = "0&CLIP=IP&PROG=/cgi-bin/kestrcl.exe&" + kPre + kEnd},
        {.name = "OpacMode", .cnf = "PORT={PORT}\nOAI=1\nMODEL=3\nHOLD=h\nLOG=1\n", .vars = {"QUERY_STRING=x=1"},
         .expectBase = "0&OAI=1&CLIP=10.1.2.3&PROG=/cgi-bin/kestrcl.exe&KSCLIWEB=/kestr&MODEL=3&SERVER_NAME=lib.example&"
                       "SERVER_PROTOCOL=HTTP/1.1&SERVER_PORT=80&HOLD=h&x=1" + kEnd},
        {.name = "DirectFormToTheSecondServer", .vars = {"PATH_INFO=/X{PORT2}/search", "QUERY_STRING=t=1"},
         .second = PeerSetup{Peer::Serve}},
        {.name = "SinglePortHandshake", .cnf = "PORT={PORT}\nMULTIPORT=0\nLOG=1\n", .vars = {"PATH_INFO=/X{PORT2}/a"},
         .base = handshake},
        {.name = "NoServerPage", .base = PeerSetup{Peer::Refuse}, .status = 1},
        {.name = "NoServerPageOpac", .cnf = "PORT={PORT}\nOPAC=1\nLOG=1\n", .base = PeerSetup{Peer::Refuse}, .status = 1},
        {.name = "TimeoutPage", .vars = {"PATH_INFO=/X{PORT2}"}, .status = 1},
        {.name = "GifShortCut", .vars = {"PATH_INFO=/GIF/a.gif"}},
        {.name = "ServerClosesWithoutReply", .base = PeerSetup{Peer::Silent}},
        {.name = "ServerResetsTheConnection", .base = PeerSetup{Peer::Reset}},
        // Untraced: how the reply falls into blocks (one trace record each) depends on timing.
        {.name = "EarlyReplyLargerThanTheSocketBuffers", .cnf = "PORT={PORT}\n",
         .vars = {"REQUEST_METHOD=POST", "CONTENT_LENGTH=100000"}, .body = big, .base = largeEarly},
        {.name = "CutSettingsAndCnfWithCarriageReturns",
         .cnf = "PORT={PORT}\r\nHTTPDIR=" + std::string(300, 'd') + "\r\nLOG=1\r\n", .vars = {"QUERY_STRING=a"}},
    };
}

// Empty fixture: each TEST_P instance gets its ParityCase through GetParam().
class FastCgiParity : public ::testing::TestWithParam<ParityCase> {};

// Makes gtest print a row by its name instead of dumping the struct's bytes, which can include
// megabyte bodies.
void PrintTo(const ParityCase &c, std::ostream *os) { *os << c.name; }

// Runs the same request as CGI and then through the resident, against the same two peers. Each
// peer's connections are then split into the CGI run's and the resident's.
TEST_P(FastCgiParity, SameBytesAnswerStatusAndTraceAsCgi) {
    const ParityCase &c = GetParam();
    TestPeer a, b;
    // The lower of the two ports is always the base server, so {PORT} is always below {PORT2}.
    TestPeer *low = a.port() < b.port() ? &a : &b;
    TestPeer *high = low == &a ? &b : &a;
    PeerSetup second = c.second;
    second.reply = "Content-Type: text/plain\n\nfrom the second server";
    low->Start(c.base);
    high->Start(second);
    Params params;
    // Placeholders are filled in values only; the names come from With() unchanged.
    for (auto &[n, v] : With(c.vars)) params.emplace_back(n, Fill(v, low->port(), high->port()));
    const std::string cnf = Fill(c.cnf, low->port(), high->port());

    // Separate directories give each run its own .cnf copy and trace files, so one run's traces
    // cannot be mistaken for the other's.
    TempDir cgiDir, fcgiDir;
    WriteFile(cgiDir.path / "kestrcl.cnf", cnf);
    WriteFile(fcgiDir.path / "kestrcl.cnf", cnf);
    // The CGI run goes first. The connection counts taken just after it mark where the resident's
    // connections begin.
    RunResult cgi = RunGateway(cgiDir.path, AsEnvironment(params), {}, c.body);
    ASSERT_TRUE(cgi.exited);
    const size_t cgiLow = low->settledConnections().size(), cgiHigh = high->settledConnections().size();

    Resident resident(fcgiDir.path);
    FcgiConnection conn(resident.port());
    // The fourth argument false leaves FCGI_KEEP_CONN off, as the message below expects. c.piece
    // sets the largest STDIN record.
    ASSERT_TRUE(conn.Send(FcgiRequest(1, params, c.body, false, c.piece)));
    FcgiAnswer fcgi = conn.Answer(1);
    EXPECT_TRUE(conn.ClosedByPeer()) << "without FCGI_KEEP_CONN the connection is closed after the answer";
    // A clean stop, with exit status 0, is part of the parity: the request must not have disturbed
    // the resident.
    EXPECT_EQ(resident.Stop(), 0);
    low->Stop();
    high->Stop();

    ASSERT_TRUE(fcgi.ended) << resident.Err();
    EXPECT_EQ(fcgi.protocolStatus, 0);
    // The app status in FastCGI's end-request record stands for the CGI process's exit status.
    EXPECT_EQ(static_cast<int>(fcgi.appStatus), cgi.status);
    EXPECT_EQ(cgi.status, c.status);
    EXPECT_TRUE(fcgi.stdoutClosed);
    EXPECT_EQ(fcgi.err, "");
    // Compared with == and reported by size only, because an answer can be megabytes of binary
    // data.
    EXPECT_TRUE(fcgi.out == cgi.out) << "answers differ: " << fcgi.out.size() << " bytes against " << cgi.out.size();
    EXPECT_EQ(resident.Err(), "");

    // Returns what each of peer p's connections in [from, to) received. std::min clamps SIZE_MAX
    // to the number that exist.
    auto wires = [](TestPeer *p, size_t from, size_t to) {
        std::vector<std::string> w;
        auto all = p->connections();
        for (size_t i = from; i < std::min(to, all.size()); ++i) w.push_back(all[i].received);
        return w;
    };
    // Compared whole, shown only when short: some of them are megabytes of binary data.
    auto same = [](const std::vector<std::string> &x, const std::vector<std::string> &y) {
        ::testing::AssertionResult r = x == y ? ::testing::AssertionSuccess() : ::testing::AssertionFailure();
        // Equal lists need no message; only a failure carries the per-connection details below.
        if (x == y) return r;
        // A difference in connection count is reported first. Then the pairs that both lists have
        // are shown.
        r << x.size() << " connections against " << y.size();
        for (size_t i = 0; i < std::min(x.size(), y.size()); ++i) {
            r << "\n#" << i << ": ";
            // Contents are printed only when the pair totals under 2000 bytes; otherwise only the
            // sizes.
            if (x[i].size() + y[i].size() < 2000) r << x[i] << "\n  against\n" << y[i];
            else r << x[i].size() << " bytes against " << y[i].size();
        }
        return r;
    };
    // The CGI run's connections to the base server are the first cgiLow. Everything after them
    // belongs to the resident.
    std::vector<std::string> cgiWire = wires(low, 0, cgiLow), fcgiWire = wires(low, cgiLow, SIZE_MAX);
    EXPECT_TRUE(same(fcgiWire, cgiWire)) << "base server";
    // The second server gets the same treatment, which covers requests directed to {PORT2}.
    EXPECT_TRUE(same(wires(high, cgiHigh, SIZE_MAX), wires(high, 0, cgiHigh))) << "second server";
    // Checked against the CGI wire only: the FastCGI wire has already been shown equal to it.
    if (!c.expectBase.empty()) {
        // Exactly one connection to the base server is expected whenever an exact wire is given.
        ASSERT_EQ(cgiWire.size(), 1u);
        EXPECT_EQ(cgiWire[0], c.expectBase);
    }

    // The CGI trace carries no request number; the resident's first request is number 1.
    const std::string cgiTrace = TraceText(cgiDir.path / CgiTraceName(cgi.pid), cgi.pid);
    const std::string fcgiTrace = TraceText(fcgiDir.path / RequestTraceName(resident.pid(), 1), resident.pid());
    // Traces are compared only for rows whose .cnf enables LOG=1. Rows such as ClientAddressHidden
    // and the early-reply row skip this check.
    if (c.cnf.find("LOG=1") != std::string::npos) {
        EXPECT_EQ(fcgiTrace, cgiTrace);
        // The CGI run must have written a trace, so two missing files cannot count as a match.
        EXPECT_EQ(cgiTrace.find("<no trace file"), std::string::npos) << cgiTrace;
        EXPECT_EQ(cgiTrace.find("<malformed"), std::string::npos) << cgiTrace;
    }
}

// Instance names come from the row names, so each name must be unique and a valid gtest name.
INSTANTIATE_TEST_SUITE_P(Table, FastCgiParity, ::testing::ValuesIn(ParityCases()),
                         [](const ::testing::TestParamInfo<ParityCase> &row) { return row.param.name; });

// ---- Nothing carries over from one request to the next ----

struct Served {
    FcgiAnswer answer;
    std::string wire;  // what the server at the port received for it
};

// Four requests through one resident, alternating between a program whose .cnf sets every option
// and one whose .cnf sets only the port. Each request must reach its own server with its own
// settings only.
TEST(FastCgiRequests, NothingOfOneRequestIsLeftForTheNext) {
    TestPeer peer, opacPeer;
    peer.Start(PeerSetup{Peer::Serve});
    opacPeer.Start(PeerSetup{Peer::Serve});
    TempDir dir;
    // opac.cnf sets everything a request can set; kestrcl.cnf only the port.
    WriteFile(dir.path / "opac.cnf", "PORT=" + std::to_string(opacPeer.port()) +
                                         "\nOPAC=1\nMODEL=5\nHOLD=7\nHTTPDIR=/o\nHTTP_REMOTE_ADDR=0\nNOSERVER=x.html\nLOG=1\n");
    WriteFile(dir.path / "kestrcl.cnf", "PORT=" + std::to_string(peer.port()) + "\n");
    // -DH /fixed is the process's own option. Both expected wires carry KSCLIWEB=/fixed, even
    // though opac.cnf sets HTTPDIR=/o.
    Resident resident(dir.path, ResidentOptions{.args = {"-DH", "/fixed"}});

    const Params opac = With({"SCRIPT_NAME=/cgi-bin/opac.exe", "PATH_INFO=/p/q", "HTTP_X_FORWARDED_FOR=10.9.9.9",
                              "REQUEST_METHOD=POST", "CONTENT_LENGTH=4",
                              "CONTENT_TYPE=multipart/form-data; boundary=BOUND"});
    // A query of one word equal to the last process argument: were it taken for a query word on
    // the command line (as a CGI program must), -DH would lose its value.
    const Params plain = With({"QUERY_STRING=/fixed"});
    // The plain wire has no PATH, OAI, MODEL or HOLD, and keeps the real client address. None of
    // the opac request's settings may leak into it.
    const std::string plainWire = "0&CLIP=10.1.2.3&PROG=/cgi-bin/kestrcl.exe&KSCLIWEB=/fixed&SERVER_NAME=lib.example&"
                                  "SERVER_PROTOCOL=HTTP/1.1&SERVER_PORT=80&/fixed" + kEnd;
    // CLIP=IP because opac.cnf sets HTTP_REMOTE_ADDR=0, which also hides the forwarded address.
    // The 4-byte body follows the newline.
    const std::string opacWire = "2--BOUND&PATH=/p/q&OAI=0&CLIP=IP&PROG=/cgi-bin/opac.exe&KSCLIWEB=/fixed&MODEL=5&"
                                 "SERVER_NAME=lib.example&SERVER_PROTOCOL=HTTP/1.1&SERVER_PORT=80&HOLD=7&\nbody" + kEnd;

    // On one kept connection, then on connections of their own: opac, plain, opac, plain.
    FcgiConnection kept(resident.port());
    // Round 0 sends ids 1 and 2 on the kept connection, and round 1 sends ids 3 and 4 through
    // Serve. Odd ids are always the opac request.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 2; ++i) {
            const bool isOpac = i == 0;
            // For example, round 1 with i=0 gives id 3.
            const int id = round * 2 + i + 1;
            FcgiAnswer answer;
            if (round == 0) {
                // true keeps the connection open, so the next request can reuse it.
                ASSERT_TRUE(kept.Send(FcgiRequest(id, isOpac ? opac : plain, isOpac ? "body" : "", true)));
                answer = kept.Answer(id);
            } else {
                answer = resident.Serve(id, isOpac ? opac : plain, isOpac ? "body" : "");
            }
            // A request that never ends stops the test, since later ids would then be
            // misattributed.
            ASSERT_TRUE(answer.ended) << "request " << id << ": " << resident.Err();
            EXPECT_EQ(answer.appStatus, 0u);
        }
    }
    peer.Stop();
    opacPeer.Stop();
    std::vector<std::string> plainWires, opacWires;
    for (auto &c : peer.connections()) plainWires.push_back(c.received);
    for (auto &c : opacPeer.connections()) opacWires.push_back(c.received);
    // The process's own option holds for every request, whatever its query.
    EXPECT_EQ(plainWires, std::vector<std::string>(2, plainWire));
    // Both opac requests, including the one that followed a plain request on the kept connection,
    // must see identical settings.
    EXPECT_EQ(opacWires, std::vector<std::string>(2, opacWire));

    // A trace file for each OPAC request, none for the others, and each holds its own request.
    for (unsigned n : {1u, 3u}) {
        std::string trace = TraceText(dir.path / RequestTraceName(resident.pid(), n), resident.pid());
        EXPECT_EQ(trace.rfind("@file kestrcl open\r\n@ConectarServerWeb -> '127.0.0.1' '" + std::to_string(opacPeer.port()), 0),
                  0u) << trace;
        // A second open line anywhere after the start would mean another request's records had
        // been appended.
        EXPECT_EQ(trace.find("@file kestrcl open", 1), std::string::npos) << "one request per file";
    }
    // kestrcl.cnf has no LOG=1, so the plain requests must not inherit tracing from opac.cnf.
    for (unsigned n : {2u, 4u}) EXPECT_FALSE(std::filesystem::exists(dir.path / RequestTraceName(resident.pid(), n)));
    EXPECT_EQ(resident.Stop(), 0);
}

// Both servers refuse, so each request gets a no-server page, with app status 1.
TEST(FastCgiRequests, FallbackPageSettingsDoNotCarryOver) {
    // A no-server page fills in the default URL when none is configured; the next request of
    // another program must get its own default, not the first one's.
    TestPeer refused;
    refused.Start(PeerSetup{Peer::Refuse});
    TempDir dir;
    WriteFile(dir.path / "opac.cnf", "PORT=" + std::to_string(refused.port()) + "\nOPAC=1\n");
    WriteFile(dir.path / "kestrcl.cnf", "PORT=" + std::to_string(refused.port()) + "\n");
    Resident resident(dir.path);
    // The opac program comes first, so any default it fills in would be visible to the plain
    // request that follows.
    FcgiAnswer opac = resident.Serve(1, With({"SCRIPT_NAME=/cgi-bin/opac.exe"}));
    FcgiAnswer plain = resident.Serve(2, With({}));
    EXPECT_EQ(opac.appStatus, 1u);
    EXPECT_EQ(plain.appStatus, 1u);
    EXPECT_NE(opac.out.find("top.location.replace('/kestr/noserver.htm?dir=/kestr')"), std::string::npos) << opac.out;
    // The two programs' default URLs differ in path, which shows that each request computed its
    // own.
    EXPECT_NE(plain.out.find("top.location.replace('/kestr/html/noserver.html?dir=/kestr')"), std::string::npos) << plain.out;
    EXPECT_EQ(resident.Stop(), 0);
}

// ---- The .cnf files ----

TEST(FastCgiConfiguration, ChangedFileIsReadAgain) {
    TestPeer first, second;
    first.Start(PeerSetup{Peer::Serve});
    second.Start(PeerSetup{Peer::Serve});
    TempDir dir;
    const auto cnf = dir.path / "kestrcl.cnf";
    WriteFile(cnf, "PORT=" + std::to_string(first.port()) + "\n");
    Resident resident(dir.path);
    // Requests 1 and 2 go to first; request 3 goes to second; request 4 goes back to first, giving
    // counts of 3 and 1.
    EXPECT_TRUE(resident.Serve(1, kBase).ended);
    EXPECT_TRUE(resident.Serve(2, kBase).ended);
    // Same length, other port: only the file's stamp tells the change.
    WriteFile(cnf, "PORT=" + std::to_string(second.port()) + "\n");
    EXPECT_TRUE(resident.Serve(3, kBase).ended);
    // Replaced by another file (a new inode), as editors save.
    WriteFile(dir.path / "kestrcl.cnf.new", "PORT=" + std::to_string(first.port()) + "\nHTTPDIR=/again\n");
    // The rename swaps the directory entry for a new inode, as editors do when they save.
    std::filesystem::rename(dir.path / "kestrcl.cnf.new", cnf);
    EXPECT_TRUE(resident.Serve(4, kBase).ended);
    first.Stop();
    second.Stop();
    ASSERT_EQ(first.connections().size(), 3u);
    ASSERT_EQ(second.connections().size(), 1u);
    // Index 2 is first's third connection, which is request 4. It proves the replaced file's
    // HTTPDIR was read too.
    EXPECT_NE(first.connections()[2].received.find("KSCLIWEB=/again&"), std::string::npos);
    EXPECT_EQ(resident.Stop(), 0);
}

// Once read, a .cnf whose last change is some seconds old costs a request no more than a look
// at its stamp: the file is not opened again until it changes. inotify sees every open.
TEST(FastCgiConfiguration, SettledFileIsOnlyLookedAtUntilItChanges) {
    TestPeer peer;
    peer.Start(PeerSetup{Peer::Serve});
    TempDir dir;
    const auto cnf = dir.path / "kestrcl.cnf";
    WriteFile(cnf, "PORT=" + std::to_string(peer.port()) + "\n");
    // Sets both stamps back to a fixed earlier time, so the file's last change is already old when
    // the resident starts.
    const timespec old[2] = {{1700000000, 0}, {1700000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, cnf.c_str(), old, 0), 0);
    // Non-blocking, so draining stops with a failed read once no events are pending, instead of
    // waiting.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Only opens are watched. Looking at the file's stamp opens nothing, so it raises no event.
    ASSERT_GE(inotify_add_watch(watch, cnf.c_str(), IN_OPEN), 0);
    // Counts the pending events and drains them. Each event is a header followed by len bytes of
    // name.
    auto opens = [&] {
        int count = 0;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;)
            for (char *p = buffer; p < buffer + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event *>(p)->len) ++count;
        return count;
    };
    Resident resident(dir.path);
    // Twenty requests are served and no .cnf change happens between them.
    for (int id = 1; id <= 20; ++id) ASSERT_TRUE(resident.Serve(id, kBase).ended);
    EXPECT_EQ(opens(), 1) << "read once, then only its stamp looked at";
    WriteFile(cnf, "PORT=" + std::to_string(peer.port()) + "\nHTTPDIR=/new\n");
    // The test's own WriteFile opened the file too; that event is drained here so it is not
    // counted.
    opens();  // the test's own write
    ASSERT_TRUE(resident.Serve(21, kBase).ended);
    // Exactly one open, for request 21, and the last connection then carries the new HTTPDIR.
    EXPECT_EQ(opens(), 1) << "read again once it changed";
    close(watch);
    peer.Stop();
    auto conns = peer.connections();
    ASSERT_EQ(conns.size(), 21u);
    EXPECT_NE(conns.back().received.find("KSCLIWEB=/new&"), std::string::npos);
    EXPECT_EQ(resident.Stop(), 0);
}

// With no .cnf, the defaults apply and a "not found" line is traced once. It is traced again only
// after the file has existed and gone missing again.
TEST(FastCgiConfiguration, MissingFileMeansDefaultsAndIsTracedOnceUntilItIsBack) {
    TestPeer peer;
    peer.Start(PeerSetup{Peer::Serve});
    TempDir dir;
    const auto cnf = dir.path / "kestrcl.cnf";
    // The port comes from the command line, which holds with a .cnf or without.
    Resident resident(dir.path, ResidentOptions{.args = {"-p", std::to_string(peer.port())}});
    char missingTrace[32];
    // The missing-file record goes into a process-level trace named like the CGI one, with no
    // request number.
    std::snprintf(missingTrace, sizeof missingTrace, "kestrcl%05d.log", static_cast<int>(resident.pid()));
    EXPECT_TRUE(resident.Serve(1, kBase).ended);
    EXPECT_TRUE(resident.Serve(2, kBase).ended);
    // Two requests but one line: the missing file is reported only once while it stays missing.
    EXPECT_EQ(NormalizeTrace(ReadFile(dir.path / missingTrace), resident.pid()), "@file not found kestrcl.cnf\r\n");
    WriteFile(cnf, "HTTPDIR=/back\n");
    EXPECT_TRUE(resident.Serve(3, kBase).ended);
    // Removing the file after it was read counts as a new absence, hence the second line.
    std::filesystem::remove(cnf);
    EXPECT_TRUE(resident.Serve(4, kBase).ended);
    EXPECT_EQ(NormalizeTrace(ReadFile(dir.path / missingTrace), resident.pid()),
              "@file not found kestrcl.cnf\r\n@file not found kestrcl.cnf\r\n");
    peer.Stop();
    std::vector<std::string> directories;
    for (auto &c : peer.connections()) {
        size_t at = c.received.find("KSCLIWEB=");
        // Extracts "KSCLIWEB=..." up to the next '&' from each wire.
        directories.push_back(c.received.substr(at, c.received.find('&', at) - at));
    }
    // /kestr is the default for requests 1, 2 and 4. Only request 3, served while the file
    // existed, gets /back.
    EXPECT_EQ(directories, (std::vector<std::string>{"KSCLIWEB=/kestr", "KSCLIWEB=/kestr", "KSCLIWEB=/back", "KSCLIWEB=/kestr"}));
    EXPECT_EQ(resident.Stop(), 0);
}

// Three programs share one resident and a LOGPATH. Each request must get a fresh trace file, never
// one already on disk.
TEST(FastCgiTraces, EachRequestWritesANewFileOfItsOwn) {
    // Three programs, each with its own server and reply: a trace tells its request by the reply.
    TestPeer peers[3];
    TempDir dir;
    std::filesystem::create_directory(dir.path / "logs");
    for (int i = 0; i < 3; ++i) {
        PeerSetup peerSetup{Peer::Serve};
        peerSetup.reply = "Content-Type: text/plain\n\nreply " + std::to_string(i);
        peers[i].Start(peerSetup);
        WriteFile(dir.path / ("p" + std::to_string(i) + ".cnf"),
                  "PORT=" + std::to_string(peers[i].port()) + "\nLOGPATH=logs/\nLOG=1\n");
    }
    Resident resident(dir.path);
    const auto logs = dir.path / "logs";
    // A file left by an earlier process of the same id holds the second request's name.
    WriteFile(logs / RequestTraceName(resident.pid(), 2), "earlier\n");
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(resident.Serve(i + 1, With({"SCRIPT_NAME=/p" + std::to_string(i) + ".exe"})).ended);
    EXPECT_EQ(ReadFile(logs / RequestTraceName(resident.pid(), 2)), "earlier\n") << "never appended to";
    // The second request skips the taken number 2 and gets 3, so the third gets 4.
    const unsigned numbers[3] = {1, 3, 4};
    for (int i = 0; i < 3; ++i) {
        const auto file = logs / RequestTraceName(resident.pid(), numbers[i]);
        const std::string port = std::to_string(peers[i].port());
        EXPECT_EQ(TraceText(file, resident.pid()), "@file kestrcl open\r\n@ConectarServerWeb -> '127.0.0.1' '" + port +
                                                       "'\r\n@nPort '" + port + "' nPuertoBase\r\n@Content-Type: text/plain\n\nreply " +
                                                       std::to_string(i) + "@\r\n@ConectarServerWeb <- (S)\r\n");
        struct stat st{};
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        // Each trace file must be readable and writable by its owner only.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    EXPECT_EQ(resident.Stop(), 0);
}

}  // namespace
