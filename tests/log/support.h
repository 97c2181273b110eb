// Shared set-up of the log tests: every test starts from LogReiniciar() and a log file of its
// own in a fresh temporary directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "log/config.h"
#include "log/log.h"
#include "tests/support/system.h"

namespace logtest {

// Whether text matches pattern exactly. In the pattern "{date}" stands for a date text
// "HH:MM:SS-DD/MM/YYYY" and "{n}" for one or more decimal digits; all else is literal.
bool MatchLine(std::string_view text, std::string_view pattern);

std::string ReadFile(const std::filesystem::path &path);
// A file that a text stream wrote (the log's own file, a standard stream), its line ends read back
// as line feeds (testsys::FromTextMode).
std::string ReadTextFile(const std::filesystem::path &path);

// Fills the configuration: the delimiter (null leaves it absent), the fields, the modules as
// name/level pairs.
void Configure(const char *delimiter, const std::vector<const char *> &fields,
               const std::vector<std::pair<const char *, const char *>> &modules);

class LogTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Everything written to the log file so far.
    std::string Written() const;

    std::filesystem::path dir_;
    std::filesystem::path logPath_;
    FILE *file_ = nullptr;
};

// Sends a standard stream (standard error or standard output) to a file for the life of the
// object. Text() gives what was written, its line ends read back as line feeds.
class StreamCapture {
public:
    StreamCapture(FILE *stream, const std::filesystem::path &path) : stream_(stream), path_(path), redirect_(stream, path) {}
    std::string Text();

private:
    FILE *stream_;
    std::filesystem::path path_;
    testsys::StreamRedirect redirect_;
};

class StderrCapture : public StreamCapture {
public:
    explicit StderrCapture(const std::filesystem::path &path) : StreamCapture(stderr, path) {}
};

class StdoutCapture : public StreamCapture {
public:
    explicit StdoutCapture(const std::filesystem::path &path) : StreamCapture(stdout, path) {}
};

void WriteFile(const std::filesystem::path &path, std::string_view text);

// For the opening and loading of the log: a fresh temporary directory as the current directory
// (work_), an installation directory beside it (inst_, with its Admin folder) named by
// KESTRPATH, and a clean log. The current directory, KESTRPATH, the installation directory text
// and the log are put back afterwards.
class LogDirTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path dir_;
    std::filesystem::path work_;
    std::filesystem::path inst_;

private:
    std::filesystem::path savedCwd_;
    bool hadKestrpath_ = false;
    std::string savedKestrpath_;
};

}  // namespace logtest
