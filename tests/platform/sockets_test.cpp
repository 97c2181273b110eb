// Socket calls that Windows would not interrupt, the broken-pipe signal, the select sets, and
// the runtime's files and handles.
#include <gtest/gtest.h>

#include <pthread.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/platform.h"

namespace {

// A connected pair on loopback.
struct Pair {
    PlatSocket client = PLAT_INVALID_SOCKET;
    PlatSocket server = PLAT_INVALID_SOCKET;
    // Binding to port 0 lets the system choose a free port, which PlatGetSockName reads back for
    // the client. The connect finishes while the request waits in the backlog of 1, and the accept
    // takes it afterward. The listener is closed once the server side exists, since the pair does
    // not need it.
    Pair() {
        PlatSocket l = PlatSocketStream();
        PlatBind(l, PlatInetAddr("127.0.0.1"), 0);
        PlatListen(l, 1);
        uint16_t port = 0;
        PlatGetSockName(l, nullptr, &port);
        client = PlatSocketStream();
        PlatConnect(client, PlatInetAddr("127.0.0.1"), port);
        server = PlatAccept(l, nullptr, nullptr);
        PlatCloseSocket(l);
    }
    // A test that closes one side itself also sets that field to PLAT_INVALID_SOCKET, as
    // SendUntilTheResetIsReported does.
    ~Pair() {
        PlatCloseSocket(client);
        PlatCloseSocket(server);
    }
};

// Atomic because the handler runs on the signalled thread while the main thread polls the count.
std::atomic<int> interruptions{0};
void CountInterruption(int) { ++interruptions; }

// Raises the soft descriptor limit to at least needed for as long as it lives, when the hard
// limit allows it.
class DescriptorLimit {
public:
    // When the hard limit is below needed, raised_ stays false and the test skips. Otherwise only
    // the soft limit moves up. The destructor puts the saved pair back either way. Example: with
    // FD_SETSIZE 1024, needed is 1040, and a hard limit of 4096 lets a soft limit of 1024 rise to
    // 1040.
    explicit DescriptorLimit(rlim_t needed) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        if (saved_.rlim_max < needed) return;
        rlimit raised = saved_;
        if (raised.rlim_cur < needed) raised.rlim_cur = needed;
        raised_ = ::setrlimit(RLIMIT_NOFILE, &raised) == 0;
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    bool Raised() const { return raised_; }

private:
    rlimit saved_{};
    bool raised_ = false;
};

// PlatRecv has to retry the EINTR itself, so received ends as 1 and not as a failure. The byte is
// sent only after the handler has run, so the receive cannot return with data before a signal has
// reached its thread.
TEST(Sockets, InterruptedReceiveIsRetried) {
    struct sigaction action {};
    action.sa_handler = CountInterruption;  // no SA_RESTART: the kernel returns EINTR
    struct sigaction previous {};
    ASSERT_EQ(0, ::sigaction(SIGUSR1, &action, &previous));
    Pair pair;
    int received = -2;
    char byte = 0;
    interruptions = 0;
    std::thread reader([&] { received = PlatRecv(pair.server, &byte, 1); });
    // Interrupt the blocked receive until the handler has run at least once, then send.
    while (interruptions == 0) {
        ::pthread_kill(reader.native_handle(), SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(1, PlatSend(pair.client, "k", 1));
    reader.join();
    ::sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_EQ(1, received);
    EXPECT_EQ('k', byte);
}

// dup2 fails for a target at or above the soft limit, so the limit must exceed FD_SETSIZE + 8
// first. A descriptor that high lies outside a fixed fd_set, so any wait PlatConnect does on it
// cannot rely on one.
TEST(Sockets, InterruptedConnectOnAHighDescriptorCompletes) {
    DescriptorLimit limit(FD_SETSIZE + 16);
    if (!limit.Raised()) GTEST_SKIP() << "descriptor limit too low";
    struct sigaction action {};
    action.sa_handler = CountInterruption;  // no SA_RESTART: the kernel returns EINTR
    struct sigaction previous {};
    ASSERT_EQ(0, ::sigaction(SIGUSR1, &action, &previous));

    // A listener whose accept queue is full drops further connection requests, so the next
    // connect blocks until the queue has room and the request is sent again.
    PlatSocket l = PlatSocketStream();
    ASSERT_EQ(0, PlatBind(l, PlatInetAddr("127.0.0.1"), 0));
    ASSERT_EQ(0, PlatListen(l, 0));
    uint16_t port = 0;
    PlatGetSockName(l, nullptr, &port);
    PlatSocket first = PlatSocketStream();
    ASSERT_EQ(0, PlatConnect(first, PlatInetAddr("127.0.0.1"), port));

    // Closing the low number leaves the socket open only under the high one.
    PlatSocket low = PlatSocketStream();
    PlatSocket high = ::dup2(low, FD_SETSIZE + 8);
    PlatCloseSocket(low);
    ASSERT_EQ(FD_SETSIZE + 8, high);
    std::atomic<bool> done{false};
    int result = -2;
    interruptions = 0;
    std::thread connector([&] {
        result = PlatConnect(high, PlatInetAddr("127.0.0.1"), port);
        done = true;
    });
    // Interrupt the blocked connect for a while, then make room in the queue.
    for (int i = 0; i < 40 && !done; ++i) {
        ::pthread_kill(connector.native_handle(), SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Accepting the first connection frees the queue slot, so the request that was sent again can
    // be queued and the connect returns 0. The second accept then takes that connection.
    PlatSocket accepted = PlatAccept(l, nullptr, nullptr);
    connector.join();
    ::sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_LT(0, interruptions.load());
    EXPECT_EQ(0, result);
    PlatSocket second = PlatAccept(l, nullptr, nullptr);
    EXPECT_NE(PLAT_INVALID_SOCKET, second);
    for (PlatSocket s : {first, high, accepted, second, l}) PlatCloseSocket(s);
}

// In the child, SIGPIPE is reset to its default, which ends the process. With PlatIgnoreBrokenPipe
// in effect, writing to a pipe with no reader must return -1 instead, and exit code 0 proves it.
// Code 2 means the pipe could not be made and code 3 means the write gave some other result.
TEST(Sockets, BrokenPipeDoesNotEndTheProcess) {
    EXPECT_EXIT(
        {
            ::signal(SIGPIPE, SIG_DFL);
            PlatIgnoreBrokenPipe();
            int fds[2];
            if (::pipe(fds) != 0) std::exit(2);
            ::close(fds[0]);
            int n = PlatWrite(fds[1], "x", 1);
            std::exit(n == -1 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

// In a child: sends to a peer that reset the connection until a send fails.
[[noreturn]] void SendUntilTheResetIsReported() {
    ::signal(SIGPIPE, SIG_DFL);
    Pair pair;
    // A linger of on with zero time makes the close send a reset instead of an orderly shutdown.
    // Waiting for the client to become readable gives the reset time to arrive. Up to 100 sends of
    // 4096 bytes follow, since the first sends can succeed before the failure is reported. SIGPIPE
    // is at its default here, so exit code 0 shows there was no signal and that the error was
    // PLAT_WSAECONNRESET.
    linger l{1, 0};
    ::setsockopt(pair.server, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    PlatCloseSocket(pair.server);
    pair.server = PLAT_INVALID_SOCKET;
    bool ready = false;
    PlatSelectRead(&pair.client, 1, &ready, -1);
    char block[4096] = {};
    int n = 0;
    for (int i = 0; i < 100 && n != PLAT_SOCKET_ERROR; ++i) n = PlatSend(pair.client, block, sizeof block);
    std::exit(n == PLAT_SOCKET_ERROR && PlatLastSocketError() == PLAT_WSAECONNRESET ? 0 : 3);
}

TEST(Sockets, SendToAResetPeerFailsWithoutSignal) {
    EXPECT_EXIT(SendUntilTheResetIsReported(), ::testing::ExitedWithCode(0), "");
}

// Both flags start true, so the timeout-0 call has to clear them for a socket that is not ready.
// The urgent byte sent with MSG_OOB sets the exceptional flag and the ordinary byte sets the
// readable one. The count is checked only as at least 1, because the test does not fix how one
// socket ready in two ways is counted.
TEST(Sockets, SelectReportsReadableAndUrgentData) {
    Pair pair;
    bool readable[1] = {true};
    bool exceptional[1] = {true};
    EXPECT_EQ(0, PlatSelect(&pair.server, 1, readable, exceptional, 0));
    EXPECT_FALSE(readable[0]);
    EXPECT_FALSE(exceptional[0]);
    ASSERT_EQ(1, ::send(pair.client, "u", 1, MSG_OOB));
    ASSERT_EQ(1, PlatSend(pair.client, "n", 1));
    EXPECT_LE(1, PlatSelect(&pair.server, 1, readable, exceptional, -1));
    EXPECT_TRUE(exceptional[0]);
    EXPECT_TRUE(readable[0]);
}

// The second entry is a duplicate of the server side above FD_SETSIZE. After the client sends,
// only index 1 turns readable and index 0 stays false, so the flags follow the array order. A
// timeout of 0 returns at once and -1 waits for readiness.
TEST(Sockets, SelectWaitsOnDescriptorsAboveTheFdSetLimit) {
    DescriptorLimit limit(FD_SETSIZE + 8);
    if (!limit.Raised()) GTEST_SKIP() << "descriptor limit too low";
    Pair pair;
    PlatSocket high = ::dup2(pair.server, FD_SETSIZE + 4);
    ASSERT_EQ(FD_SETSIZE + 4, high);
    bool readable[2] = {true, true};
    bool exceptional[2] = {true, true};
    PlatSocket both[2] = {pair.client, high};
    EXPECT_EQ(0, PlatSelect(both, 2, readable, exceptional, 0));
    EXPECT_FALSE(readable[1]);
    ASSERT_EQ(1, PlatSend(pair.client, "h", 1));
    EXPECT_EQ(1, PlatSelect(both, 2, readable, exceptional, -1));
    EXPECT_FALSE(readable[0]);
    EXPECT_TRUE(readable[1]);
    EXPECT_FALSE(exceptional[1]);
    ::close(high);
}

// Duplicating a descriptor and closing the copy yields a number that is not open. One bad entry
// fails the whole call with PLAT_WSAENOTSOCK instead of reporting the good one, and
// PLAT_INVALID_SOCKET is refused the same way. A null exceptional array is accepted.
TEST(Sockets, SelectOnADescriptorThatIsNotOpenFails) {
    Pair pair;
    PlatSocket closed = ::dup(pair.server);
    ::close(closed);
    bool ready[2] = {};
    PlatSocket both[2] = {pair.client, closed};
    EXPECT_EQ(PLAT_SOCKET_ERROR, PlatSelect(both, 2, ready, nullptr, 0));
    EXPECT_EQ(PLAT_WSAENOTSOCK, PlatLastSocketError());
    PlatSocket none = PLAT_INVALID_SOCKET;
    EXPECT_EQ(PLAT_SOCKET_ERROR, PlatSelectRead(&none, 1, ready, 0));
    EXPECT_EQ(PLAT_WSAENOTSOCK, PlatLastSocketError());
}

// PlatSendNoWait returns a positive count while some of the 1 MiB block still fits. It then fails
// with PLAT_WSAEWOULDBLOCK, and a timeout-0 check finds the socket not writable. After the peer
// sends, waiting with -1 returns 1 with readable true and writable false.
TEST(Sockets, SendWithoutWaitingTakesWhatFitsAndThenSaysWouldBlock) {
    Pair p;
    bool readable = true, writable = false;
    ASSERT_EQ(1, PlatSelectReadWrite(p.client, &readable, &writable, 0));
    EXPECT_FALSE(readable);
    EXPECT_TRUE(writable);
    // Nobody reads the other end: the socket fills up, and a send then takes nothing, at once.
    std::string block(1 << 20, 'f');
    int n;
    while ((n = PlatSendNoWait(p.client, block.data(), static_cast<int>(block.size()))) > 0) {}
    EXPECT_EQ(PLAT_SOCKET_ERROR, n);
    EXPECT_EQ(PLAT_WSAEWOULDBLOCK, PlatLastSocketError());
    EXPECT_EQ(0, PlatSelectReadWrite(p.client, nullptr, &writable, 0));
    // Once the peer answers, the socket is readable though it is still full.
    ASSERT_EQ(1, PlatSend(p.server, "x", 1));
    ASSERT_EQ(1, PlatSelectReadWrite(p.client, &readable, &writable, -1));
    EXPECT_TRUE(readable);
    EXPECT_FALSE(writable);
}

TEST(Sockets, AddressTexts) {
    unsigned char bytes[4];
    uint32_t a = PlatInetAddr("127.0.0.1");
    std::memcpy(bytes, &a, 4);
    EXPECT_EQ(127, bytes[0]);
    EXPECT_EQ(1, bytes[3]);
    EXPECT_EQ(PLAT_INADDR_NONE, PlatInetAddr("300.1.1.1"));
    EXPECT_EQ(PLAT_INADDR_NONE, PlatInetAddr(nullptr));
    EXPECT_EQ(0u, PlatInetAddr("0.0.0.0"));
    char text[16];
    PlatInetNtoa(PlatInetAddr("10.20.30.40"), text);
    EXPECT_STREQ("10.20.30.40", text);
    uint32_t found = 0;
    char official[4];
    ASSERT_TRUE(PlatGetHostByName("localhost", &found, official, sizeof official));
    EXPECT_EQ(a, found);
    EXPECT_STREQ("loc", official);  // cut to its buffer
}

// Inside the child, the same call returns PLAT_INVALID_HANDLE once descriptor 1 is closed, so the
// result depends on the descriptor being open and is not a fixed constant.
TEST(Runtime, StandardOutputHandle) {
    EXPECT_EQ(PLAT_STDOUT, PlatStdOutputHandle());
    EXPECT_EXIT(
        {
            ::close(1);
            std::exit(PlatStdOutputHandle() == PLAT_INVALID_HANDLE ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

// The process id in the name keeps parallel runs apart, and the removal makes the first open
// create the file. Two opens each add to the end: "one " and "two" make 7 bytes. The exact
// permission match means the create mode gives no group or other bits. Once the file is removed,
// PlatOpenRead returns -1.
TEST(Runtime, AppendFileIsCreatedForItsOwnerAndAppended) {
    auto path = std::filesystem::temp_directory_path() / ("kestr-plat-" + std::to_string(PlatGetPid()));
    std::filesystem::remove(path);
    for (const char *part : {"one ", "two"}) {
        int fd = PlatOpenAppend(path.c_str());
        ASSERT_NE(-1, fd);
        EXPECT_EQ(static_cast<int>(std::strlen(part)), PlatWrite(fd, part, static_cast<unsigned>(std::strlen(part))));
        PlatClose(fd);
    }
    auto perms = std::filesystem::status(path).permissions();
    EXPECT_EQ(std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, perms);
    int fd = PlatOpenRead(path.c_str());
    char back[16] = {};
    EXPECT_EQ(7, PlatRead(fd, back, sizeof back - 1));
    EXPECT_STREQ("one two", back);
    PlatClose(fd);
    std::filesystem::remove(path);
    EXPECT_EQ(-1, PlatOpenRead(path.c_str()));
}

// The link points to a missing file, so an open that followed it with creation would make
// "elsewhere". Its absence shows no file was created through the link.
TEST(Runtime, AppendFileRefusesASymbolicLinkInItsPlace) {
    auto dir = std::filesystem::temp_directory_path() / ("kestr-plat-link-" + std::to_string(PlatGetPid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::filesystem::create_symlink(dir / "elsewhere", dir / "trace.log");
    EXPECT_EQ(-1, PlatOpenAppend((dir / "trace.log").c_str()));
    EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere"));
    std::filesystem::remove_all(dir);
}

// The FIFO must be refused without waiting for a reader, and a directory is refused too.
// "linked.log" shares one file with "file", so two names point to it, and it is refused with
// nothing written. After "file" is removed only one name is left, and the same path opens.
TEST(Runtime, AppendFileRefusesWhatIsNotAPlainFileOfItsOwn) {
    auto dir = std::filesystem::temp_directory_path() / ("kestr-plat-planted-" + std::to_string(PlatGetPid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    ASSERT_EQ(0, ::mkfifo((dir / "fifo.log").c_str(), 0666));  // nobody reads it: must not wait
    EXPECT_EQ(-1, PlatOpenAppend((dir / "fifo.log").c_str()));
    std::filesystem::create_directory(dir / "dir.log");
    EXPECT_EQ(-1, PlatOpenAppend((dir / "dir.log").c_str()));
    { std::ofstream(dir / "file"); }
    std::filesystem::create_hard_link(dir / "file", dir / "linked.log");
    EXPECT_EQ(-1, PlatOpenAppend((dir / "linked.log").c_str()));
    EXPECT_EQ(0u, std::filesystem::file_size(dir / "file"));
    std::filesystem::remove(dir / "file");  // one name left: a plain file of ours
    int fd = PlatOpenAppend((dir / "linked.log").c_str());
    EXPECT_NE(-1, fd);
    PlatClose(fd);
    std::filesystem::remove_all(dir);
}

TEST(Runtime, ReadFileRefusesADirectory) {
    EXPECT_EQ(-1, PlatOpenRead(std::filesystem::temp_directory_path().c_str()));
}

// The open returns without a writer, a read finds end of file and returns 0, and the descriptor is
// not left non-blocking.
TEST(Runtime, ReadFileOfAFifoNobodyWritesToIsEmpty) {
    // A configuration file that is a FIFO must not hold the program up at its opening.
    auto path = std::filesystem::temp_directory_path() / ("kestr-plat-fifo-" + std::to_string(PlatGetPid()));
    std::filesystem::remove(path);
    ASSERT_EQ(0, ::mkfifo(path.c_str(), 0600));
    int fd = PlatOpenRead(path.c_str());
    ASSERT_NE(-1, fd);
    char byte;
    EXPECT_EQ(0, PlatRead(fd, &byte, 1));
    EXPECT_EQ(0, ::fcntl(fd, F_GETFL) & O_NONBLOCK) << "reads must wait for data as ever";
    PlatClose(fd);
    std::filesystem::remove(path);
}

TEST(Runtime, ReadAndWriteWaitForANonBlockingStream) {
    int fds[2];
    ASSERT_EQ(0, ::pipe(fds));
    ASSERT_EQ(0, ::fcntl(fds[0], F_SETFL, O_NONBLOCK));
    ASSERT_EQ(0, ::fcntl(fds[1], F_SETFL, O_NONBLOCK));
    // The reader starts only once FIONREAD shows a full pipe, so the writer has already met a full
    // non-blocking pipe. PlatWrite must return the whole length anyway. The repeating byte pattern
    // makes a lost or repeated chunk show as a mismatch. Closing the write end lets the reader's
    // read return 0 and end its loop.
    const int capacity = ::fcntl(fds[1], F_GETPIPE_SZ);
    // A writer far larger than the pipe, and a reader that starts only after the pipe is full and
    // first finds it empty: both wait instead of failing, and every byte arrives.
    std::string data(static_cast<size_t>(capacity) * 4, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 251);
    std::string got;
    std::thread reader([&] {
        int pending = 0;
        while (::ioctl(fds[0], FIONREAD, &pending) == 0 && pending < capacity) std::this_thread::yield();
        char buffer[4096];
        int n;
        while ((n = PlatRead(fds[0], buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<size_t>(n));
    });
    EXPECT_EQ(static_cast<int>(data.size()), PlatWrite(fds[1], data.data(), static_cast<unsigned>(data.size())));
    PlatClose(fds[1]);
    reader.join();
    PlatClose(fds[0]);
    EXPECT_TRUE(got == data) << got.size() << " of " << data.size();
}

// Closing descriptors 0 and 1 in the child means PlatGuardStdio must fill both. The socket opened
// next takes the lowest free number, so a number above 2 shows that 0 was filled as well. The
// /proc link checks that descriptor 1 now names the null device, and the write checks that it
// accepts data.
TEST(Runtime, GuardStdioReopensClosedStandardStreamsOnTheNullDevice) {
    EXPECT_EXIT(
        {
            ::close(0);
            ::close(1);
            PlatGuardStdio();
            // The next descriptor opened is not one of the standard three.
            int s = PlatSocketStream();
            char target[64] = {};
            ssize_t n = ::readlink("/proc/self/fd/1", target, sizeof target - 1);
            bool nullOut = n > 0 && std::strcmp(target, "/dev/null") == 0;
            std::exit(s > 2 && nullOut && PlatWrite(1, "x", 1) == 1 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

// PlatDiffTime subtracts its second argument from its first: 12 - 10 = 2.0. A buffer the working
// directory does not fit must give nullptr, and a large one must match std::filesystem's current
// path exactly.
TEST(Runtime, LocalTimeAndWorkingDirectory) {
    std::tm t{};
    ASSERT_TRUE(PlatLocalTime(PlatTime(), &t));
    EXPECT_GE(t.tm_year + 1900, 2024);
    EXPECT_EQ(2.0, PlatDiffTime(12, 10));
    char small[2];
    EXPECT_EQ(nullptr, PlatGetCwd(small, sizeof small));  // too small: refused, not overrun
    char cwd[4096];
    ASSERT_NE(nullptr, PlatGetCwd(cwd, sizeof cwd));
    EXPECT_EQ(std::filesystem::current_path().string(), cwd);
}

}  // namespace
