#include "harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace gwtest {
namespace {

constexpr int kWaitMillis = 60000;  // a hung peer or gateway fails the test instead of hanging it

void Check(bool ok, const char *what) {
    if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// Reads into out until `want` bytes have arrived (0: until the end marker) or the peer closes.
void ReadRequest(int fd, std::string &out, size_t want) {
    char buffer[65536];
    for (;;) {
        if (want ? out.size() >= want : out.size() >= kEndMarker.size() &&
                                            out.compare(out.size() - kEndMarker.size(), kEndMarker.size(), kEndMarker) == 0)
            return;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, kWaitMillis) <= 0) return;
        size_t room = want ? std::min(sizeof buffer, want - out.size()) : sizeof buffer;
        ssize_t n = recv(fd, buffer, room, 0);
        if (n <= 0) return;
        out.append(buffer, static_cast<size_t>(n));
    }
}

bool SendAll(int fd, const std::string &data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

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

TestPeer::TestPeer() {
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    Check(listenFd_ >= 0, "socket");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Check(bind(listenFd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0, "bind");
    socklen_t len = sizeof a;
    Check(getsockname(listenFd_, reinterpret_cast<sockaddr *>(&a), &len) == 0, "getsockname");
    port_ = ntohs(a.sin_port);
}

TestPeer::~TestPeer() {
    Stop();
    close(listenFd_);
}

void TestPeer::Start(const PeerSetup &setup) {
    setup_ = setup;
    if (setup.mode == Peer::Refuse) return;  // bound, never listening: connections are refused
    Check(listen(listenFd_, 16) == 0, "listen");
    thread_ = std::thread([this] { Loop(); });
}

void TestPeer::Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

std::vector<Connection> TestPeer::connections() {
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_;
}

std::vector<Connection> TestPeer::settledConnections() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMillis);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (connections_.size() >= accepted_ || std::chrono::steady_clock::now() > deadline) return connections_;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void TestPeer::Loop() {
    while (!stop_) {
        pollfd p{listenFd_, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++accepted_;
        Handle(fd);
    }
}

void TestPeer::Handle(int fd) {
    Connection c;
    bool handshake = setup_.mode == Peer::Handshake || setup_.mode == Peer::HandshakeClose;
    bool go = true;
    if (handshake) {
        ReadRequest(fd, c.received, 6);
        if (setup_.mode == Peer::HandshakeClose || !SendAll(fd, std::string(1, setup_.answer))) go = false;
        // A refusal ends the connection on the gateway's side; anything it still sends is kept.
        if (setup_.answer != 'B') go = false;
    }
    if (setup_.mode == Peer::EarlyReply) {
        // Answers before it has read the request: the gateway must take the reply while it sends.
        ReadRequest(fd, c.received, 1);
        c.replySent = SendAll(fd, setup_.reply);
        ReadRequest(fd, c.received, 0);
        go = false;
    }
    if (setup_.mode == Peer::ResetEarly) {
        ReadRequest(fd, c.received, 1);
        go = false;
        linger l{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    if (go) {
        ReadRequest(fd, c.received, 0);
        if (setup_.mode == Peer::Reset) {
            linger l{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        } else if (setup_.mode != Peer::Silent) {
            c.replySent = SendAll(fd, setup_.reply);
        }
    }
    close(fd);
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.push_back(std::move(c));
}

RunResult RunGateway(const std::filesystem::path &dir, const std::vector<std::string> &env,
                     const std::vector<std::string> &args, const std::string &body, bool closeStdout) {
    RunOptions options;
    options.closeStdout = closeStdout;
    return RunGateway(dir, env, args, body, options);
}

RunResult RunGateway(const std::filesystem::path &dir, const std::vector<std::string> &env,
                     const std::vector<std::string> &args, const std::string &body, const RunOptions &options) {
    signal(SIGPIPE, SIG_IGN);  // a gateway that does not read its body must not end the test
    std::vector<std::string> argStrings{KESTRCL_PATH};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char *> argv, envp;
    for (auto &a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envCopy = env;
    for (auto &e : envCopy) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string where = dir.string();

    int in[2], out[2], err[2], go[2];
    Check(pipe2(in, O_CLOEXEC) == 0 && pipe2(out, O_CLOEXEC) == 0 && pipe2(err, O_CLOEXEC) == 0 &&
              pipe2(go, O_CLOEXEC) == 0,
          "pipe");
    if (options.stdoutPipeSize > 0) Check(fcntl(out[1], F_SETPIPE_SZ, options.stdoutPipeSize) >= 0, "F_SETPIPE_SZ");
    if (options.nonBlockingStdio) {
        // The gateway's own ends only: the test's ends stay blocking.
        Check(fcntl(in[0], F_SETFL, fcntl(in[0], F_GETFL) | O_NONBLOCK) == 0 &&
                  fcntl(out[1], F_SETFL, fcntl(out[1], F_GETFL) | O_NONBLOCK) == 0,
              "O_NONBLOCK");
    }
    RunResult r;
    r.pid = fork();
    Check(r.pid >= 0, "fork");
    if (r.pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // Waits until the test has prepared what it wants to before the program starts.
        char ignored;
        close(go[1]);
        while (read(go[0], &ignored, 1) < 0 && errno == EINTR) {}
        if (chdir(where.c_str()) != 0) _exit(127);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    close(go[0]);
    if (options.beforeStart) options.beforeStart(r.pid);
    close(go[1]);
    if (options.closeStdout) {
        close(out[0]);
        out[0] = -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.runSeconds);
    auto millisLeft = [&] {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(left.count(), kWaitMillis)));
    };
    auto running = [pid = r.pid] {
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
    };
    std::atomic<bool> finished{false};
    std::thread writer([fd = in[1], &body, &options, &finished] {
        const int pieces = std::max(1, options.bodyPieces);
        size_t done = 0;
        for (int piece = 1; piece <= pieces && done < body.size(); ++piece) {
            size_t end = piece == pieces ? body.size() : body.size() * piece / pieces;
            while (done < end) {
                ssize_t n = write(fd, body.data() + done, end - done);
                if (n <= 0) {
                    done = body.size();
                    break;
                }
                done += static_cast<size_t>(n);
            }
            if (piece == pieces) break;
            int pending = 0;
            while (!finished && ioctl(fd, FIONREAD, &pending) == 0 && pending > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        close(fd);
    });
    bool hung = false;
    if (options.stdoutFullFirst && out[0] >= 0) {
        const int capacity = fcntl(out[0], F_GETPIPE_SZ);
        int pending = 0;
        while (running() && millisLeft() > 0 && ioctl(out[0], FIONREAD, &pending) == 0 && pending < capacity)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // A moment more, so that the gateway has met the full pipe before it is read.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string *sinks[2] = {&r.out, &r.err};
    char buffer[65536];
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        int n = poll(fds, 2, millisLeft());
        if (n == 0) {
            hung = true;
            kill(r.pid, SIGKILL);
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !fds[i].revents) continue;
            ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
            } else {
                sinks[i]->append(buffer, static_cast<size_t>(got));
            }
        }
    }
    for (auto &f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    waitpid(r.pid, &status, 0);
    finished = true;
    writer.join();
    r.hung = hung;
    r.exited = !hung && WIFEXITED(status);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string NormalizeTrace(const std::string &trace, pid_t pid) {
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
        if (q > p && out.compare(q, 8, ".000000)") == 0) out.replace(p, q + 7 - p, "S");
    }
    return out;
}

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
        if (a == digits) return false;
    }
}

std::string ReadFile(const std::filesystem::path &path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void WriteFile(const std::filesystem::path &path, const std::string &text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

std::string Replace(std::string text, const std::string &from, const std::string &to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrcl-test-XXXXXX").string();
    Check(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

}  // namespace gwtest
