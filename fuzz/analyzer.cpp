// The diagnostics log's configuration loader: the input is analyzer.xml in the current folder
// (a private working folder), read when LogAbrir opens a log file there. Records of every
// module and level then go through the configuration the file gave: the fields in its order with
// its delimiter, the modules at its levels, long records, and the XML library's own records of a
// document parsed while the log is open (the loader's module is among those a file may switch on).
//
// The log keeps the entries of a configuration it drops (a caller's module slot may still point
// at one), so every loading adds a little memory that is never given back: scripts/fuzz runs this
// target, like the others, in slices of a few minutes each.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/support.h"
#include "log/config.h"
#include "log/log.h"
#include "xml/load.h"
#include "xml/xml_tree.h"

using namespace fuzzsupport;

namespace {

// The callers' module names (writable: the log may empty one) and slots.
const char *const kModules[] = {"tcp", "xml", "comunwu", "other"};
char modules[4][16];
LogEntrada *slots[4];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (chdir(WorkDir().c_str()) != 0) Fail("cannot enter the working folder");
    RemoveWorkDirAtExit();
    // The second place of analyzer.xml is under KESTRPATH: a folder where there is none.
    setenv("KESTRPATH", (WorkDir() + "/none").c_str(), 1);
    SilenceStandardOutput();  // "analyzer.xml: File not found (5)" for a file that does not parse
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 100000) return 0;
    FuzzedDataProvider in(data, size);
    const uint32_t mask = in.ConsumeIntegral<uint32_t>();
    const std::string prefix = in.ConsumeRandomLengthString(64);
    const std::string text = in.ConsumeRandomLengthString(512);
    const std::string document = in.ConsumeRandomLengthString(2048);
    const std::string file = in.ConsumeRemainingBytesAsString();
    WriteFile("analyzer.xml", file.data(), file.size());

    LogReiniciar();
    for (size_t i = 0; i < 4; ++i) {
        std::strcpy(modules[i], kModules[i]);
        slots[i] = nullptr;
    }
    LogAbrir(mask, prefix.c_str(), "records.log");
    Check(LogConfiguracionEnUso(), "opening the log left the configuration unread");
    Check(LogDelimitador() != nullptr, "no delimiter");

    // A record of level 1 is also copied to the standard error stream, where libFuzzer reports:
    // one input in 64 writes such records.
    const bool fatal = (mask >> 26) == 0;
    for (size_t i = 0; i < 4; ++i) {
        for (uint32_t level : {LOG_FATAL, LOG_AVISO, LOG_TRAZA, 0xFFFFFFFFu}) {
            if (level == LOG_FATAL && !fatal) continue;
            LogEscribir(level, modules[i], &slots[i], "record %s %d", text.c_str(), static_cast<int>(level));
        }
        LogEscribirLargo(LOG_TRAZA, modules[i], &slots[i], text.c_str());
    }
    XmlFreeDocument(XmlParserLargeBuffer(document.c_str()));
    LogCerrar();
    LogEscribir(LOG_TRAZA, modules[0], &slots[0], "after closing");

    unlink("records.log");
    unlink("default.log");
    return 0;
}
