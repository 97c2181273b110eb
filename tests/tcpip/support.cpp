/*
 * Provides the pieces the transport tests build on. LogCapture points the diagnostics log at a
 * file in a temporary directory and reads that file back whole, so records can be matched by exact
 * text or with a time stamp in the middle. Listener, Peer and the free socket functions work on
 * the platform layer directly. A Peer owns a Listener and a thread that accepts one connection,
 * runs the test's script on it and closes it, while the test connects with ConnectLoopback and
 * talks through SendAll and ReceiveAll. Gate lets the test and the peer thread wait for each
 * other.
 */
#include "tests/tcpip/support.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "log/config.h"
#include "log/log.h"

namespace fs = std::filesystem;

// Matches text against the shape one character at a time: 'd' takes any digit, 'w' takes only 0 to
// 6, and every other character must appear exactly. The lengths must match first, so the text must
// be exactly 21 characters.
bool IsStamp(std::string_view text) {
    constexpr std::string_view shape = "dddd-dd-dd dd:dd:dd|w";
    if (text.size() != shape.size()) return false;
    for (size_t i = 0; i < shape.size(); ++i) {
        char c = text[i];
        bool ok = shape[i] == 'd' ? (c >= '0' && c <= '9') : shape[i] == 'w' ? (c >= '0' && c <= '6') : c == shape[i];
        if (!ok) return false;
    }
    return true;
}

std::string Record(uint32_t level, std::string_view text) {
    // Only levels 1 and 4 have labels of their own; 8 and every other value gets "[debug]".
    const char *label = level == 1 ? "[fatal]" : level == 4 ? "[all]" : "[debug]";
    return std::string(label) + "|" + std::string(text);
}

std::string LogCapture::Text() const {
    std::ifstream in(file_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    // The leading line feed lets the first record be found with the same "\n...\n" pattern as the
    // others. A missing or unreadable file yields just "\n".
    return "\n" + s.str();
}

size_t LogCapture::Find(uint32_t level, std::string_view text) const {
    // The line feeds on both sides make this a whole-record match, so a record that merely begins
    // with text does not count. It also means the last record is found only if the file ends with
    // a line feed.
    return Text().find("\n" + Record(level, text) + "\n");
}

bool LogCapture::Has(uint32_t level, std::string_view text) const { return Find(level, text) != std::string::npos; }

bool LogCapture::HasStamped(uint32_t level, std::string_view before, std::string_view after) const {
    std::string text = Text();
    std::string head = "\n" + Record(level, before);
    std::string tail = std::string(after) + "\n";
    constexpr size_t stampLength = 21;
    // Every occurrence of head is tried, because an earlier record may share the prefix but lack a
    // valid stamp or the right tail.
    for (size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
        size_t stamp = at + head.size();
        // Later occurrences lie further on, so if this one has no room left for a stamp, none of
        // them does.
        if (stamp + stampLength > text.size()) break;
        // With after empty, tail is just "\n", so the stamp must end the record.
        if (IsStamp(std::string_view(text).substr(stamp, stampLength)) &&
            text.compare(stamp + stampLength, tail.size(), tail) == 0)
            return true;
    }
    return false;
}

void Gate::Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    // open_ is set under the lock, and Wait checks it through its predicate, so a Wait that starts
    // after Open returns at once instead of missing the notification.
    cv_.notify_all();
}

void Gate::Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return open_; });
}

Listener::Listener() {
    socket_ = PlatSocketStream();
    uint32_t loopback = PlatInetAddr("127.0.0.1");
    // Port 0 asks for an ephemeral port. Tests cannot go on without the listener, so any failure
    // prints the socket error and aborts.
    if (socket_ == PLAT_INVALID_SOCKET || PlatBind(socket_, loopback, 0) != 0 || PlatListen(socket_, 16) != 0) {
        std::fprintf(stderr, "test listener failed: %d\n", PlatLastSocketError());
        std::abort();
    }
    uint16_t port = 0;
    PlatGetSockName(socket_, nullptr, &port);
    // The bound port is read back and converted from network to host order, so Port() reports the
    // one actually chosen.
    port_ = PlatNtohs(port);
}

Listener::~Listener() { Close(); }

PlatSocket Listener::Accept() { return PlatAccept(socket_, nullptr, nullptr); }

void Listener::Close() {
    // Resetting to invalid makes Close safe to repeat, as the destructor does after an explicit
    // Close.
    if (socket_ != PLAT_INVALID_SOCKET) PlatCloseSocket(socket_);
    socket_ = PLAT_INVALID_SOCKET;
}

// listener_ is declared before thread_, so it is bound and listening before the thread starts and
// calls Accept on it.
Peer::Peer(std::function<void(PlatSocket)> script)
    : thread_([this, script = std::move(script)] {
          PlatSocket s = listener_.Accept();
          // If Accept fails, for example because the listener was closed, the script never runs.
          if (s == PLAT_INVALID_SOCKET) return;
          script(s);
          PlatCloseSocket(s);
      }) {}

Peer::~Peer() { Join(); }

void Peer::Join() {
    // Join can be called more than once; the destructor calls it again.
    if (thread_.joinable()) thread_.join();
}

PlatSocket ConnectLoopback(uint16_t port) {
    PlatSocket s = PlatSocketStream();
    if (s == PLAT_INVALID_SOCKET) return s;
    if (PlatConnect(s, PlatInetAddr("127.0.0.1"), PlatHtons(port)) != 0) {
        PlatCloseSocket(s);
        return PLAT_INVALID_SOCKET;
    }
    return s;
}

bool SendAll(PlatSocket s, std::string_view data) {
    while (!data.empty()) {
        // A send may take only part of the data, so the loop drops what was sent and retries the
        // rest. Zero or a negative result stops it with false.
        int n = PlatSend(s, data.data(), static_cast<int>(data.size()));
        if (n <= 0) return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

std::string ReceiveAll(PlatSocket s) {
    std::string all;
    char block[4096];
    int n;
    while ((n = PlatRecv(s, block, sizeof block)) > 0) all.append(block, static_cast<size_t>(n));
    return all;
}

void WaitReadable(PlatSocket s) {
    bool ready = false;
    PlatSelectRead(&s, 1, &ready, -1);
}

void WaitDrained(PlatSocket s) {
    while (testsys::PendingBytes(s) > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

uint16_t UnusedPort() {
    // The listener closes when l goes out of scope at return, so the port is free again but not
    // reserved.
    Listener l;
    return l.Port();
}

// file_ is built from dir_, which the header declares before it, so the directory exists by then.
LogCapture::LogCapture() : file_(dir_.Path() / "tcp.log") {
    // Called here before the configuration and again in the destructor, so each capture begins and
    // ends with the same call.
    LogReiniciar();
    LogAsignarDelimitador("|");
    LogAgregarCampo("level");
    LogAgregarCampo("text");
    LogAgregarModulo("tcp", "all");
    LogAsignarMascara(0xFFFF);
    // Appended to: a death-test child writes on after the test's own records.
    stream_ = std::fopen(file_.string().c_str(), "ab");
    // The destructor makes the LogReiniciar call before fclose, so the log is reconfigured before
    // the stream it was given is closed.
    LogAsignarFichero(stream_);
}

LogCapture::~LogCapture() {
    LogReiniciar();
    if (stream_) std::fclose(stream_);
}
