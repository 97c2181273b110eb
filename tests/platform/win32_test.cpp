// What only the Windows side of the platform layer has to do: select's fixed set of sockets,
// untranslated standard input and output, and symbolic links in a file's place.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/system.h"

namespace {

namespace fs = std::filesystem;

TEST(WindowsSockets, SelectRefusesMoreSocketsThanItsSetHolds) {
    // A Windows set holds FD_SETSIZE sockets by count, whatever their handle values.
    std::vector<PlatSocket> sockets;
    for (int i = 0; i <= FD_SETSIZE; ++i) sockets.push_back(PlatSocketStream());
    bool readable[FD_SETSIZE + 1];
    EXPECT_EQ(0, PlatSelect(sockets.data(), FD_SETSIZE, readable, nullptr, 0));
    EXPECT_EQ(PLAT_SOCKET_ERROR, PlatSelect(sockets.data(), FD_SETSIZE + 1, readable, nullptr, 0));
    EXPECT_EQ(PLAT_WSAEINVAL, PlatLastSocketError());
    for (PlatSocket s : sockets) PlatCloseSocket(s);
}

// In a child: standard input and output on files opened in text mode, as a console program
// gets them; what comes through with and without PlatBinaryStdio. The child checks it all
// itself: on Windows it is a new run of the test program, with a temporary directory of its own.
[[noreturn]] void ReadAndWriteAroundBinaryMode() {
    testsys::TempDir dir;
    const fs::path in = dir.Path() / "in", out = dir.Path() / "out";
    std::ofstream(in, std::ios::binary) << "x\r\n\x1a" "y\r\n";
    auto reopen = [](const fs::path &path, int flags, int fd) {
        int opened = _wopen(path.c_str(), flags, _S_IREAD | _S_IWRITE);
        bool ok = opened >= 0 && _dup2(opened, fd) == 0;
        _close(opened);
        if (!ok) std::exit(2);
    };
    reopen(in, _O_RDONLY | _O_TEXT, 0);
    reopen(out, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_TEXT, 1);
    // Text mode: a carriage return before a line feed is dropped and a Ctrl-Z ends the input.
    char text[16] = {};
    int textRead = PlatRead(PLAT_STDIN, text, sizeof text);
    bool textEnded = PlatRead(PLAT_STDIN, text + 2, 1) == 0;
    PlatWrite(PLAT_STDOUT, "a\n", 2);
    // Untranslated from the start: every byte.
    reopen(in, _O_RDONLY | _O_TEXT, 0);
    PlatBinaryStdio();
    char binary[16] = {};
    int binaryRead = PlatRead(PLAT_STDIN, binary, sizeof binary);
    PlatWrite(PLAT_STDOUT, "b\n", 2);
    _close(1);
    bool read = textRead == 2 && textEnded && std::string(text, 2) == "x\n" && binaryRead == 7 &&
                std::string(binary, 7) == "x\r\n\x1a" "y\r\n";
    bool written = testsys::ReadWholeFile(out) == "a\r\nb\n";
    std::exit(read && written ? 0 : read ? 4 : 3);
}

TEST(WindowsRuntime, BinaryStdioStopsLineEndAndEndOfFileTranslation) {
    EXPECT_EXIT(ReadAndWriteAroundBinaryMode(), ::testing::ExitedWithCode(0), "");
}

// Whether this system makes symbolic links for this process: Windows asks for a privilege (or
// developer mode), and Wine 8 reports success without making one.
bool SymbolicLinksWork(const fs::path &dir) {
    const fs::path target = dir / "probe-target", link = dir / "probe-link";
    std::ofstream(target, std::ios::binary) << "t";
    bool made = CreateSymbolicLinkW(link.c_str(), target.c_str(), 0) != 0;
    std::error_code ec;
    bool works = made && fs::is_symlink(fs::symlink_status(link, ec));
    fs::remove(link, ec);
    fs::remove(target, ec);
    return works;
}

TEST(WindowsFiles, AppendFileRefusesASymbolicLinkInItsPlace) {
    testsys::TempDir dir;
    if (!SymbolicLinksWork(dir.Path())) GTEST_SKIP() << "this system makes no symbolic links for this process";
    const fs::path elsewhere = dir.Path() / "elsewhere", place = dir.Path() / "trace.log";
    std::ofstream(elsewhere, std::ios::binary) << "";
    ASSERT_NE(0, CreateSymbolicLinkW(place.c_str(), elsewhere.c_str(), 0));
    EXPECT_EQ(-1, PlatOpenAppend(place.string().c_str()));
    EXPECT_EQ(testsys::ReadWholeFile(elsewhere), "");
}

}  // namespace
