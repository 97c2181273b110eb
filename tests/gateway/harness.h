// Test harness for the gateway: in-test application servers on loopback that record every
// byte they receive, and a runner that starts the real kestrcl binary as a CGI program.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
};

struct PeerSetup {
    Peer mode = Peer::Refuse;
    char answer = 'B';
    std::string reply = "Content-Type: text/plain\n\nhello from the server";
};

struct Connection {
    std::string received;  // every byte, the handshake included
    bool replySent = false;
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

private:
    void Loop();
    void Handle(int fd);
    int listenFd_ = -1;
    uint16_t port_ = 0;
    PeerSetup setup_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Connection> connections_;
};

struct RunResult {
    pid_t pid = -1;
    bool exited = false;
    int status = -1;
    std::string out;
    std::string err;
};

// Runs kestrcl in dir with exactly the given environment ("NAME=value") and arguments, the body
// on its standard input. With closeStdout its standard output is a pipe nobody reads.
RunResult RunGateway(const std::filesystem::path &dir, const std::vector<std::string> &env,
                     const std::vector<std::string> &args, const std::string &body, bool closeStdout = false);

// The trace file with each record's "HH:MM:SS-DD/MM/YYYY [pid]@" prefix checked and replaced by
// "@", and the elapsed seconds of the exchange's last record by "S". On a malformed prefix the
// result says where.
std::string NormalizeTrace(const std::string &trace, pid_t pid);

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
