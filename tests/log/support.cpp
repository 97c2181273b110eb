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
