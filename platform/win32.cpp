// The platform layer over Windows Sockets 1.1 (wsock32) and the Windows C runtime.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock.h>
#include <aclapi.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <time.h>

#include "platform/bounded.h"
#include "platform/platform.h"

namespace {

// Socket handles travel as signed 32-bit integers; the handles Windows gives out fit in them.
SOCKET ToWin(PlatSocket s) {
    return s == PLAT_INVALID_SOCKET ? INVALID_SOCKET : static_cast<SOCKET>(static_cast<uint32_t>(s));
}

PlatSocket FromWin(SOCKET s) {
    return s == INVALID_SOCKET ? PLAT_INVALID_SOCKET : static_cast<PlatSocket>(s);
}

// A socket is not handed on to the processes this one starts (as the POSIX side closes it on
// exec): a child that held a copy would keep the connection open after this process closed it.
SOCKET NotInherited(SOCKET s) {
    if (s != INVALID_SOCKET) SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    return s;
}

// select()'s time-out: null (no limit) when timeoutMicros < 0, else *tv filled.
timeval *SelectTimeout(int64_t timeoutMicros, timeval *tv) {
    if (timeoutMicros < 0) return nullptr;
    tv->tv_sec = static_cast<long>(timeoutMicros / 1000000);
    tv->tv_usec = static_cast<long>(timeoutMicros % 1000000);
    return tv;
}

sockaddr_in MakeAddress(uint32_t address, uint16_t port) {
    sockaddr_in sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = address;
    sa.sin_port = port;
    return sa;
}

}  // namespace

int PlatMapErrno(int e) {
    // Windows Sockets report their own numbers already; only the runtime's errno values map.
    switch (e) {
    case 0: return 0;
    case EINTR: return PLAT_WSAEINTR;
    case EBADF: return PLAT_WSAENOTSOCK;
    case EACCES: return PLAT_WSAEACCES;
    case EFAULT: return PLAT_WSAEFAULT;
    case EINVAL: return PLAT_WSAEINVAL;
    case EMFILE: case ENFILE: return PLAT_WSAEMFILE;
    case ENOMEM: return PLAT_WSAENOBUFS;
    case EPIPE: return PLAT_WSAECONNRESET;
    default: return e;
    }
}

int PlatSocketsStartup(int major, int minor, int *grantedMajor, int *grantedMinor) {
    WSADATA data;
    std::memset(&data, 0, sizeof data);  // a failed start-up may leave it unfilled: it reads 0.0
    int rc = WSAStartup(MAKEWORD(major, minor), &data);
    if (grantedMajor) *grantedMajor = LOBYTE(data.wVersion);
    if (grantedMinor) *grantedMinor = HIBYTE(data.wVersion);
    return rc;
}

void PlatSocketsCleanup() { WSACleanup(); }

int PlatLastSocketError() { return WSAGetLastError(); }
void PlatSetLastSocketError(int code) { WSASetLastError(code); }

PlatSocket PlatSocketStream() { return FromWin(NotInherited(socket(AF_INET, SOCK_STREAM, 0))); }

int PlatSetReuseAddress(PlatSocket s, int value) {
    return setsockopt(ToWin(s), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char *>(&value), sizeof value) == 0
               ? 0
               : PLAT_SOCKET_ERROR;
}

int PlatConnect(PlatSocket s, uint32_t address, uint16_t port) {
    sockaddr_in sa = MakeAddress(address, port);
    return connect(ToWin(s), reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0 ? 0 : PLAT_SOCKET_ERROR;
}

int PlatBind(PlatSocket s, uint32_t address, uint16_t port) {
    sockaddr_in sa = MakeAddress(address, port);
    return bind(ToWin(s), reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0 ? 0 : PLAT_SOCKET_ERROR;
}

int PlatListen(PlatSocket s, int backlog) { return listen(ToWin(s), backlog) == 0 ? 0 : PLAT_SOCKET_ERROR; }

PlatSocket PlatAccept(PlatSocket s, uint32_t *peerAddress, uint16_t *peerPort) {
    sockaddr_in sa = MakeAddress(0, 0);
    int len = sizeof sa;
    SOCKET n = NotInherited(accept(ToWin(s), reinterpret_cast<sockaddr *>(&sa), &len));
    if (n == INVALID_SOCKET) return PLAT_INVALID_SOCKET;
    if (peerAddress) *peerAddress = sa.sin_addr.s_addr;
    if (peerPort) *peerPort = sa.sin_port;
    return FromWin(n);
}

int PlatGetSockName(PlatSocket s, uint32_t *address, uint16_t *port) {
    sockaddr_in sa = MakeAddress(0, 0);
    int len = sizeof sa;
    if (getsockname(ToWin(s), reinterpret_cast<sockaddr *>(&sa), &len) != 0) return PLAT_SOCKET_ERROR;
    if (address) *address = sa.sin_addr.s_addr;
    if (port) *port = sa.sin_port;
    return 0;
}

int PlatSend(PlatSocket s, const char *data, int length) {
    int n = send(ToWin(s), data, length, 0);
    return n == SOCKET_ERROR ? PLAT_SOCKET_ERROR : n;
}

int PlatRecv(PlatSocket s, char *data, int length) {
    int n = recv(ToWin(s), data, length, 0);
    return n == SOCKET_ERROR ? PLAT_SOCKET_ERROR : n;
}

int PlatShutdown(PlatSocket s, int how) { return shutdown(ToWin(s), how) == 0 ? 0 : PLAT_SOCKET_ERROR; }

int PlatCloseSocket(PlatSocket s) { return closesocket(ToWin(s)) == 0 ? 0 : PLAT_SOCKET_ERROR; }

int PlatSelect(const PlatSocket *sockets, int count, bool *readable, bool *exceptional, int64_t timeoutMicros) {
    // A Windows fd_set is a counted array of FD_SETSIZE handles; more would not fit.
    if (count < 0 || count > FD_SETSIZE) {
        WSASetLastError(WSAEINVAL);
        return PLAT_SOCKET_ERROR;
    }
    fd_set r, x;
    FD_ZERO(&r);
    FD_ZERO(&x);
    int highest = 0;
    for (int i = 0; i < count; ++i) {
        FD_SET(ToWin(sockets[i]), &r);
        FD_SET(ToWin(sockets[i]), &x);
        if (static_cast<uint32_t>(sockets[i]) > static_cast<uint32_t>(highest)) highest = sockets[i];
    }
    timeval tv;
    // The first argument is ignored by Windows Sockets; it is given as on other systems.
    int n = select(highest + 1, &r, nullptr, exceptional ? &x : nullptr, SelectTimeout(timeoutMicros, &tv));
    if (n == SOCKET_ERROR) return PLAT_SOCKET_ERROR;
    for (int i = 0; i < count; ++i) {
        if (readable) readable[i] = FD_ISSET(ToWin(sockets[i]), &r) != 0;
        if (exceptional) exceptional[i] = FD_ISSET(ToWin(sockets[i]), &x) != 0;
    }
    return n;
}

int PlatSelectRead(const PlatSocket *sockets, int count, bool *ready, int64_t timeoutMicros) {
    return PlatSelect(sockets, count, ready, nullptr, timeoutMicros);
}

int PlatSelectReadWrite(PlatSocket s, bool *readable, bool *writable, int64_t timeoutMicros) {
    fd_set r, w, x;
    FD_ZERO(&r);
    FD_ZERO(&w);
    FD_ZERO(&x);
    SOCKET ws = ToWin(s);
    if (readable) FD_SET(ws, &r);
    FD_SET(ws, &w);
    FD_SET(ws, &x);
    timeval tv;
    int n = select(0, readable ? &r : nullptr, &w, &x, SelectTimeout(timeoutMicros, &tv));
    if (n == SOCKET_ERROR) return PLAT_SOCKET_ERROR;
    // An exceptional condition wakes both sides: the call that follows reports it.
    const bool broken = FD_ISSET(ws, &x) != 0;
    bool rr = readable && (FD_ISSET(ws, &r) != 0 || broken);
    bool ww = FD_ISSET(ws, &w) != 0 || broken;
    if (readable) *readable = rr;
    if (writable) *writable = ww;
    return rr + ww;
}

namespace {

// Windows Sockets 1.1 has no per-call flag for not waiting: the socket is non-blocking for the
// one call and blocking again after it; the call's error is kept through the switch back.
template <typename Call>
int WithoutWaiting(PlatSocket s, Call call) {
    SOCKET ws = ToWin(s);
    u_long on = 1, off = 0;
    if (ioctlsocket(ws, FIONBIO, &on) != 0) return PLAT_SOCKET_ERROR;
    int n = call(ws);
    int error = n == SOCKET_ERROR ? WSAGetLastError() : 0;
    ioctlsocket(ws, FIONBIO, &off);
    if (n == SOCKET_ERROR) {
        WSASetLastError(error);
        return PLAT_SOCKET_ERROR;
    }
    return n;
}

}  // namespace

int PlatSendNoWait(PlatSocket s, const char *data, int length) {
    return WithoutWaiting(s, [&](SOCKET ws) { return send(ws, data, length, 0); });
}

int PlatRecvNoWait(PlatSocket s, char *data, int length) {
    return WithoutWaiting(s, [&](SOCKET ws) { return recv(ws, data, length, 0); });
}

bool PlatGetHostByName(const char *name, uint32_t *address, char *officialName, size_t officialCapacity) {
    if (officialName && officialCapacity) officialName[0] = '\0';
    if (name == nullptr) {
        WSASetLastError(WSAHOST_NOT_FOUND);
        return false;
    }
    // The answer is static to the thread: everything needed is copied out at once.
    hostent *h = gethostbyname(name);
    if (h == nullptr || h->h_addrtype != AF_INET || h->h_length != 4 || h->h_addr_list == nullptr ||
        h->h_addr_list[0] == nullptr) {
        if (WSAGetLastError() == 0) WSASetLastError(WSANO_DATA);
        return false;
    }
    if (address) std::memcpy(address, h->h_addr_list[0], 4);
    if (officialName) BoundedCopy(officialName, officialCapacity, h->h_name ? h->h_name : name);
    return true;
}

int PlatGetHostName(char *name, size_t capacity) {
    if (name == nullptr || capacity == 0) {
        WSASetLastError(WSAEFAULT);
        return PLAT_SOCKET_ERROR;
    }
    int size = capacity > INT_MAX ? INT_MAX : static_cast<int>(capacity);
    if (gethostname(name, size) != 0) return PLAT_SOCKET_ERROR;
    name[capacity - 1] = '\0';
    return 0;
}

uint32_t PlatInetAddr(const char *dotted) {
    if (dotted == nullptr) return PLAT_INADDR_NONE;
    return inet_addr(dotted);
}

void PlatInetNtoa(uint32_t address, char *out16) {
    in_addr a;
    a.s_addr = address;
    BoundedCopy(out16, 16, inet_ntoa(a));  // static text, copied out at once
}

uint16_t PlatHtons(uint16_t value) { return htons(value); }
uint16_t PlatNtohs(uint16_t value) { return ntohs(value); }

void PlatBinaryStdio() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

// Windows has no broken-pipe signal: a failed write simply fails.
void PlatIgnoreBrokenPipe() {}

// A console program started without standard handles gets none of its own files in their
// place on Windows: nothing to guard.
void PlatGuardStdio() {}

namespace {

// Whether the SID is this process's user or the default owner its token gives new objects (the
// Administrators group, for an elevated administrator).
bool IsOwnSid(PSID sid) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    bool own = false;
    alignas(8) unsigned char buffer[512];
    DWORD size = 0;
    if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size))
        own = EqualSid(sid, reinterpret_cast<TOKEN_USER *>(buffer)->User.Sid) != 0;
    if (!own && GetTokenInformation(token, TokenOwner, buffer, sizeof buffer, &size))
        own = EqualSid(sid, reinterpret_cast<TOKEN_OWNER *>(buffer)->Owner) != 0;
    CloseHandle(token);
    return own;
}

// The same checks as on other systems, as far as Windows has them: the file is opened with the
// link or junction itself in its place (not what it points to), and kept only when it is a plain
// disk file (not a directory, a reparse point, a pipe or a device) with one name, owned by this
// process's user.
bool IsOwnPlainFile(HANDLE h) {
    if (GetFileType(h) != FILE_TYPE_DISK) return false;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return false;
    if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    if (info.nNumberOfLinks != 1) return false;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return false;
    bool own = owner != nullptr && IsOwnSid(owner);
    LocalFree(descriptor);
    return own;
}

}  // namespace

int PlatOpenAppend(const char *path) {
    // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end of the file. The
    // handle is not inherited (no security attributes).
    HANDLE h = CreateFileA(path, FILE_APPEND_DATA | READ_CONTROL | FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return -1;
    if (!IsOwnPlainFile(h)) {
        CloseHandle(h);
        return -1;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_APPEND);
    if (fd < 0) CloseHandle(h);
    return fd;
}

// A text-mode stream of the runtime on a handle opened as PlatOpenAppend opens one: a link or
// junction in the file's place is opened itself and refused, as is a directory, a pipe or a
// device. It may be another account's file, or have other names. A new file takes the folder's
// default access rights.
FILE *PlatOpenAppendStream(const char *path) {
    HANDLE h = CreateFileA(path, GENERIC_READ | FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
        CloseHandle(h);
        return nullptr;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_APPEND | _O_TEXT);
    if (fd < 0) {
        CloseHandle(h);
        return nullptr;
    }
    FILE *stream = _fdopen(fd, "a+");
    if (stream == nullptr) _close(fd);
    return stream;
}

// _open refuses a directory by itself.
int PlatOpenRead(const char *path) { return _open(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT); }

int PlatRead(int fd, void *data, unsigned length) { return _read(fd, data, length); }

int PlatWrite(int fd, const void *data, unsigned length) {
    const char *p = static_cast<const char *>(data);
    unsigned done = 0;
    while (done < length) {
        int n = _write(fd, p + done, length - done);
        if (n < 0) return done ? static_cast<int>(done) : -1;
        if (n == 0) break;
        done += static_cast<unsigned>(n);
    }
    return static_cast<int>(done);
}

int PlatClose(int fd) { return _close(fd); }

intptr_t PlatStdOutputHandle() {
    // A process without standard output has a null handle there (the runtime puts one in its
    // place when descriptor 1 is closed); a failed call gives INVALID_HANDLE_VALUE.
    HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
    return h == nullptr || h == INVALID_HANDLE_VALUE ? PLAT_INVALID_HANDLE : reinterpret_cast<intptr_t>(h);
}

int PlatWriteHandle(intptr_t handle, const void *data, unsigned length) {
    DWORD written = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(handle), data, length, &written, nullptr)) return -1;
    return static_cast<int>(written);
}

int PlatGetPid() { return _getpid(); }

int64_t PlatTime() { return static_cast<int64_t>(_time64(nullptr)); }

bool PlatLocalTime(int64_t t, std::tm *out) {
    __time64_t tt = static_cast<__time64_t>(t);
    return _localtime64_s(out, &tt) == 0;
}

double PlatDiffTime(int64_t later, int64_t earlier) {
    return _difftime64(static_cast<__time64_t>(later), static_cast<__time64_t>(earlier));
}

char *PlatGetCwd(char *buffer, size_t capacity) {
    return _getcwd(buffer, capacity > INT_MAX ? INT_MAX : static_cast<int>(capacity));
}

bool PlatSetEnv(const char *name, const char *value) {
    return name != nullptr && value != nullptr && _putenv_s(name, value) == 0;
}

// Backslashes are this platform's own separators.
void PlatNativePath(char *) {}

namespace {

// 100-nanosecond intervals of a FILETIME since 1601, as nanoseconds since 1970.
int64_t Nanos(const FILETIME &t) {
    const uint64_t ticks = static_cast<uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime;
    return (static_cast<int64_t>(ticks) - 116444736000000000LL) * 100;
}

}  // namespace

bool PlatStampFile(const char *path, PlatFileStamp *out) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return false;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
    out->size = static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    out->modifiedNanos = Nanos(data.ftLastWriteTime);
    out->changedNanos = Nanos(data.ftCreationTime);
    out->identity = 0;
    return true;
}

int PlatOpenAppendNew(const char *path, bool *exists) {
    *exists = false;
    HANDLE h = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        *exists = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
        return -1;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_APPEND);
    if (fd < 0) CloseHandle(h);
    return fd;
}

int PlatChangeDirectory(const char *path) { return _chdir(path); }

// ---- Resident mode ----------------------------------------------------------------------------

namespace {

// The resident mode's waits: the pipe's own operations and the stop requests, as events.
struct {
    HANDLE pipe = INVALID_HANDLE_VALUE;
    HANDLE io = nullptr;        // the pipe's operations complete on this event
    HANDLE stop = nullptr;      // set by the console's control handler
    HANDLE shutdown = nullptr;  // the event of _FCGI_SHUTDOWN_EVENT_, when IIS gives one
    volatile LONG requested = 0;
} resident;

BOOL WINAPI OnConsoleControl(DWORD) {
    InterlockedExchange(&resident.requested, 1);
    if (resident.stop) SetEvent(resident.stop);
    return TRUE;
}

bool IsValidHandle(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

// Waits for the pipe operation in progress; with stopAware a stop request ends the wait first
// (the operation is then cancelled). The bytes moved, -1 on failure, -2 for a stop.
int FinishPipeOperation(OVERLAPPED *ov, bool stopAware) {
    HANDLE events[3] = {resident.io, resident.stop, resident.shutdown};
    DWORD count = stopAware ? (IsValidHandle(resident.shutdown) ? 3 : 2) : 1;
    DWORD which = WaitForMultipleObjects(count, events, FALSE, INFINITE);
    if (which != WAIT_OBJECT_0) {
        CancelIo(resident.pipe);
        DWORD ignored;
        GetOverlappedResult(resident.pipe, ov, &ignored, TRUE);
        return -2;
    }
    DWORD moved = 0;
    if (!GetOverlappedResult(resident.pipe, ov, &moved, FALSE)) return -1;
    return static_cast<int>(moved);
}

}  // namespace

int PlatStandardInputKind(PlatSocket *listener) {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (!IsValidHandle(in)) return PLAT_STDIN_OTHER;
    // Pipes and sockets both report themselves as pipes; a file or a console is neither.
    if (GetFileType(in) != FILE_TYPE_PIPE) return PLAT_STDIN_OTHER;
    DWORD flags = 0;
    if (GetNamedPipeInfo(in, &flags, nullptr, nullptr, nullptr)) {
        // A CGI program's standard input may be the reading end of an anonymous pipe, which is a
        // pipe's server end too. IIS names its FastCGI pipe in _FCGI_X_PIPE_ (IIS 7.5 and
        // later) and gives the program no standard output; either tells the two apart.
        HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
        if ((flags & PIPE_SERVER_END) && (std::getenv("_FCGI_X_PIPE_") != nullptr || !IsValidHandle(out))) {
            resident.pipe = in;
            return PLAT_STDIN_SERVER_PIPE;
        }
        return PLAT_STDIN_OTHER;
    }
    // A socket reports itself as a pipe too, but has no pipe information: it is looked at below.
    // A listening socket handed over as standard input.
    WSADATA data;
    if (WSAStartup(MAKEWORD(1, 1), &data) != 0) return PLAT_STDIN_OTHER;
    BOOL listening = FALSE;
    int length = sizeof listening;
    SOCKET s = reinterpret_cast<SOCKET>(in);
    if (getsockopt(s, SOL_SOCKET, SO_ACCEPTCONN, reinterpret_cast<char *>(&listening), &length) == 0 && listening) {
        *listener = FromWin(s);
        return PLAT_STDIN_LISTENING_SOCKET;
    }
    WSACleanup();
    return PLAT_STDIN_OTHER;
}

// There are no sessions to be detached from here; IIS ends the processes it starts itself.
bool PlatStartedDetached() { return false; }

void PlatWatchStopRequests(bool) {
    if (resident.stop == nullptr) resident.stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (resident.io == nullptr) resident.io = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    // IIS may hand over an inheritable event, by its handle's number, to be set when the
    // process is to end.
    if (const char *value = std::getenv("_FCGI_SHUTDOWN_EVENT_")) {
        char *end = nullptr;
        unsigned long long handle = std::strtoull(value, &end, 10);
        if (end != value && *end == '\0' && handle != 0)
            resident.shutdown = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(handle));
    }
}

bool PlatStopRequested() {
    if (IsValidHandle(resident.shutdown) && WaitForSingleObject(resident.shutdown, 0) == WAIT_OBJECT_0)
        InterlockedExchange(&resident.requested, 1);
    return resident.requested != 0;
}

int PlatWaitReadableOrStop(PlatSocket s, PlatSocket other) {
    for (;;) {
        if (PlatStopRequested()) return 0;
        // select watches sockets only: the stop requests are looked at every quarter second.
        const PlatSocket sockets[2] = {s, other};
        bool ready[2] = {false, false};
        int n = PlatSelectRead(sockets, other != PLAT_INVALID_SOCKET ? 2 : 1, ready, 250000);
        if (n == PLAT_SOCKET_ERROR) return PLAT_SOCKET_ERROR;
        if (PlatStopRequested()) return 0;
        if (n > 0 && ready[0]) return 1;
        if (n > 0 && ready[1]) return 2;
    }
}

void PlatSleepMillis(int millis) { Sleep(static_cast<DWORD>(millis)); }

int PlatAcceptOrStop(PlatSocket listener, PlatSocket *accepted) {
    for (;;) {
        const int ready = PlatWaitReadableOrStop(listener);
        if (ready <= 0) return ready;
        // Without waiting: when another process took the connection first, this one goes back to
        // watching the stop requests rather than block in accept until the next connection.
        const int s = WithoutWaiting(listener, [](SOCKET ws) {
            SOCKET taken = accept(ws, nullptr, nullptr);
            if (taken == INVALID_SOCKET) return SOCKET_ERROR;
            // An accepted socket takes the listening socket's non-blocking mode with it.
            u_long off = 0;
            ioctlsocket(taken, FIONBIO, &off);
            return static_cast<int>(FromWin(NotInherited(taken)));
        });
        if (s != PLAT_SOCKET_ERROR) {
            *accepted = static_cast<PlatSocket>(s);
            return 1;
        }
        if (WSAGetLastError() != WSAEWOULDBLOCK) return PLAT_SOCKET_ERROR;
    }
}


int PlatSetNoDelay(PlatSocket s) {
    BOOL on = TRUE;
    return setsockopt(ToWin(s), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&on), sizeof on) == 0
               ? 0
               : PLAT_SOCKET_ERROR;
}

int PlatPipeAwaitClient() {
    if (!IsValidHandle(resident.pipe)) return -1;
    OVERLAPPED ov;
    std::memset(&ov, 0, sizeof ov);
    ov.hEvent = resident.io;
    ResetEvent(resident.io);
    if (ConnectNamedPipe(resident.pipe, &ov)) return 1;
    switch (GetLastError()) {
    case ERROR_PIPE_CONNECTED: return 1;  // the client came before the call
    case ERROR_IO_PENDING: break;
    default: return -1;
    }
    int r = FinishPipeOperation(&ov, true);
    return r == -2 ? 0 : r < 0 ? -1 : 1;
}

int PlatPipeRead(void *data, unsigned length, bool stopAware) {
    OVERLAPPED ov;
    std::memset(&ov, 0, sizeof ov);
    ov.hEvent = resident.io;
    ResetEvent(resident.io);
    DWORD got = 0;
    if (!ReadFile(resident.pipe, data, length, &got, &ov)) {
        DWORD error = GetLastError();
        if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED) return 0;
        if (error != ERROR_IO_PENDING) return -1;
        int r = FinishPipeOperation(&ov, stopAware);
        if (r == -1) {
            error = GetLastError();
            return error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED ? 0 : -1;
        }
        return r;
    }
    // Done at once (a handle without overlapped operations completes here).
    if (!GetOverlappedResult(resident.pipe, &ov, &got, FALSE)) return -1;
    return static_cast<int>(got);
}

int PlatPipeWrite(const void *data, unsigned length) {
    const char *p = static_cast<const char *>(data);
    unsigned done = 0;
    while (done < length) {
        OVERLAPPED ov;
        std::memset(&ov, 0, sizeof ov);
        ov.hEvent = resident.io;
        ResetEvent(resident.io);
        DWORD wrote = 0;
        if (!WriteFile(resident.pipe, p + done, length - done, &wrote, &ov)) {
            if (GetLastError() != ERROR_IO_PENDING) return -1;
            int r = FinishPipeOperation(&ov, false);
            if (r <= 0) return -1;
            wrote = static_cast<DWORD>(r);
        } else if (!GetOverlappedResult(resident.pipe, &ov, &wrote, FALSE)) {
            return -1;
        }
        if (wrote == 0) return -1;
        done += wrote;
    }
    return static_cast<int>(done);
}

void PlatPipeDisconnect() {
    if (!IsValidHandle(resident.pipe)) return;
    // Whatever the client has not read yet would be lost by disconnecting at once.
    FlushFileBuffers(resident.pipe);
    DisconnectNamedPipe(resident.pipe);
}
