// bench-gateway: kestrcl side by side with the minimal relay, in one run, against the example
// application server on loopback. Prints one table of figures and ratios:
//   - reply throughput for a large reply written to /dev/null;
//   - peak resident memory for a 1 MiB and a large reply;
//   - wall time per request (process start to exit) for a small reply, median of many runs;
//   - requests per second through lighttpd (CGI) at concurrency 1 and 8, small reply.
// The two programs are always run alternately, so that the machine's drift touches both alike.
#include <fcntl.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tools/testbed.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Settings {
    std::string kestrcl = KESTRCL_BINARY;
    std::string relay = RELAY_BINARY;
    uint64_t largeBytes = uint64_t(1) << 30;
    int throughputRounds = 3;
    int startRuns = 300;
    double loadSeconds = 3.0;
    int smallBytes = 2048;
};

struct Program {
    const char *name;
    std::string binary;
    std::vector<std::string> env;  // besides QUERY_STRING
};

struct RunResult {
    bool ok = false;
    double seconds = 0;
    double cpuSeconds = 0;  // user + system
    long maxRssKiB = 0;
};

// The argument vector and environment of one run, asking for `bytes` of reply.
struct Invocation {
    std::string binary;
    std::vector<std::string> env;
    std::vector<char *> cEnv;
    char *argv[2];

    Invocation(const Program &program, uint64_t bytes) : binary(program.binary), env(program.env) {
        env.push_back("QUERY_STRING=reply-bytes=" + std::to_string(bytes));
        for (std::string &e : env) cEnv.push_back(e.data());
        cEnv.push_back(nullptr);
        argv[0] = binary.data();
        argv[1] = nullptr;
    }
    Invocation(const Invocation &) = delete;
    Invocation &operator=(const Invocation &) = delete;
};

// Runs the program once with stdout on /dev/null and a CGI environment asking for `bytes`.
RunResult RunOnce(const Program &program, const std::string &cwd, uint64_t bytes) {
    Invocation run(program, bytes);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    RunResult r;
    auto start = Clock::now();
    pid_t pid;
    int failed = posix_spawn(&pid, run.binary.c_str(), &actions, nullptr, run.argv, run.cEnv.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed) return r;
    int status = 0;
    struct rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {}
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    r.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

long PeakResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

// Runs the program once like RunOnce and reports its peak resident memory. The figure is read
// while the process stands stopped at its exit: the resource usage that wait4 reports would
// also count the memory of the process that started it, before exec replaced its image.
RunResult RunForPeakMemory(const Program &program, const std::string &cwd, uint64_t bytes) {
    Invocation run(program, bytes);
    RunResult r;
    pid_t pid = fork();
    if (pid == 0) {
        int devNull = open("/dev/null", O_WRONLY);
        if (devNull < 0 || dup2(devNull, STDOUT_FILENO) < 0 || chdir(cwd.c_str()) != 0) _exit(126);
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execve(run.binary.c_str(), run.argv, run.cEnv.data());  // stops with SIGTRAP once the new image is in
        _exit(127);
    }
    if (pid < 0) return r;
    int status = 0;
    bool optionsSet = false;
    while (waitpid(pid, &status, 0) == pid) {
        if (WIFEXITED(status) || WIFSIGNALED(status)) break;
        int forward = 0;
        if (!optionsSet) {
            ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void *>(PTRACE_O_TRACEEXIT));
            optionsSet = true;
        } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            r.maxRssKiB = PeakResidentKiB(pid);
        } else if (WIFSTOPPED(status)) {
            forward = WSTOPSIG(status);
        }
        ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void *>(static_cast<intptr_t>(forward)));
    }
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && r.maxRssKiB > 0;
    return r;
}

double Percentile(std::vector<double> v, double fraction) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[static_cast<size_t>(fraction * double(v.size() - 1) + 0.5)];
}

double Median(std::vector<double> v) { return Percentile(std::move(v), 0.5); }

// Requests per second through lighttpd: `clients` threads, each on its own keep-alive
// connection, for the given time; only complete replies of the expected size count.
double RequestsPerSecond(int webPort, const std::string &target, int clients, double seconds, size_t expectedBody,
                         long *failures) {
    std::atomic<long> done{0}, failed{0};
    auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&] {
            TbHttpClient client;
            client.port = webPort;
            TbHttpResponse response;
            while (Clock::now() < until) {
                if (TbHttpGet(&client, target, &response) && response.status == 200 &&
                    response.body.size() == expectedBody) {
                    ++done;
                } else {
                    ++failed;
                }
            }
            TbHttpClose(&client);
        });
    }
    for (std::thread &t : threads) t.join();
    *failures += failed;
    return done / std::chrono::duration<double>(Clock::now() - start).count();
}

void PrintRow(const char *metric, double relay, double kestrcl, int decimals, double ratio, const char *target) {
    char a[32], b[32];
    std::snprintf(a, sizeof a, "%.*f", decimals, relay);
    std::snprintf(b, sizeof b, "%.*f", decimals, kestrcl);
    std::printf("%-44s %12s %12s %8.3f   %s\n", metric, a, b, ratio, target);
}

[[noreturn]] void Usage(const char *program) {
    std::fprintf(stderr,
                 "usage: %s [--quick] [--large-mib N] [--runs N] [--seconds S]\n"
                 "  --quick        a short run (64 MiB large reply, 60 starts, 1 s per load)\n"
                 "  --large-mib N  size of the large reply in MiB (default 1024)\n"
                 "  --runs N       process starts per program for the wall-time median (default 300)\n"
                 "  --seconds S    duration of each lighttpd load (default 3)\n"
                 "  --kestrcl PATH, --relay PATH\n"
                 "                 other programs in the two columns (for example two builds of\n"
                 "                 kestrcl, linked differently); each reads <name>.cnf as kestrcl does\n",
                 program);
    std::exit(2);
}

}  // namespace

int main(int argc, char **argv) {
    Settings s;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--quick") {
            s.largeBytes = uint64_t(64) << 20;
            s.throughputRounds = 2;
            s.startRuns = 60;
            s.loadSeconds = 1.0;
        } else if (a == "--large-mib" && i + 1 < argc) {
            s.largeBytes = std::strtoull(argv[++i], nullptr, 10) << 20;
        } else if (a == "--kestrcl" && i + 1 < argc) {
            s.kestrcl = argv[++i];
        } else if (a == "--relay" && i + 1 < argc) {
            s.relay = argv[++i];
        } else if (a == "--runs" && i + 1 < argc) {
            s.startRuns = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--seconds" && i + 1 < argc) {
            s.loadSeconds = std::atof(argv[++i]);
        } else {
            Usage(argv[0]);
        }
    }
    signal(SIGPIPE, SIG_IGN);

    std::string dir = TbMakeTempDir("bench-gateway-");
    TbAppServer app;
    TbWebServer web;
    std::string error;
    if (dir.empty() || !TbStartAppServer(APPSERVER_BINARY, dir, 0, {"--quiet"}, &app, &error)) {
        std::fprintf(stderr, "bench-gateway: %s\n", error.c_str());
        return 1;
    }
    std::string port = std::to_string(app.ports[0]);
    TbWebOptions webOptions;
    webOptions.streamResponse = false;  // lighttpd's default: the CGI reply is buffered whole
    webOptions.environment = {"RELAY_PORT=" + port};
    if (!TbStartLighttpd(dir, webOptions, &web, &error)) {
        std::fprintf(stderr, "bench-gateway: %s\n", error.c_str());
        TbStopAppServer(&app);
        TbRemoveTree(dir);
        return 1;
    }
    std::string cgi = dir + "/cgi-bin";
    bool copied = TbCopyFile(s.kestrcl, cgi + "/kestrcl.exe", 0755) && TbCopyFile(s.relay, cgi + "/relay.exe", 0755);
    // The relay takes its port from RELAY_PORT; relay.cnf serves a kestrcl put in its column.
    for (const char *name : {"kestrcl", "relay"}) {
        copied &= TbWriteFile(cgi + "/" + name + ".cnf", "SERVER=127.0.0.1\nPORT=" + port + "\n");
    }
    if (!copied) {
        std::fprintf(stderr, "bench-gateway: cannot prepare %s\n", cgi.c_str());
        TbStopLighttpd(&web);
        TbStopAppServer(&app);
        TbRemoveTree(dir);
        return 1;
    }

    // The environment lighttpd gives a CGI program for a GET, less what varies per request.
    std::vector<std::string> cgiEnv = {"GATEWAY_INTERFACE=CGI/1.1", "REQUEST_METHOD=GET", "CONTENT_LENGTH=0",
                                       "REMOTE_ADDR=127.0.0.1",     "SERVER_NAME=127.0.0.1",
                                       "SERVER_PROTOCOL=HTTP/1.1",  "SERVER_PORT=" + std::to_string(web.port)};
    Program relay{"relay", cgi + "/relay.exe", cgiEnv};
    relay.env.push_back("SCRIPT_NAME=/cgi-bin/relay.exe");
    relay.env.push_back("RELAY_PORT=" + port);
    Program kestrcl{"kestrcl", cgi + "/kestrcl.exe", cgiEnv};
    kestrcl.env.push_back("SCRIPT_NAME=/cgi-bin/kestrcl.exe");
    kestrcl.env.push_back("RELAY_PORT=" + port);
    Program both[2] = {relay, kestrcl};

    bool allOk = true;
    // Throughput of the large reply (best of the rounds) and peak memory.
    double bestSeconds[2] = {1e30, 1e30}, bestCpu[2] = {1e30, 1e30};
    long rssLarge[2] = {0, 0}, rssSmall[2] = {0, 0};
    for (int round = 0; round < s.throughputRounds; ++round) {
        for (int p = 0; p < 2; ++p) {
            RunResult r = RunOnce(both[p], cgi, s.largeBytes);
            allOk &= r.ok;
            bestSeconds[p] = std::min(bestSeconds[p], r.seconds);
            bestCpu[p] = std::min(bestCpu[p], r.cpuSeconds);
        }
    }
    for (int p = 0; p < 2; ++p) {
        RunResult large = RunForPeakMemory(both[p], cgi, s.largeBytes);
        RunResult small = RunForPeakMemory(both[p], cgi, uint64_t(1) << 20);
        allOk &= large.ok && small.ok;
        rssLarge[p] = large.maxRssKiB;
        rssSmall[p] = small.maxRssKiB;
    }
    // Wall time per request, small reply, alternating.
    std::vector<double> wall[2];
    for (int i = 0; i < s.startRuns; ++i) {
        for (int p = 0; p < 2; ++p) {
            RunResult r = RunOnce(both[p], cgi, static_cast<uint64_t>(s.smallBytes));
            allOk &= r.ok;
            wall[p].push_back(r.seconds * 1000);
        }
    }
    // Requests per second through lighttpd.
    std::string query = "?reply-bytes=" + std::to_string(s.smallBytes);
    const int levels[2] = {1, 8};
    double rps[2][2] = {};
    long failures = 0;
    // Many short alternating slices, so that a change in the machine's load meets both alike.
    constexpr int kSlices = 8;
    for (int l = 0; l < 2; ++l) {
        for (int slice = 0; slice < kSlices; ++slice) {
            for (int p = 0; p < 2; ++p) {
                std::string target = std::string("/cgi-bin/") + (p == 0 ? "relay.exe" : "kestrcl.exe") + query;
                rps[l][p] += RequestsPerSecond(web.port, target, levels[l], s.loadSeconds / kSlices, s.smallBytes,
                                               &failures) / kSlices;
            }
        }
    }

    TbStopLighttpd(&web);
    TbStopAppServer(&app);
    TbRemoveTree(dir);

    double gb[2] = {s.largeBytes / bestSeconds[0] / 1e9, s.largeBytes / bestSeconds[1] / 1e9};
    double median[2] = {Median(wall[0]), Median(wall[1])};
    std::printf("kestrcl against the minimal relay (same machine, same run; ratio = kestrcl / relay)\n");
    if (s.kestrcl != KESTRCL_BINARY || s.relay != RELAY_BINARY) {
        std::printf("columns: relay = %s, kestrcl = %s\n", s.relay.c_str(), s.kestrcl.c_str());
    }
    std::printf("%-44s %12s %12s %8s   %s\n", "metric", "relay", "kestrcl", "ratio", "target");
    char metric[96];
    std::snprintf(metric, sizeof metric, "reply throughput, %llu MiB to /dev/null (GB/s)",
                  static_cast<unsigned long long>(s.largeBytes >> 20));
    PrintRow(metric, gb[0], gb[1], 3, gb[1] / gb[0], ">= 0.95");
    // CPU time is much less disturbed than wall time by whatever else the machine is doing.
    PrintRow("  CPU time of that reply, user + system (s)", bestCpu[0], bestCpu[1], 3, bestCpu[1] / bestCpu[0],
             "(for information)");
    PrintRow("peak RSS, 1 MiB reply (KiB)", double(rssSmall[0]), double(rssSmall[1]), 0,
             double(rssSmall[1]) / double(rssSmall[0]), "<= 2048 KiB, same as large");
    std::snprintf(metric, sizeof metric, "peak RSS, %llu MiB reply (KiB)", static_cast<unsigned long long>(s.largeBytes >> 20));
    PrintRow(metric, double(rssLarge[0]), double(rssLarge[1]), 0, double(rssLarge[1]) / double(rssLarge[0]),
             "<= 2048 KiB, same as 1 MiB");
    std::snprintf(metric, sizeof metric, "wall time per request, %d B reply (ms, median of %d)", s.smallBytes, s.startRuns);
    PrintRow(metric, median[0], median[1], 3, median[1] / median[0], "<= 1.10");
    double p90[2] = {Percentile(wall[0], 0.9), Percentile(wall[1], 0.9)};
    PrintRow("  the same, 90th percentile (ms)", p90[0], p90[1], 3, p90[1] / p90[0], "(for information)");
    for (int l = 0; l < 2; ++l) {
        std::snprintf(metric, sizeof metric, "requests/s through lighttpd, concurrency %d", levels[l]);
        PrintRow(metric, rps[l][0], rps[l][1], 0, rps[l][1] / rps[l][0], ">= 0.95");
    }
    if (!allOk || failures > 0) {
        std::printf("WARNING: %s%ld failed HTTP requests\n", allOk ? "" : "some runs did not end with status 0; ", failures);
    }
    return allOk && failures == 0 ? 0 : 1;
}
