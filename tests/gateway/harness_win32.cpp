// Starts the gateway as a Windows web server (IIS, Apache) does a CGI program: CreateProcess with
// a command line, an environment block and a working directory of its own, the three standard
// handles on anonymous pipes, and nothing else inherited.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "harness.h"
#include "tests/support/win32_process.h"

namespace gwtest {
namespace {

void Check(bool ok, const char *what) {
    if (!ok) throw std::runtime_error(std::string(what) + ": error " + std::to_string(GetLastError()));
}

// The test's environment, with SystemRoot added from this process when the test did not set it.
std::vector<std::string> WithSystemRoot(const std::vector<std::string> &env) {
    std::vector<std::string> entries = env;
    bool hasSystemRoot = false;
    for (const std::string &e : entries) hasSystemRoot = hasSystemRoot || _strnicmp(e.c_str(), "SystemRoot=", 11) == 0;
    if (!hasSystemRoot)
        if (const char *root = std::getenv("SystemRoot")) entries.push_back(std::string("SystemRoot=") + root);
    return entries;
}

// The pipe ends a child is to inherit are made inheritable only while it is being created, so
// that no other child (one started from another thread) takes them.
std::mutex creating;

struct Handle {
    HANDLE h = nullptr;
    Handle() = default;
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    ~Handle() { Close(); }
    void Close() {
        if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
        h = nullptr;
    }
};

void MakePipe(Handle &read, Handle &write) { Check(CreatePipe(&read.h, &write.h, nullptr, 0) != 0, "CreatePipe"); }

void ReadAll(HANDLE h, std::string *sink) {
    char buffer[65536];
    DWORD got = 0;
    while (::ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) sink->append(buffer, got);
}

}  // namespace

const char *WhyNotHere(const RunOptions &options) {
    if (options.nonBlockingStdio || options.stdoutFullFirst || options.stdoutPipeSize > 0 || options.bodyPieces > 1)
        return "non-blocking standard streams are a POSIX matter: a Windows web server hands a CGI program "
               "blocking pipes";
    return nullptr;
}

RunResult RunGateway(const std::filesystem::path &dir, const std::vector<std::string> &env,
                     const std::vector<std::string> &args, const std::string &body, const RunOptions &options) {
    if (const char *why = WhyNotHere(options)) throw std::logic_error(why);
    const std::string program = std::filesystem::absolute(KESTRCL_PATH).string();
    std::vector<std::string> arguments{program};
    arguments.insert(arguments.end(), args.begin(), args.end());
    std::string line = testsys::WindowsCommandLine(arguments);
    std::string block = testsys::WindowsEnvironmentBlock(WithSystemRoot(env));
    const std::string where = dir.string();

    Handle inRead, inWrite, outRead, outWrite, errRead, errWrite;
    MakePipe(inRead, inWrite);
    MakePipe(outRead, outWrite);
    MakePipe(errRead, errWrite);

    RunResult r;
    PROCESS_INFORMATION pi{};
    {
        std::lock_guard<std::mutex> lock(creating);
        for (HANDLE h : {inRead.h, outWrite.h, errWrite.h})
            Check(SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) != 0, "SetHandleInformation");
        STARTUPINFOA si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = inRead.h;
        si.hStdOutput = outWrite.h;
        si.hStdError = errWrite.h;
        // Suspended until the test has prepared what it wants to, knowing the process id.
        BOOL made = CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED | CREATE_NO_WINDOW,
                                   block.data(), where.c_str(), &si, &pi);
        DWORD error = GetLastError();
        inRead.Close();
        outWrite.Close();
        errWrite.Close();
        SetLastError(error);
        Check(made != 0, "CreateProcess");
    }
    Handle process, thread;
    process.h = pi.hProcess;
    thread.h = pi.hThread;
    r.pid = static_cast<int>(pi.dwProcessId);
    if (options.beforeStart) options.beforeStart(r.pid);
    ResumeThread(thread.h);
    // Nobody reads standard output: the gateway's writes fail, as when a browser went away.
    if (options.closeStdout) outRead.Close();

    // The body, then the end of standard input. A gateway that reads no more makes the writes
    // fail once it has ended.
    std::thread writer([h = inWrite.h, &body] {
        size_t done = 0;
        while (done < body.size()) {
            DWORD wrote = 0;
            DWORD piece = static_cast<DWORD>(std::min<size_t>(body.size() - done, 1 << 20));
            if (!::WriteFile(h, body.data() + done, piece, &wrote, nullptr) || wrote == 0) break;
            done += wrote;
        }
        CloseHandle(h);
    });
    inWrite.h = nullptr;  // the writer's now
    std::thread outReader, errReader;
    if (outRead.h != nullptr) outReader = std::thread(ReadAll, outRead.h, &r.out);
    errReader = std::thread(ReadAll, errRead.h, &r.err);

    const DWORD waitMillis = static_cast<DWORD>(options.runSeconds) * 1000;
    if (WaitForSingleObject(process.h, waitMillis) != WAIT_OBJECT_0) {
        r.hung = true;
        TerminateProcess(process.h, 255);
        WaitForSingleObject(process.h, INFINITE);
    }
    // The gateway's ends are gone with it: the writer's next write fails, the readers see the end.
    writer.join();
    if (outReader.joinable()) outReader.join();
    errReader.join();
    DWORD code = 0;
    GetExitCodeProcess(process.h, &code);
    r.exited = !r.hung;
    r.status = static_cast<int>(code);
    return r;
}

}  // namespace gwtest
