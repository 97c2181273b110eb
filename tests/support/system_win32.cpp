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
#include "tests/support/win32_process.h"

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

// The runtime's environment holds no empty value: _putenv_s with one removes the variable.
void SetEnv(const char *name, const char *value) { _putenv_s(name, value != nullptr ? value : ""); }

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

std::string WindowsCommandLine(const std::vector<std::string> &arguments) {
    std::string line;
    for (const std::string &argument : arguments) {
        if (!line.empty()) line += ' ';
        if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
            line += argument;
            continue;
        }
        line += '"';
        size_t backslashes = 0;
        for (char c : argument) {
            if (c == '\\') {
                ++backslashes;
                continue;
            }
            line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
            backslashes = 0;
            line += c;
        }
        line.append(backslashes * 2, '\\');
        line += '"';
    }
    return line;
}

std::string WindowsEnvironmentBlock(const std::vector<std::string> &env) {
    std::string block;
    for (const std::string &e : env) block.append(e).push_back('\0');
    if (block.empty()) block.push_back('\0');  // an empty block still ends with two
    block.push_back('\0');
    return block;
}

namespace {

// A file the child writes to as a standard handle: inheritable, shared, and the parent's copy
// closed once the child has it.
HANDLE InheritableFile(const std::filesystem::path &path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

ProgramRun RunProgram(const std::string &program, const std::vector<std::string> &args,
                      const std::vector<std::string> &env, const std::filesystem::path &cwd, int timeoutSeconds) {
    ProgramRun r;
    TempDir dir("kestr-run-");
    const std::string path = std::filesystem::absolute(program).string();
    std::vector<std::string> all{path};
    all.insert(all.end(), args.begin(), args.end());
    std::string line = WindowsCommandLine(all);
    std::string block = WindowsEnvironmentBlock(env);
    HANDLE in = InheritableFile(L"NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE out = InheritableFile(dir.Path() / "out", GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE err = InheritableFile(dir.Path() / "err", GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    const std::string where = cwd.string();
    BOOL made = in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE &&
                CreateProcessA(path.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, block.data(),
                               where.c_str(), &si, &pi);
    for (HANDLE h : {in, out, err})
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    if (!made) return r;
    r.finished = WaitForSingleObject(pi.hProcess, static_cast<DWORD>(timeoutSeconds) * 1000) == WAIT_OBJECT_0;
    if (!r.finished) {
        TerminateProcess(pi.hProcess, 255);
        WaitForSingleObject(pi.hProcess, INFINITE);
    }
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    r.status = static_cast<int>(code);
    r.out = ReadWholeFile(dir.Path() / "out");
    r.err = ReadWholeFile(dir.Path() / "err");
    return r;
}

}  // namespace testsys
