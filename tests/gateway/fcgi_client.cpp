/*
 * Builds FastCGI records byte by byte and runs the responder executable for tests that speak
 * FastCGI to it. The record builders nest: FcgiRequest joins a BEGIN_REQUEST record with a PARAMS
 * stream and a STDIN stream, and each stream is cut into records and closed by an empty record.
 * FcgiConnection sends those bytes over loopback TCP and reads records back, and Answer gathers
 * one request's STDOUT, STDERR and END_REQUEST. Resident binds a free loopback port and starts the
 * executable in one of two ways: with that listening socket as its stdin, or with --fastcgi naming
 * the port. It can also start it from an intermediate process, and it kills and reaps what it
 * started when destroyed. Every read and wait is bounded by kWaitMillis.
 */
#include "fcgi_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace gwtest {
namespace {

// Serves both as the poll timeout for each read and as the deadline of WaitForExit.
constexpr int kWaitMillis = 60000;  // a hung responder fails the test instead of hanging it

// Reads errno, so it must be called straight after the failing system call, before anything else
// can overwrite it.
void Check(bool ok, const char *what) {
    if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// Port 0 lets bind pick a free port, which BoundPort then reads back.
sockaddr_in Loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

uint16_t BoundPort(int fd) {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    Check(getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length) == 0, "getsockname");
    return ntohs(a.sin_port);
}

// FastCGI name-value length: below 128 it is one byte, otherwise four big-endian bytes with the
// top bit set. Example: 127 gives 7F, and 300 gives 80 00 01 2C.
std::string Length(size_t n) {
    if (n < 0x80) return std::string(1, static_cast<char>(n));
    return {static_cast<char>(0x80 | (n >> 24)), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
}

}  // namespace

// Header layout: version, type, request id (two bytes, big-endian), content length (two bytes,
// big-endian), padding length, one reserved zero byte. The content and the padding bytes follow.
// Example: type 1, id 1 and 8 content bytes give 01 01 00 01 00 08 00 00. Tests can pass a
// different version or padding to build malformed records.
std::string FcgiRecord(int type, int requestId, const std::string &content, int padding, int version) {
    std::string r;
    r += static_cast<char>(version);
    r += static_cast<char>(type);
    r += static_cast<char>(requestId >> 8);
    r += static_cast<char>(requestId);
    r += static_cast<char>(content.size() >> 8);
    r += static_cast<char>(content.size());
    r += static_cast<char>(padding);
    r += '\0';
    return r + content + std::string(static_cast<size_t>(padding), '\x5a');
}

std::string FcgiBegin(int requestId, int role, bool keepConnection) {
    // BEGIN_REQUEST body: role as two big-endian bytes (1 is responder), a flags byte whose bit 0
    // asks the responder to keep the connection open, then five reserved zeros.
    std::string body = {static_cast<char>(role >> 8), static_cast<char>(role), static_cast<char>(keepConnection ? 1 : 0), 0, 0, 0, 0, 0};
    return FcgiRecord(1, requestId, body);
}

std::string FcgiPair(const std::string &name, const std::string &value) {
    return Length(name.size()) + Length(value.size()) + name + value;
}

// Pairs are encoded in the given order, and duplicate names are kept as they are.
std::string FcgiPairs(const Params &params) {
    std::string s;
    for (auto &[n, v] : params) s += FcgiPair(n, v);
    return s;
}

// Example: 100000 bytes with piece 65535 give records of 65535 and 34465 bytes, then the empty end
// record. Empty content gives only the end record. piece must be above zero for the loop to
// advance.
std::string FcgiStream(int type, int requestId, const std::string &content, size_t piece) {
    std::string s;
    for (size_t at = 0; at < content.size(); at += piece) s += FcgiRecord(type, requestId, content.substr(at, piece));
    return s + FcgiRecord(type, requestId, "");
}

// Record type 4 is PARAMS and type 5 is STDIN. Role 1 asks for a responder.
std::string FcgiRequest(int requestId, const Params &params, const std::string &body, bool keepConnection, size_t piece) {
    return FcgiBegin(requestId, 1, keepConnection) + FcgiStream(4, requestId, FcgiPairs(params), piece) +
           FcgiStream(5, requestId, body, piece);
}

// A failure to create the socket throws, while a failed connect only closes it, so callers test
// connected() instead of catching.
FcgiConnection::FcgiConnection(uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    Check(fd_ >= 0, "socket");
    sockaddr_in a = Loopback(port);
    if (connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) Close();
}

FcgiConnection::~FcgiConnection() { Close(); }

bool FcgiConnection::Send(const std::string &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising SIGPIPE.
        // Short sends are resumed from `done`.
        ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool FcgiConnection::ReadExact(char *out, size_t length) {
    while (length > 0) {
        pollfd p{fd_, POLLIN, 0};
        // Each chunk waits at most kWaitMillis. A timeout, an error or end of stream all give
        // false, and any bytes already read stay in `out`.
        if (poll(&p, 1, kWaitMillis) <= 0) return false;
        ssize_t n = recv(fd_, out, length, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        out += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool FcgiConnection::Read(FcgiRecordRead *r) {
    unsigned char h[8];
    if (fd_ < 0 || !ReadExact(reinterpret_cast<char *>(h), 8)) return false;
    size_t length = static_cast<size_t>(h[4]) << 8 | h[5];
    // Reads content and padding in one pass, then resize drops the padding. Example: length 5 with
    // padding 3 reads 8 bytes and keeps 5.
    std::string content(length + h[6], '\0');
    if (!content.empty() && !ReadExact(content.data(), content.size())) return false;
    content.resize(length);
    *r = FcgiRecordRead{h[0], h[1], h[2] << 8 | h[3], std::move(content)};
    return true;
}

// Type 6 is STDOUT, 7 is STDERR and 3 is END_REQUEST, whose 8-byte body holds a big-endian 4-byte
// app status and a protocol status byte. An END_REQUEST of another size, or any record for another
// id, goes to `others`. If the connection ends before END_REQUEST, `ended` stays false.
FcgiAnswer FcgiConnection::Answer(int requestId) {
    FcgiAnswer a;
    FcgiRecordRead r;
    while (Read(&r)) {
        if (r.requestId == requestId && r.type == 6) {
            // The empty STDOUT record closes the stream and is not counted among stdoutRecords.
            if (r.content.empty()) {
                a.stdoutClosed = true;
            } else {
                a.out += r.content;
                ++a.stdoutRecords;
                a.largestRecord = std::max(a.largestRecord, r.content.size());
            }
        } else if (r.requestId == requestId && r.type == 7) {
            a.err += r.content;
        } else if (r.requestId == requestId && r.type == 3 && r.content.size() == 8) {
            auto *b = reinterpret_cast<const unsigned char *>(r.content.data());
            a.appStatus = static_cast<unsigned>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3];
            a.protocolStatus = b[4];
            a.ended = true;
            return a;
        } else {
            a.others.push_back(r);
        }
    }
    return a;
}

bool FcgiConnection::ClosedByPeer() {
    char c;
    pollfd p{fd_, POLLIN, 0};
    // A timeout gives false. If data arrives instead, one byte of it is consumed and the result is
    // false.
    if (poll(&p, 1, kWaitMillis) <= 0) return false;
    ssize_t n = recv(fd_, &c, 1, 0);
    return n == 0 || (n < 0 && errno == ECONNRESET);
}

// Half-close: the responder sees the end of its input while this side can still read the reply.
void FcgiConnection::ShutdownWrite() { shutdown(fd_, SHUT_WR); }

void FcgiConnection::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

Resident::Resident(const std::filesystem::path &dir, const ResidentOptions &options) : dir_(dir) {
    // Ignored process-wide, so a write to a responder that has gone returns an error instead of
    // ending the test.
    signal(SIGPIPE, SIG_IGN);
    errPath_ = (dir / "resident.err").string();
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    Check(listener_ >= 0, "socket");
    sockaddr_in a = Loopback(0);
    Check(bind(listener_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0, "bind");
    port_ = BoundPort(listener_);
    if (options.useFastcgiArgument) {
        // The port is handed to kestrcl to listen on itself.
        close(listener_);
        listener_ = -1;
    } else {
        // The listening socket becomes the child's stdin in `start`, which is how the responder
        // receives connections in this mode.
        Check(listen(listener_, 16) == 0, "listen");
    }

    std::vector<std::string> args = {KESTRCL_PATH};
    if (options.useFastcgiArgument) {
        args.push_back("--fastcgi");
        args.push_back("127.0.0.1:" + std::to_string(port_));
    }
    args.insert(args.end(), options.args.begin(), options.args.end());
    // The given list replaces the whole environment. argv and envp point into `args` and `env`,
    // which stay alive until execve in the child.
    std::vector<std::string> env = options.env;
    std::vector<char *> argv, envp;
    for (auto &s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto &s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    const std::string where = dir.string();

    // Carries the grandchild's pid from the intermediate process to the test. O_CLOEXEC keeps both
    // ends out of the executed responder.
    int report[2];
    Check(pipe2(report, O_CLOEXEC) == 0, "pipe");
    pid_t first = fork();
    Check(first >= 0, "fork");
    if (first == 0) {
        // Runs in a child and never returns. It optionally starts a new session, redirects stdin,
        // stdout and stderr (stderr appended to resident.err), changes into the test directory and
        // execs. Any failure along the way exits with 127.
        auto start = [&] {
            if (options.detached) setsid();
            int in = listener_ >= 0 ? listener_ : open("/dev/null", O_RDONLY);
            int out = open("/dev/null", O_WRONLY);
            int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            if (chdir(where.c_str()) != 0) _exit(127);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        };
        // Without throughParent, the first child execs directly, and the lines below run only in
        // the intermediate-process case.
        if (!options.throughParent) start();
        pid_t second = fork();
        if (second == 0) start();
        ssize_t ignored = write(report[1], &second, sizeof second);
        (void)ignored;
        for (;;) pause();  // the intermediate parent, until the test ends it
    }
    // Closing the write end here makes the read below see end of file, and so throw, if the
    // intermediate process dies before writing.
    close(report[1]);
    if (options.throughParent) {
        parent_ = first;
        // pid_ is a grandchild here, not a child of the test, which is why Running falls back to
        // kill(pid_, 0).
        Check(read(report[0], &pid_, sizeof pid_) == sizeof pid_, "reading the responder's id");
    } else {
        pid_ = first;
    }
    close(report[0]);
    if (options.useFastcgiArgument) {
        // Until it listens (or has ended).
        for (int i = 0; i < 6000 && Running(); ++i) {
            FcgiConnection probe(port_);
            if (probe.connected()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

// The responder is killed first, then the intermediate process is killed and reaped so no zombie
// is left behind.
Resident::~Resident() {
    if (!reaped_ && pid_ > 0) Stop(SIGKILL);
    if (parent_ > 0) {
        kill(parent_, SIGKILL);
        waitpid(parent_, nullptr, 0);
    }
    if (listener_ >= 0) close(listener_);
}

bool Resident::Running() {
    if (reaped_) return false;
    siginfo_t info{};
    // WNOWAIT leaves an exited child unreaped so WaitForExit can still collect its status. si_pid
    // stays 0 while the child has not exited.
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0) return info.si_pid == 0;
    // Not our child (started through a parent that has not gone yet): is it there at all?
    return kill(pid_, 0) == 0;
}

// Polls waitpid every 5 ms. On success it reports the exit code, or -1 if a signal ended the
// process.
bool Resident::WaitForExit(int *status) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMillis);
    while (std::chrono::steady_clock::now() < deadline) {
        int st = 0;
        pid_t r = waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            reaped_ = true;
            if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Gives -1 if the process was already reaped. If the process outlasts the wait, SIGKILL follows
// and it is reaped anyway.
int Resident::Stop(int signal) {
    if (reaped_) return -1;
    kill(pid_, signal);
    int status = -1;
    if (!WaitForExit(&status)) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        reaped_ = true;
        return -1;
    }
    return status;
}

std::string Resident::Err() {
    // A file that does not exist yet yields an empty string.
    std::ifstream f(errPath_, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Uses a fresh connection with keepConnection off. If the connect or the send fails, the default
// answer comes back, with `ended` false.
FcgiAnswer Resident::Serve(int requestId, const Params &params, const std::string &body) {
    FcgiConnection c(port_);
    if (!c.connected() || !c.Send(FcgiRequest(requestId, params, body))) return {};
    return c.Answer(requestId);
}

}  // namespace gwtest
