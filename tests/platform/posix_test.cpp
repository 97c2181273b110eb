// What only the POSIX side of the platform layer has to do: retry calls that a signal
// interrupted (Windows would not interrupt them), wait on descriptors beyond select's fixed set,
// refuse symbolic links and FIFOs in a file's place, open a FIFO for reading without waiting,
// wait on non-blocking streams, and put the null device in the place of a closed standard stream.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/platform/pair.h"
#include "tests/support/system.h"

namespace {

namespace fs = std::filesystem;

std::atomic<int> interruptions{0};
void CountInterruption(int) { ++interruptions; }

// Raises the soft descriptor limit to at least needed for as long as it lives, when the hard
// limit allows it.
class DescriptorLimit {
public:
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

TEST(PosixSockets, InterruptedReceiveIsRetried) {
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

TEST(PosixSockets, InterruptedConnectOnAHighDescriptorCompletes) {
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
    PlatSocket accepted = PlatAccept(l, nullptr, nullptr);
    connector.join();
    ::sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_LT(0, interruptions.load());
    EXPECT_EQ(0, result);
    PlatSocket second = PlatAccept(l, nullptr, nullptr);
    EXPECT_NE(PLAT_INVALID_SOCKET, second);
    for (PlatSocket s : {first, high, accepted, second, l}) PlatCloseSocket(s);
}

TEST(PosixSockets, SelectWaitsOnDescriptorsAboveTheFdSetLimit) {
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

TEST(PosixFiles, AppendFileRefusesASymbolicLinkOrAFifoInItsPlace) {
    testsys::TempDir dir;
    fs::create_symlink(dir.Path() / "elsewhere", dir.Path() / "trace.log");
    EXPECT_EQ(-1, PlatOpenAppend((dir.Path() / "trace.log").c_str()));
    EXPECT_FALSE(fs::exists(dir.Path() / "elsewhere"));
    ASSERT_EQ(0, ::mkfifo((dir.Path() / "fifo.log").c_str(), 0666));  // nobody reads it: must not wait
    EXPECT_EQ(-1, PlatOpenAppend((dir.Path() / "fifo.log").c_str()));
}

TEST(PosixFiles, AppendStreamRefusesASymbolicLinkOrAFifoInItsPlace) {
    testsys::TempDir dir;
    fs::create_symlink(dir.Path() / "elsewhere", dir.Path() / "diag.log");
    EXPECT_EQ(PlatOpenAppendStream((dir.Path() / "diag.log").c_str()), nullptr);
    EXPECT_FALSE(fs::exists(dir.Path() / "elsewhere"));
    ASSERT_EQ(0, ::mkfifo((dir.Path() / "fifo.log").c_str(), 0666));  // nobody reads it: must not wait
    EXPECT_EQ(PlatOpenAppendStream((dir.Path() / "fifo.log").c_str()), nullptr);
}

TEST(PosixRuntime, ReadFileOfAFifoNobodyWritesToIsEmpty) {
    // A configuration file that is a FIFO must not hold the program up at its opening.
    auto path = fs::temp_directory_path() / ("kestr-plat-fifo-" + std::to_string(PlatGetPid()));
    fs::remove(path);
    ASSERT_EQ(0, ::mkfifo(path.c_str(), 0600));
    int fd = PlatOpenRead(path.c_str());
    ASSERT_NE(-1, fd);
    char byte;
    EXPECT_EQ(0, PlatRead(fd, &byte, 1));
    EXPECT_EQ(0, ::fcntl(fd, F_GETFL) & O_NONBLOCK) << "reads must wait for data as ever";
    PlatClose(fd);
    fs::remove(path);
}

TEST(PosixRuntime, ReadAndWriteWaitForANonBlockingStream) {
    int fds[2];
    ASSERT_EQ(0, ::pipe(fds));
    ASSERT_EQ(0, ::fcntl(fds[0], F_SETFL, O_NONBLOCK));
    ASSERT_EQ(0, ::fcntl(fds[1], F_SETFL, O_NONBLOCK));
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

TEST(PosixRuntime, GuardStdioReopensClosedStandardStreamsOnTheNullDevice) {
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

}  // namespace
