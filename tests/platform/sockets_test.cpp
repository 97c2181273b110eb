// Sockets, the broken pipe, the select sets, and the runtime's files and handles, as both
// platforms have them. What only one platform has is in posix_test.cpp and win32_test.cpp.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/platform/pair.h"
#include "tests/support/system.h"

namespace {

TEST(Sockets, BrokenPipeDoesNotEndTheProcess) {
    EXPECT_EXIT(
        {
            testsys::DefaultBrokenPipeAction();
            PlatIgnoreBrokenPipe();
            int fds[2];
            if (!testsys::MakePipe(fds)) std::exit(2);
            PlatClose(fds[0]);
            int n = PlatWrite(fds[1], "x", 1);
            std::exit(n == -1 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

// In a child: sends to a peer that reset the connection until a send fails.
[[noreturn]] void SendUntilTheResetIsReported() {
    testsys::DefaultBrokenPipeAction();
    Pair pair;
    testsys::CloseWithReset(pair.server);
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

TEST(Sockets, SelectReportsReadableAndUrgentData) {
    Pair pair;
    bool readable[1] = {true};
    bool exceptional[1] = {true};
    EXPECT_EQ(0, PlatSelect(&pair.server, 1, readable, exceptional, 0));
    EXPECT_FALSE(readable[0]);
    EXPECT_FALSE(exceptional[0]);
    ASSERT_TRUE(testsys::SendUrgent(pair.client, 'u'));
    ASSERT_EQ(1, PlatSend(pair.client, "n", 1));
    EXPECT_LE(1, PlatSelect(&pair.server, 1, readable, exceptional, -1));
    EXPECT_TRUE(exceptional[0]);
    EXPECT_TRUE(readable[0]);
}

TEST(Sockets, SelectOnASocketThatIsNotOpenFails) {
    Pair pair;
    PlatSocket closed = PlatSocketStream();
    PlatCloseSocket(closed);
    bool ready[2] = {};
    PlatSocket both[2] = {pair.client, closed};
    EXPECT_EQ(PLAT_SOCKET_ERROR, PlatSelect(both, 2, ready, nullptr, 0));
    EXPECT_EQ(PLAT_WSAENOTSOCK, PlatLastSocketError());
    PlatSocket none = PLAT_INVALID_SOCKET;
    EXPECT_EQ(PLAT_SOCKET_ERROR, PlatSelectRead(&none, 1, ready, 0));
    EXPECT_EQ(PLAT_WSAENOTSOCK, PlatLastSocketError());
}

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

TEST(Runtime, StandardOutputHandle) {
    // POSIX hands out descriptor 1 itself; Windows a handle of its own choosing.
    intptr_t handle = PlatStdOutputHandle();
    EXPECT_NE(PLAT_INVALID_HANDLE, handle);
    if (!testsys::kWindows) {
        EXPECT_EQ(PLAT_STDOUT, handle);
    }
    EXPECT_EXIT(
        {
            testsys::CloseDescriptor(1);
            std::exit(PlatStdOutputHandle() == PLAT_INVALID_HANDLE ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

// A fresh file is its owner's alone on POSIX (0600). Windows keeps no such bits: the file takes
// its folder's access rights, and the runtime reports it readable and writable for everyone.
const auto kOwnFilePermissions = testsys::kWindows ? std::filesystem::perms(0666)
                                                   : std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

TEST(Runtime, AppendFileIsCreatedForItsOwnerAndAppended) {
    testsys::TempDir dir;
    const std::string path = (dir.Path() / "trace.log").string();
    for (const char *part : {"one ", "two\n"}) {
        int fd = PlatOpenAppend(path.c_str());
        ASSERT_NE(-1, fd);
        EXPECT_EQ(static_cast<int>(std::strlen(part)), PlatWrite(fd, part, static_cast<unsigned>(std::strlen(part))));
        PlatClose(fd);
    }
    EXPECT_EQ(kOwnFilePermissions, std::filesystem::status(path).permissions());
    // Untranslated on both platforms: the line feed is written as it is.
    int fd = PlatOpenRead(path.c_str());
    char back[16] = {};
    EXPECT_EQ(8, PlatRead(fd, back, sizeof back - 1));
    EXPECT_STREQ("one two\n", back);
    PlatClose(fd);
    std::filesystem::remove(path);
    EXPECT_EQ(-1, PlatOpenRead(path.c_str()));
}

TEST(Runtime, AppendFileRefusesWhatIsNotAPlainFileOfItsOwn) {
    testsys::TempDir dir;
    std::filesystem::create_directory(dir.Path() / "dir.log");
    EXPECT_EQ(-1, PlatOpenAppend((dir.Path() / "dir.log").string().c_str()));
    { std::ofstream(dir.Path() / "file"); }
    std::filesystem::create_hard_link(dir.Path() / "file", dir.Path() / "linked.log");
    EXPECT_EQ(-1, PlatOpenAppend((dir.Path() / "linked.log").string().c_str()));
    EXPECT_EQ(0u, std::filesystem::file_size(dir.Path() / "file"));
    std::filesystem::remove(dir.Path() / "file");  // one name left: a plain file of ours
    int fd = PlatOpenAppend((dir.Path() / "linked.log").string().c_str());
    EXPECT_NE(-1, fd);
    PlatClose(fd);
}

TEST(Runtime, ReadFileRefusesADirectory) {
    EXPECT_EQ(-1, PlatOpenRead(std::filesystem::temp_directory_path().string().c_str()));
}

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
