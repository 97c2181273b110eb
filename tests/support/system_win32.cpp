#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock.h>
#include <aclapi.h>
#include <sddl.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdlib>

#include "tests/support/system.h"

namespace testsys {

namespace {

// The tests' own sockets (peers, listeners, pairs) need the socket library started before any
// test runs. The library under test starts and stops it again on its own: the calls are counted,
// so that does not take it from the tests.
const bool socketsStarted = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(1, 1), &data) == 0;
}();

}  // namespace

void SetEnv(const char *name, const char *value) {
    // _putenv_s with an empty value removes the variable: the runtime's environment cannot hold
    // an empty one, so a test that needs one sets it in a child's environment block instead.
    _putenv_s(name, value != nullptr ? value : "");
}

StreamRedirect::StreamRedirect(FILE *stream, const std::filesystem::path &file) : stream_(stream) {
    std::fflush(stream_);
    const int target = _fileno(stream_);
    saved_ = _dup(target);
    // The mode belongs to the descriptor and moves with _dup2: the stream's own is put back.
    const int mode = _setmode(target, _O_BINARY);
    int fd = _wopen(file.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (fd >= 0) {
        _dup2(fd, target);
        _close(fd);
    }
    if (mode != -1) _setmode(target, mode);
}

StreamRedirect::~StreamRedirect() {
    std::fflush(stream_);
    if (saved_ >= 0) {
        _dup2(saved_, _fileno(stream_));
        _close(saved_);
    }
}

void CloseDescriptor(int fd) { _close(fd); }

bool CapAddressSpace(size_t) { return false; }
void LiftAddressSpaceCap() {}

const char *const kCannotCapAddressSpace =
    "Windows has no cap on a process's own address space (a job object's memory limit comes nearest, and Wine does not enforce it)";

bool MakeFifo(const std::filesystem::path &) { return false; }

const char *const kNoFifos = "Windows has no FIFOs in its folders (its named pipes live apart, under \\\\.\\pipe)";

int OpenFifoReader(const std::filesystem::path &) { return -1; }

int ReadNoWait(int, char *, int) { return -1; }

bool GiveToAnotherAccount(const std::filesystem::path &path) {
    // NETWORK SERVICE, an account that is never the one running the tests; then read back, as a
    // system may take the change without keeping it.
    PSID other = nullptr;
    if (!ConvertStringSidToSidA("S-1-5-20", &other)) return false;
    bool given = SetNamedSecurityInfoW(const_cast<wchar_t *>(path.c_str()), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                       other, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (given && GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                                       nullptr, &descriptor) == ERROR_SUCCESS) {
        given = owner != nullptr && EqualSid(owner, other);
        LocalFree(descriptor);
    } else {
        given = false;
    }
    LocalFree(other);
    return given;
}

// A Windows file takes its folder's access rights: there are no owner bits to set.
void MakeOwnerOnly(const std::filesystem::path &) {}

bool MakePipe(int fds[2]) { return _pipe(fds, 65536, _O_BINARY | _O_NOINHERIT) == 0; }

void DefaultBrokenPipeAction() {}

bool SocketIsOpen(PlatSocket s) {
    int type = 0;
    int length = sizeof type;
    return getsockopt(static_cast<SOCKET>(static_cast<uint32_t>(s)), SOL_SOCKET, SO_TYPE,
                      reinterpret_cast<char *>(&type), &length) == 0;
}

void CloseWithReset(PlatSocket s) {
    linger l{1, 0};
    setsockopt(static_cast<SOCKET>(static_cast<uint32_t>(s)), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char *>(&l),
               sizeof l);
    PlatCloseSocket(s);
}

int PendingBytes(PlatSocket s) {
    u_long pending = 0;
    return ioctlsocket(static_cast<SOCKET>(static_cast<uint32_t>(s)), FIONREAD, &pending) == 0 ? static_cast<int>(pending)
                                                                                                : -1;
}

bool SendUrgent(PlatSocket s, char byte) {
    return send(static_cast<SOCKET>(static_cast<uint32_t>(s)), &byte, 1, MSG_OOB) == 1;
}

int OpenSockets() {
    // Handle values are multiples of four; a test program holds far fewer than these.
    int n = 0;
    for (uint32_t handle = 4; handle < 4 * 4096; handle += 4) n += SocketIsOpen(static_cast<PlatSocket>(handle));
    return n;
}

void ExhaustDescriptors() {}
void ReleaseDescriptors() {}

const char *const kCannotExhaustDescriptors =
    "Windows sets no limit on a process's sockets small enough to run out of in a test";

PlatSocket SocketAtDescriptor(PlatSocket, int) { return PLAT_INVALID_SOCKET; }

const char *const kNoDescriptorNumbers =
    "Windows hands out socket handles of its own choosing, and its select takes sockets by count";

}  // namespace testsys
