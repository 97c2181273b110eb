// Test harness for the gateway: in-test application servers on loopback that record every
// byte they receive, and a runner that starts the real kestrcl binary as a CGI program, as a
// web server does on each platform (harness_posix.cpp, harness_win32.cpp).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace gwtest {

inline const std::string kEndMarker = "\n###FIN###\n";

enum class Peer {
    Refuse,     // bound but not listening: every connection is refused
    Serve,      // reads the request up to the end marker, sends the reply, closes
    Handshake,  // reads the 6-byte port handshake and answers it first, then as Serve
    HandshakeClose,  // reads the handshake and closes without answering
    Silent,     // reads the request and closes without a reply
    Reset,      // reads the request and resets the connection
    ResetEarly, // reads the first bytes of the request and resets the connection
    EarlyReply, // reads the first byte, sends the whole reply, then reads the request and closes
    PartialClose,  // reads the request, sends the first `partial` bytes of the reply, closes
    PartialReset,  // the same, then resets the connection
    Hold,       // reads the request, then neither answers nor closes: waits for the gateway to go
};

struct PeerSetup {
    Peer mode = Peer::Refuse;
    char answer = 'B';
    std::string reply = "Content-Type: text/plain\n\nhello from the server";
    size_t partial = 0;  // PartialClose, PartialReset: bytes of the reply sent before the end
};

struct Connection {
    std::string received;  // every byte, the handshake included
    bool replySent = false;
    bool gatewayClosed = false;  // Hold: the gateway's side of the connection went away
};

// One application server on an ephemeral loopback port, serving in a thread of its own.
class TestPeer {
public:
    TestPeer();
    ~TestPeer();
    void Start(const PeerSetup &setup);
    void Stop();
    uint16_t port() const { return port_; }
    std::vector<Connection> connections();
    // The same, once every connection accepted so far has been served and recorded (a gateway
    // that has ended may be gone before its last connection is recorded here).
    std::vector<Connection> settledConnections();

private:
    void Loop();
    void Handle(PlatSocket s);
    PlatSocket listener_ = PLAT_INVALID_SOCKET;
    uint16_t port_ = 0;
    PeerSetup setup_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<size_t> accepted_{0};
    std::mutex mutex_;
    std::vector<Connection> connections_;
};

struct RunResult {
    int pid = -1;  // the gateway's own process id, the one its trace file is named after
    bool exited = false;
    bool hung = false;  // killed by the harness: it ran longer than allowed, or went silent
    int status = -1;
    std::string out;
    std::string err;
};

struct RunOptions {
    // Standard output is a pipe nobody reads.
    bool closeStdout = false;
    // Standard input and output are handed over in non-blocking mode, as some web servers do.
    bool nonBlockingStdio = false;
    // The body is written in this many pieces, each one only after the gateway has taken the one
    // before and a moment has passed, so that the gateway finds its input empty in between.
    int bodyPieces = 1;
    // Standard output is not read until its pipe is full (or the gateway has ended), so that the
    // gateway finds it full; the pipe holds stdoutPipeSize bytes when that is not 0.
    bool stdoutFullFirst = false;
    int stdoutPipeSize = 0;
    // Called with the gateway's process id before the program starts: to put things in the
    // places its files will be named after it.
    std::function<void(int)> beforeStart;
    // A bound on the gateway's whole run: past it the gateway is killed and the run counts as hung,
    // so that a gateway that hangs fails its test rather than holding it up. It is not a measure.
    int runSeconds = 120;
};

// Why the runner cannot hand the gateway its streams as options ask on this platform, or null
// when it can. Non-blocking standard streams are a POSIX matter: a Windows web server hands a
// CGI program blocking pipes.
const char *WhyNotHere(const RunOptions &options);

// Runs kestrcl in dir with exactly the given environment ("NAME=value") and arguments, the body
// on its standard input. With closeStdout its standard output is a pipe nobody reads. On
// Windows the environment also holds SystemRoot, as every web server there gives it: Windows
// Sockets do not start without it.
RunResult RunGateway(const std::filesystem::path &dir, const std::vector<std::string> &env,
                     const std::vector<std::string> &args, const std::string &body, bool closeStdout = false);
RunResult RunGateway(const std::filesystem::path &dir, const std::vector<std::string> &env,
                     const std::vector<std::string> &args, const std::string &body, const RunOptions &options);

// The name of the trace file of the gateway process pid: "kestrcl" and the id in at least five
// digits.
std::string TraceName(int pid);

// The trace file with each record's "HH:MM:SS-DD/MM/YYYY [pid]@" prefix checked and replaced by
// "@", and the elapsed seconds of the exchange's last record by "S". On a malformed prefix the
// result says where.
std::string NormalizeTrace(const std::string &trace, int pid);

// Compares, letting each "{ERR}" of expected stand for a (possibly negative) decimal number.
bool MatchesWithErrors(const std::string &expected, const std::string &actual);

std::string ReadFile(const std::filesystem::path &path);
void WriteFile(const std::filesystem::path &path, const std::string &text);
std::string Replace(std::string text, const std::string &from, const std::string &to);

// A fresh temporary directory, removed with the object.
struct TempDir {
    TempDir();
    ~TempDir();
    std::filesystem::path path;
};

}  // namespace gwtest
