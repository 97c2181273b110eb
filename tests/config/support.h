// Shared set-up of the installation reader's tests: a temporary installation directory with
// its Admin folder, KESTRPATH pointing at it, and the settings record and the dates module
// back at their start-up values around every test. The directory is shared with the test's
// death-test children, which read the same installation.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "config/config.h"
#include "tests/support/system.h"

namespace configtest {

// A document with the XML declaration and the root element around the body.
std::string Document(const std::string &body);

// Sets or unsets (null) an environment variable.
inline void SetEnvironment(const char *name, const char *value) { testsys::SetEnv(name, value); }

class InstallationTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes Admin/Kestrion.xml with the given content.
    void WriteFile(const std::string &content) const;
    // Writes Document(body) and reads it with kestr_cnf.
    void Read(const std::string &body) const;

    testsys::SharedTempDir shared_{"kestr-config-"};
    std::filesystem::path directory_ = shared_.Path();
};

// Records of module "comunwu" captured through the log's before-write hook while it lives.
class ReaderLog {
public:
    ReaderLog();
    ~ReaderLog();
    ReaderLog(const ReaderLog &) = delete;
    ReaderLog &operator=(const ReaderLog &) = delete;

    bool Ready() const;
    std::vector<std::pair<uint32_t, std::string>> Records() const;

private:
    testsys::MemoryStream stream_;
};

}  // namespace configtest
