/*
 * Test-side helpers for running the gateway: TestPeer, plus helpers for traces, pattern matching,
 * files and temporary directories. TestPeer binds a kernel-chosen loopback port when constructed.
 * Start then makes it listen and run a background thread that accepts connections one at a time
 * and plays the scripted role in PeerSetup. Each handled connection, with the bytes the gateway
 * sent, is appended to connections_ under the mutex. The accepted_ count lets settledConnections
 * wait until every accepted connection has been recorded. NormalizeTrace and MatchesWithErrors
 * turn trace logs and error text into forms that can be compared in tests.
 */
#include "harness.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "tests/support/system.h"

namespace gwtest {
namespace {

// Bounds each receive wait and the deadline in settledConnections.
constexpr int64_t kWaitMicros = 60 * 1000000;  // a hung gateway fails the test instead of hanging it

void Check(bool ok, const char *what) {
    if (!ok) throw std::runtime_error(std::string(what) + ": socket error " + std::to_string(PlatLastSocketError()));
}

// Reads into out until `want` bytes have arrived (0: until the end marker) or the peer closes.
void ReadRequest(PlatSocket s, std::string &out, size_t want) {
    char buffer[65536];
    for (;;) {
        // With a nonzero `want`, stops at `want` bytes. With zero, stops once the data ends with
        // kEndMarker.
        if (want ? out.size() >= want : out.size() >= kEndMarker.size() &&
                                            out.compare(out.size() - kEndMarker.size(), kEndMarker.size(), kEndMarker) == 0)
            return;
        bool ready = false;
        // A timeout or an error returns with whatever has arrived so far.
        if (PlatSelectRead(&s, 1, &ready, kWaitMicros) <= 0) return;
        // Caps the read at what is still wanted, so no bytes past `want` are consumed. Example:
        // want 6 with 2 held reads at most 4.
        size_t room = want ? std::min(sizeof buffer, want - out.size()) : sizeof buffer;
        int n = PlatRecv(s, buffer, static_cast<int>(room));
        if (n <= 0) return;
        out.append(buffer, static_cast<size_t>(n));
    }
}

bool SendAll(PlatSocket s, const std::string &data) {
    size_t done = 0;
    while (done < data.size()) {
        int n = PlatSend(s, data.data() + done, static_cast<int>(data.size() - done));
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Checks 19 characters against the shape, where each 'd' must be a digit and every other character
// must match exactly. Text too short to hold the shape fails.
bool IsTimeText(const std::string &t, size_t at) {
    static const char shape[] = "dd:dd:dd-dd/dd/dddd";
    if (at + 19 > t.size()) return false;
    for (size_t i = 0; i < 19; ++i) {
        char c = t[at + i];
        if (shape[i] == 'd' ? !(c >= '0' && c <= '9') : c != shape[i]) return false;
    }
    return true;
}

}  // namespace

// The peers' sockets are the platform layer's, which keeps them from the gateway it starts.
TestPeer::TestPeer() {
    // Bound without listening, so until Start nothing is accepted. The port is read back and
    // converted to host order.
    listener_ = PlatSocketStream();
    Check(listener_ != PLAT_INVALID_SOCKET, "socket");
    Check(PlatBind(listener_, PlatInetAddr("127.0.0.1"), 0) == 0, "bind");
    uint16_t port = 0;
    Check(PlatGetSockName(listener_, nullptr, &port) == 0, "getsockname");
    port_ = PlatNtohs(port);
}

TestPeer::~TestPeer() {
    // The thread is joined before the listener closes, so Loop never selects on a closed socket.
    Stop();
    PlatCloseSocket(listener_);
}

void TestPeer::Start(const PeerSetup &setup) {
    // Copied before the thread starts, so Loop and Handle read the setup without locking.
    setup_ = setup;
    if (setup.mode == Peer::Refuse) return;  // bound, never listening: connections are refused
    Check(PlatListen(listener_, 16) == 0, "listen");
    thread_ = std::thread([this] { Loop(); });
}

void TestPeer::Stop() {
    // Loop and the Hold wait recheck this flag after each 20 ms select, so joining takes at most
    // about one wait after the current handling.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

std::vector<Connection> TestPeer::connections() {
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_;
}

std::vector<Connection> TestPeer::settledConnections() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(kWaitMicros);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // accepted_ rises before Handle records the connection, so this waits for every
            // accepted connection to be recorded, or for the deadline.
            if (connections_.size() >= accepted_ || std::chrono::steady_clock::now() > deadline) return connections_;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void TestPeer::Loop() {
    while (!stop_) {
        bool ready = false;
        if (PlatSelectRead(&listener_, 1, &ready, 20000) <= 0) continue;
        PlatSocket s = PlatAccept(listener_, nullptr, nullptr);
        if (s == PLAT_INVALID_SOCKET) continue;
        ++accepted_;
        // Handled on the loop thread: one connection at a time, and a Hold connection delays the
        // next accept.
        Handle(s);
    }
}

void TestPeer::Handle(PlatSocket s) {
    Connection c;
    bool handshake = setup_.mode == Peer::Handshake || setup_.mode == Peer::HandshakeClose;
    bool go = true;
    bool reset = false;
    if (handshake) {
        // The handshake reads 6 bytes and answers with the single byte setup_.answer.
        ReadRequest(s, c.received, 6);
        if (setup_.mode == Peer::HandshakeClose || !SendAll(s, std::string(1, setup_.answer))) go = false;
        // A refusal ends the connection on the gateway's side; anything it still sends is kept.
        if (setup_.answer != 'B') go = false;
    }
    if (setup_.mode == Peer::EarlyReply) {
        // Answers before it has read the request: the gateway must take the reply while it sends.
        ReadRequest(s, c.received, 1);
        c.replySent = SendAll(s, setup_.reply);
        // After the early reply, the rest of the request is still read up to the end marker.
        ReadRequest(s, c.received, 0);
        go = false;
    }
    if (setup_.mode == Peer::ResetEarly) {
        ReadRequest(s, c.received, 1);
        go = false;
        reset = true;
    }
    if (setup_.mode == Peer::Hold) {
        ReadRequest(s, c.received, 0);
        go = false;
        // Waits for the gateway's end of the connection (or the end of the test), answering nothing.
        char byte;
        while (!stop_ && !c.gatewayClosed) {
            bool ready = false;
            // A readable socket whose receive returns 0 or less means the gateway closed its end.
            if (PlatSelectRead(&s, 1, &ready, 20000) > 0 && ready) c.gatewayClosed = PlatRecv(s, &byte, 1) <= 0;
        }
    }
    if (go) {
        ReadRequest(s, c.received, 0);
        if (setup_.mode == Peer::Reset) {
            // A moment after the request, while the gateway waits for the reply: Wine reports a
            // reset that comes before the receive is made as an orderly close.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            reset = true;
        } else if (setup_.mode == Peer::PartialClose || setup_.mode == Peer::PartialReset) {
            // The first setup_.partial bytes of the reply are sent; substr clamps a count longer
            // than the reply.
            c.replySent = SendAll(s, setup_.reply.substr(0, setup_.partial));
            reset = setup_.mode == Peer::PartialReset;
        } else if (setup_.mode != Peer::Silent) {
            c.replySent = SendAll(s, setup_.reply);
        }
    }
    if (reset) testsys::CloseWithReset(s);
    else PlatCloseSocket(s);
    // Recorded only after the socket is closed, so a listed connection has been handled
    // completely.
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.push_back(std::move(c));
}

RunResult RunGateway(const std::filesystem::path &dir, const std::vector<std::string> &env,
                     const std::vector<std::string> &args, const std::string &body, bool closeStdout) {
    RunOptions options;
    options.closeStdout = closeStdout;
    return RunGateway(dir, env, args, body, options);
}

std::string TraceName(int pid) {
    char name[32];
    // The pid is zero-padded to five digits: 42 gives kestrcl00042.log.
    std::snprintf(name, sizeof name, "kestrcl%05d.log", pid);
    return name;
}

// Each record starts with 19 characters of time text followed by " [pid]@", and that prefix
// becomes '@'. A record's body runs to the next marker that is preceded by valid time text, so a
// marker without time text stays in the body. On a bad prefix, the output so far is returned with
// a note of the byte offset.
std::string NormalizeTrace(const std::string &trace, int pid) {
    const std::string marker = " [" + std::to_string(pid) + "]@";
    auto prefixAt = [&](size_t at) { return IsTimeText(trace, at) && trace.compare(at + 19, marker.size(), marker) == 0; };
    std::string out;
    size_t at = 0;
    while (at < trace.size()) {
        if (!prefixAt(at)) return out + "<malformed record prefix at byte " + std::to_string(at) + ">";
        at += 19 + marker.size();
        out += '@';
        size_t next = at;
        for (;;) {
            next = trace.find(marker, next);
            // next >= at + 19 keeps the time text before the marker inside the current body.
            if (next == std::string::npos || (next >= at + 19 && prefixAt(next - 19))) break;
            ++next;
        }
        size_t end = next == std::string::npos ? trace.size() : next - 19;
        out.append(trace, at, end - at);
        at = end;
    }
    // The elapsed time is whole seconds printed with six decimals.
    const std::string finish = "ConectarServerWeb <- (";
    size_t f = out.find(finish);
    if (f != std::string::npos) {
        size_t p = f + finish.size(), q = p;
        while (q < out.size() && out[q] >= '0' && out[q] <= '9') ++q;
        // Only the first occurrence is changed, and only when the decimals are all zeros:
        // "(3.000000)" becomes "(S)", keeping the closing parenthesis.
        if (q > p && out.compare(q, 8, ".000000)") == 0) out.replace(p, q + 7 - p, "S");
    }
    return out;
}

// Literal text between {ERR} holes must match exactly, and the whole of `actual` must be used.
// Each hole takes an optional '-' and then as many digits as follow. Example: "code {ERR}."
// matches "code -10054." but not "code ." .
bool MatchesWithErrors(const std::string &expected, const std::string &actual) {
    size_t e = 0, a = 0;
    for (;;) {
        size_t hole = expected.find("{ERR}", e);
        size_t literal = (hole == std::string::npos ? expected.size() : hole) - e;
        if (actual.compare(a, literal, expected, e, literal) != 0) return false;
        a += literal;
        if (hole == std::string::npos) return a == actual.size();
        e = hole + 5;
        if (a < actual.size() && actual[a] == '-') ++a;
        size_t digits = a;
        while (a < actual.size() && actual[a] >= '0' && actual[a] <= '9') ++a;
        // A hole with no digits fails the match.
        if (a == digits) return false;
    }
}

std::string ReadFile(const std::filesystem::path &path) { return testsys::ReadWholeFile(path); }

void WriteFile(const std::filesystem::path &path, const std::string &text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

std::string Replace(std::string text, const std::string &from, const std::string &to) {
    // The search resumes after the inserted text, so a `to` containing `from` is not replaced
    // again: Replace("aa", "a", "aa") gives "aaaa".
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TempDir::TempDir() : path(testsys::MakeTempDir("kestrcl-test-")) {}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path, ignored);
}

}  // namespace gwtest
