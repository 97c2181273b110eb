// Sending and receiving against real peers on loopback.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tcpip/tcpip.h"
#include "tests/tcpip/support.h"

namespace {

class TcpipSendRecv : public ::testing::Test {
protected:
    void SetUp() override { TcpipReiniciarEstado(); }
    // Tests that close the client themselves set client to -1 first, so this close never reaches a
    // socket number that was already closed.
    void TearDown() override {
        TcpipCerrarSocket(client);
        TcpipReiniciarEstado();
    }
    // Connects to a peer that runs script. A script that uses the test's own variables after
    // the test's last wait for it must be joined (JoinPeer) before the test ends.
    void Start(std::function<void(PlatSocket)> script) {
        // The peer has to exist before the connect, because the client connects to the port the
        // peer reports.
        peer = std::make_unique<Peer>(std::move(script));
        client = TcpipConectarServer("127.0.0.1", peer->Port());
        // A failed ASSERT inside this helper returns only from Start, not from the calling test.
        ASSERT_NE(-1, client);
    }
    // Finishes the peer's script.
    void JoinPeer() { peer->Join(); }

    // One message received from the client socket into a buffer of the largest message size.
    int ReceiveMessage() { return TcpipRecibirMensaje(client, message.data(), &length, &type); }

    // Collects the records written during the test. The first argument of Has and Find is the
    // record level the text must appear at.
    LogCapture log;
    std::unique_ptr<Peer> peer;
    // -1 means the fixture holds no client socket.
    int32_t client = -1;
    // 65535 bytes is the largest length a two-byte header can state, so any message fits in this
    // buffer.
    std::vector<char> message = std::vector<char>(65535);
    // length and type start at known values, so a test can tell whether a receive wrote them.
    int length = -1;
    uint16_t type = 0;
};

// ---- Sending ------------------------------------------------------------------------------

TEST_F(TcpipSendRecv, SendsABufferWithItsRecords) {
    std::string got;
    // The peer reads until the connection ends. The client must be closed before JoinPeer, or the
    // join would wait for ever.
    Start([&](PlatSocket s) { got = ReceiveAll(s); });
    EXPECT_EQ(5, TcpipEnviarBuffer(client, "hello", 5));
    TcpipCerrarSocket(client);
    // Setting client to -1 keeps TearDown from closing this socket a second time.
    client = -1;
    JoinPeer();
    EXPECT_EQ("hello", got);
    EXPECT_TRUE(log.Has(8, "TcpipEnviarBuffer -> '5'"));
    // The two blanks around the dash are the peer and host fields. They are empty because no
    // accept has happened since SetUp reset the state.
    EXPECT_TRUE(log.HasStamped(8, "TcpipEnviarBuffer from  - : hello at ")) << log.Text();
    EXPECT_TRUE(log.Has(8, "TcpipEnviarBuffer <- '5'"));
    // Find and find both give offsets into the same text, so this checks order. If "newtime" never
    // appears, npos is larger than any offset and the check passes.
    EXPECT_LT(log.Find(8, "TcpipEnviarBuffer -> '5'"), log.Text().find("newtime"));
}

TEST_F(TcpipSendRecv, SendsALargeBufferThroughPartialSends) {
    // Far more than the socket buffers hold: send takes it in parts while the peer reads.
    std::string data(8 << 20, '\0');
    // A repeating a..z pattern, so any lost, doubled or reordered part makes the comparison fail.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
    std::string got;
    Start([&](PlatSocket s) { got = ReceiveAll(s); });
    // The whole length comes back as one count, even though the bytes went out over several
    // partial sends.
    EXPECT_EQ(static_cast<int>(data.size()), TcpipEnviarBuffer(client, data.data(), static_cast<int>(data.size())));
    TcpipCerrarSocket(client);
    client = -1;
    JoinPeer();
    // EXPECT_TRUE on == keeps gtest from printing two 8 MiB strings when the check fails.
    EXPECT_TRUE(got == data);
    // Above 512 characters the data record shows only the length.
    EXPECT_TRUE(log.HasStamped(8, "TcpipEnviarBuffer from  -  (8388608) at "));
}

TEST_F(TcpipSendRecv, LengthZeroOrLessSendsNothing) {
    // got starts as "unset", so an empty result proves the peer ran and received no bytes at all.
    std::string got = "unset";
    Start([&](PlatSocket s) { got = ReceiveAll(s); });
    EXPECT_EQ(0, TcpipEnviarBuffer(client, "abc", 0));
    EXPECT_EQ(0, TcpipEnviarBuffer(client, "abc", -5));
    // A null string to TcpipEnviarCadena also gives 0 and sends nothing.
    EXPECT_EQ(0, TcpipEnviarCadena(client, nullptr));
    TcpipCerrarSocket(client);
    client = -1;
    JoinPeer();
    EXPECT_EQ("", got);
    // Even a send of zero length writes a data record, with empty text.
    EXPECT_TRUE(log.HasStamped(8, "TcpipEnviarBuffer from  - :  at "));
    EXPECT_TRUE(log.Has(8, "TcpipEnviarBuffer <- '0'"));
}

TEST_F(TcpipSendRecv, DataRecordShowsTextUpToItsFirstZeroAndAtMost512Characters) {
    // The script uses no test variable, so it needs no JoinPeer. TearDown's close ends its
    // ReceiveAll.
    Start([&](PlatSocket s) { ReceiveAll(s); });
    std::string exact(512, 'e');
    std::string over(513, 'o');
    // All 5 bytes are sent, but the record stops at the zero byte and shows only "ab".
    EXPECT_EQ(5, TcpipEnviarBuffer(client, "ab\0cd", 5));
    EXPECT_EQ(512, TcpipEnviarCadena(client, exact.c_str()));
    // 512 characters are shown in full. 513 characters switch the record to the length in
    // parentheses.
    EXPECT_EQ(513, TcpipEnviarCadena(client, over.c_str()));
    // Only the bytes sent are read for the record: "xyz" of "xyzw".
    EXPECT_EQ(3, TcpipEnviarBuffer(client, "xyzw", 3));
    // Each record here is written under TcpipEnviarBuffer's name, including those for the
    // TcpipEnviarCadena calls.
    EXPECT_TRUE(log.HasStamped(8, "TcpipEnviarBuffer from  - : ab at "));
    EXPECT_TRUE(log.HasStamped(8, "TcpipEnviarBuffer from  - : " + exact + " at "));
    EXPECT_TRUE(log.HasStamped(8, "TcpipEnviarBuffer from  -  (513) at "));
    EXPECT_TRUE(log.HasStamped(8, "TcpipEnviarBuffer from  - : xyz at "));
    EXPECT_TRUE(log.Has(8, "TcpipEnviarCadena ->"));
    EXPECT_TRUE(log.Has(8, "TcpipEnviarCadena <- '512'"));
}

// No Start here: the send goes to socket -1 with no peer at all.
TEST_F(TcpipSendRecv, SendOnMinusOneFails) {
    EXPECT_EQ(-1, TcpipEnviarBuffer(-1, "abc", 3));
    size_t bad = log.Find(1, "TcpipEnviarBuffer socket SOCKET_ERROR");
    // The handler's message spans several lines, so it is searched in the whole text rather than
    // as one record.
    size_t handler = log.Text().find("into TcpipEnviarBuffer() 2\nFatal Network Error n\xBA: 10038\n");
    size_t exit = log.Find(1, "TcpipEnviarBuffer <- (1) '3'");
    ASSERT_NE(std::string::npos, bad);
    ASSERT_NE(std::string::npos, handler);
    ASSERT_NE(std::string::npos, exit);
    // The error record comes first, then the handler's message, then the level-1 exit record that
    // carries the requested length 3.
    EXPECT_LT(bad, handler);
    EXPECT_LT(handler, exit);
}

TEST_F(TcpipSendRecv, SendToAResetConnectionFails) {
    Start([&](PlatSocket s) { CloseWithReset(s); });
    // Joining first makes sure the peer has already reset the connection before the client sends.
    JoinPeer();
    WaitReadable(client);  // the reset has arrived
    std::string data(1000, 'x');
    EXPECT_EQ(-1, TcpipEnviarBuffer(client, data.data(), 1000));
    // The failed send's exit record is at level 1 and shows the requested 1000 bytes.
    EXPECT_TRUE(log.Has(1, "TcpipEnviarBuffer <- (1) '1000'"));
    EXPECT_TRUE(log.Has(8, "into TcpipEnviarBuffer() 2\nFatal Network Error n\xBA: 10054\n"));
}

TEST_F(TcpipSendRecv, MessageHeaderIsBigEndianLengthAndType) {
    std::string got;
    Start([&](PlatSocket s) { got = ReceiveAll(s); });
    std::vector<char> out(300, 'm');
    // 300 is 0x012C. The header is therefore 01 2C for the length, then 01 02 for the type.
    EXPECT_EQ(300, TcpipEnviarMensaje(client, out.data(), 300, 0x0102));
    TcpipCerrarSocket(client);
    client = -1;
    JoinPeer();
    // The stated length counts the header, so 300 bytes arrive in all, not 304.
    ASSERT_EQ(300u, got.size());
    EXPECT_EQ(std::string("\x01\x2C\x01\x02", 4), got.substr(0, 4));
    // Only 296 'm' bytes remain, because the header takes the first four of the 300 bytes sent.
    EXPECT_EQ(std::string(296, 'm'), got.substr(4));
}

TEST_F(TcpipSendRecv, MessageLengthTheHeaderCantStateIsRefused) {
    std::string got = "unset";
    Start([&](PlatSocket s) { got = ReceiveAll(s); });
    std::vector<char> big(70000, 'b');
    char small[4] = {'s', 's', 's', 's'};
    // 65536 cannot be written in the two-byte length. A length of 3 is shorter than the header,
    // and the null buffer is refused as well.
    EXPECT_EQ(-1, TcpipEnviarMensaje(client, big.data(), 65536, 1));
    EXPECT_EQ(-1, TcpipEnviarMensaje(client, small, 3, 1));
    EXPECT_EQ(-1, TcpipEnviarMensaje(client, nullptr, 10, 1));
    // The refusals happen before any header is written into the caller's buffer.
    EXPECT_EQ('s', small[0]);  // the buffer is left alone
    // A length of 4 sends the header alone, with type 0x7A65.
    EXPECT_EQ(4, TcpipEnviarMensaje(client, small, 4, 0x7A65));
    // 65535 is the largest length that fits, giving FF FF in the header.
    EXPECT_EQ(65535, TcpipEnviarMensaje(client, big.data(), 65535, 2));
    TcpipCerrarSocket(client);
    client = -1;
    JoinPeer();
    // Only the two accepted messages reach the peer, 4 + 65535 bytes. None of the refused calls
    // sent anything.
    ASSERT_EQ(4u + 65535u, got.size());
    EXPECT_EQ(std::string("\x00\x04\x7A\x65", 4), got.substr(0, 4));
    EXPECT_EQ(std::string("\xFF\xFF\x00\x02", 4), got.substr(4, 4));
    EXPECT_TRUE(log.Has(1, "TcpipEnviarMensaje <- (1) '65536'"));
    EXPECT_TRUE(log.Has(1, "TcpipEnviarMensaje <- (1) '3'"));
}

// ---- Receiving once -----------------------------------------------------------------------

TEST_F(TcpipSendRecv, ReceivesABlockWithItsRecords) {
    Start([&](PlatSocket s) { SendAll(s, "block"); });
    // The buffer starts with "xyz", so the entry record shows what the buffer held before the
    // receive.
    char buffer[32] = "xyz";
    int n = TcpipRecibirBloque(buffer, sizeof buffer, client);
    ASSERT_EQ(5, n);
    EXPECT_EQ("block", std::string(buffer, 5));
    EXPECT_TRUE(log.Has(8, "TcpipRecibirBloque -> 'xyz','32','" + std::to_string(client) + "'"));
    EXPECT_TRUE(log.Has(8, "TcpipRecibirBloque Bytes received: 5"));
    // The second argument of HasStamped is the text expected after the time stamp.
    EXPECT_TRUE(log.HasStamped(8, "TcpipRecibirBloque from '' - '': 'block' at '", "'"));
    EXPECT_TRUE(log.Has(8, "TcpipRecibirBloque <- '5'"));
}

TEST_F(TcpipSendRecv, BlockOfLengthZeroReceivesUpTo4096Bytes) {
    Gate sent;
    // The gate opens only after all 10000 bytes are sent, so the receive can find more than 4096
    // waiting. The peer then keeps reading until TearDown closes the client.
    Start([&](PlatSocket s) {
        SendAll(s, std::string(10000, 'q'));
        sent.Open();
        ReceiveAll(s);
    });
    sent.Wait();
    // 64 guard bytes of 0x55 after the first 4096 show that a length of 0 receives at most 4096
    // bytes.
    std::vector<char> buffer(4096 + 64, '\x55');
    int n = TcpipRecibirBloque(buffer.data(), 0, client);
    EXPECT_EQ(4096, n);
    EXPECT_EQ(std::string(64, '\x55'), std::string(buffer.data() + 4096, 64));
    EXPECT_TRUE(log.Has(8, "TcpipRecibirBloque -> '','0','" + std::to_string(client) + "'"));
    EXPECT_TRUE(log.HasStamped(8, "TcpipRecibirBloque from '' - '' ( 4096 ) at '", "'"));
}

TEST_F(TcpipSendRecv, BlockEntryRecordShowsTheContentWithinTheLengthOrNull) {
    Start([&](PlatSocket s) { SendAll(s, "z"); });
    // Joining makes sure the 'z' was sent and the peer closed before either receive.
    JoinPeer();
    std::vector<char> buffer(2000, 'c');  // no terminator anywhere
    // Only one byte arrives. The entry record was written before the receive, so it still shows
    // 1500 'c' bytes.
    EXPECT_EQ(1, TcpipRecibirBloque(buffer.data(), 1500, client));
    // The whole content within the length: the 512-character cut is for data records only.
    EXPECT_TRUE(log.Has(8, "TcpipRecibirBloque -> '" + std::string(1500, 'c') + "','1500','" + std::to_string(client) + "'"));
    // After the first receive the buffer starts with 'z'. The zero at 700 ends the entry record at
    // 'z' plus 699 'c'.
    buffer[700] = '\0';
    // The peer has closed, so this receive gives 0.
    EXPECT_EQ(0, TcpipRecibirBloque(buffer.data(), 2000, client));
    EXPECT_TRUE(log.Has(8, "TcpipRecibirBloque -> 'z" + std::string(699, 'c') + "','2000','" + std::to_string(client) + "'"));
    // A null buffer shows as "(null)" in the entry record, and socket -1 gives -1.
    EXPECT_EQ(-1, TcpipRecibirBloque(nullptr, 10, -1));
    EXPECT_TRUE(log.Has(8, "TcpipRecibirBloque -> '(null)','10','-1'"));
}

TEST_F(TcpipSendRecv, BlockFromAClosedPeerGivesZero) {
    // The script does nothing, so the peer closes at once without sending.
    Start([&](PlatSocket) {});
    JoinPeer();
    char buffer[16];
    EXPECT_EQ(0, TcpipRecibirBloque(buffer, sizeof buffer, client));
    EXPECT_TRUE(log.Has(8, "TcpipRecibirBloque Connection closed: 0"));
    EXPECT_TRUE(log.Has(8, "TcpipRecibirBloque <- (1)"));
}

TEST_F(TcpipSendRecv, BlockFromAResetConnectionFailsWithoutTheHandler) {
    // Skipped where the platform reports a reset on receive as something other than a failure.
    if (const char *why = testsys::ResetUnreportedOnReceive()) GTEST_SKIP() << why;
    Start([&](PlatSocket s) { CloseWithReset(s); });
    JoinPeer();
    WaitReadable(client);
    char buffer[16];
    // A failed block receive gives -1 and a (2) exit record. Unlike the exact-count and message
    // receives, it writes no handler message.
    EXPECT_EQ(-1, TcpipRecibirBloque(buffer, sizeof buffer, client));
    EXPECT_TRUE(log.Has(8, "TcpipRecibirBloque recv failed: 10054"));
    EXPECT_TRUE(log.Has(8, "TcpipRecibirBloque <- (2)"));
    EXPECT_EQ(std::string::npos, log.Text().find("Fatal Network Error"));
}

// ---- Receiving an exact count -------------------------------------------------------------

TEST_F(TcpipSendRecv, ExactCountOfOneByte) {
    Start([&](PlatSocket s) { SendAll(s, "B"); });
    char buffer[2] = {'x', 'x'};
    // The buffer's own address comes back on success.
    EXPECT_EQ(buffer, TcpipRecibirBuffer(buffer, 1, client));
    EXPECT_EQ('B', buffer[0]);
    // A terminator is written after the count, so the buffer needs count + 1 bytes.
    EXPECT_EQ('\0', buffer[1]);
    EXPECT_TRUE(log.Has(8, "TcpipRecibirBuffer ->"));
    EXPECT_TRUE(log.HasStamped(8, "TcpipRecibirBuffer from  - : B at "));
}

TEST_F(TcpipSendRecv, ExactCountGathersPartialReceives) {
    // The peer sends in pieces, each only after the receiver has taken the previous one.
    Gate connected;
    Start([&](PlatSocket s) {
        // The script waits until Start has returned, because WaitDrained reads client, which is
        // set only after the connect.
        connected.Wait();
        for (int i = 0; i < 10; ++i) {
            SendAll(s, std::string(10, static_cast<char>('0' + i)));
            // Each piece goes out only once the client's queue is empty. Receives then take at
            // most 10 bytes each, and the function has to gather all ten pieces.
            WaitDrained(client);
        }
    });
    connected.Open();
    // 100 bytes plus the terminator.
    char buffer[101];
    ASSERT_EQ(buffer, TcpipRecibirBuffer(buffer, 100, client));
    std::string expected;
    for (int i = 0; i < 10; ++i) expected += std::string(10, static_cast<char>('0' + i));
    EXPECT_EQ(expected, std::string(buffer));
}

TEST_F(TcpipSendRecv, ExactCountFromAPeerThatClosesEarly) {
    Start([&](PlatSocket s) { SendAll(s, "sixsix"); });
    char buffer[11];
    std::memset(buffer, 'x', sizeof buffer);
    // The peer sends 6 bytes and closes. Asking for 10 still returns the buffer, holding what
    // arrived.
    ASSERT_EQ(buffer, TcpipRecibirBuffer(buffer, 10, client));
    EXPECT_STREQ("sixsix", buffer);
    // The terminator goes right after the 6 bytes received at index 6, and index 7 keeps its 'x'.
    EXPECT_EQ('x', buffer[7]);
}

TEST_F(TcpipSendRecv, ExactCountWithNothingReceivedGivesNull) {
    Start([&](PlatSocket) {});
    char buffer[11];
    // When nothing arrives before the close, the result is null, yet buffer[0] is still set to
    // '\0'.
    EXPECT_EQ(nullptr, TcpipRecibirBuffer(buffer, 10, client));
    EXPECT_EQ('\0', buffer[0]);
    EXPECT_TRUE(log.Has(8, "TcpipRecibirBuffer <- (2)"));
    EXPECT_EQ(std::string::npos, log.Text().find("Fatal Network Error"));
}

TEST_F(TcpipSendRecv, ExactCountOfLengthZeroIs4096) {
    Start([&](PlatSocket s) { SendAll(s, std::string(5000, 'r')); });
    std::vector<char> buffer(4097 + 32, '\x55');
    // A length of 0 means 4096, and the peer sent 5000 bytes, so all 4096 are taken.
    ASSERT_EQ(buffer.data(), TcpipRecibirBuffer(buffer.data(), 0, client));
    // The terminator sits at index 4096. The 32 guard bytes from 4097 on are left untouched.
    EXPECT_EQ(4096u, std::strlen(buffer.data()));
    EXPECT_EQ(std::string(32, '\x55'), std::string(buffer.data() + 4097, 32));
}

TEST_F(TcpipSendRecv, ExactCountFailureCallsTheHandlerAndDropsWhatArrived) {
    if (const char *why = testsys::ResetUnreportedOnReceive()) GTEST_SKIP() << why;
    Start([&](PlatSocket s) {
        // "abc" arrives before the reset, but the call still gives null and runs the handler.
        SendAll(s, "abc");
        CloseWithReset(s);
    });
    JoinPeer();
    char buffer[11];
    EXPECT_EQ(nullptr, TcpipRecibirBuffer(buffer, 10, client));
    EXPECT_TRUE(log.Has(8, "en TcpipRecibirBuffer()\nFatal Network Error n\xBA: 10054\n")) << log.Text();
    EXPECT_TRUE(log.Has(8, "TcpipRecibirBuffer <- (1)"));
}

// ---- Lines --------------------------------------------------------------------------------

TEST_F(TcpipSendRecv, LineLongerThanTheLimitComesInParts) {
    Start([&](PlatSocket s) { SendAll(s, "abcdefgh\n"); });
    char buffer[5];
    // A limit of 5 takes at most 4 characters and the terminator. "abcdefgh\n" therefore comes as
    // "abcd", then "efgh", then "\n".
    ASSERT_NE(nullptr, TcpipLeerLinea(buffer, 5, client));
    EXPECT_STREQ("abcd", buffer);
    ASSERT_NE(nullptr, TcpipLeerLinea(buffer, 5, client));
    EXPECT_STREQ("efgh", buffer);
    ASSERT_NE(nullptr, TcpipLeerLinea(buffer, 5, client));
    EXPECT_STREQ("\n", buffer);
    // The peer has closed by now, so the fourth call gives null with a (1) exit record.
    EXPECT_EQ(nullptr, TcpipLeerLinea(buffer, 5, client));
    EXPECT_TRUE(log.Has(8, "TcpipLeerLinea ->"));
    EXPECT_TRUE(log.Has(8, "TcpipLeerLinea <-"));
    EXPECT_TRUE(log.Has(8, "TcpipLeerLinea <- (1)"));
}

TEST_F(TcpipSendRecv, LineKeepsItsCarriageReturnAndLeavesTheRest) {
    Start([&](PlatSocket s) { SendAll(s, "ab\r\ncd"); });
    char buffer[80];
    // The carriage return stays in the line. Reading stops after the line feed, so "cd" is left
    // for the next call.
    ASSERT_EQ(buffer, TcpipLeerLinea(buffer, 80, client));
    EXPECT_STREQ("ab\r\n", buffer);
    // The peer closes after cd: those bytes come without a line feed.
    ASSERT_EQ(buffer, TcpipLeerLinea(buffer, 80, client));
    EXPECT_STREQ("cd", buffer);
}

TEST_F(TcpipSendRecv, LineWithSizeOneOrLessHasNoLimit) {
    std::string line(3000, 'l');
    Start([&](PlatSocket s) { SendAll(s, line + "\nnext"); });
    std::vector<char> buffer(4000);
    // A size of 0 puts no limit on the line, so all 3000 characters and the line feed arrive in
    // one call. The buffer is sized to hold them.
    ASSERT_NE(nullptr, TcpipLeerLinea(buffer.data(), 0, client));
    EXPECT_EQ(line + "\n", std::string(buffer.data()));
    // A size of 1 is also taken as no limit.
    ASSERT_NE(nullptr, TcpipLeerLinea(buffer.data(), 1, client));
    EXPECT_STREQ("next", buffer.data());
}

TEST_F(TcpipSendRecv, LineIntoNullReadsNothing) {
    Start([&](PlatSocket s) { SendAll(s, "x\n"); });
    // A null buffer gives null and takes nothing: the next call still gets "x\n".
    EXPECT_EQ(nullptr, TcpipLeerLinea(nullptr, 10, client));
    char buffer[8];
    ASSERT_NE(nullptr, TcpipLeerLinea(buffer, sizeof buffer, client));
    EXPECT_STREQ("x\n", buffer);
}

TEST_F(TcpipSendRecv, SendWhileWatchingTakesAnEarlyAnswerAndSendsEverything) {
    // The peer answers before reading anything, with more than the socket buffers hold, and reads
    // only once its answer is out. Sent plainly, both sides would wait for each other for ever;
    // watching, the sender receives the answer while its own bytes wait for room.
    std::string data(8 << 20, '\0'), answer(8 << 20, '\0');
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<char>('a' + i % 26);
        answer[i] = static_cast<char>('A' + i % 23);
    }
    std::string got;
    Start([&](PlatSocket s) {
        SendAll(s, answer);
        // The peer sends its whole answer before reading anything, then shuts its side. The
        // client's receives end with 0 once the answer is taken.
        PlatShutdown(s, 1);
        got = ReceiveAll(s);
    });
    // received gathers the answer, calls counts callbacks, and closed is set once a receive gives
    // 0 or less.
    struct Watch {
        std::string received;
        int calls = 0;
        bool closed = false;
    } watch;
    // Takes one block of up to 32768 bytes from the socket into the Watch passed as context. It
    // returns false once a receive gives 0 or less.
    auto take = [](int32_t socket, void *context) {
        auto *w = static_cast<Watch *>(context);
        ++w->calls;
        char block[32768];
        int n = TcpipRecibirBloque(block, sizeof block, socket);
        if (n > 0) w->received.append(block, static_cast<size_t>(n));
        w->closed = n <= 0;
        return n > 0;
    };
    EXPECT_EQ(static_cast<int>(data.size()),
              TcpipEnviarBufferVigilando(client, data.data(), static_cast<int>(data.size()), take, &watch));
    // What the watcher did not take before the send ended is still there to be received.
    char block[32768];
    // If the watcher already saw the end, nothing is left to read. Otherwise this loop receives
    // the rest of the answer until the end.
    for (int n; !watch.closed && (n = TcpipRecibirBloque(block, sizeof block, client)) > 0;)
        watch.received.append(block, static_cast<size_t>(n));
    TcpipCerrarSocket(client);
    client = -1;
    JoinPeer();
    EXPECT_GT(watch.calls, 0);
    EXPECT_TRUE(watch.received == answer) << watch.received.size() << " of " << answer.size();
    EXPECT_TRUE(got == data) << got.size() << " of " << data.size();
    // The watching send writes its exit record under TcpipEnviarBuffer's name, with the full
    // length.
    EXPECT_TRUE(log.Has(8, "TcpipEnviarBuffer <- '" + std::to_string(data.size()) + "'"));
}

TEST_F(TcpipSendRecv, SendWhileWatchingToAPeerThatAnswersNothingIsAPlainSend) {
    std::string got;
    Start([&](PlatSocket s) { got = ReceiveAll(s); });
    int calls = 0;
    // Counts its calls through the context. The peer never sends, so the count is expected to stay
    // 0.
    auto never = [](int32_t, void *context) {
        ++*static_cast<int *>(context);
        return true;
    };
    EXPECT_EQ(5, TcpipEnviarBufferVigilando(client, "hello", 5, never, &calls));
    TcpipCerrarSocket(client);
    client = -1;
    JoinPeer();
    EXPECT_EQ("hello", got);
    // No callback ran, because nothing ever arrived while sending.
    EXPECT_EQ(0, calls);
    EXPECT_TRUE(log.HasStamped(8, "TcpipEnviarBuffer from  - : hello at ")) << log.Text();
}

// ---- Messages -----------------------------------------------------------------------------

TEST_F(TcpipSendRecv, ReceivesAWholeMessage) {
    // The header 00 0A 00 07 states 10 bytes in all, header included, and type 7. The body is the
    // 6 remaining bytes.
    Start([&](PlatSocket s) { SendAll(s, std::string("\x00\x0A\x00\x07" "body!!", 10)); });
    EXPECT_EQ(10, ReceiveMessage());
    EXPECT_EQ(10, length);
    EXPECT_EQ(7, type);
    // The message buffer keeps the header, so the body starts at offset 4.
    EXPECT_EQ("body!!", std::string(message.data() + 4, 6));
    // The record's text starts at the header, whose first byte is 0 below 256 bytes.
    EXPECT_TRUE(log.HasStamped(8, "TcpipRecibirBuffer from  - :  at "));
    // A whole message ends with a (4) exit record.
    EXPECT_TRUE(log.Has(8, "TcpipRecibirMensaje <- (4)"));
}

TEST_F(TcpipSendRecv, MessageRoundTripsThroughTheSender) {
    std::vector<char> out(1000, 'w');
    // The fixture's client is not used here. The receiver is a plain socket accepted from a
    // Listener, and the sender is connected by the library.
    Listener listener;
    int32_t sender = TcpipConectarServer("127.0.0.1", listener.Port());
    PlatSocket receiver = listener.Accept();
    // The type 0xBEEF fills both type bytes, so this checks that they keep their order through
    // send and receive.
    ASSERT_EQ(1000, TcpipEnviarMensaje(sender, out.data(), 1000, 0xBEEF));
    EXPECT_EQ(1000, TcpipRecibirMensaje(receiver, message.data(), &length, &type));
    EXPECT_EQ(1000, length);
    EXPECT_EQ(0xBEEF, type);
    EXPECT_EQ(std::string(996, 'w'), std::string(message.data() + 4, 996));
    TcpipCerrarSocket(sender);
    TcpipCerrarSocket(receiver);
}

TEST_F(TcpipSendRecv, MessageHeaderInTwoPiecesIsReadWhole) {
    // TCP may deliver the 4 header bytes in two pieces: the second half is waited for, and the
    // message arrives whole.
    Start([&](PlatSocket s) {
        SendAll(s, std::string("\x00\x08", 2));
        WaitDrained(client);  // the receiver has taken the first piece on its own
        SendAll(s, std::string("\x00\x01" "body", 6));
    });
    // The receive must come before JoinPeer. The script's WaitDrained waits for this receive, so
    // joining first would wait for ever.
    EXPECT_EQ(8, ReceiveMessage());
    JoinPeer();
    EXPECT_EQ(8, length);
    EXPECT_EQ(1, type);
    EXPECT_EQ("body", std::string(message.data() + 4, 4));
    EXPECT_TRUE(log.Has(8, "TcpipRecibirMensaje <- (4)"));
    // A (2) exit would mean the split header had been taken as a close.
    EXPECT_FALSE(log.Has(8, "TcpipRecibirMensaje <- (2)"));
}

TEST_F(TcpipSendRecv, MessageHeaderCutByTheCloseCountsAsClosed) {
    Start([&](PlatSocket s) { SendAll(s, std::string("\x00\x08", 2)); });
    JoinPeer();
    // length is set to 1234 to show that a close overwrites it.
    length = 1234;
    EXPECT_EQ(0, ReceiveMessage());
    EXPECT_EQ(0, length);
    // The same type value appears after each close or failure checked in these tests.
    EXPECT_EQ(31333, type);
    EXPECT_TRUE(log.Has(8, "TcpipRecibirMensaje: conection has been closed  - "));
    EXPECT_TRUE(log.Has(8, "TcpipRecibirMensaje <- (2)"));
}

TEST_F(TcpipSendRecv, MessageHeaderCutByAResetIsAFailure) {
    // The reset may come before the second receive is made, which Wine reports as a close.
    if (const char *why = testsys::ResetUnreportedOnReceive()) GTEST_SKIP() << why;
    Start([&](PlatSocket s) {
        SendAll(s, std::string("\x00\x08", 2));
        WaitDrained(client);
        CloseWithReset(s);
    });
    length = 1234;
    // Received before the join for the same reason as the two-piece header test: the script waits
    // for the client to drain.
    EXPECT_EQ(-1, ReceiveMessage());
    JoinPeer();
    // A failure while reading the header leaves length untouched.
    EXPECT_EQ(1234, length);  // left as it was
    EXPECT_EQ(31333, type);
    EXPECT_TRUE(log.Has(8, "into TcpipRecibirMensaje() 1\nFatal Network Error n\xBA: 10054\n")) << log.Text();
    EXPECT_TRUE(log.Has(8, "TcpipRecibirMensaje <- (1)"));
}

TEST_F(TcpipSendRecv, MessageFromAClosedPeer) {
    Start([&](PlatSocket) {});
    // With no bytes at all the result is 0, and length is set to 0.
    EXPECT_EQ(0, ReceiveMessage());
    EXPECT_EQ(0, length);
    EXPECT_EQ(31333, type);
}

TEST_F(TcpipSendRecv, MessageLengthOfFourOrLessHasNoBody) {
    Start([&](PlatSocket s) { SendAll(s, std::string("\x00\x04\x00\x01" "\x00\x02\x00\x02" "rest", 12)); });
    // A stated length of 4, or the 2 of the next header, reads no body. The result is the 4 header
    // bytes either time.
    EXPECT_EQ(4, ReceiveMessage());
    EXPECT_EQ(4, length);
    EXPECT_EQ(1, type);
    EXPECT_EQ(4, ReceiveMessage());
    EXPECT_EQ(2, length);
    EXPECT_EQ(2, type);
    // The body of neither message was read: the rest is still there.
    char rest[5];
    ASSERT_NE(nullptr, TcpipRecibirBuffer(rest, 4, client));
    EXPECT_STREQ("rest", rest);
}

TEST_F(TcpipSendRecv, MessageCutShortByTheCloseGivesWhatArrived) {
    Start([&](PlatSocket s) {
        // 0x64 is 100: the header announces 100 bytes, but only 50 body bytes follow before the
        // close.
        std::string m("\x00\x64\x00\x03", 4);  // 100 bytes announced
        SendAll(s, m + std::string(50, 'h'));
    });
    // 54 is the 4 header bytes plus the 50 body bytes that arrived. length keeps the announced
    // 100.
    EXPECT_EQ(54, ReceiveMessage());
    EXPECT_EQ(100, length);
    EXPECT_EQ(3, type);
}

TEST_F(TcpipSendRecv, MessageOfTheLargestLengthShowsOnlyItsLength) {
    // FF FF states 65535 bytes, so 65531 body bytes follow the 4-byte header.
    std::string m("\xFF\xFF\x09\x09", 4);  // no zero byte anywhere
    m += std::string(65531, 'L');
    Start([&](PlatSocket s) { SendAll(s, m); });
    EXPECT_EQ(65535, ReceiveMessage());
    EXPECT_EQ(65535, length);
    // The record is written under TcpipRecibirBuffer's name. At 65535 characters, far over 512, it
    // shows only the length.
    EXPECT_TRUE(log.HasStamped(8, "TcpipRecibirBuffer from  -  ( 65535 ) at "));
}

TEST_F(TcpipSendRecv, MessageHeaderFailure) {
    if (const char *why = testsys::ResetUnreportedOnReceive()) GTEST_SKIP() << why;
    Start([&](PlatSocket s) { CloseWithReset(s); });
    JoinPeer();
    WaitReadable(client);
    length = 1234;
    EXPECT_EQ(-1, ReceiveMessage());
    // A failure during the header keeps length as it was, and the handler message is tagged 1.
    EXPECT_EQ(1234, length);  // left as it was
    EXPECT_EQ(31333, type);
    EXPECT_TRUE(log.Has(8, "into TcpipRecibirMensaje() 1\nFatal Network Error n\xBA: 10054\n"));
    EXPECT_TRUE(log.Has(8, "TcpipRecibirMensaje <- (1)"));
}

TEST_F(TcpipSendRecv, MessageBodyFailure) {
    if (const char *why = testsys::ResetUnreportedOnReceive()) GTEST_SKIP() << why;
    Start([&](PlatSocket s) {
        SendAll(s, std::string("\x00\x64\x00\x03" "part", 8));
        CloseWithReset(s);
    });
    JoinPeer();
    EXPECT_EQ(-1, ReceiveMessage());
    // The header arrived, so length holds the announced 100. The failure came while reading the
    // body, which is tagged 2 and has a (3) exit record.
    EXPECT_EQ(100, length);
    EXPECT_TRUE(log.Has(8, "into TcpipRecibirMensaje() 2\nFatal Network Error n\xBA: 10054\n")) << log.Text();
    EXPECT_TRUE(log.Has(8, "TcpipRecibirMensaje <- (3)"));
}

TEST_F(TcpipSendRecv, FatalHandlerEndsAFailedMessageReceive) {
    if (const char *why = testsys::ResetUnreportedOnReceive()) GTEST_SKIP() << why;
    Start([&](PlatSocket s) { CloseWithReset(s); });
    JoinPeer();
    WaitReadable(client);
    // The statement runs in a child process. After TcpipModoErrorAbortar, the handler ends that
    // process with code 0 inside ReceiveMessage, so std::exit(3) is never reached.
    EXPECT_EXIT(
        {
            TcpipModoErrorAbortar();
            ReceiveMessage();
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(log.Has(1, "into TcpipRecibirMensaje() 1\nFatal Network Error n\xBA: 10054\n"));
    // There is no exit record, because the process ended inside the handler.
    EXPECT_FALSE(log.Has(8, "TcpipRecibirMensaje <- (1)"));
}

}  // namespace
