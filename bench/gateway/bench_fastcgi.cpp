// bench-fastcgi: the resident mode against the CGI mode and the floor, side by side in one run.
// One lighttpd on loopback serves three routes to one back end (bench-backend, a thread per
// connection): kestrcl as its CGI program, kestrcl resident through mod_fastcgi (four
// processes), and lighttpd's own mod_proxy straight to the back end's HTTP port. wrk loads each
// at concurrency 1 and 16, in short alternating slices so that the machine's drift meets all
// three alike, and the table shows requests per second and the 99th percentile of latency, with
// the ratios the resident mode aims at. Then the peak memory of the resident processes, after
// small replies, after a large reply and after a large upload. Figures only: nothing is asserted.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>

#include "tools/testbed.h"

namespace {

// Defaults, each changed only by main's arguments; a later argument wins, so "--large-mib 512
// --quick" ends with the 256 MiB of --quick.
struct Settings {
    double sliceSeconds = 3;
    int slices = 3;
    int replyBytes = 2048;
    // 1 << 30 bytes is 1073741824, printed as 1024 MiB through the shift by 20 at the end of main.
    uint64_t largeBytes = uint64_t(1) << 30;
    uint64_t largeUploadBytes = uint64_t(256) << 20;
};

// One wrk run's figures; main also sums slice averages into requestsPerSecond and keeps the
// largest p99Millis here.
struct Load {
    double requestsPerSecond = 0;
    double p99Millis = 0;
    bool clean = true;  // every answer a 2xx, no socket error
};

// Runs wrk once and reads its figures.
Load Wrk(const std::string &dir, const std::string &url, int connections, double seconds) {
    TbSpawn spawn;
    // Two wrk threads share the connections once there is more than one, so c=16 runs as 2 threads
    // of 8.
    const int threads = connections > 1 ? 2 : 1;
    char duration[32];
    // wrk takes whole seconds here: 0.4 is raised to 1 and printed "1s".
    std::snprintf(duration, sizeof duration, "%.0fs", std::max(1.0, seconds));
    spawn.argv = {"wrk", "-t", std::to_string(threads), "-c", std::to_string(connections), "-d", duration, "--latency", url};
    spawn.stdoutPath = dir + "/wrk.out";
    int status = -1;
    pid_t pid = TbStart(spawn);
    // A minute of grace beyond the slice; past it wrk is killed and the status comes from TbStop.
    if (!TbWait(pid, static_cast<int>(seconds * 1000) + 60000, &status)) status = TbStop(pid, SIGKILL, 1000);
    Load load;
    std::istringstream out(TbReadFile(dir + "/wrk.out"));
    std::string line;
    while (std::getline(out, line)) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first == "Requests/sec:") words >> load.requestsPerSecond;
        // The 99% row of wrk's latency distribution, which --latency turns on.
        if (first == "99%") {
            std::string value;
            words >> value;
            double number = std::atof(value.c_str());
            // Converts to milliseconds: "850.00us" becomes 0.85, "1.20ms" stays 1.2, "1.05s"
            // becomes 1050. The "us" test must come first, since "us" also contains an s.
            if (value.find("us") != std::string::npos) number /= 1000;
            else if (value.find("ms") == std::string::npos && value.find('s') != std::string::npos) number *= 1000;
            load.p99Millis = number;
        }
        // wrk prints these rows only when some answers were not 2xx or sockets failed.
        if (first == "Non-2xx" || first == "Socket") load.clean = false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        load.clean = false;
        // An exit status of 127 is read as wrk not being found.
        if (WIFEXITED(status) && WEXITSTATUS(status) == 127) std::fprintf(stderr, "bench-fastcgi: wrk is missing (scripts/setup installs it)\n");
    }
    return load;
}

// The kestrcl processes lighttpd started, and the largest peak resident memory among them.
long PeakResidentKiB(pid_t parent, size_t *count) {
    // Every /proc entry is tried; one whose status file cannot be read yields no lines, so ppid
    // stays -1 and it matches no parent.
    long peak = 0;
    *count = 0;
    DIR *proc = opendir("/proc");
    while (proc != nullptr) {
        dirent *entry = readdir(proc);
        if (entry == nullptr) break;
        const std::string pid = entry->d_name;
        std::ifstream status("/proc/" + pid + "/status");
        std::string line, name;
        long ppid = -1, hwm = -1;
        while (std::getline(status, line)) {
            // Skips the blanks after "Name:" to get the process name.
            if (line.rfind("Name:", 0) == 0) name = line.substr(line.find_first_not_of(" \t", 5));
            if (line.rfind("PPid:", 0) == 0) ppid = std::atol(line.c_str() + 5);
            // VmHWM is the peak resident set, given in kB.
            if (line.rfind("VmHWM:", 0) == 0) hwm = std::atol(line.c_str() + 6);
        }
        // Only direct children of lighttpd whose name starts with "kestrcl" count; a missing VmHWM
        // stays -1 and cannot raise the peak above 0.
        if (ppid == parent && name.rfind("kestrcl", 0) == 0) {
            ++*count;
            peak = std::max(peak, hwm);
        }
    }
    // If /proc cannot be opened, the loop never runs and the result is 0 with a count of 0.
    if (proc) closedir(proc);
    return peak;
}

[[noreturn]] void Usage(const char *program) {
    std::fprintf(stderr,
                 "usage: %s [--quick] [--seconds S] [--slices N] [--bytes N] [--large-mib N]\n"
                 "  --quick        short slices (1 s, 2 of them) and a 256 MiB large reply\n"
                 "  --seconds S    length of each wrk slice (default 3)\n"
                 "  --slices N     slices per setup and concurrency (default 3)\n"
                 "  --bytes N      reply body of the loads (default 2048)\n"
                 "  --large-mib N  the large reply of the memory figure (default 1024)\n",
                 program);
    std::exit(2);
}

}  // namespace

// The order matters: the back end first, since its ports go into kestrcl.cnf and lighttpd's
// config; then lighttpd, a warm-up, the loads and the memory figures; all is stopped and removed
// before the table prints from what was collected.
int main(int argc, char **argv) {
    Settings s;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--quick") {
            s.sliceSeconds = 1;
            s.slices = 2;
            s.largeBytes = uint64_t(256) << 20;
            s.largeUploadBytes = uint64_t(64) << 20;
        } else if (a == "--seconds" && i + 1 < argc) {
            s.sliceSeconds = std::max(1.0, std::atof(argv[++i]));
        } else if (a == "--slices" && i + 1 < argc) {
            // At least one slice, since the loads divide by s.slices.
            s.slices = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--bytes" && i + 1 < argc) {
            s.replyBytes = std::max(0, std::atoi(argv[++i]));
        } else if (a == "--large-mib" && i + 1 < argc) {
            // For example 512 becomes 536870912 bytes.
            s.largeBytes = std::strtoull(argv[++i], nullptr, 10) << 20;
        } else {
            Usage(argv[0]);
        }
    }
    // Ignoring SIGPIPE turns a write to a closed socket or pipe into an error instead of ending
    // the bench.
    signal(SIGPIPE, SIG_IGN);
    const std::string dir = TbMakeTempDir("bench-fastcgi-");
    if (dir.empty()) return 1;

    // The back end.
    TbSpawn backendSpawn;
    backendSpawn.argv = {BACKEND_BINARY, "--port-file", dir + "/backend.ports", "--bytes", std::to_string(s.replyBytes)};
    pid_t backend = TbStart(backendSpawn);
    int gatewayPort = 0, httpPort = 0;
    // Up to 500 tries 10 ms apart, about 5 s. The back end writes a .part file and renames it, so
    // a read sees either no file or the whole line.
    for (int i = 0; i < 500 && gatewayPort == 0; ++i) {
        std::istringstream ports(TbReadFile(dir + "/backend.ports"));
        ports >> gatewayPort >> httpPort;
        if (gatewayPort == 0) usleep(10000);
    }
    if (gatewayPort == 0) {
        std::fprintf(stderr, "bench-fastcgi: the back end did not start\n");
        TbStop(backend, SIGKILL, 1000);
        return 1;
    }

    // kestrcl twice, each beside its .cnf: as CGI program and resident.
    bool ready = true;
    // mkdir results are not checked; tmp is where lighttpd keeps uploads.
    for (const char *folder : {"/cgi-bin", "/fcgi-bin", "/htdocs", "/tmp"}) mkdir((dir + folder).c_str(), 0755);
    for (const char *folder : {"/cgi-bin", "/fcgi-bin"}) {
        // One failed copy or write leaves ready false; the later steps still run and the failure
        // shows at the start of lighttpd.
        ready &= TbCopyFile(KESTRCL_BINARY, dir + folder + "/kestrcl.exe", 0755);
        ready &= TbWriteFile(dir + folder + "/kestrcl.cnf", "SERVER=127.0.0.1\nPORT=" + std::to_string(gatewayPort) + "\n");
    }
    // Given the port to listen on, writes lighttpd.conf and returns its path, or an empty string
    // if it could not be written.
    auto configure = [&](int port) -> std::string {
        std::string c;
        c += "server.document-root = \"" + dir + "/htdocs\"\nserver.bind = \"127.0.0.1\"\n";
        c += "server.port = " + std::to_string(port) + "\nserver.errorlog = \"" + dir + "/error.log\"\n";
        c += "server.upload-dirs = ( \"" + dir + "/tmp\" )\n";
        c += "server.modules = ( \"mod_alias\", \"mod_cgi\", \"mod_fastcgi\", \"mod_proxy\" )\n";
        c += "alias.url = ( \"/cgi-bin/\" => \"" + dir + "/cgi-bin/\" )\n";
        // An empty handler makes lighttpd run each .exe under /cgi-bin/ as a program itself.
        c += "$HTTP[\"url\"] =~ \"^/cgi-bin/\" {\n  cgi.assign = ( \".exe\" => \"\" )\n}\n";
        // Four resident processes on one socket; check-local disabled means lighttpd does not look
        // for the file under the document root.
        c += "fastcgi.server = ( \"/fcgi-bin/kestrcl.exe\" => (( \"bin-path\" => \"" + dir + "/fcgi-bin/kestrcl.exe\", \"socket\" => \"" +
             dir + "/kestrcl.sock\", \"max-procs\" => 4, \"check-local\" => \"disable\" )) )\n";
        // Requests under /proxy/ go over HTTP to the back end's second port, which reads "bytes="
        // only from the request line.
        c += "$HTTP[\"url\"] =~ \"^/proxy/\" {\n  proxy.server = ( \"\" => (( \"host\" => \"127.0.0.1\", \"port\" => " +
             std::to_string(httpPort) + " )) )\n}\n";
        return TbWriteFile(dir + "/lighttpd.conf", c) ? dir + "/lighttpd.conf" : "";
    };
    TbWebServer web;
    std::string error;
    if (!ready || !TbStartLighttpdConfigured(dir, configure, &web, &error)) {
        std::fprintf(stderr, "bench-fastcgi: %s\n", error.c_str());
        TbStop(backend, SIGTERM, 5000);
        TbRemoveTree(dir);
        return 1;
    }

    const std::string base = "http://127.0.0.1:" + std::to_string(web.port);
    const char *names[3] = {"kestrcl as CGI (mod_cgi)", "kestrcl resident (mod_fastcgi, 4 processes)", "mod_proxy to the back end"};
    // None of these queries carries a "bytes=" of its own.
    const std::string urls[3] = {base + "/cgi-bin/kestrcl.exe?a=1", base + "/fcgi-bin/kestrcl.exe?a=1", base + "/proxy/?a=1"};
    const int levels[2] = {1, 16};
    Load total[3][2];
    bool clean = true;
    // A first short round for each, so that every process and connection is warm.
    for (const std::string &url : urls) clean &= Wrk(dir, url, 4, 1).clean;
    for (int l = 0; l < 2; ++l) {
        for (int slice = 0; slice < s.slices; ++slice) {
            // Setups are the innermost loop, so every slice runs all three back to back.
            for (int setup = 0; setup < 3; ++setup) {
                Load one = Wrk(dir, urls[setup], levels[l], s.sliceSeconds);
                // Each slice adds its share of the mean: with 3 slices at 900, 1200 and 1050
                // requests/s the total is 1050.
                total[setup][l].requestsPerSecond += one.requestsPerSecond / s.slices;
                total[setup][l].p99Millis = std::max(total[setup][l].p99Millis, one.p99Millis);
                clean &= one.clean;
            }
        }
    }

    // Memory of the resident processes: after the loads, and after one large reply.
    size_t processes = 0;
    // This count is the reference that the count after the large transfers must match.
    const long afterSmall = PeakResidentKiB(web.pid, &processes);
    TbSpawn curl;
    // The "bytes=" query reaches the back end through the resident kestrcl; 10 minutes are allowed
    // before curl is killed.
    curl.argv = {"curl", "-sS", "-o", "/dev/null", base + "/fcgi-bin/kestrcl.exe?bytes=" + std::to_string(s.largeBytes)};
    int curlStatus = -1;
    pid_t curlPid = TbStart(curl);
    if (!TbWait(curlPid, 600000, &curlStatus)) curlStatus = TbStop(curlPid, SIGKILL, 1000);
    size_t processesAfter = 0;
    const long afterLarge = PeakResidentKiB(web.pid, &processesAfter);
    // And a large upload (multipart, as a browser sends a file; lighttpd passes it on as it reads
    // it from its own temporary file).
    const std::string upload = dir + "/upload.bin";
    // Truncating an empty file makes a sparse file of zeros of the upload size without writing its
    // data.
    bool uploadMade = TbWriteFile(upload, "") && truncate(upload.c_str(), static_cast<off_t>(s.largeUploadBytes)) == 0;
    curl.argv = {"curl", "-sS", "-o", "/dev/null", "-F", "file=@" + upload, base + "/fcgi-bin/kestrcl.exe"};
    curlPid = uploadMade ? TbStart(curl) : -1;
    int uploadStatus = -1;
    // uploadStatus stays -1 when no file could be made, and -1 never passes WIFEXITED, so
    // transfersOk turns false.
    if (curlPid > 0 && !TbWait(curlPid, 600000, &uploadStatus)) uploadStatus = TbStop(curlPid, SIGKILL, 1000);
    // processesAfter is overwritten, so only the count after the upload is compared with the
    // first.
    const long afterUpload = PeakResidentKiB(web.pid, &processesAfter);

    // lighttpd stops before the back end, so its resident processes are not left talking to a
    // closed port.
    TbStopLighttpd(&web);
    TbStop(backend, SIGTERM, 5000);
    TbRemoveTree(dir);

    std::printf("Through lighttpd, one run, %d-byte replies; requests/s averaged over %d slices of %.0f s, p99 the largest "
                "of them\n",
                s.replyBytes, s.slices, s.sliceSeconds);
    std::printf("%-46s %12s %10s %12s %10s\n", "setup", "c=1 req/s", "p99 ms", "c=16 req/s", "p99 ms");
    for (int setup = 0; setup < 3; ++setup) {
        std::printf("%-46s %12.0f %10.2f %12.0f %10.2f\n", names[setup], total[setup][0].requestsPerSecond, total[setup][0].p99Millis,
                    total[setup][1].requestsPerSecond, total[setup][1].p99Millis);
    }
    // Yields 0 when the denominator setup made no requests, instead of dividing by zero.
    auto ratio = [&](int a, int b, int l) { return total[b][l].requestsPerSecond > 0 ? total[a][l].requestsPerSecond / total[b][l].requestsPerSecond : 0; };
    std::printf("\n%-46s %12s %12s\n", "ratio (requests/s)", "c=1", "c=16");
    // The targets are printed beside the figures and never checked.
    std::printf("%-46s %7.2f >= 3 %7.2f >= 5\n", "resident / CGI", ratio(1, 0, 0), ratio(1, 0, 1));
    std::printf("%-46s %6.2f >= 0.65 %6.2f >= 0.8\n", "resident / mod_proxy", ratio(1, 2, 0), ratio(1, 2, 1));
    std::printf("\npeak resident memory of the largest of the %zu resident processes: %ld KiB after the loads, %ld KiB after "
                "a %llu MiB reply, %ld KiB after a %llu MiB upload\n",
                processes, afterSmall, afterLarge, static_cast<unsigned long long>(s.largeBytes >> 20), afterUpload,
                static_cast<unsigned long long>(s.largeUploadBytes >> 20));
    const bool transfersOk = WIFEXITED(curlStatus) && WEXITSTATUS(curlStatus) == 0 && WIFEXITED(uploadStatus) &&
                             WEXITSTATUS(uploadStatus) == 0;
    // Exits with 1 when any load was unclean, either large transfer failed or the number of
    // resident processes changed.
    if (!clean || !transfersOk || processesAfter != processes) {
        std::printf("WARNING: some requests failed (non-2xx answers, socket errors, the large reply or upload), or a "
                    "resident process was replaced\n");
        return 1;
    }
    return 0;
}
