// The operating-system layer: the small part of Windows Sockets 1.1 and of the Windows C
// runtime that the system uses, behind one interface. posix.cpp implements it over POSIX,
// win32.cpp over the real Windows headers. Library code includes only this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

// ---- Sockets ---------------------------------------------------------------------------

// A socket handle, passed around as a signed 32-bit integer; -1 means no socket or failure.
typedef int32_t PlatSocket;
constexpr PlatSocket PLAT_INVALID_SOCKET = -1;
constexpr int PLAT_SOCKET_ERROR = -1;

// Windows Sockets error numbers. The POSIX side maps errno to these, so that records and
// tests read the same on both platforms.
enum : int {
    PLAT_WSAEINTR = 10004,
    PLAT_WSAEBADF = 10009,
    PLAT_WSAEACCES = 10013,
    PLAT_WSAEFAULT = 10014,
    PLAT_WSAEINVAL = 10022,
    PLAT_WSAEMFILE = 10024,
    PLAT_WSAEWOULDBLOCK = 10035,
    PLAT_WSAEINPROGRESS = 10036,
    PLAT_WSAEALREADY = 10037,
    PLAT_WSAENOTSOCK = 10038,
    PLAT_WSAEDESTADDRREQ = 10039,
    PLAT_WSAEMSGSIZE = 10040,
    PLAT_WSAEPROTOTYPE = 10041,
    PLAT_WSAENOPROTOOPT = 10042,
    PLAT_WSAEPROTONOSUPPORT = 10043,
    PLAT_WSAEOPNOTSUPP = 10045,
    PLAT_WSAEAFNOSUPPORT = 10047,
    PLAT_WSAEADDRINUSE = 10048,
    PLAT_WSAEADDRNOTAVAIL = 10049,
    PLAT_WSAENETDOWN = 10050,
    PLAT_WSAENETUNREACH = 10051,
    PLAT_WSAENETRESET = 10052,
    PLAT_WSAECONNABORTED = 10053,
    PLAT_WSAECONNRESET = 10054,
    PLAT_WSAENOBUFS = 10055,
    PLAT_WSAEISCONN = 10056,
    PLAT_WSAENOTCONN = 10057,
    PLAT_WSAESHUTDOWN = 10058,
    PLAT_WSAETIMEDOUT = 10060,
    PLAT_WSAECONNREFUSED = 10061,
    PLAT_WSAEHOSTUNREACH = 10065,
    PLAT_WSAHOST_NOT_FOUND = 11001,
    PLAT_WSATRY_AGAIN = 11002,
    PLAT_WSANO_RECOVERY = 11003,
    PLAT_WSANO_DATA = 11004,
};

// Maps a POSIX errno value to its Windows Sockets number (unknown values pass through).
int PlatMapErrno(int posixErrno);

// Starts the socket library asking for version major.minor; on return *grantedMajor and
// *grantedMinor hold the version granted. 0 on success, otherwise an error number.
int PlatSocketsStartup(int major, int minor, int *grantedMajor, int *grantedMinor);
void PlatSocketsCleanup();
// The last socket error of the calling thread, as a Windows Sockets number.
int PlatLastSocketError();
void PlatSetLastSocketError(int code);

// socket(AF_INET, SOCK_STREAM, 0). Sockets (these and accepted ones) are not inherited by the
// processes this one starts.
PlatSocket PlatSocketStream();
// SO_REUSEADDR at SOL_SOCKET set to the given integer; 0 or PLAT_SOCKET_ERROR.
int PlatSetReuseAddress(PlatSocket s, int value);
// Addresses and ports are in network byte order, as in a sockaddr_in.
int PlatConnect(PlatSocket s, uint32_t address, uint16_t port);
int PlatBind(PlatSocket s, uint32_t address, uint16_t port);
int PlatListen(PlatSocket s, int backlog);
// accept(); the peer's address and port (either may be null) are filled on success.
PlatSocket PlatAccept(PlatSocket s, uint32_t *peerAddress, uint16_t *peerPort);
int PlatGetSockName(PlatSocket s, uint32_t *address, uint16_t *port);
// send()/recv() with their Windows results: bytes moved, 0 at orderly close (recv),
// PLAT_SOCKET_ERROR on failure. Interrupted calls are retried; SIGPIPE never fires.
int PlatSend(PlatSocket s, const char *data, int length);
int PlatRecv(PlatSocket s, char *data, int length);
// how: 0 receive, 1 send, 2 both.
int PlatShutdown(PlatSocket s, int how);
int PlatCloseSocket(PlatSocket s);

// select(): waits until one of the sockets is readable or, when exceptional is given, has an
// exceptional condition such as urgent data. timeoutMicros < 0 waits without limit.
// readable[i] / exceptional[i] are set for each socket (either may be null; a null exceptional
// leaves the exception set out). Returns the number of conditions found, 0 on time-out,
// PLAT_SOCKET_ERROR on failure (a socket the set can't hold fails with PLAT_WSAENOTSOCK).
int PlatSelect(const PlatSocket *sockets, int count, bool *readable, bool *exceptional, int64_t timeoutMicros);
// The same with the read set only.
int PlatSelectRead(const PlatSocket *sockets, int count, bool *ready, int64_t timeoutMicros);
// Waits until one socket can take more bytes to send (writable) or, when readable is given, has
// bytes to be received. A pending error or a closed connection counts as both, so that the next
// send or receive reports it. Returns the number of conditions found, 0 on time-out,
// PLAT_SOCKET_ERROR on failure.
int PlatSelectReadWrite(PlatSocket s, bool *readable, bool *writable, int64_t timeoutMicros);
// send() that takes only what the socket can hold at once, without waiting for room: bytes sent,
// or PLAT_SOCKET_ERROR with PLAT_WSAEWOULDBLOCK when there is no room at all. The socket itself
// stays in blocking mode.
int PlatSendNoWait(PlatSocket s, const char *data, int length);

// Host look-up: the first IPv4 address (network order) and the official name (bounded copy,
// officialName may be null). true when found; otherwise the last socket error is set.
bool PlatGetHostByName(const char *name, uint32_t *address, char *officialName, size_t officialCapacity);
int PlatGetHostName(char *name, size_t capacity);
// inet_addr: PLAT_INADDR_NONE (all ones) for text it rejects.
constexpr uint32_t PLAT_INADDR_NONE = 0xFFFFFFFFu;
uint32_t PlatInetAddr(const char *dotted);
// inet_ntoa into a caller's buffer of at least 16 bytes.
void PlatInetNtoa(uint32_t address, char *out16);
uint16_t PlatHtons(uint16_t value);
uint16_t PlatNtohs(uint16_t value);

// ---- Runtime ---------------------------------------------------------------------------

// Untranslated (binary) standard input and output; a no-op on POSIX.
void PlatBinaryStdio();
// A failed write to a closed pipe must not end the process (as on Windows).
void PlatIgnoreBrokenPipe();
// Makes sure standard input, output and error are open (on the null device when they are
// not), so that no file or socket the program opens later takes one of their places and
// receives what was meant for them.
void PlatGuardStdio();

// Low-level files (_open/_read/_write/_close). All return -1 on failure.
//
// PlatOpenAppend opens a file for appending to it, creating it readable and writable by its owner
// only when missing. Whatever stands in the file's place is not trusted: a symbolic link is not
// followed, a FIFO does not hold the open up, and the file is kept only when it is a regular file
// owned by this process's user with no other name (link) than this one; anything else is closed
// again and the call fails.
int PlatOpenAppend(const char *path);
// PlatOpenRead opens a file for reading; a directory is refused, as _open refuses it.
int PlatOpenRead(const char *path);
// A stream that appends text to a file (fopen's "a+": created when missing, every write goes to
// its end), created readable and writable by its owner only (on Windows with the folder's default
// access rights), never through a symbolic link in the file's place, and only when what stands
// there is a plain file (a FIFO does not hold the open up). Unlike PlatOpenAppend it may be
// another account's file. Null on failure.
FILE *PlatOpenAppendStream(const char *path);
// _read and _write wait for their stream: a descriptor in non-blocking mode (a standard stream a
// web server handed over so) is waited on rather than failed. PlatWrite writes everything, going
// on after a partial write; it returns the bytes written, fewer only when writing failed.
int PlatRead(int fd, void *data, unsigned length);
int PlatWrite(int fd, const void *data, unsigned length);
int PlatClose(int fd);
constexpr int PLAT_STDIN = 0;
constexpr int PLAT_STDOUT = 1;
constexpr int PLAT_STDERR = 2;

// The standard output handle of the console (GetStdHandle; -1 when it can't be had). On POSIX,
// descriptor 1, or -1 when it is not open. A raw write to it follows.
constexpr intptr_t PLAT_INVALID_HANDLE = -1;
intptr_t PlatStdOutputHandle();
int PlatWriteHandle(intptr_t handle, const void *data, unsigned length);

int PlatGetPid();
// 64-bit calendar time and its local broken-down form (false when it can't be converted).
int64_t PlatTime();
bool PlatLocalTime(int64_t t, std::tm *out);
double PlatDiffTime(int64_t later, int64_t earlier);
// _getcwd: null on failure.
char *PlatGetCwd(char *buffer, size_t capacity);

// What identifies one version of a file: when any of it differs, the file has changed.
struct PlatFileStamp {
    uint64_t size;
    int64_t modifiedNanos;  // last write, nanoseconds since the epoch (as fine as the platform keeps it)
    int64_t changedNanos;   // last change of the file or its entry (POSIX), its creation (Windows)
    uint64_t identity;      // device and file number (POSIX); 0 where there is none
};
// The stamp of the file at the path; false when there is none to be had (no such file, or a
// directory stands there).
bool PlatStampFile(const char *path, PlatFileStamp *out);
// Creates the file for appending, readable and writable by its owner only, and only when
// nothing stands at the path yet (a symbolic link there counts): the new file is this process's
// own. -1 on failure, with *exists true when the failure was that something stood there.
int PlatOpenAppendNew(const char *path, bool *exists);
// chdir; 0 on success.
int PlatChangeDirectory(const char *path);

// ---- Resident mode ----------------------------------------------------------------------

// What a web server may hand a FastCGI program on standard input.
enum : int {
    PLAT_STDIN_OTHER = 0,             // a file, a pipe, a terminal: a CGI program's body
    PLAT_STDIN_LISTENING_SOCKET = 1,  // a listening socket (lighttpd, spawn-fcgi, mod_fcgid)
    PLAT_STDIN_SERVER_PIPE = 2,       // the server end of the named pipe IIS hands over (Windows)
};
// Which of them stands on standard input; *listener gets the socket of a listening socket.
int PlatStandardInputKind(PlatSocket *listener);
// Whether the process was started detached from whoever started it (POSIX: it leads a session
// of its own, as spawn-fcgi leaves it), so that its starter going away means nothing to it.
bool PlatStartedDetached();

// From the call on, the termination requests (SIGTERM, SIGINT and SIGHUP on POSIX; Ctrl-C,
// Ctrl-Break and closing the console, and the event IIS names in _FCGI_SHUTDOWN_EVENT_, on
// Windows) no longer end the process: they are noted, for it to end once the request in hand is
// done. With watchParent, the parent process going away counts as such a request too (POSIX).
void PlatWatchStopRequests(bool watchParent);
bool PlatStopRequested();
// Waits until the socket is readable (a listening socket: a connection is waiting; a hang-up or
// an error counts) or a stop is requested: 1 readable, 0 stop, PLAT_SOCKET_ERROR on failure.
// With another socket (not PLAT_INVALID_SOCKET), that one is watched too: 2 when it alone is
// readable.
int PlatWaitReadableOrStop(PlatSocket s, PlatSocket other = PLAT_INVALID_SOCKET);
// Accepts a connection on the listening socket, waiting for one as long as no stop is requested:
// 1 with *accepted set, 0 for a stop, PLAT_SOCKET_ERROR on failure. Of several processes waiting
// on one listening socket, each connection wakes one only.
int PlatAcceptOrStop(PlatSocket listener, PlatSocket *accepted);
// recv() that takes only what has arrived, without waiting: bytes received, 0 at orderly close,
// or PLAT_SOCKET_ERROR with PLAT_WSAEWOULDBLOCK when nothing is there yet.
int PlatRecvNoWait(PlatSocket s, char *data, int length);
// Sleeps for the given milliseconds.
void PlatSleepMillis(int millis);
// TCP_NODELAY: small records go out at once. 0, or PLAT_SOCKET_ERROR (a socket that is not TCP).
int PlatSetNoDelay(PlatSocket s);

// The named pipe of PLAT_STDIN_SERVER_PIPE (Windows; elsewhere they fail with -1). One client at
// a time: PlatPipeAwaitClient waits for the web server to connect (1; 0 when a stop is
// requested first; -1 on failure); PlatPipeRead gives the bytes read, 0 when the client has
// closed, -1 on failure, and -2 when stopAware and a stop is requested while it waits;
// PlatPipeWrite writes everything (the count, or -1); PlatPipeDisconnect ends the client's
// connection after what was written has been taken.
int PlatPipeAwaitClient();
int PlatPipeRead(void *data, unsigned length, bool stopAware);
int PlatPipeWrite(const void *data, unsigned length);
void PlatPipeDisconnect();

// Sets an environment variable of this process (and of the programs it starts) to value.
// false when it cannot be set. The Windows runtime removes a variable set to the empty text.
bool PlatSetEnv(const char *name, const char *value);

// Paths are written the Windows way throughout the system (C:\Kestrion\Admin\analyzer.xml,
// \config.brs). This turns such a path, in place, into the platform's own just before it is
// opened: on POSIX every backslash becomes a slash, as a backslash separates nothing there; on
// Windows the path stays as it is. A null path is left alone.
void PlatNativePath(char *path);
