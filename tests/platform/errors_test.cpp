// Error numbers: POSIX errno values read as Windows Sockets numbers, from the table and from real
// failing calls.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/platform.h"

namespace {

struct Mapping {
    int posix;
    int windows;
};

void PrintTo(const Mapping &m, std::ostream *os) { *os << "errno " << m.posix << " -> " << m.windows; }

class ErrnoMapping : public ::testing::TestWithParam<Mapping> {};

TEST_P(ErrnoMapping, ReadsAsTheWindowsSocketsNumber) {
    EXPECT_EQ(GetParam().windows, PlatMapErrno(GetParam().posix));
}

INSTANTIATE_TEST_SUITE_P(Table, ErrnoMapping,
                         ::testing::Values(Mapping{0, 0}, Mapping{ECONNREFUSED, 10061}, Mapping{EINTR, 10004},
                                           Mapping{ECONNRESET, 10054}, Mapping{EPIPE, 10054},
                                           Mapping{EADDRINUSE, 10048}, Mapping{EADDRNOTAVAIL, 10049},
                                           Mapping{ENOTSOCK, 10038}, Mapping{EBADF, 10038},
                                           Mapping{ETIMEDOUT, 10060}, Mapping{EMFILE, 10024},
                                           Mapping{EINVAL, 10022}, Mapping{ENOTCONN, 10057},
                                           Mapping{EHOSTUNREACH, 10065}, Mapping{ECONNABORTED, 10053},
                                           // a number with no counterpart passes through
                                           Mapping{12345, 12345}));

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
    int fds[2];
    ASSERT_EQ(0, ::pipe(fds));
    char c;
    EXPECT_EQ(PLAT_SOCKET_ERROR, PlatRecv(fds[0], &c, 1));
    EXPECT_EQ(PLAT_WSAENOTSOCK, PlatLastSocketError());
    EXPECT_EQ(PLAT_SOCKET_ERROR, PlatSend(-1, "x", 1));
    EXPECT_EQ(PLAT_WSAENOTSOCK, PlatLastSocketError());
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(SocketErrors, LastErrorIsPerThread) {
    PlatSetLastSocketError(PLAT_WSAECONNRESET);
    int other = -1;
    std::thread t([&] {
        PlatSetLastSocketError(PLAT_WSAEINTR);
        other = PlatLastSocketError();
    });
    t.join();
    EXPECT_EQ(PLAT_WSAEINTR, other);
    EXPECT_EQ(PLAT_WSAECONNRESET, PlatLastSocketError());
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
