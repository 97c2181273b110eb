// Listening, accepting, waiting, relaying and the standard output handle.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "log/log.h"
#include "tcpip/tcpip.h"
#include "tests/tcpip/support.h"

namespace {

// Records the host's official name and the dotted text of its first address, which the listen and
// data records are expected to show.
class TcpipServer : public ::testing::Test {
protected:
    void SetUp() override {
        TcpipReiniciarEstado();
        char name[256];
        // PlatGetHostName gives 0 on success.
        ASSERT_EQ(0, PlatGetHostName(name, sizeof name));
        uint32_t address = 0;
        ASSERT_TRUE(PlatGetHostByName(name, &address, official, sizeof official));
        PlatInetNtoa(address, firstAddress);
    }
    void TearDown() override { TcpipReiniciarEstado(); }

    // The port comes back in network byte order, and PlatNtohs turns it into a plain number.
    static uint16_t LocalPort(int32_t s) {
        uint16_t port = 0;
        PlatGetSockName(s, nullptr, &port);
        return PlatNtohs(port);
    }
    static std::string LocalAddress(int32_t s) {
        // 16 bytes hold the longest dotted IPv4 text, 15 characters, plus the terminator.
        char out[16];
        TcpipGetLocalIpAddress(s, out);
        return out;
    }

    LogCapture log;
    char official[256] = "";
    char firstAddress[16] = "";
};

TEST_F(TcpipServer, ListensOnAnEphemeralPortWithItsRecords) {
    // The flag starts at 7, so reading 0 afterwards proves the call wrote it.
    int flag = 7;
    int32_t s = TcpipCreaSocketEscucha(0, 5, &flag);
    ASSERT_NE(-1, s);
    EXPECT_EQ(0, flag);
    EXPECT_NE(0, LocalPort(s));
    EXPECT_EQ("0.0.0.0", LocalAddress(s));
    // The records show a null address text, and the port is recorded as the one requested, 0, not
    // the one assigned.
    EXPECT_TRUE(log.Has(8, "TcpipCreaSocketEscuchaIP -> '0' '5' '(null)'"));
    EXPECT_TRUE(log.Has(8, "SERVER: " + std::to_string(s) + ":" + official + ", ADDRESS: " + firstAddress + ", PORT: <0>"));
    EXPECT_TRUE(log.Has(8, "TcpipCreaSocketEscuchaIP <-"));
    // A client reaches it.
    int32_t c = TcpipConectarServer("127.0.0.1", LocalPort(s));
    EXPECT_NE(-1, c);
    TcpipCerrarSocket(c);
    TcpipCerrarSocket(s);
}

TEST_F(TcpipServer, PortAlreadyTakenSetsTheBindFlag) {
    Listener taken;
    int flag = 0;
    EXPECT_EQ(-1, TcpipCreaSocketEscucha(taken.Port(), 5, &flag));
    EXPECT_EQ(1, flag);
    // A taken port sets the flag to 1, and the exit record is (3) with an error code.
    EXPECT_TRUE(log.Has(8, "TcpipCreaSocketEscuchaIP <- (3) '10048'")) << log.Text();
    // A null flag pointer is accepted.
    EXPECT_EQ(-1, TcpipCreaSocketEscucha(taken.Port(), 5, nullptr));  // no flag to set
}

// Which address texts bind to which local address.
struct AddressCase {
    const char *text;
    const char *bound;  // null: the socket can't be had
    // Whether a level-1 record "IP '<text>'" is expected for this text.
    bool ipRecord;
};

// Lets gtest print each case as its quoted text, with "(null)" for a null pointer. gtest finds it
// through argument-dependent lookup in this namespace.
void PrintTo(const AddressCase &c, std::ostream *os) { *os << '"' << (c.text ? c.text : "(null)") << '"'; }

class TcpipListenAddress : public TcpipServer, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(TcpipListenAddress, BindsAsTheTextSays) {
    const AddressCase &c = GetParam();
    int flag = 7;
    int32_t s = TcpipCreaSocketEscuchaIP(0, 5, &flag, c.text);
    if (c.bound) {
        ASSERT_NE(-1, s);
        EXPECT_EQ(0, flag);
        EXPECT_EQ(c.bound, LocalAddress(s));
        TcpipCerrarSocket(s);
    } else {
        EXPECT_EQ(-1, s);
        EXPECT_EQ(1, flag);
        EXPECT_TRUE(log.Has(8, "TcpipCreaSocketEscuchaIP <- (3) '10049'")) << log.Text();
    }
    // For a null text the record searched for is "IP ''".
    std::string ip = std::string("IP '") + (c.text ? c.text : "") + "'";
    // Comparing against a bool checks both that the record is there and that it is absent.
    EXPECT_EQ(c.ipRecord, log.Has(1, ip));
}

INSTANTIATE_TEST_SUITE_P(Texts, TcpipListenAddress,
                         ::testing::Values(AddressCase{"127.0.0.1", "127.0.0.1", false},
                                           AddressCase{"0.0.0.0", "0.0.0.0", true},
                                           AddressCase{"", "0.0.0.0", false},
                                           AddressCase{nullptr, "0.0.0.0", false},
                                           // rejected by the conversion: not bound anywhere
                                           AddressCase{"300.1.1.1", nullptr, false},
                                           AddressCase{"not an address", nullptr, false},
                                           // an address of no local interface
                                           AddressCase{"192.0.2.1", nullptr, false}));

TEST_F(TcpipServer, OverLongAddressTextIsRefused) {
    std::string text(5000, '7');
    int flag = 0;
    // Text of 5000 characters gets no socket and sets the flag to 1. The entry record still shows
    // the full text.
    EXPECT_EQ(-1, TcpipCreaSocketEscuchaIP(0, 5, &flag, text.c_str()));
    EXPECT_EQ(1, flag);
    EXPECT_TRUE(log.Has(8, "TcpipCreaSocketEscuchaIP -> '0' '5' '" + text + "'"));
}

TEST_F(TcpipServer, SocketThatCantBeCreatedLeavesTheFlagAtZero) {
    if (testsys::kCannotExhaustDescriptors) GTEST_SKIP() << testsys::kCannotExhaustDescriptors;
    std::string expected = std::string("Unable to open listen socket in : ") + official + ", hostname";
    // Runs in a child process, so using up its descriptors leaves the test process untouched. The
    // exit code is 0 only for -1 with the flag left at 0.
    EXPECT_EXIT(
        {
            ExhaustDescriptors();
            int flag = 7;
            int32_t s = TcpipCreaSocketEscucha(0, 5, &flag);
            ReleaseDescriptors();
            std::exit(s == -1 && flag == 0 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(log.Has(1, expected)) << log.Text();
    EXPECT_TRUE(log.Has(8, "TcpipCreaSocketEscuchaIP <- (2)"));
}

TEST_F(TcpipServer, AcceptsAndRemembersThePeer) {
    int32_t l = TcpipCreaSocketEscuchaIP(0, 5, nullptr, "127.0.0.1");
    ASSERT_NE(-1, l);
    int32_t c = TcpipConectarServer("127.0.0.1", LocalPort(l));
    ASSERT_NE(-1, c);
    char peer[16];
    // The peer buffer starts as "previous", which the entry record shows. The accept then writes
    // the peer's dotted address over it.
    std::memcpy(peer, "previous", 9);
    int32_t a = TcpipAceptarConexion(l, peer);
    ASSERT_NE(-1, a);
    EXPECT_STREQ("127.0.0.1", peer);
    EXPECT_TRUE(log.Has(8, "TcpipAceptarConexion -> 'previous'"));
    EXPECT_TRUE(log.HasStamped(8, "Conection from 127.0.0.1 accepted and handle by socket " + std::to_string(a) + " at "));
    EXPECT_TRUE(log.Has(8, "TcpipAceptarConexion <-"));
    // The data records now show the peer and the local host name.
    ASSERT_EQ(2, TcpipEnviarBuffer(a, "hi", 2));
    // After the accept, data records show the accepted peer's address and the official host name.
    EXPECT_TRUE(log.HasStamped(8, std::string("TcpipEnviarBuffer from 127.0.0.1 - ") + official + ": hi at "));
    char in[3];
    ASSERT_NE(nullptr, TcpipRecibirBuffer(in, 2, c));
    EXPECT_STREQ("hi", in);
    TcpipCerrarSocket(a);
    TcpipCerrarSocket(c);
    TcpipCerrarSocket(l);
}

TEST_F(TcpipServer, FailedAcceptShowsTheEarlierPeer) {
    int32_t l = TcpipCreaSocketEscucha(0, 5, nullptr);
    int32_t c = TcpipConectarServer("127.0.0.1", LocalPort(l));
    char peer[16];
    int32_t a = TcpipAceptarConexion(l, peer);
    ASSERT_NE(-1, a);
    // A socket that isn't listening can't accept.
    int32_t notListening = PlatSocketStream();
    // Sixteen bytes with no terminator. The entry record shows exactly these 16, and on failure
    // peer[0] becomes '\0'.
    std::memcpy(peer, "0123456789abcdefXYZ", 16);  // no terminator within 16 bytes
    EXPECT_EQ(-1, TcpipAceptarConexion(notListening, peer));
    EXPECT_EQ('\0', peer[0]);
    EXPECT_TRUE(log.Has(8, "TcpipAceptarConexion -> '0123456789abcdef'"));
    // The level-4 refusal record still shows the peer and host from the earlier successful accept.
    EXPECT_TRUE(log.HasStamped(4, std::string("Conection ( 127.0.0.1 - ") + official + " ) refused in accept with socket " +
                                      std::to_string(notListening) + ", accept = -1, errno = 10022 at "))
        << log.Text();
    EXPECT_TRUE(log.Has(8, "TcpipAceptarConexion <- (2)"));
    // A null peer pointer is accepted and shows as "(null)".
    EXPECT_EQ(-1, TcpipAceptarConexion(-1, nullptr));
    EXPECT_TRUE(log.Has(8, "TcpipAceptarConexion -> '(null)'"));
    PlatCloseSocket(notListening);
    TcpipCerrarSocket(a);
    TcpipCerrarSocket(c);
    TcpipCerrarSocket(l);
}

TEST_F(TcpipServer, FailedAcceptShowsItsTimeStampWhenOnlyWarningsAreKept) {
    // A log that keeps level-4 records but no trace records still gets the refusal's time.
    LogAsignarMascara(LOG_AVISO);
    int32_t notListening = PlatSocketStream();
    EXPECT_EQ(-1, TcpipAceptarConexion(notListening, nullptr));
    EXPECT_TRUE(log.HasStamped(4, "Conection (  -  ) refused in accept with socket " + std::to_string(notListening) +
                                      ", accept = -1, errno = 10022 at "))
        << log.Text();
    EXPECT_FALSE(log.Has(8, "TcpipAceptarConexion <- (2)"));
    PlatCloseSocket(notListening);
}

// ---- Waiting ------------------------------------------------------------------------------

TEST_F(TcpipServer, WaitSeesDataAndAClose) {
    Gate go;
    // The gate holds the byte back until the client is connected and waiting.
    Peer peer([&](PlatSocket s) {
        go.Wait();
        SendAll(s, "d");
    });
    int32_t c = TcpipConectarServer("127.0.0.1", peer.Port());
    go.Open();
    EXPECT_EQ(0, TcpipEsperarEventoSocket(c, 0));  // no limit: returns when the byte arrives
    char b;
    EXPECT_EQ(1, PlatRecv(c, &b, 1));
    peer.Join();
    // The peer has closed, so within the limit of 5 the socket reads as ready, and the recv below
    // gives 0.
    EXPECT_EQ(0, TcpipEsperarEventoSocket(c, 5));  // the close counts as readable
    EXPECT_EQ(0, PlatRecv(c, &b, 1));
    TcpipCerrarSocket(c);
}

TEST_F(TcpipServer, WaitOnASilentPeerTimesOutWithErrnoZero) {
    Gate done;
    // The gate keeps the peer open and silent, so nothing makes the socket readable.
    Peer peer([&](PlatSocket) { done.Wait(); });
    int32_t c = TcpipConectarServer("127.0.0.1", peer.Port());
    // errno is set to 1234, so reading 0 afterwards shows that the timeout clears it.
    errno = 1234;
    EXPECT_EQ(-1, TcpipEsperarEventoSocket(c, 1));
    EXPECT_EQ(0, errno);
    // Opens so the peer's script can return.
    done.Open();
    TcpipCerrarSocket(c);
}

TEST_F(TcpipServer, WaitOnABadSocketFailsWithTheErrorCode) {
    // An invalid socket sets errno to the code that the record shows.
    EXPECT_EQ(-1, TcpipEsperarEventoSocket(-1, 1));
    EXPECT_EQ(10038, errno);
    EXPECT_TRUE(log.Has(8, "TcpipEsperarEventoSocket errno 10038"));
}

// ---- Relaying -----------------------------------------------------------------------------

// Two connected pairs: a client end and the server end of each.
struct Pair {
    // Members start in declaration order: the listener first, then the client connects to its
    // port, then the server end is accepted.
    Listener listener;
    PlatSocket client = ConnectLoopback(listener.Port());
    PlatSocket server = listener.Accept();
};

TEST_F(TcpipServer, PassesOneBlockOn) {
    Pair a, b;
    ASSERT_TRUE(SendAll(a.client, "relay me"));
    // One call passes the 8 bytes of "relay me" to b's server end.
    EXPECT_EQ(TCPIP_TRASPASO_HECHO, TcpipTraspasarBloque(a.server, b.server));
    char got[16] = "";
    EXPECT_EQ(8, PlatRecv(b.client, got, sizeof got - 1));
    EXPECT_STREQ("relay me", got);
    // The source's peer closes: nothing to pass on, nothing sent.
    PlatCloseSocket(a.client);
    // The source's peer has closed, so the call reports no data and sends nothing. Shutting
    // b.server lets b.client's ReceiveAll end with an empty string.
    EXPECT_EQ(TCPIP_TRASPASO_SIN_DATOS, TcpipTraspasarBloque(a.server, b.server));
    PlatShutdown(b.server, 1);
    EXPECT_EQ("", ReceiveAll(b.client));
    PlatCloseSocket(a.server);
    PlatCloseSocket(b.server);
    PlatCloseSocket(b.client);
}

TEST_F(TcpipServer, PassingOnToAFailedSocketGivesTwo) {
    Pair a, b;
    ASSERT_TRUE(SendAll(a.client, "x"));
    CloseWithReset(b.client);
    // Waiting until the reset has reached b.server makes the send that follows fail.
    WaitReadable(b.server);
    EXPECT_EQ(TCPIP_TRASPASO_ENVIO_FALLIDO, TcpipTraspasarBloque(a.server, b.server));
    ASSERT_TRUE(SendAll(a.client, "y"));
    // A destination of -1 gives the same failed-send result.
    EXPECT_EQ(TCPIP_TRASPASO_ENVIO_FALLIDO, TcpipTraspasarBloque(a.server, -1));
    for (PlatSocket s : {a.client, a.server, b.server}) PlatCloseSocket(s);
}

TEST_F(TcpipServer, RelayCarriesBothWaysUntilOnePeerCloses) {
    Pair a, b;
    std::string atB, atA;
    std::string big(300000, 'z');  // many blocks of 2,048 bytes
    // The peers run in their own thread because TcpipEnlazarSockets does not return until one side
    // ends.
    std::thread peers([&] {
        SendAll(a.client, "from a;");
        SendAll(b.client, "from b;");
        SendAll(a.client, big);
        // Read what crossed, then let A's peer go away.
        char buffer[4096];
        // 7 is the length of "from a;".
        while (atB.size() < 7 + big.size()) {
            int n = PlatRecv(b.client, buffer, sizeof buffer);
            if (n <= 0) break;
            atB.append(buffer, static_cast<size_t>(n));
        }
        while (atA.size() < 7) {
            int n = PlatRecv(a.client, buffer, sizeof buffer);
            if (n <= 0) break;
            atA.append(buffer, static_cast<size_t>(n));
        }
        // A's peer stops sending, which ends the relay.
        PlatShutdown(a.client, 1);
    });
    TcpipEnlazarSockets(a.server, b.server);
    peers.join();
    EXPECT_TRUE(atB == "from a;" + big);
    EXPECT_EQ("from b;", atA);
    // Both relay sockets were closed: each peer sees the end.
    EXPECT_EQ("", ReceiveAll(b.client));
    EXPECT_EQ("", ReceiveAll(a.client));
    EXPECT_FALSE(testsys::SocketIsOpen(a.server));
    EXPECT_FALSE(testsys::SocketIsOpen(b.server));
    PlatCloseSocket(a.client);
    PlatCloseSocket(b.client);
}

TEST_F(TcpipServer, WaitAndRelayServeSocketsWithHighDescriptorNumbers) {
    // A busy server holds more than a thousand descriptors; its sockets are waited on and relayed
    // all the same.
    if (testsys::kNoDescriptorNumbers) GTEST_SKIP() << testsys::kNoDescriptorNumbers;
    Pair a, b;
    // Gives sockets for the same connections at descriptors 2050 and 2051. The originals are
    // closed just below, so only the high numbers remain.
    int32_t highA = testsys::SocketAtDescriptor(a.server, 2050);
    int32_t highB = testsys::SocketAtDescriptor(b.server, 2051);
    if (highA == PLAT_INVALID_SOCKET || highB == PLAT_INVALID_SOCKET) GTEST_SKIP() << "descriptor limit too low";
    PlatCloseSocket(a.server);
    PlatCloseSocket(b.server);

    ASSERT_TRUE(SendAll(a.client, "high"));
    // The wait sees "high" but does not take it, so the relay passes it on to b later.
    EXPECT_EQ(0, TcpipEsperarEventoSocket(highA, 5));
    std::string atA;
    std::thread peer([&] {
        SendAll(b.client, "back");
        char buffer[8];
        for (int n; atA.size() < 4 && (n = PlatRecv(a.client, buffer, sizeof buffer)) > 0;)
            atA.append(buffer, static_cast<size_t>(n));
        PlatShutdown(a.client, 1);
    });
    TcpipEnlazarSockets(highA, highB);
    peer.join();
    EXPECT_EQ("back", atA);
    EXPECT_EQ("high", ReceiveAll(b.client));
    EXPECT_EQ("", ReceiveAll(a.client));
    EXPECT_FALSE(testsys::SocketIsOpen(highA));
    EXPECT_FALSE(testsys::SocketIsOpen(highB));
    PlatCloseSocket(a.client);
    PlatCloseSocket(b.client);
}

TEST_F(TcpipServer, RelayEndsWhenTheSecondPeerCloses) {
    Pair a, b;
    // b's peer closes before the relay starts, so the relay ends, and a's peer sees the close with
    // no data.
    PlatCloseSocket(b.client);
    TcpipEnlazarSockets(a.server, b.server);
    EXPECT_EQ("", ReceiveAll(a.client));
    PlatCloseSocket(a.client);
}

TEST_F(TcpipServer, RelayEndsOnUrgentData) {
    Pair a, b;
    // The urgent byte ends the relay and is not passed on, so b.client receives nothing.
    ASSERT_TRUE(testsys::SendUrgent(a.client, '!'));
    TcpipEnlazarSockets(a.server, b.server);
    EXPECT_EQ("", ReceiveAll(b.client));
    PlatCloseSocket(a.client);
    PlatCloseSocket(b.client);
}

// ---- Standard output handle ---------------------------------------------------------------

TEST_F(TcpipServer, BothPointersGetTheStandardOutput) {
    // Descriptor 1 on POSIX; on Windows the console's handle, whatever its value.
    const intptr_t standardOutput = testsys::kWindows ? PlatStdOutputHandle() : 1;
    // The test can only run when a standard output handle exists.
    ASSERT_NE(PLAT_INVALID_HANDLE, standardOutput);
    intptr_t first = 99, second = 99;
    // Both pointers receive the same standard output handle.
    TcpipAsignarInputOutput(&first, &second);
    EXPECT_EQ(standardOutput, first);
    EXPECT_EQ(standardOutput, second);
    // Null pointers are accepted.
    TcpipAsignarInputOutput(nullptr, nullptr);
    EXPECT_TRUE(log.Has(8, "TcpipAsignarInputOutput ->"));
    EXPECT_TRUE(log.Has(8, "TcpipAsignarInputOutput <-"));
}

TEST_F(TcpipServer, MissingStandardOutputIsReportedAndStoredAnyway) {
    // Runs in a child whose descriptor 1 is closed. The first pointer still receives -1, and
    // EXPECT_EXIT matches the message printed to the child's standard error.
    EXPECT_EXIT(
        {
            testsys::CloseDescriptor(1);
            intptr_t first = 99;
            TcpipAsignarInputOutput(&first, nullptr);
            std::exit(first == -1 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "unable to SetStdHandle\n");
}

}  // namespace
