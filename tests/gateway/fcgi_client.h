// The web server's side of FastCGI, for the tests: records built byte by byte (well-formed or
// not), a connection that sends them and reads what comes back, and the real kestrcl started as
// a resident responder on a listening socket of the test's own (as lighttpd and spawn-fcgi hand
// it over) or with --fastcgi.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace gwtest {

using Params = std::vector<std::pair<std::string, std::string>>;

// ---- Records ----

std::string FcgiRecord(int type, int requestId, const std::string &content, int padding = 0, int version = 1);
std::string FcgiBegin(int requestId, int role = 1, bool keepConnection = false);
// One name-value pair, with 1- or 4-byte lengths as their size needs.
std::string FcgiPair(const std::string &name, const std::string &value);
std::string FcgiPairs(const Params &params);
// A stream (PARAMS or STDIN) cut into records of at most `piece` bytes, with its empty end record.
std::string FcgiStream(int type, int requestId, const std::string &content, size_t piece = 65535);
// A whole responder request: BEGIN_REQUEST, PARAMS, STDIN.
std::string FcgiRequest(int requestId, const Params &params, const std::string &body = "", bool keepConnection = false,
                        size_t piece = 65535);

struct FcgiRecordRead {
    int version = 0;
    int type = 0;
    int requestId = 0;
    std::string content;
};

// What came back for one request.
struct FcgiAnswer {
    bool ended = false;          // END_REQUEST arrived
    unsigned appStatus = 0;
    int protocolStatus = -1;
    std::string out;             // the STDOUT stream
    std::string err;             // the STDERR stream
    bool stdoutClosed = false;   // the empty STDOUT record arrived before END_REQUEST
    size_t stdoutRecords = 0;
    size_t largestRecord = 0;
    std::vector<FcgiRecordRead> others;  // records for other requests, and management records
};

// ---- A connection to the responder ----

class FcgiConnection {
public:
    explicit FcgiConnection(uint16_t port);  // TCP on loopback
    ~FcgiConnection();
    bool connected() const { return fd_ >= 0; }
    bool Send(const std::string &bytes);
    // Reads one record; false when the connection ended (or nothing came within the harness's
    // long bound) first.
    bool Read(FcgiRecordRead *record);
    // Reads records until the END_REQUEST of the request.
    FcgiAnswer Answer(int requestId);
    // true when the responder closed the connection: nothing more arrives, the end does.
    bool ClosedByPeer();
    void ShutdownWrite();
    void Close();
    int fd() const { return fd_; }

private:
    bool ReadExact(char *out, size_t length);
    int fd_ = -1;
};

// ---- The resident responder ----

struct ResidentOptions {
    bool useFastcgiArgument = false;  // --fastcgi 127.0.0.1:PORT rather than the socket on stdin
    std::vector<std::string> args = {};  // more arguments
    std::vector<std::string> env = {};   // its whole environment
    bool detached = false;            // started in a session of its own (as spawn-fcgi does)
    bool throughParent = false;       // started by an intermediate process (parent()), not the test
};

class Resident {
public:
    Resident(const std::filesystem::path &dir, const ResidentOptions &options = {});
    ~Resident();
    uint16_t port() const { return port_; }
    pid_t pid() const { return pid_; }
    pid_t parent() const { return parent_; }
    int listener() const { return listener_; }
    // Sends the signal and waits at most the harness's long bound for the process to end: its
    // exit status (-1 when it did not end, or ended by a signal).
    int Stop(int signal = 15);
    // Waits (the long bound at most) for the process to end by itself: true when it did.
    bool WaitForExit(int *status = nullptr);
    bool Running();
    std::string Err();  // what it wrote on standard error so far
    // One whole request on a connection of its own.
    FcgiAnswer Serve(int requestId, const Params &params, const std::string &body = "");

private:
    std::filesystem::path dir_;
    int listener_ = -1;
    uint16_t port_ = 0;
    pid_t pid_ = -1;
    pid_t parent_ = -1;
    bool reaped_ = false;
    std::string errPath_;
};

}  // namespace gwtest
