/*
 * Helpers shared by the log tests: reading files back, matching a written line against a pattern,
 * filling the log configuration, and two fixtures. LogTest gives each test its own log file,
 * opened for binary append in a fresh temporary directory, so Written() returns the bytes exactly
 * as the log wrote them. LogDirTest makes a temporary tree the current directory and names its
 * installation folder in KESTRPATH, then restores the directory, the variable and the installation
 * directory text in TearDown. Both fixtures call LogReiniciar() before and after each test.
 */
#include "support.h"

#include "config/path.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace logtest {

std::string ReadFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string ReadTextFile(const std::filesystem::path &path) { return testsys::FromTextMode(ReadFile(path)); }

namespace {

// Only the first 19 characters are checked, so longer text passes. A '0' in the shape accepts any
// digit and every other character must match exactly. Digit values are not range-checked, so
// "99:99:99-99/99/9999" passes.
bool IsDate(std::string_view t) {
    constexpr std::string_view shape = "00:00:00-00/00/0000";
    if (t.size() < shape.size()) return false;
    for (size_t i = 0; i < shape.size(); ++i) {
        bool digit = t[i] >= '0' && t[i] <= '9';
        if (shape[i] == '0' ? !digit : t[i] != shape[i]) return false;
    }
    return true;
}

}  // namespace

bool MatchLine(std::string_view text, std::string_view pattern) {
    while (!pattern.empty()) {
        if (pattern.starts_with("{date}")) {
            if (!IsDate(text)) return false;
            // 19 is the length of the date shape and 6 the length of "{date}".
            text.remove_prefix(19);
            pattern.remove_prefix(6);
        } else if (pattern.starts_with("{n}")) {
            // "{n}" takes every leading digit, with no backtracking. A literal digit right after
            // "{n}" in the pattern can therefore never match.
            size_t n = 0;
            while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
            if (n == 0) return false;
            text.remove_prefix(n);
            pattern.remove_prefix(3);
        } else {
            if (text.empty() || text[0] != pattern[0]) return false;
            text.remove_prefix(1);
            pattern.remove_prefix(1);
        }
    }
    // The pattern is used up here, so any text left over is a mismatch.
    return text.empty();
}

void Configure(const char *delimiter, const std::vector<const char *> &fields,
               const std::vector<std::pair<const char *, const char *>> &modules) {
    LogIniciarConfiguracion();
    LogAsignarDelimitador(delimiter);
    // An ASSERT inside a void helper returns only from Configure. The remaining fields and modules
    // are skipped, and the caller keeps running.
    for (const char *f : fields) ASSERT_NE(LogAgregarCampo(f), nullptr);
    for (const auto &[name, level] : modules) ASSERT_NE(LogAgregarModulo(name, level), nullptr);
}

void LogTest::SetUp() {
    LogReiniciar();
    dir_ = testsys::MakeTempDir("kestr_log_");
    logPath_ = dir_ / "test.log";
    // Untranslated: the bytes the log writes are compared as they are, on every platform.
    file_ = std::fopen(logPath_.string().c_str(), "a+b");
    // A fatal failure in SetUp makes googletest skip the test body. TearDown still runs and checks
    // file_ before closing it.
    ASSERT_NE(file_, nullptr);
    LogAsignarFichero(file_);
}

void LogTest::TearDown() {
    LogReiniciar();
    // Closed after LogReiniciar(), the reverse of the order used in SetUp.
    if (file_) std::fclose(file_);
    std::filesystem::remove_all(dir_);
}

std::string LogTest::Written() const { return ReadFile(logPath_); }

std::string StreamCapture::Text() {
    // Flushed first so that bytes still buffered in the stream reach the file before it is read
    // back by path.
    std::fflush(stream_);
    return ReadTextFile(path_);
}

void WriteFile(const std::filesystem::path &path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    ASSERT_TRUE(out.good()) << path;
}

void LogDirTest::SetUp() {
    LogReiniciar();
    dir_ = testsys::MakeTempDir("kestr_logdir_");
    work_ = dir_ / "work";
    inst_ = dir_ / "inst";
    std::filesystem::create_directories(work_);
    std::filesystem::create_directories(inst_ / "Admin");
    // Saved before switching so that TearDown can return to it.
    savedCwd_ = std::filesystem::current_path();
    std::filesystem::current_path(work_);
    const char *kestrpath = std::getenv("KESTRPATH");
    hadKestrpath_ = kestrpath != nullptr;
    // Copied, because the pointer from getenv may be overwritten by the SetEnv call below.
    if (kestrpath) savedKestrpath_ = kestrpath;
    testsys::SetEnv("KESTRPATH", inst_.string().c_str());
}

void LogDirTest::TearDown() {
    LogReiniciar();
    // Resets the installation directory text to this fixed value.
    KestrAsignarDirectorio("C:\\Kestrion");
    // A null value is passed when the variable was absent before the test.
    testsys::SetEnv("KESTRPATH", hadKestrpath_ ? savedKestrpath_.c_str() : nullptr);
    // Skipped when SetUp never got as far as saving the directory.
    if (!savedCwd_.empty()) std::filesystem::current_path(savedCwd_);
    std::filesystem::remove_all(dir_);
}

}  // namespace logtest
