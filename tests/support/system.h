// What the tests need of the operating system beyond the platform layer: temporary folders,
// the environment, streams read back, a few socket options and descriptor counts. One
// interface, a POSIX side and a Windows side, chosen by the build as platform/ is; the tests
// themselves stay free of either system's headers.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace testsys {

// Whether the tests run as Windows programs (on Windows, or under Wine). Where a test cannot mean
// the same on both platforms it states each platform's expected value with this.
constexpr bool kWindows = KESTR_TEST_WINDOWS != 0;

// The text as the C runtime's text mode writes it to a file or a pipe: on Windows every line
// feed goes out as a carriage return and a line feed; elsewhere it is unchanged.
std::string TextMode(std::string_view text);

// The reverse, for a text that text mode wrote: on Windows every carriage return and line feed
// becomes a line feed, and a line feed without its carriage return shows as "<LF>" so that the
// comparison that follows fails where it is; elsewhere the text is unchanged.
std::string FromTextMode(std::string_view text);

// The whole contents of a file, as they are on disk; empty when it can't be read.
std::string ReadWholeFile(const std::filesystem::path &path);

// A fresh directory under the system's temporary directory (TMPDIR on POSIX, TEMP on Windows),
// its name starting with prefix. Fails the test program when none can be made.
std::filesystem::path MakeTempDir(std::string_view prefix);

// A fresh temporary directory, removed with everything in it when the object goes.
class TempDir {
public:
    explicit TempDir(std::string_view prefix = "kestr-test-") : path_(MakeTempDir(prefix)) {}
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::filesystem::path &Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A temporary directory that a test shares with the death-test children it starts (EXPECT_EXIT):
// what a child writes there, the test can read afterwards. On POSIX a child is a fork of the
// test and shares everything anyway; on Windows it is a new run of the test program that repeats
// the test up to the statement it is to run, and finds the test's directory by name. The test
// makes it afresh and removes it; a child only uses it.
class SharedTempDir {
public:
    explicit SharedTempDir(std::string_view prefix);
    ~SharedTempDir();
    SharedTempDir(const SharedTempDir &) = delete;
    SharedTempDir &operator=(const SharedTempDir &) = delete;
    const std::filesystem::path &Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Whether this process is a death-test child that runs as a new run of the test program.
bool InDeathTestChild();

// Sets an environment variable of this process, or removes it when value is null.
void SetEnv(const char *name, const char *value);

// A stream whose bytes can be read back, written to an untranslated file of its own.
class MemoryStream {
public:
    MemoryStream();
    ~MemoryStream();
    MemoryStream(const MemoryStream &) = delete;
    MemoryStream &operator=(const MemoryStream &) = delete;
    FILE *Stream() const { return stream_; }
    // Everything written so far (the stream is flushed first).
    std::string Text();

private:
    TempDir dir_{"kestr-stream-"};
    FILE *stream_ = nullptr;
};

// Sends a standard stream (stdout, stderr) to a file for the life of the object: the
// descriptor itself is replaced, so that what the C runtime or the system writes to it is
// caught too. The stream keeps its mode (text or untranslated).
class StreamRedirect {
public:
    StreamRedirect(FILE *stream, const std::filesystem::path &file);
    ~StreamRedirect();
    StreamRedirect(const StreamRedirect &) = delete;
    StreamRedirect &operator=(const StreamRedirect &) = delete;

private:
    FILE *stream_;
    int saved_ = -1;
};

// Closes a descriptor of the C runtime (standard output, to see a program cope without it).
void CloseDescriptor(int fd);
// An anonymous pipe of the C runtime: fds[0] reads, fds[1] writes. true when made.
bool MakePipe(int fds[2]);
// Puts back the system's default action for a write to a pipe nobody reads (the end of the
// process on POSIX), so that a test sees what the platform layer does about it. Windows has no
// such signal: nothing to do there.
void DefaultBrokenPipeAction();

// Caps the address space of the process at what it uses now plus headroom bytes; false when it
// can't. Lifted again by LiftAddressSpaceCap. For death-test children only. Windows has no such
// limit for a process by itself: kCannotCapAddressSpace says so there, and is null elsewhere.
bool CapAddressSpace(size_t headroom);
void LiftAddressSpaceCap();
extern const char *const kCannotCapAddressSpace;

// ---- Files that stand where a program means to write ----------------------------------------

// Why this process can't make a symbolic link, or null when it can (tried once): Windows asks
// for a privilege or developer mode, and Wine 8 reports success without making one.
const char *WhyNoSymbolicLinks();
// Makes a FIFO at path (true when made). Windows has none in its folders: kNoFifos says so there,
// and is null elsewhere.
bool MakeFifo(const std::filesystem::path &path);
extern const char *const kNoFifos;
// Opens a FIFO for reading without waiting for a writer; -1 on failure. ReadNoWait gives the
// bytes waiting in it (0 or -1 when there are none).
int OpenFifoReader(const std::filesystem::path &path);
int ReadNoWait(int fd, char *buffer, int size);
// Why this process can't make a file that belongs to another account, or null when it can
// (tried once): POSIX needs root for it; Windows the restore privilege, and Wine 8 accepts a new
// owner without keeping it.
const char *WhyNoForeignFiles();
// Makes the file at path another account's, readable and writable by everyone; true when done.
bool GiveToAnotherAccount(const std::filesystem::path &path);
// Makes a file readable and writable by its owner alone (0600) where files have such bits.
void MakeOwnerOnly(const std::filesystem::path &path);

// ---- Programs ------------------------------------------------------------------------------

struct ProgramRun {
    bool finished = false;  // ended by itself within the time allowed
    int status = -1;        // its exit status
    std::string out;        // what it wrote on standard output, as written
    std::string err;        // and on standard error
};

// Runs program with the arguments, exactly the environment given ("NAME=value") and the working
// directory, its standard input empty; waits at most timeoutSeconds for it, then ends it.
ProgramRun RunProgram(const std::string &program, const std::vector<std::string> &args,
                      const std::vector<std::string> &env, const std::filesystem::path &cwd, int timeoutSeconds = 60);

// ---- Sockets -------------------------------------------------------------------------------

// Whether s is still an open socket of this process.
bool SocketIsOpen(PlatSocket s);
// Closes with a reset instead of an orderly close (SO_LINGER on, with a zero time).
void CloseWithReset(PlatSocket s);
// The bytes that have arrived on s and wait to be received; -1 on failure.
int PendingBytes(PlatSocket s);
// Why this system does not report a reset connection to the receiving side (a receive gives 0,
// as for an orderly close), or null where it does. Windows reports it (WSAECONNRESET) as POSIX
// does (ECONNRESET); Wine 8 does not, so tests of what follows such a failure cannot run there.
const char *ResetUnreportedOnReceive();
// Sends one byte of urgent (out-of-band) data; true when it went.
bool SendUrgent(PlatSocket s, char byte);

// The number of sockets the process holds open.
int OpenSockets();

// Fills every free descriptor below a lowered limit, so that the next socket() fails with "too
// many open files", and gives them back. For child processes only: the sanitizers themselves need
// a descriptor now and then, so release them before anything else runs. Windows sets no limit
// small enough to run out of: kCannotExhaustDescriptors says so there, and is null elsewhere.
void ExhaustDescriptors();
void ReleaseDescriptors();
extern const char *const kCannotExhaustDescriptors;

// A second handle of socket s at descriptor number `number` (beyond select's fixed set, say),
// the descriptor limit raised for it where the hard limit allows; PLAT_INVALID_SOCKET when it
// can't be had. Windows hands out socket handles of its own choosing: kNoDescriptorNumbers
// says so there, and is null elsewhere.
PlatSocket SocketAtDescriptor(PlatSocket s, int number);
extern const char *const kNoDescriptorNumbers;

}  // namespace testsys
