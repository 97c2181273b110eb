/*
 * Helpers for the platform tests: line-end conversion for Windows text mode, reading a whole file
 * back, temporary directories, and once-only probes that return null when a feature works or a
 * reason text for skipping. ThisLineage runs before main and decides, through an environment
 * variable it sets for the children it starts, whether this process is the test program or a
 * death-test child. SharedTempDir builds its path from that parent's id and the current test's
 * name, so a child finds the parent's directory, while only the parent creates and removes it.
 */
#include "tests/support/system.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace testsys {

namespace fs = std::filesystem;

// On Windows a carriage return goes before every line feed, so "a\nb" becomes "a\r\nb"; an
// existing "\r\n" becomes "\r\r\n". The reserve guesses one line end per 16 characters.
std::string TextMode(std::string_view text) {
    if (!kWindows) return std::string(text);
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Drops the carriage return of each "\r\n" pair and writes a lone line feed as "<LF>", so a failed
// comparison shows where a line end went untranslated: "a\r\nb\nc" becomes "a\nb<LF>c". A lone
// carriage return is kept.
std::string FromTextMode(std::string_view text) {
    if (!kWindows) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += "<LF>";
        else out += text[i];
    }
    return out;
}

// Binary mode, so the bytes come back exactly as stored, carriage returns included.
std::string ReadWholeFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each name joins the prefix, the process id and a random number, such as prefix + "4242-" +
// "918273". The error_code overload makes a failed or colliding attempt return false instead of
// throwing. After 100 misses the run aborts, because no test can go on without its directory.
fs::path MakeTempDir(std::string_view prefix) {
    std::random_device random;
    const fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path dir = base / (std::string(prefix) + std::to_string(PlatGetPid()) + "-" + std::to_string(random()));
        std::error_code ec;
        // create_directory says whether it made the directory: one that exists already is
        // somebody else's.
        if (fs::create_directory(dir, ec)) return dir;
    }
    std::fprintf(stderr, "no temporary directory could be made under %s\n", base.string().c_str());
    std::abort();
}

// The error_code overload keeps a failed removal from throwing out of the destructor.
TempDir::~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

namespace {

// The test program that started this one as a death-test child names itself in the
// environment; a program started otherwise names itself there, for the children it starts.
constexpr char kParentVariable[] = "KESTR_TEST_PARENT";

struct Lineage {
    int parent;  // the process id of the test program that runs the tests
    bool child;  // this process is a death-test child of that program
};

// The static local is built once. A positive id in the variable that differs from this process's
// id marks a child. Otherwise the variable was absent, was not a number (atoi gives 0), or already
// held this id; the process then writes its own id, so the children it starts inherit it. Example:
// the test program 4242 sets "4242"; a child 4250 reads 4242 and gets {4242, true}.
const Lineage &ThisLineage() {
    static const Lineage lineage = [] {
        const int self = PlatGetPid();
        const char *named = std::getenv(kParentVariable);
        const int parent = named != nullptr ? std::atoi(named) : 0;
        if (parent > 0 && parent != self) return Lineage{parent, true};
        SetEnv(kParentVariable, std::to_string(self).c_str());
        return Lineage{self, false};
    }();
    return lineage;
}

// Settled before main, while no thread is running: later it is only read.
const Lineage &lineageAtStart = ThisLineage();

// The current test's full name, in characters any file system takes.
std::string CurrentTestName() {
    // Outside a running test current_test_info is null, and the name is "none". Any character
    // other than a letter, a digit, '.' or '-' becomes '_', so "Suite/Param.Case/0" becomes
    // "Suite_Param.Case_0".
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info != nullptr ? std::string(info->test_suite_name()) + "." + info->name() : "none";
    for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') c = '_';
    return name;
}

}  // namespace

bool InDeathTestChild() { return ThisLineage().child; }

// The parent's id and the test name give a death-test child the same path as its parent. Only the
// parent clears whatever an earlier run with the same id left there and creates the directory
// afresh. It aborts when creation fails, because the tests depend on the directory.
SharedTempDir::SharedTempDir(std::string_view prefix) {
    path_ = fs::temp_directory_path() /
            (std::string(prefix) + std::to_string(ThisLineage().parent) + "-" + CurrentTestName());
    if (InDeathTestChild()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
    if (!fs::create_directory(path_, ec)) {
        std::fprintf(stderr, "no temporary directory %s: %s\n", path_.string().c_str(), ec.message().c_str());
        std::abort();
    }
}

// A child skips removal, so its exit does not delete a directory the parent still uses.
SharedTempDir::~SharedTempDir() {
    if (InDeathTestChild()) return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

// Runs once. The link points to a target that does not exist. Success is judged by whether a
// symbolic link is actually there afterward, not only by the error code from create_symlink.
const char *WhyNoSymbolicLinks() {
    static const char *const reason = [] {
        TempDir dir("kestr-link-");
        std::error_code ec;
        fs::create_symlink(dir.Path() / "target", dir.Path() / "link", ec);
        bool made = !ec && fs::is_symlink(fs::symlink_status(dir.Path() / "link", ec));
        return made ? nullptr : "this system makes no symbolic link for this process";
    }();
    return reason;
}

// Runs once on a fresh empty file. Returns null when GiveToAnotherAccount succeeds on it;
// otherwise the reason text depends on kWindows.
const char *WhyNoForeignFiles() {
    static const char *const reason = [] {
        TempDir dir("kestr-owner-");
        std::ofstream(dir.Path() / "probe") << "";
        return GiveToAnotherAccount(dir.Path() / "probe")
                   ? nullptr
                   : kWindows ? "this process can't give a file to another account (Windows asks the restore privilege; "
                                "Wine 8 takes a new owner without keeping it)"
                              : "a file of another account can be made only by root";
    }();
    return reason;
}

// Runs once. The select waits up to 5000000 for the reset to reach the client, and the result is
// null only when the receive fails with PLAT_WSAECONNRESET.
const char *ResetUnreportedOnReceive() {
    static const char *const reason = [] {
        // A connected pair whose server side is closed with a reset; the client's receive tells.
        PlatSocket listener = PlatSocketStream();
        PlatBind(listener, PlatInetAddr("127.0.0.1"), 0);
        PlatListen(listener, 1);
        uint16_t port = 0;
        PlatGetSockName(listener, nullptr, &port);
        PlatSocket client = PlatSocketStream();
        PlatConnect(client, PlatInetAddr("127.0.0.1"), port);
        PlatSocket server = PlatAccept(listener, nullptr, nullptr);
        PlatCloseSocket(listener);
        CloseWithReset(server);
        bool ready = false;
        PlatSelectRead(&client, 1, &ready, 5000000);
        char byte;
        const bool reported = PlatRecv(client, &byte, 1) == PLAT_SOCKET_ERROR && PlatLastSocketError() == PLAT_WSAECONNRESET;
        PlatCloseSocket(client);
        return reported ? nullptr
                        : "this system reports a connection reset by the peer as an orderly close on receive "
                          "(Wine 8 does; Windows and POSIX report WSAECONNRESET)";
    }();
    return reason;
}

// The stream is backed by a file named "stream" inside dir_. If fopen fails, stream_ stays null,
// and Text then returns an empty string.
MemoryStream::MemoryStream() { stream_ = std::fopen((dir_.Path() / "stream").string().c_str(), "w+b"); }

MemoryStream::~MemoryStream() {
    if (stream_ != nullptr) std::fclose(stream_);
}

// The flush pushes buffered bytes into the file before it is read back by name. The stream stays
// open and keeps its position, so later writes add to the text.
std::string MemoryStream::Text() {
    if (stream_ == nullptr) return "";
    std::fflush(stream_);
    return ReadWholeFile(dir_.Path() / "stream");
}

}  // namespace testsys
