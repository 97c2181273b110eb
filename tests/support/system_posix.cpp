/*
 * POSIX side of the testsys interface, built from plain system calls. StreamRedirect swaps a
 * standard descriptor with dup and dup2 and restores the saved copy in its destructor. Two pieces
 * of file-level state pair calls that must come in order: CapAddressSpace saves the old limit that
 * LiftAddressSpaceCap restores, and ExhaustDescriptors fills the list that ReleaseDescriptors
 * closes. RunProgram forks, points the child's standard descriptors at files in its own temporary
 * directory, polls until the child exits or the deadline passes, and reads the files back.
 */
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "tests/support/system.h"

namespace testsys {

void SetEnv(const char *name, const char *value) {
    if (value != nullptr) ::setenv(name, value, 1);
    else ::unsetenv(name);
}

StreamRedirect::StreamRedirect(FILE *stream, const std::filesystem::path &file) : stream_(stream) {
    // Flushing first sends bytes already buffered to the old target rather than into the file.
    std::fflush(stream_);
    // If dup fails, saved_ stays negative and the destructor leaves the descriptor alone; if open
    // fails, the stream keeps writing where it did.
    saved_ = ::dup(::fileno(stream_));
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::dup2(fd, ::fileno(stream_));
        ::close(fd);
    }
}

StreamRedirect::~StreamRedirect() {
    // Flushing before dup2 puts bytes written during the redirect into the file, not the restored
    // target.
    std::fflush(stream_);
    if (saved_ >= 0) {
        ::dup2(saved_, ::fileno(stream_));
        ::close(saved_);
    }
}

void CloseDescriptor(int fd) { ::close(fd); }

namespace {

rlimit addressSpaceBefore{};

size_t AddressSpaceInUse() {
    FILE *f = std::fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (f) {
        // The first field of statm is the total size in pages: 1000 pages with a 4096-byte page
        // give 4,096,000 bytes. An unreadable file gives 0, so the cap becomes the headroom alone.
        if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    return pages * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace

bool CapAddressSpace(size_t headroom) {
    ::getrlimit(RLIMIT_AS, &addressSpaceBefore);
    rlimit capped = addressSpaceBefore;
    // Only the soft limit is lowered and the hard limit is kept, so LiftAddressSpaceCap can raise
    // it again.
    capped.rlim_cur = AddressSpaceInUse() + headroom;
    return ::setrlimit(RLIMIT_AS, &capped) == 0;
}

void LiftAddressSpaceCap() { ::setrlimit(RLIMIT_AS, &addressSpaceBefore); }

const char *const kCannotCapAddressSpace = nullptr;

bool MakeFifo(const std::filesystem::path &path) { return ::mkfifo(path.c_str(), 0666) == 0; }

const char *const kNoFifos = nullptr;

int OpenFifoReader(const std::filesystem::path &path) { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }

int ReadNoWait(int fd, char *buffer, int size) { return static_cast<int>(::read(fd, buffer, static_cast<size_t>(size))); }

bool GiveToAnotherAccount(const std::filesystem::path &path) {
    // 65534: the account "nobody".
    struct stat st {};
    // The chmod runs only after the chown succeeds, and the owner is read back with stat so that a
    // change the system did not keep counts as failure.
    return ::chown(path.c_str(), 65534, 65534) == 0 && ::chmod(path.c_str(), 0666) == 0 &&
           ::stat(path.c_str(), &st) == 0 && st.st_uid == 65534;
}

void MakeOwnerOnly(const std::filesystem::path &path) { ::chmod(path.c_str(), 0600); }

// O_CLOEXEC keeps both ends out of programs that RunProgram starts.
bool MakePipe(int fds[2]) { return ::pipe2(fds, O_CLOEXEC) == 0; }

void DefaultBrokenPipeAction() { ::signal(SIGPIPE, SIG_DFL); }

bool SocketIsOpen(PlatSocket s) {
    int type = 0;
    socklen_t length = sizeof type;
    // SO_TYPE can be read only from an open socket, so closed descriptors and other kinds of file
    // fail this test.
    return ::getsockopt(s, SOL_SOCKET, SO_TYPE, &type, &length) == 0;
}

void CloseWithReset(PlatSocket s) {
    linger l{1, 0};
    ::setsockopt(s, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    PlatCloseSocket(s);
}

int PendingBytes(PlatSocket s) {
    int pending = 0;
    return ::ioctl(s, FIONREAD, &pending) == 0 ? pending : -1;
}

bool SendUrgent(PlatSocket s, char byte) { return ::send(s, &byte, 1, MSG_OOB) == 1; }

int OpenSockets() {
    int n = 0;
    // Only descriptors 0 to 4095 are counted.
    for (int fd = 0; fd < 4096; ++fd) n += SocketIsOpen(fd);
    return n;
}

namespace {
std::vector<int> fillers;
}

void ExhaustDescriptors() {
    rlimit lim{};
    ::getrlimit(RLIMIT_NOFILE, &lim);
    // With a soft limit of 256, opens succeed until every free number below 256 is taken. The
    // fillers stay open until ReleaseDescriptors runs.
    lim.rlim_cur = 256;
    ::setrlimit(RLIMIT_NOFILE, &lim);
    for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) fillers.push_back(fd);
}

void ReleaseDescriptors() {
    for (int fd : fillers) ::close(fd);
    fillers.clear();
}

const char *const kCannotExhaustDescriptors = nullptr;

PlatSocket SocketAtDescriptor(PlatSocket s, int number) {
    rlimit lim{};
    ::getrlimit(RLIMIT_NOFILE, &lim);
    // For number 1500 this needs 1501: a soft limit of 1024 is raised to 1501 when the hard limit
    // allows.
    const rlim_t needed = static_cast<rlim_t>(number) + 1;
    if (lim.rlim_cur < needed) {
        if (lim.rlim_max < needed) return PLAT_INVALID_SOCKET;
        lim.rlim_cur = needed;
        if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) return PLAT_INVALID_SOCKET;
    }
    // dup2 closes whatever already sat at number.
    return ::dup2(s, number) == number ? number : PLAT_INVALID_SOCKET;
}

const char *const kNoDescriptorNumbers = nullptr;

ProgramRun RunProgram(const std::string &program, const std::vector<std::string> &args,
                      const std::vector<std::string> &env, const std::filesystem::path &cwd, int timeoutSeconds) {
    ProgramRun r;
    TempDir dir("kestr-run-");
    // Everything the child uses is built before the fork, so the child only opens, duplicates,
    // changes directory and calls execve.
    const std::string out = (dir.Path() / "out").string(), err = (dir.Path() / "err").string(), where = cwd.string();
    std::vector<std::string> strings{program};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char *> argv, envp;
    for (std::string &a : strings) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The copy gives mutable buffers, because execve takes char pointers.
    std::vector<std::string> envCopy = env;
    for (std::string &e : envCopy) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) return r;
    if (pid == 0) {
        int in = ::open("/dev/null", O_RDONLY);
        int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // A failed setup or a failed execve ends the child with status 127, which reads back as a
        // finished run with status 127.
        if (in < 0 || o < 0 || e < 0 || ::dup2(in, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0 ||
            ::chdir(where.c_str()) != 0)
            ::_exit(127);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    int status = 0;
    pid_t done = 0;
    // Polls every 5 ms until the child exits or the deadline passes.
    while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (done == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    // A killed child counts as not finished and gets status -1.
    r.finished = done == pid && WIFEXITED(status);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadWholeFile(out);
    r.err = ReadWholeFile(err);
    return r;
}

}  // namespace testsys
