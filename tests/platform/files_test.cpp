// Log streams and Windows-written paths on this platform.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

std::string Contents(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

fs::path FreshDir(const char *name) {
    fs::path dir = fs::temp_directory_path() / (std::string(name) + std::to_string(PlatGetPid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

TEST(Files, AppendStreamIsCreatedForItsOwnerAndAppendsAtTheEnd) {
    fs::path dir = FreshDir("kestr-plat-stream-");
    fs::path path = dir / "diag.log";
    for (const char *part : {"one ", "two"}) {
        FILE *f = PlatOpenAppendStream(path.c_str());
        ASSERT_NE(f, nullptr);
        // Appending wherever the position was moved to.
        std::fseek(f, 0, SEEK_SET);
        EXPECT_GE(std::fputs(part, f), 0);
        EXPECT_EQ(std::fclose(f), 0);
    }
    EXPECT_EQ(Contents(path), "one two");
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    fs::remove_all(dir);
}

TEST(Files, AppendStreamRefusesASymbolicLinkOrAMissingFolder) {
    fs::path dir = FreshDir("kestr-plat-stream-link-");
    fs::create_symlink(dir / "elsewhere", dir / "diag.log");
    EXPECT_EQ(PlatOpenAppendStream((dir / "diag.log").c_str()), nullptr);
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));
    EXPECT_EQ(PlatOpenAppendStream((dir / "missing" / "diag.log").c_str()), nullptr);
    fs::remove_all(dir);
}

TEST(Files, AppendStreamRefusesWhatIsNotAPlainFile) {
    fs::path dir = FreshDir("kestr-plat-stream-fifo-");
    ASSERT_EQ(0, ::mkfifo((dir / "fifo.log").c_str(), 0666));  // nobody reads it: must not wait
    EXPECT_EQ(PlatOpenAppendStream((dir / "fifo.log").c_str()), nullptr);
    fs::create_directory(dir / "dir.log");
    EXPECT_EQ(PlatOpenAppendStream((dir / "dir.log").c_str()), nullptr);
    fs::remove_all(dir);
}

struct PathCase {
    const char *windows;
    const char *native;
};

TEST(Files, WindowsPathsBecomeNative) {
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
        EXPECT_EQ(path, c.native) << c.windows;
    }
    PlatNativePath(nullptr);  // left alone, no crash
}

}  // namespace
