// The platform layer over POSIX.
#include "platform/platform.h"

#include "platform/bounded.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace {

// Windows keeps the last socket error per thread; so does this layer.
thread_local int lastSocketError = 0;

int failWithErrno() {
    lastSocketError = PlatMapErrno(errno);
    return PLAT_SOCKET_ERROR;
}

sockaddr_in makeAddress(uint32_t address, uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = address;
    sa.sin_port = port;
    return sa;
}

// poll() with the time-out in microseconds (< 0: no limit). An interrupted wait is taken up
// again for the time that is left, as Windows would not be interrupted. poll is used rather than
// select because an fd_set holds only descriptors below FD_SETSIZE, where a Windows socket set
// takes any handle value.
int pollRetrying(pollfd *fds, nfds_t count, int64_t timeoutMicros) {
    auto now = [] {
        timespec t{};
        ::clock_gettime(CLOCK_MONOTONIC, &t);
        return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
    };
    const int64_t deadline = timeoutMicros >= 0 ? now() + timeoutMicros : 0;
    for (;;) {
        timespec left{};
        timespec *leftp = nullptr;
        if (timeoutMicros >= 0) {
            int64_t rest = deadline - now();
            if (rest < 0) rest = 0;
            left.tv_sec = static_cast<time_t>(rest / 1000000);
            left.tv_nsec = static_cast<long>(rest % 1000000) * 1000;
            leftp = &left;
        }
        int n = ::ppoll(fds, count, leftp, nullptr);
        if (n >= 0 || errno != EINTR) return n;
    }
}

bool validSocket(PlatSocket s) {
    if (s < 0) {
        lastSocketError = PLAT_WSAENOTSOCK;
        return false;
    }
    return true;
}

}  // namespace

int PlatMapErrno(int e) {
    switch (e) {
    case 0: return 0;
    case EINTR: return PLAT_WSAEINTR;
    case EBADF: return PLAT_WSAENOTSOCK;
    case EACCES: return PLAT_WSAEACCES;
    case EFAULT: return PLAT_WSAEFAULT;
    case EINVAL: return PLAT_WSAEINVAL;
    case EMFILE: case ENFILE: return PLAT_WSAEMFILE;
    case EWOULDBLOCK: return PLAT_WSAEWOULDBLOCK;
    case EINPROGRESS: return PLAT_WSAEINPROGRESS;
    case EALREADY: return PLAT_WSAEALREADY;
    case ENOTSOCK: return PLAT_WSAENOTSOCK;
    case EDESTADDRREQ: return PLAT_WSAEDESTADDRREQ;
    case EMSGSIZE: return PLAT_WSAEMSGSIZE;
    case EPROTOTYPE: return PLAT_WSAEPROTOTYPE;
    case ENOPROTOOPT: return PLAT_WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return PLAT_WSAEPROTONOSUPPORT;
    case EOPNOTSUPP: return PLAT_WSAEOPNOTSUPP;
    case EAFNOSUPPORT: return PLAT_WSAEAFNOSUPPORT;
    case EADDRINUSE: return PLAT_WSAEADDRINUSE;
    case EADDRNOTAVAIL: return PLAT_WSAEADDRNOTAVAIL;
    case ENETDOWN: return PLAT_WSAENETDOWN;
    case ENETUNREACH: return PLAT_WSAENETUNREACH;
    case ENETRESET: return PLAT_WSAENETRESET;
    case ECONNABORTED: return PLAT_WSAECONNABORTED;
    case ECONNRESET: case EPIPE: return PLAT_WSAECONNRESET;
    case ENOBUFS: case ENOMEM: return PLAT_WSAENOBUFS;
    case EISCONN: return PLAT_WSAEISCONN;
    case ENOTCONN: return PLAT_WSAENOTCONN;
    case ESHUTDOWN: return PLAT_WSAESHUTDOWN;
    case ETIMEDOUT: return PLAT_WSAETIMEDOUT;
    case ECONNREFUSED: return PLAT_WSAECONNREFUSED;
    case EHOSTUNREACH: return PLAT_WSAEHOSTUNREACH;
    default: return e;
    }
}

int PlatSocketsStartup(int major, int minor, int *grantedMajor, int *grantedMinor) {
    // There is no socket library to start here; grant what Windows Sockets 1.1 would.
    PlatIgnoreBrokenPipe();
    int gMajor = 1, gMinor = 1;
    if (major < 1 || (major == 1 && minor < 1)) {
        gMajor = major;
        gMinor = minor;
    }
    if (grantedMajor) *grantedMajor = gMajor;
    if (grantedMinor) *grantedMinor = gMinor;
    return 0;
}

void PlatSocketsCleanup() {}

int PlatLastSocketError() { return lastSocketError; }
void PlatSetLastSocketError(int code) { lastSocketError = code; }

PlatSocket PlatSocketStream() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return failWithErrno();
    return fd;
}

int PlatSetReuseAddress(PlatSocket s, int value) {
    if (!validSocket(s)) return PLAT_SOCKET_ERROR;
    if (::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &value, sizeof value) != 0) return failWithErrno();
    return 0;
}

int PlatConnect(PlatSocket s, uint32_t address, uint16_t port) {
    if (!validSocket(s)) return PLAT_SOCKET_ERROR;
    sockaddr_in sa = makeAddress(address, port);
    if (::connect(s, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0) return 0;
    if (errno != EINTR) return failWithErrno();
    // An interrupted connect goes on in the background; wait for its outcome as Windows would.
    pollfd p{s, POLLOUT, 0};
    if (pollRetrying(&p, 1, -1) < 0) return failWithErrno();
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return failWithErrno();
    if (err != 0) {
        lastSocketError = PlatMapErrno(err);
        return PLAT_SOCKET_ERROR;
    }
    return 0;
}

int PlatBind(PlatSocket s, uint32_t address, uint16_t port) {
    if (!validSocket(s)) return PLAT_SOCKET_ERROR;
    sockaddr_in sa = makeAddress(address, port);
    if (::bind(s, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) return failWithErrno();
    return 0;
}

int PlatListen(PlatSocket s, int backlog) {
    if (!validSocket(s)) return PLAT_SOCKET_ERROR;
    if (::listen(s, backlog) != 0) return failWithErrno();
    return 0;
}

PlatSocket PlatAccept(PlatSocket s, uint32_t *peerAddress, uint16_t *peerPort) {
    if (!validSocket(s)) return PLAT_INVALID_SOCKET;
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    int fd;
    do {
        fd = ::accept4(s, reinterpret_cast<sockaddr *>(&sa), &len, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return failWithErrno();
    if (peerAddress) *peerAddress = sa.sin_addr.s_addr;
    if (peerPort) *peerPort = sa.sin_port;
    return fd;
}

int PlatGetSockName(PlatSocket s, uint32_t *address, uint16_t *port) {
    if (!validSocket(s)) return PLAT_SOCKET_ERROR;
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getsockname(s, reinterpret_cast<sockaddr *>(&sa), &len) != 0) return failWithErrno();
    if (address) *address = sa.sin_addr.s_addr;
    if (port) *port = sa.sin_port;
    return 0;
}

namespace {

int sendWithFlags(PlatSocket s, const char *data, int length, int flags) {
    if (!validSocket(s)) return PLAT_SOCKET_ERROR;
    if (length < 0) {
        lastSocketError = PLAT_WSAEINVAL;
        return PLAT_SOCKET_ERROR;
    }
    ssize_t n;
    do {
        n = ::send(s, data, static_cast<size_t>(length), flags | MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return failWithErrno();
    return static_cast<int>(n);
}

}  // namespace

int PlatSend(PlatSocket s, const char *data, int length) { return sendWithFlags(s, data, length, 0); }

int PlatRecv(PlatSocket s, char *data, int length) {
    if (!validSocket(s)) return PLAT_SOCKET_ERROR;
    if (length < 0) {
        lastSocketError = PLAT_WSAEINVAL;
        return PLAT_SOCKET_ERROR;
    }
    ssize_t n;
    do {
        n = ::recv(s, data, static_cast<size_t>(length), 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return failWithErrno();
    return static_cast<int>(n);
}

int PlatShutdown(PlatSocket s, int how) {
    if (!validSocket(s)) return PLAT_SOCKET_ERROR;
    int h = how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : SHUT_RDWR;
    if (::shutdown(s, h) != 0) return failWithErrno();
    return 0;
}

int PlatCloseSocket(PlatSocket s) {
    if (!validSocket(s)) return PLAT_SOCKET_ERROR;
    if (::close(s) != 0 && errno != EINTR) return failWithErrno();
    return 0;
}

int PlatSelect(const PlatSocket *sockets, int count, bool *readable, bool *exceptional, int64_t timeoutMicros) {
    // As many sockets as a Windows socket set holds.
    constexpr int maxSockets = 64;
    if (count < 0 || count > maxSockets) {
        lastSocketError = PLAT_WSAEINVAL;
        return PLAT_SOCKET_ERROR;
    }
    // The conditions select reports: readable takes in a hang-up and a pending error (the next
    // receive tells which), exceptional is urgent data.
    constexpr short readEvents = POLLIN | POLLRDNORM | POLLRDBAND;
    constexpr short readResults = readEvents | POLLHUP | POLLERR;
    pollfd fds[maxSockets];
    for (int i = 0; i < count; ++i) {
        if (!validSocket(sockets[i])) return PLAT_SOCKET_ERROR;
        fds[i] = pollfd{sockets[i], static_cast<short>(readEvents | (exceptional ? POLLPRI : 0)), 0};
    }
    if (pollRetrying(fds, static_cast<nfds_t>(count), timeoutMicros) < 0) return failWithErrno();
    int found = 0;
    for (int i = 0; i < count; ++i) {
        // A descriptor that is not open fails the call, as select does.
        if (fds[i].revents & POLLNVAL) {
            lastSocketError = PLAT_WSAENOTSOCK;
            return PLAT_SOCKET_ERROR;
        }
    }
    for (int i = 0; i < count; ++i) {
        bool r = (fds[i].revents & readResults) != 0;
        bool x = exceptional && (fds[i].revents & POLLPRI) != 0;
        if (readable) readable[i] = r;
        if (exceptional) exceptional[i] = x;
        found += r + x;
    }
    return found;
}

int PlatSelectRead(const PlatSocket *sockets, int count, bool *ready, int64_t timeoutMicros) {
    return PlatSelect(sockets, count, ready, nullptr, timeoutMicros);
}

int PlatSelectReadWrite(PlatSocket s, bool *readable, bool *writable, int64_t timeoutMicros) {
    if (!validSocket(s)) return PLAT_SOCKET_ERROR;
    constexpr short readEvents = POLLIN | POLLRDNORM | POLLRDBAND;
    pollfd p{s, static_cast<short>(POLLOUT | (readable ? readEvents : 0)), 0};
    if (pollRetrying(&p, 1, timeoutMicros) < 0) return failWithErrno();
    if (p.revents & POLLNVAL) {
        lastSocketError = PLAT_WSAENOTSOCK;
        return PLAT_SOCKET_ERROR;
    }
    // A hang-up or an error wakes both sides: the call that follows reports it.
    const bool broken = (p.revents & (POLLHUP | POLLERR)) != 0;
    bool r = readable && ((p.revents & readEvents) != 0 || broken);
    bool w = (p.revents & POLLOUT) != 0 || broken;
    if (readable) *readable = r;
    if (writable) *writable = w;
    return r + w;
}

int PlatSendNoWait(PlatSocket s, const char *data, int length) { return sendWithFlags(s, data, length, MSG_DONTWAIT); }

bool PlatGetHostByName(const char *name, uint32_t *address, char *officialName, size_t officialCapacity) {
    if (officialName && officialCapacity) officialName[0] = '\0';
    if (name == nullptr) {
        lastSocketError = PLAT_WSAHOST_NOT_FOUND;
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo *res = nullptr;
    int rc = ::getaddrinfo(name, nullptr, &hints, &res);
    if (rc != 0 || res == nullptr) {
        lastSocketError = rc == EAI_AGAIN ? PLAT_WSATRY_AGAIN
                        : rc == EAI_FAIL ? PLAT_WSANO_RECOVERY
                        : rc == EAI_NODATA ? PLAT_WSANO_DATA
                        : PLAT_WSAHOST_NOT_FOUND;
        if (res) ::freeaddrinfo(res);
        return false;
    }
    if (address) *address = reinterpret_cast<sockaddr_in *>(res->ai_addr)->sin_addr.s_addr;
    if (officialName) BoundedCopy(officialName, officialCapacity, res->ai_canonname ? res->ai_canonname : name);
    ::freeaddrinfo(res);
    return true;
}

int PlatGetHostName(char *name, size_t capacity) {
    if (name == nullptr || capacity == 0) {
        lastSocketError = PLAT_WSAEFAULT;
        return PLAT_SOCKET_ERROR;
    }
    if (::gethostname(name, capacity) != 0) return failWithErrno();
    name[capacity - 1] = '\0';
    return 0;
}

uint32_t PlatInetAddr(const char *dotted) {
    in_addr a{};
    if (dotted == nullptr || ::inet_aton(dotted, &a) == 0) return PLAT_INADDR_NONE;
    return a.s_addr;
}

void PlatInetNtoa(uint32_t address, char *out16) {
    in_addr a{};
    a.s_addr = address;
    if (::inet_ntop(AF_INET, &a, out16, 16) == nullptr) out16[0] = '\0';
}

uint16_t PlatHtons(uint16_t value) { return htons(value); }
uint16_t PlatNtohs(uint16_t value) { return ntohs(value); }

void PlatBinaryStdio() {}

void PlatIgnoreBrokenPipe() { std::signal(SIGPIPE, SIG_IGN); }

void PlatGuardStdio() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // open() returns the lowest free descriptor: this one.
        int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened != fd && opened >= 0) ::close(opened);
    }
}

namespace {

// Opens the path for appending without following a symbolic link in its place and without
// waiting on a FIFO there (O_NONBLOCK), and keeps it only when it is a regular file; with
// ownOnly, also only when it is ours and has this one name. -1 otherwise.
int OpenAppendChecked(const char *path, int access, bool ownOnly) {
    int fd;
    do {
        fd = ::open(path, access | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, S_IRUSR | S_IWUSR);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st{};
    bool keep = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                (!ownOnly || (st.st_uid == ::geteuid() && st.st_nlink == 1));
    if (!keep) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    // A regular file ignores O_NONBLOCK; it is cleared all the same, so the descriptor is an ordinary one.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

}  // namespace

// Another account that can write to the directory could have put anything in a trace file's
// place beforehand: a FIFO or a device, a file of its own that it can read, or a second name
// (hard link) for a file it can read. Only a plain file of ours with this one name is written to.
int PlatOpenAppend(const char *path) { return OpenAppendChecked(path, O_WRONLY, true); }

// The diagnostics log may be a file the administrator prepared for the program's account, so
// it is not required to be ours; it must still be a plain file.
FILE *PlatOpenAppendStream(const char *path) {
    int fd = OpenAppendChecked(path, O_RDWR, false);
    if (fd < 0) return nullptr;
    FILE *stream = ::fdopen(fd, "a+");
    if (stream == nullptr) ::close(fd);
    return stream;
}

int PlatOpenRead(const char *path) {
    int fd;
    // Opening a FIFO that nobody writes to would wait for a writer for ever, where _open returns
    // at once: opened without waiting, such a FIFO reads as empty. The flag is cleared at once, so
    // that reads wait for data as ever.
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // open() takes a directory for reading, where _open refuses it; reading it would then fail
    // as if the file were empty.
    struct stat st{};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return -1;
    }
    return fd;
}

namespace {

// A stream in non-blocking mode says "try again" where _read and _write would wait: wait for it
// here. false when the wait itself failed.
bool waitForStream(int fd, short events) {
    pollfd p{fd, events, 0};
    return pollRetrying(&p, 1, -1) >= 0;
}

bool mustWait(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

}  // namespace

int PlatRead(int fd, void *data, unsigned length) {
    for (;;) {
        ssize_t n = ::read(fd, data, length);
        if (n >= 0) return static_cast<int>(n);
        if (errno == EINTR) continue;
        if (mustWait(errno) && waitForStream(fd, POLLIN)) continue;
        return -1;
    }
}

int PlatWrite(int fd, const void *data, unsigned length) {
    // _write writes everything it can; a short write from a pipe is continued here.
    const char *p = static_cast<const char *>(data);
    unsigned done = 0;
    while (done < length) {
        ssize_t n = ::write(fd, p + done, length - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (mustWait(errno) && waitForStream(fd, POLLOUT)) continue;
            return done ? static_cast<int>(done) : -1;
        }
        if (n == 0) break;
        done += static_cast<unsigned>(n);
    }
    return static_cast<int>(done);
}

int PlatClose(int fd) { return ::close(fd); }

intptr_t PlatStdOutputHandle() {
    return ::fcntl(PLAT_STDOUT, F_GETFD) == -1 ? PLAT_INVALID_HANDLE : PLAT_STDOUT;
}

int PlatWriteHandle(intptr_t handle, const void *data, unsigned length) {
    return PlatWrite(static_cast<int>(handle), data, length);
}

int PlatGetPid() { return static_cast<int>(::getpid()); }

int64_t PlatTime() { return static_cast<int64_t>(::time(nullptr)); }

bool PlatLocalTime(int64_t t, std::tm *out) {
    time_t tt = static_cast<time_t>(t);
    return ::localtime_r(&tt, out) != nullptr;
}

double PlatDiffTime(int64_t later, int64_t earlier) {
    return static_cast<double>(later - earlier);
}

char *PlatGetCwd(char *buffer, size_t capacity) { return ::getcwd(buffer, capacity); }

bool PlatSetEnv(const char *name, const char *value) {
    return name != nullptr && value != nullptr && ::setenv(name, value, 1) == 0;
}

void PlatNativePath(char *path) {
    if (path == nullptr) return;
    for (char *p = path; *p; ++p) {
        if (*p == '\\') *p = '/';
    }
}

namespace {

int64_t Nanos(const timespec &t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

}  // namespace

bool PlatStampFile(const char *path, PlatFileStamp *out) {
    struct stat st{};
    if (::stat(path, &st) != 0 || S_ISDIR(st.st_mode)) return false;
    out->size = static_cast<uint64_t>(st.st_size);
    out->modifiedNanos = Nanos(st.st_mtim);
    out->changedNanos = Nanos(st.st_ctim);
    out->identity = static_cast<uint64_t>(st.st_ino) * 1000003u ^ static_cast<uint64_t>(st.st_dev);
    return true;
}

int PlatOpenAppendNew(const char *path, bool *exists) {
    *exists = false;
    int fd;
    do {
        fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) *exists = errno == EEXIST;
    return fd;
}

int PlatChangeDirectory(const char *path) { return ::chdir(path); }

// ---- Resident mode ----------------------------------------------------------------------------

int PlatStandardInputKind(PlatSocket *listener) {
    int listening = 0, type = 0;
    socklen_t length = sizeof listening;
    if (::getsockopt(PLAT_STDIN, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || !listening)
        return PLAT_STDIN_OTHER;
    length = sizeof type;
    if (::getsockopt(PLAT_STDIN, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM)
        return PLAT_STDIN_OTHER;
    *listener = PLAT_STDIN;
    return PLAT_STDIN_LISTENING_SOCKET;
}

bool PlatStartedDetached() { return ::getsid(0) == ::getpid(); }

namespace {

// The state of the stop requests. The signal handler only sets the flag and wakes a waiting
// PlatWaitReadableOrStop through the pipe; everything else happens outside it.
struct {
    volatile sig_atomic_t requested = 0;
    int wake[2] = {-1, -1};
    bool watchParent = false;
    pid_t parent = 0;
} stop;

void OnStopSignal(int) {
    int saved = errno;
    stop.requested = 1;
    if (stop.wake[1] >= 0) {
        ssize_t ignored = ::write(stop.wake[1], "s", 1);
        (void)ignored;
    }
    errno = saved;
}

}  // namespace

void PlatWatchStopRequests(bool watchParent) {
    if (stop.wake[0] < 0 && ::pipe2(stop.wake, O_CLOEXEC | O_NONBLOCK) != 0) stop.wake[0] = stop.wake[1] = -1;
    struct sigaction action{};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
    stop.parent = ::getppid();
    // A process whose parent is already init has no parent left to lose.
    stop.watchParent = watchParent && stop.parent > 1;
#ifdef __linux__
    // Told at once when the parent goes, rather than at the next look.
    if (stop.watchParent) ::prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
}

bool PlatStopRequested() {
    if (stop.watchParent && ::getppid() != stop.parent) stop.requested = 1;
    return stop.requested != 0;
}

int PlatWaitReadableOrStop(PlatSocket s, PlatSocket other) {
    if (!validSocket(s)) return PLAT_SOCKET_ERROR;
    if (PlatStopRequested()) return 0;
    for (;;) {
        pollfd fds[3] = {{s, POLLIN, 0}, {stop.wake[0], POLLIN, 0}, {other, POLLIN, 0}};
        // A look at the parent every second, for systems that do not tell of its going.
        int n = ::poll(fds, other >= 0 ? 3 : 2, 1000);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failWithErrno();
        }
        if ((fds[0].revents | fds[2].revents) & POLLNVAL) {
            lastSocketError = PLAT_WSAENOTSOCK;
            return PLAT_SOCKET_ERROR;
        }
        if (fds[1].revents & POLLIN) {
            char drained[16];
            while (::read(stop.wake[0], drained, sizeof drained) > 0) {}
        }
        if (PlatStopRequested()) return 0;
        if (fds[0].revents) return 1;
        if (other >= 0 && fds[2].revents) return 2;
    }
}

int PlatAcceptOrStop(PlatSocket listener, PlatSocket *accepted) {
    if (!validSocket(listener)) return PLAT_SOCKET_ERROR;
    // A blocking accept wakes one waiting process per connection, where poll would wake them
    // all. A receive time-out on the listening socket brings it back every second to look at the
    // stop requests (one may come just before it blocks) and at the parent. A listening socket in
    // non-blocking mode is waited on with poll instead.
    static PlatSocket prepared = PLAT_INVALID_SOCKET;
    static bool blocking = false;
    if (prepared != listener) {
        prepared = listener;
        const int flags = ::fcntl(listener, F_GETFL);
        blocking = flags != -1 && !(flags & O_NONBLOCK);
        timeval second{1, 0};
        if (blocking && ::setsockopt(listener, SOL_SOCKET, SO_RCVTIMEO, &second, sizeof second) != 0) blocking = false;
    }
    for (;;) {
        if (!blocking) {
            const int ready = PlatWaitReadableOrStop(listener);
            if (ready <= 0) return ready;
        } else if (PlatStopRequested()) {
            return 0;
        }
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            // An accepted connection inherits the listening socket's receive time-out. It is taken
            // off: a request waits as long as its web server takes (a stalled upload).
            timeval none{0, 0};
            if (blocking) ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none);
            *accepted = fd;
            return 1;
        }
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        return failWithErrno();
    }
}

int PlatRecvNoWait(PlatSocket s, char *data, int length) {
    if (!validSocket(s)) return PLAT_SOCKET_ERROR;
    ssize_t n;
    do {
        n = ::recv(s, data, static_cast<size_t>(length), MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return failWithErrno();
    return static_cast<int>(n);
}

void PlatSleepMillis(int millis) {
    timespec left{millis / 1000, static_cast<long>(millis % 1000) * 1000000};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {}
}

int PlatSetNoDelay(PlatSocket s) {
    if (!validSocket(s)) return PLAT_SOCKET_ERROR;
    int on = 1;
    if (::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) return failWithErrno();
    return 0;
}

// There are no named pipes of that kind here.
int PlatPipeAwaitClient() { return -1; }
int PlatPipeRead(void *, unsigned, bool) { return -1; }
int PlatPipeWrite(const void *, unsigned) { return -1; }
void PlatPipeDisconnect() {}
