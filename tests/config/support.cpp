#include "tests/config/support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "dates/dates.h"
#include "log/config.h"
#include "log/log.h"

namespace configtest {

namespace {

std::vector<std::pair<uint32_t, std::string>> &Captured() {
    static std::vector<std::pair<uint32_t, std::string>> records;
    return records;
}

void Collect(uint32_t level, const char *text, int32_t) { Captured().emplace_back(level, text); }

}  // namespace

std::string Document(const std::string &body) {
    return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<kestrion>\n" + body + "\n</kestrion>\n";
}

void SetEnvironment(const char *name, const char *value) {
    if (value != nullptr) setenv(name, value, 1);
    else unsetenv(name);
}

ChildResult RunInChild(void (*function)()) {
    ChildResult result;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return result;
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        dup2(pipeEnds[1], 2);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        function();
        _exit(99);  // the function was expected to end the process itself
    }
    close(pipeEnds[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeEnds[0], buffer, sizeof buffer)) > 0) result.standardError.append(buffer, static_cast<size_t>(n));
    close(pipeEnds[0]);
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
        result.exited = true;
        result.exitStatus = WEXITSTATUS(status);
    }
    return result;
}

void InstallationTest::SetUp() {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/kestr-config-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    std::filesystem::create_directory(directory_ / "Admin");
    SetEnvironment("KESTRPATH", directory_.c_str());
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
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

void InstallationTest::WriteFile(const std::string &content) const {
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
    file_ = open_memstream(&buffer_, &size_);  // records reach the hook only while the log has a file
    LogAsignarFichero(file_);
}

ReaderLog::~ReaderLog() {
    LogReiniciar();
    if (file_ != nullptr) std::fclose(file_);
    std::free(buffer_);
}

bool ReaderLog::Ready() const { return file_ != nullptr && LogModulos() != nullptr; }

std::vector<std::pair<uint32_t, std::string>> ReaderLog::Records() const { return Captured(); }

}  // namespace configtest
