// Start-up, connecting, look-ups, closing, the network-error handlers and the time stamp.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "log/log.h"
#include "tcpip/tcpip.h"
#include "tests/tcpip/support.h"

namespace {

class TcpipCore : public ::testing::Test {
protected:
    void SetUp() override { TcpipReiniciarEstado(); }
    void TearDown() override { TcpipReiniciarEstado(); }
    LogCapture log;
};

TEST_F(TcpipCore, StartsAtVersionOneOneAndStopsAgain) {
    EXPECT_EQ(1, TcpipInicializar());
    TcpipFinalizar();
    // A later connect starts the library again by itself.
    Peer peer([](PlatSocket) {});
    int32_t s = TcpipConectarServer("127.0.0.1", peer.Port());
    EXPECT_NE(-1, s);
    TcpipCerrarSocket(s);
    EXPECT_EQ(std::string::npos, log.Text().find("winsock.dll"));
}

TEST_F(TcpipCore, ConnectsToADottedAddressAndWritesEntryAndExit) {
    Gate received;
    std::string got;
    Peer peer([&](PlatSocket s) {
        got = ReceiveAll(s);
        received.Open();
    });
    int32_t s = TcpipConectarServer("127.0.0.1", peer.Port());
    ASSERT_NE(-1, s);
    ASSERT_TRUE(SendAll(s, "ping"));
    TcpipCerrarSocket(s);
    received.Wait();
    EXPECT_EQ("ping", got);
    std::string entry = "TcpipConectarServer -> '127.0.0.1'. '" + std::to_string(peer.Port()) + "'";
    EXPECT_TRUE(log.Has(8, entry));
    EXPECT_LT(log.Find(8, entry), log.Find(8, "TcpipConectarServer <-"));
}

// Which host texts count as dotted addresses (converted without a look-up) and which are looked
// up as names. "0.0.0.0" converts to 0 and is not found; "0.0.0" (two dots) goes to the name
// look-up, which reads it as the same address, and connecting to it reaches this host.
struct HostCase {
    const char *host;
    bool connects;
};

void PrintTo(const HostCase &c, std::ostream *os) { *os << '"' << c.host << '"'; }

class TcpipHostText : public TcpipCore, public ::testing::WithParamInterface<HostCase> {};

TEST_P(TcpipHostText, ConnectsOrIsNotFound) {
    const HostCase &c = GetParam();
    Listener listener;
    int32_t s = TcpipConectarServer(c.host, listener.Port());
    if (c.connects) {
        ASSERT_NE(-1, s) << c.host;
        TcpipCerrarSocket(s);
        EXPECT_TRUE(log.Has(8, "TcpipConectarServer <-"));
    } else {
        EXPECT_EQ(-1, s) << c.host;
        std::string message = std::string("Server:") + c.host + " IP address not found";
        EXPECT_TRUE(log.Has(1, "TcpipConectarServer <- (2) '" + message + "' 'SOCKET_ERROR'")) << log.Text();
    }
}

INSTANTIATE_TEST_SUITE_P(Hosts, TcpipHostText,
                         ::testing::Values(HostCase{"127.0.0.1", true}, HostCase{"localhost", true},
                                           HostCase{"0.0.0", true}, HostCase{"0.0.0.0", false},
                                           // rejected by the conversion: not tried as 255.255.255.255
                                           HostCase{"300.1.1.1", false}, HostCase{"1..2.3", false},
                                           HostCase{"255.255.255.255", false}));

// An empty host text is a name, looked up as such. POSIX knows no host of that name. Windows
// answers an empty name with the local computer: the name is found, and whether a connection
// follows depends on what the computer's first address serves at the port.
void ExpectEmptyNameLookedUp(const LogCapture &log, int32_t s, uint16_t port) {
    const std::string notFound = "TcpipConectarServer <- (2) 'Server: IP address not found' 'SOCKET_ERROR'";
    EXPECT_TRUE(log.Has(8, "TcpipConectarServer -> ''. '" + std::to_string(port) + "'")) << log.Text();
    if (testsys::kWindows) {
        EXPECT_FALSE(log.Has(1, notFound)) << log.Text();
        EXPECT_TRUE(s != -1 || log.Has(1, "TcpipConectarServer <- (3) 'There is no server answering in '' at:" +
                                              std::to_string(port) + "' 'SOCKET_ERROR'"))
            << log.Text();
    } else {
        EXPECT_EQ(-1, s);
        EXPECT_TRUE(log.Has(1, notFound)) << log.Text();
    }
    if (s != -1) TcpipCerrarSocket(s);
}

TEST_F(TcpipCore, EmptyHostName) {
    Listener listener;
    ExpectEmptyNameLookedUp(log, TcpipConectarServer("", listener.Port()), listener.Port());
}

TEST_F(TcpipCore, NullHostIsTreatedAsEmpty) {
    Listener listener;
    ExpectEmptyNameLookedUp(log, TcpipConectarServer(nullptr, listener.Port()), listener.Port());
}

TEST_F(TcpipCore, PortAboveSixteenBitsUsesItsLowBits) {
    Peer peer([](PlatSocket) {});
    int port = peer.Port() + 65536;
    int32_t s = TcpipConectarServer("127.0.0.1", port);
    EXPECT_NE(-1, s);
    TcpipCerrarSocket(s);
    EXPECT_TRUE(log.Has(8, "TcpipConectarServer -> '127.0.0.1'. '" + std::to_string(port) + "'"));
}

// The socket of a refused connection is closed before the failure record is written.
int descriptorsAtFailureRecord = -1;
void CountDescriptorsAtFailure(uint32_t, const char *text, int32_t) {
    if (std::strncmp(text, "TcpipConectarServer <- (3)", 26) == 0) descriptorsAtFailureRecord = testsys::OpenSockets();
}

TEST_F(TcpipCore, RefusedConnectionClosesTheSocketBeforeItsRecord) {
    uint16_t port = UnusedPort();
    TcpipInicializar();
    int before = testsys::OpenSockets();
    descriptorsAtFailureRecord = -1;
    LogAsignarAvisoPrevio(CountDescriptorsAtFailure, 0);
    int32_t s = TcpipConectarServer("127.0.0.1", port);
    LogAsignarAvisoPrevio(nullptr, 0);
    EXPECT_EQ(-1, s);
    EXPECT_EQ(before, descriptorsAtFailureRecord);
    EXPECT_EQ(before, testsys::OpenSockets());
    EXPECT_TRUE(log.Has(1, "TcpipConectarServer <- (3) 'There is no server answering in '127.0.0.1' at:" +
                               std::to_string(port) + "' 'SOCKET_ERROR'"));
}

TEST_F(TcpipCore, SocketThatCantBeCreatedIsReported) {
    if (testsys::kCannotExhaustDescriptors) GTEST_SKIP() << testsys::kCannotExhaustDescriptors;
    EXPECT_EXIT(
        {
            ExhaustDescriptors();
            int32_t s = TcpipConectarServer("127.0.0.1", 80);
            ReleaseDescriptors();
            std::exit(s == -1 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(log.Has(1, "TcpipConectarServer <- (2) 'Error trying to open client socket: 127.0.0.1\n' 'SOCKET_ERROR'"))
        << log.Text();
}

TEST_F(TcpipCore, OverLongHostNameIsCutInTheMessage) {
    // One label far beyond what a name may hold: the look-up fails without asking anybody.
    std::string host(5000, 'h');
    EXPECT_EQ(-1, TcpipConectarServer(host.c_str(), 80));
    std::string message = ("Server:" + host + " IP address not found").substr(0, 255);
    EXPECT_TRUE(log.Has(1, "TcpipConectarServer <- (2) '" + message + "' 'SOCKET_ERROR'"));
    EXPECT_TRUE(log.Has(8, "TcpipConectarServer -> '" + host + "'. '80'"));
}

TEST_F(TcpipCore, OverLongHostNameIsCutInTheRefusalMessage) {
    // A dotted address with hundreds of leading zeros: 0177 is octal for 127, so this is
    // 127.0.0.1, where nobody listens on the port.
    uint16_t port = UnusedPort();
    std::string host = std::string(300, '0') + "177.0.0.1";
    EXPECT_EQ(-1, TcpipConectarServer(host.c_str(), port));
    std::string message = ("There is no server answering in '" + host + "' at:" + std::to_string(port)).substr(0, 255);
    EXPECT_TRUE(log.Has(1, "TcpipConectarServer <- (3) '" + message + "' 'SOCKET_ERROR'")) << log.Text();
}

TEST_F(TcpipCore, NameLookUpGivesTheDottedAddress) {
    char out[64];
    TcpipGetNameIpAddress("localhost", out);
    EXPECT_STREQ("127.0.0.1", out);
    EXPECT_TRUE(log.Has(8, "TcpipGetNameIpAddress serv 'localhost' IP '127.0.0.1' nError '0'"));
}

TEST_F(TcpipCore, NameLookUpFailureGivesTheNameAndTheErrorCode) {
    std::string name(300, 'n');
    std::string out(name.size() + 1, '\x7f');
    TcpipGetNameIpAddress(name.c_str(), out.data());
    EXPECT_EQ(name, std::string(out.c_str()));
    EXPECT_TRUE(log.Has(8, "TcpipGetNameIpAddress serv '" + name + "' IP '" + name + "' nError '11001'"));
}

TEST_F(TcpipCore, NameLookUpIntoASmallBufferIsCut) {
    std::string name(40, 'n');
    char out[20];
    std::memset(out, '\x7f', sizeof out);
    TcpipGetNameIpAddress(name.c_str(), out, 16);
    EXPECT_EQ(std::string(15, 'n'), std::string(out));
    EXPECT_EQ('\x7f', out[16]);
}

TEST_F(TcpipCore, LocalAddressOfAConnectedSocket) {
    Peer peer([](PlatSocket) {});
    int32_t s = TcpipConectarServer("127.0.0.1", peer.Port());
    char out[16] = "garbage";
    TcpipGetLocalIpAddress(s, out);
    EXPECT_STREQ("127.0.0.1", out);
    TcpipCerrarSocket(s);
    std::strcpy(out, "garbage");
    TcpipGetLocalIpAddress(-1, out);
    EXPECT_STREQ("", out);
}

TEST_F(TcpipCore, ClosingEndsTheConnectionAndIgnoresMinusOne) {
    std::string got = "unset";
    Peer peer([&](PlatSocket s) { got = ReceiveAll(s); });
    int32_t s = TcpipConectarServer("127.0.0.1", peer.Port());
    ASSERT_NE(-1, s);
    TcpipCerrarSocket(s);
    peer.Join();
    EXPECT_EQ("", got);  // the peer saw an orderly close
    EXPECT_FALSE(testsys::SocketIsOpen(s));
    int before = testsys::OpenSockets();
    TcpipCerrarSocket(-1);
    EXPECT_EQ(before, testsys::OpenSockets());
}

// ---- Network-error handlers ---------------------------------------------------------------

struct HandlerCall {
    int32_t socket = 0;
    std::string place;
    int32_t context = 0;
    int calls = 0;
};
HandlerCall lastCall;
void RecordingHandler(int32_t socket, const char *place, int32_t context) {
    lastCall.socket = socket;
    lastCall.place = place;
    lastCall.context = context;
    ++lastCall.calls;
}

TEST_F(TcpipCore, DefaultHandlerWritesTheNetworkErrorTextAndReturns) {
    EXPECT_EQ(-1, TcpipEnviarBuffer(-1, "abc", 3));
    EXPECT_TRUE(log.Has(8, "into TcpipEnviarBuffer() 2\nFatal Network Error n\xBA: 10038\n")) << log.Text();
    EXPECT_TRUE(log.Has(1, "TcpipEnviarBuffer <- (1) '3'"));
}

TEST_F(TcpipCore, InstalledHandlerGetsSocketPlaceAndContext) {
    lastCall = HandlerCall{};
    TcpipAsignarGestorError(RecordingHandler, 0x5eed);
    EXPECT_EQ(-1, TcpipEnviarBuffer(-1, "abc", 3));
    EXPECT_EQ(1, lastCall.calls);
    EXPECT_EQ(-1, lastCall.socket);
    EXPECT_EQ("into TcpipEnviarBuffer() 2", lastCall.place);
    EXPECT_EQ(0x5eed, lastCall.context);
    // Back to the default handler: the recording one is no longer called.
    TcpipModoErrorAviso();
    EXPECT_EQ(-1, TcpipEnviarBuffer(-1, "abc", 3));
    EXPECT_EQ(1, lastCall.calls);
    // A null handler stands for the default one rather than crashing the next failure.
    TcpipAsignarGestorError(nullptr, 7);
    EXPECT_EQ(-1, TcpipEnviarBuffer(-1, "abc", 3));
}

TEST_F(TcpipCore, NetworkErrorTextIsBoundedForAnOverLongPlace) {
    std::string place(5000, 'p');
    PlatSetLastSocketError(10054);
    TcpipAvisoErrorRed(-1, place.c_str(), 0);
    std::string text = (place + "\nFatal Network Error n\xBA: 10054\n").substr(0, 1023);
    EXPECT_TRUE(log.Has(8, text));
}

TEST_F(TcpipCore, FatalHandlerEndsTheProcessWithStatusZeroAfterItsRecord) {
    EXPECT_EXIT(
        {
            TcpipModoErrorAbortar();
            TcpipEnviarBuffer(-1, "abc", 3);
            std::exit(3);  // not reached
        },
        ::testing::ExitedWithCode(0), "Fatal Network Error");
    EXPECT_TRUE(log.Has(1, "into TcpipEnviarBuffer() 2\nFatal Network Error n\xBA: 10038\n"));
    // The operation's own exit record is never written.
    EXPECT_FALSE(log.Has(1, "TcpipEnviarBuffer <- (1) '3'"));
}

// The socket the fatal handler was given, checked when the child exits.
int32_t fatalSocket = -1;
void ExitWithSocketState() { _exit(testsys::SocketIsOpen(fatalSocket) ? 5 : 0); }

TEST_F(TcpipCore, FatalHandlerClosesTheSocketAndEndsAFailedSend) {
    Peer peer([&](PlatSocket s) { CloseWithReset(s); });
    int32_t s = TcpipConectarServer("127.0.0.1", peer.Port());
    ASSERT_NE(-1, s);
    peer.Join();
    WaitReadable(s);  // the reset has arrived: the next send fails
    fatalSocket = s;
    EXPECT_EXIT(
        {
            std::atexit(ExitWithSocketState);  // runs inside the handler's exit
            TcpipModoErrorAbortar();
            TcpipEnviarBuffer(s, "data", 4);
            _exit(3);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(log.Has(1, "into TcpipEnviarBuffer() 2\nFatal Network Error n\xBA: 10054\n")) << log.Text();
    TcpipCerrarSocket(s);
}

// ---- Time stamp ---------------------------------------------------------------------------

TEST_F(TcpipCore, TimeStampTextHasTheLocalTime) {
    std::time_t before = std::time(nullptr);
    char stamp[TCPIP_TAMANO_SELLO];
    std::memset(stamp, '\x7f', sizeof stamp);
    stamp[0] = '\0';
    aux_getlocaltime(stamp);
    std::time_t after = std::time(nullptr);
    ASSERT_TRUE(IsStamp(stamp)) << stamp;
    EXPECT_EQ(21u, std::strlen(stamp));
    // The text names a moment between the two readings.
    std::tm parsed{};
    ASSERT_EQ(6, std::sscanf(stamp, "%d-%d-%d %d:%d:%d", &parsed.tm_year, &parsed.tm_mon, &parsed.tm_mday,
                             &parsed.tm_hour, &parsed.tm_min, &parsed.tm_sec));
    parsed.tm_year -= 1900;
    parsed.tm_mon -= 1;
    parsed.tm_isdst = -1;
    std::time_t t = std::mktime(&parsed);
    EXPECT_LE(before, t);
    EXPECT_GE(after, t);
    std::tm local{};
    ASSERT_TRUE(PlatLocalTime(t, &local));
    EXPECT_EQ('0' + local.tm_wday, stamp[20]);
    EXPECT_TRUE(log.Has(8, std::string("aux_getlocaltime '") + stamp + "'"));
    EXPECT_NE(std::string::npos, log.Text().find("\n[debug]|newtime '"));
}

TEST_F(TcpipCore, TimeStampIntoNullWritesOnlyItsRecord) {
    aux_getlocaltime(nullptr);
    EXPECT_TRUE(log.Has(8, "aux_getlocaltime '(null)'"));
    EXPECT_EQ(std::string::npos, log.Text().find("newtime"));
}

}  // namespace
