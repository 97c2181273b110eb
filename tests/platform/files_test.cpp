// Log streams and Windows-written paths on this platform.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/platform.h"
#include "tests/support/system.h"

namespace {

namespace fs = std::filesystem;

TEST(Files, AppendStreamIsCreatedForItsOwnerAndAppendsAtTheEnd) {
    testsys::TempDir dir;
    const std::string path = (dir.Path() / "diag.log").string();
    for (const char *part : {"one ", "two\n"}) {
        FILE *f = PlatOpenAppendStream(path.c_str());
        ASSERT_NE(f, nullptr);
        // Appending wherever the position was moved to.
        std::fseek(f, 0, SEEK_SET);
        EXPECT_GE(std::fputs(part, f), 0);
        EXPECT_EQ(std::fclose(f), 0);
    }
    // A text stream: its line ends are the platform's.
    EXPECT_EQ(testsys::ReadWholeFile(path), testsys::TextMode("one two\n"));
    // Owner only on POSIX; on Windows the folder's access rights, which the runtime reports as
    // readable and writable for everyone.
    EXPECT_EQ(fs::status(path).permissions(),
              testsys::kWindows ? fs::perms(0666) : fs::perms::owner_read | fs::perms::owner_write);
}

TEST(Files, AppendStreamRefusesADirectoryOrAMissingFolder) {
    testsys::TempDir dir;
    fs::create_directory(dir.Path() / "dir.log");
    EXPECT_EQ(PlatOpenAppendStream((dir.Path() / "dir.log").string().c_str()), nullptr);
    EXPECT_EQ(PlatOpenAppendStream((dir.Path() / "missing" / "diag.log").string().c_str()), nullptr);
}

struct PathCase {
    const char *windows;
    const char *native;
};

TEST(Files, WindowsPathsBecomeNative) {
    // On POSIX every backslash becomes a slash; on Windows the path is already the platform's.
    const PathCase cases[] = {
        {"C:\\Kestrion\\Admin\\analyzer.xml", "C:/Kestrion/Admin/analyzer.xml"},
        {"\\config.brs", "/config.brs"},
        {"/srv/kestrion\\Admin\\analyzer.xml", "/srv/kestrion/Admin/analyzer.xml"},
        {"\\\\server\\share\\", "//server/share/"},
        {"/already/native", "/already/native"},
        {"", ""},
    };
    for (const PathCase &c : cases) {
        std::string path = c.windows;
        PlatNativePath(path.data());
        EXPECT_EQ(path, testsys::kWindows ? c.windows : c.native) << c.windows;
    }
    PlatNativePath(nullptr);  // left alone, no crash
}

}  // namespace
