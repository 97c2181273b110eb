/*
 * Implements the installation fixture and log capture. SetUp creates the Admin folder, points
 * KESTRPATH at the temporary directory, unsets KSWORK and DBCAT, and resets the settings and dates
 * modules. TearDown resets them again and unsets all three variables. Read writes the wrapped
 * document and requires kestr_cnf to return 1. ReaderLog routes log records through the
 * before-write hook into one process-wide vector, which Records returns by copy.
 */
#include "tests/config/support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "dates/dates.h"
#include "log/config.h"
#include "log/log.h"

namespace configtest {

namespace {

// A function-local static lets the plain-function hook reach the vector without capture. It is
// shared by every ReaderLog, which is why the constructor clears it.
std::vector<std::pair<uint32_t, std::string>> &Captured() {
    static std::vector<std::pair<uint32_t, std::string>> records;
    return records;
}

void Collect(uint32_t level, const char *text, int32_t) { Captured().emplace_back(level, text); }

}  // namespace

std::string Document(const std::string &body) {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<kestrion>\n" + body + "\n</kestrion>\n";
}

void InstallationTest::SetUp() {
    std::filesystem::create_directories(directory_ / "Admin");
    SetEnvironment("KESTRPATH", directory_.string().c_str());
    // Unset so that a value left in the test process's environment cannot feed the work area or
    // the module code.
    SetEnvironment("KSWORK", nullptr);
    SetEnvironment("DBCAT", nullptr);
    KestrReiniciar();
    FechaReiniciar();
}

void InstallationTest::TearDown() {
    KestrReiniciar();
    FechaReiniciar();
    SetEnvironment("KESTRPATH", nullptr);
    SetEnvironment("KSWORK", nullptr);
    SetEnvironment("DBCAT", nullptr);
}

void InstallationTest::WriteFile(const std::string &content) const {
    // Binary mode writes the document's bytes without newline translation.
    std::ofstream out(directory_ / "Admin" / "Kestrion.xml", std::ios::binary);
    out << content;
}

void InstallationTest::Read(const std::string &body) const {
    WriteFile(Document(body));
    ASSERT_EQ(kestr_cnf(), 1);
}

ReaderLog::ReaderLog() {
    Captured().clear();
    LogReiniciar();
    LogIniciarConfiguracion();
    LogAgregarCampo("text");
    LogAgregarModulo("comunwu", "all");
    LogAgregarModulo("xml", "none");
    LogAsignarMascara(0xFFFF);
    LogAsignarAvisoPrevio(Collect, 0);
    LogAsignarFichero(stream_.Stream());  // records reach the hook only while the log has a file
}

// The log is reset in the destructor body, which runs before the member stream_ is destroyed.
ReaderLog::~ReaderLog() { LogReiniciar(); }

// Ready means the memory stream exists and the module configuration was built.
bool ReaderLog::Ready() const { return stream_.Stream() != nullptr && LogModulos() != nullptr; }

std::vector<std::pair<uint32_t, std::string>> ReaderLog::Records() const { return Captured(); }

}  // namespace configtest
