// Error numbers: errno values read as Windows Sockets numbers, from the table and from real
// failing calls.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <thread>

#include "platform/platform.h"
#include "tests/support/system.h"

namespace {

struct Mapping {
    int posix;
    int windows;
    // Whether the C runtime itself reports this errno. On Windows the sockets report Windows
    // Sockets numbers of their own, so only the runtime's errno values are mapped there; the
    // socket errno values are the POSIX side's alone, and pass through unchanged on Windows.
    bool runtime;
};

void PrintTo(const Mapping &m, std::ostream *os) { *os << "errno " << m.posix << " -> " << m.windows; }

class ErrnoMapping : public ::testing::TestWithParam<Mapping> {};

TEST_P(ErrnoMapping, ReadsAsTheWindowsSocketsNumber) {
    const Mapping &m = GetParam();
    EXPECT_EQ(testsys::kWindows && !m.runtime ? m.posix : m.windows, PlatMapErrno(m.posix));
}

INSTANTIATE_TEST_SUITE_P(Table, ErrnoMapping,
                         ::testing::Values(Mapping{0, 0, true}, Mapping{ECONNREFUSED, 10061, false},
                                           Mapping{EINTR, 10004, true}, Mapping{ECONNRESET, 10054, false},
                                           Mapping{EPIPE, 10054, true}, Mapping{EADDRINUSE, 10048, false},
                                           Mapping{EADDRNOTAVAIL, 10049, false}, Mapping{ENOTSOCK, 10038, false},
                                           Mapping{EBADF, 10038, true}, Mapping{ETIMEDOUT, 10060, false},
                                           Mapping{EMFILE, 10024, true}, Mapping{EINVAL, 10022, true},
                                           Mapping{ENOTCONN, 10057, false}, Mapping{EHOSTUNREACH, 10065, false},
                                           Mapping{ECONNABORTED, 10053, false},
                                           // a number with no counterpart passes through
                                           Mapping{12345, 12345, true}));

uint16_t FreePort() {
    PlatSocket s = PlatSocketStream();
    PlatBind(s, PlatInetAddr("127.0.0.1"), 0);
    uint16_t port = 0;
    PlatGetSockName(s, nullptr, &port);
    PlatCloseSocket(s);
    return port;
}

TEST(SocketErrors, RefusedConnection) {
    PlatSocket s = PlatSocketStream();
    ASSERT_NE(PLAT_INVALID_SOCKET, s);
    EXPECT_EQ(PLAT_SOCKET_ERROR, PlatConnect(s, PlatInetAddr("127.0.0.1"), FreePort()));
    EXPECT_EQ(PLAT_WSAECONNREFUSED, PlatLastSocketError());
    PlatCloseSocket(s);
}

TEST(SocketErrors, AddressInUse) {
    PlatSocket a = PlatSocketStream();
    ASSERT_EQ(0, PlatBind(a, PlatInetAddr("127.0.0.1"), 0));
    ASSERT_EQ(0, PlatListen(a, 1));
    uint16_t port = 0;
    PlatGetSockName(a, nullptr, &port);
    PlatSocket b = PlatSocketStream();
    EXPECT_EQ(PLAT_SOCKET_ERROR, PlatBind(b, PlatInetAddr("127.0.0.1"), port));
    EXPECT_EQ(PLAT_WSAEADDRINUSE, PlatLastSocketError());
    PlatCloseSocket(a);
    PlatCloseSocket(b);
}

TEST(SocketErrors, NotASocket) {
    // An open file's descriptor is no socket.
    testsys::TempDir dir;
    std::ofstream(dir.Path() / "file") << "x";
    int fd = PlatOpenRead((dir.Path() / "file").string().c_str());
    ASSERT_NE(-1, fd);
    char c;
    EXPECT_EQ(PLAT_SOCKET_ERROR, PlatRecv(fd, &c, 1));
    EXPECT_EQ(PLAT_WSAENOTSOCK, PlatLastSocketError());
    EXPECT_EQ(PLAT_SOCKET_ERROR, PlatSend(-1, "x", 1));
    EXPECT_EQ(PLAT_WSAENOTSOCK, PlatLastSocketError());
    PlatClose(fd);
}

TEST(SocketErrors, LastErrorIsPerThread) {
    // Each thread sets its own error, the second while the first still holds its own, and each
    // reads it back. Nothing else runs in between: on Windows any system call may set the
    // calling thread's last error, so the waits spin instead of sleeping.
    std::atomic<int> step{0};
    int first = -1, second = -1;
    std::thread a([&] {
        PlatSetLastSocketError(PLAT_WSAECONNRESET);
        step = 1;
        while (step != 2) {}
        first = PlatLastSocketError();
    });
    std::thread b([&] {
        while (step != 1) {}
        PlatSetLastSocketError(PLAT_WSAEINTR);
        second = PlatLastSocketError();
        step = 2;
    });
    a.join();
    b.join();
    EXPECT_EQ(PLAT_WSAECONNRESET, first);
    EXPECT_EQ(PLAT_WSAEINTR, second);
}

TEST(SocketErrors, HostNotFound) {
    uint32_t address = 1;
    char official[8] = "x";
    // A label longer than a name may hold: refused without asking any server.
    EXPECT_FALSE(PlatGetHostByName(std::string(300, 'n').c_str(), &address, official, sizeof official));
    EXPECT_EQ(PLAT_WSAHOST_NOT_FOUND, PlatLastSocketError());
    EXPECT_STREQ("", official);
}

}  // namespace
