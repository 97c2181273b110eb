#include "support.h"

#include <unistd.h>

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

namespace {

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
            text.remove_prefix(19);
            pattern.remove_prefix(6);
        } else if (pattern.starts_with("{n}")) {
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
    return text.empty();
}

void Configure(const char *delimiter, const std::vector<const char *> &fields,
               const std::vector<std::pair<const char *, const char *>> &modules) {
    LogIniciarConfiguracion();
    LogAsignarDelimitador(delimiter);
    for (const char *f : fields) ASSERT_NE(LogAgregarCampo(f), nullptr);
    for (const auto &[name, level] : modules) ASSERT_NE(LogAgregarModulo(name, level), nullptr);
}

void LogTest::SetUp() {
    LogReiniciar();
    std::string templ = (std::filesystem::temp_directory_path() / "kestr_log_XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    logPath_ = dir_ / "test.log";
    file_ = std::fopen(logPath_.c_str(), "a+");
    ASSERT_NE(file_, nullptr);
    LogAsignarFichero(file_);
}

void LogTest::TearDown() {
    LogReiniciar();
    if (file_) std::fclose(file_);
    std::filesystem::remove_all(dir_);
}

std::string LogTest::Written() const { return ReadFile(logPath_); }

StderrCapture::StderrCapture(const std::filesystem::path &path) : path_(path) {
    std::fflush(stderr);
    saved_ = dup(2);
    FILE *f = std::fopen(path.c_str(), "w");
    if (f) {
        dup2(fileno(f), 2);
        std::fclose(f);
    }
}

StderrCapture::~StderrCapture() {
    std::fflush(stderr);
    if (saved_ >= 0) {
        dup2(saved_, 2);
        close(saved_);
    }
}

std::string StderrCapture::Text() {
    std::fflush(stderr);
    return ReadFile(path_);
}

}  // namespace logtest
