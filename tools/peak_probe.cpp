// kestrcl-peak-probe: a CGI program that runs another in its place and records that program's
// peak resident memory. The web server starts the probe; the probe starts the program named by
// KESTR_PROBE_PROGRAM with the same arguments, environment (less the probe's two variables),
// working directory and standard streams, so the program talks to the web server itself; when it
// ends, the probe appends its peak resident memory in KiB as one line to KESTR_PROBE_RECORD and
// ends with the program's status.
//
// The figure is VmHWM, read while the program stands stopped at its exit (PTRACE_O_TRACEEXIT):
// the resource usage that wait4 gives would also count the memory of the process the program was
// started from, before exec replaced its image.
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

long PeakResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

void Record(const std::string &path, long kib) {
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    char line[32];
    int n = std::snprintf(line, sizeof line, "%ld\n", kib);
    // One short write to a file opened for appending: the lines of processes running at once never mix.
    ssize_t written = write(fd, line, static_cast<size_t>(n));
    (void)written;  // a figure lost counts as one process fewer measured
    close(fd);
}

volatile sig_atomic_t child = 0;

// The web server ends a CGI program it has no more use for (a reply complete by its
// Content-Length, a browser gone) with a signal: it goes on to the program, and the probe waits to
// record the program's figure.
void PassOn(int signal) {
    if (child > 0) kill(child, signal);
}

pid_t Wait(pid_t pid, int *status) {
    pid_t r;
    do {
        r = waitpid(pid, status, __WALL);
    } while (r < 0 && errno == EINTR);
    return r;
}

}  // namespace

int main(int, char **argv) {
    const char *programVariable = std::getenv("KESTR_PROBE_PROGRAM");
    const char *recordVariable = std::getenv("KESTR_PROBE_RECORD");
    if (programVariable == nullptr || recordVariable == nullptr) {
        std::fputs("kestrcl-peak-probe: KESTR_PROBE_PROGRAM and KESTR_PROBE_RECORD must be set\n", stderr);
        return 2;
    }
    const std::string program = programVariable, record = recordVariable;
    unsetenv("KESTR_PROBE_PROGRAM");
    unsetenv("KESTR_PROBE_RECORD");

    pid_t pid = fork();
    if (pid < 0) return 2;
    if (pid == 0) {
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execv(program.c_str(), argv);  // stops with SIGTRAP once the new image is in
        _exit(127);
    }
    child = pid;
    struct sigaction passOn{};
    passOn.sa_handler = PassOn;
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &passOn, nullptr);
    // Only the program writes the answer: the web server sees its end when the program closes it.
    close(STDIN_FILENO);
    close(STDOUT_FILENO);
    int status = 0;
    if (Wait(pid, &status) != pid || !WIFSTOPPED(status)) return 2;
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void *>(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
    ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    for (;;) {
        if (Wait(pid, &status) != pid) return 2;
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
        if (!WIFSTOPPED(status)) continue;
        long deliver = 0;
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) Record(record, PeakResidentKiB(pid));
        else if (WSTOPSIG(status) != SIGTRAP) deliver = WSTOPSIG(status);  // the program's own signals go on to it
        ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void *>(deliver));
    }
}
