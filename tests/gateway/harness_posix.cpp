// Starts the gateway as a POSIX web server does a CGI program: fork, the three standard
// streams on pipes, the working directory, exactly the given environment, exec.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "harness.h"

namespace gwtest {
namespace {

constexpr int kWaitMillis = 60000;  // a hung gateway fails the test instead of hanging it

void Check(bool ok, const char *what) {
    if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

const char *WhyNotHere(const RunOptions &) { return nullptr; }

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
        // Past the bound the gateway is killed, whether it went silent or keeps writing.
        int n = millisLeft() > 0 ? poll(fds, 2, millisLeft()) : 0;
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
    // A gateway that closed its streams and does not end is bounded the same way.
    int status = 0;
    while (waitpid(r.pid, &status, WNOHANG) == 0) {
        if (millisLeft() == 0) {
            hung = true;
            kill(r.pid, SIGKILL);
            waitpid(r.pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    finished = true;
    writer.join();
    r.hung = hung;
    r.exited = !hung && WIFEXITED(status);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace gwtest
