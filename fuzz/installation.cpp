// The installation configuration reader: the input is Admin/Kestrion.xml under a private
// installation folder (KESTRPATH), read by kestr_cnf into the settings record, whose barcode
// models then format and match a few numbers and codes.
//
// kestr_cnf ends the process on a file that XmlParserCorrectFile refuses; that exit is its
// contract (and its unit tests run it in a child process), so the target loads each input with
// XmlParserCorrectFile first and hands kestr_cnf only the files it accepts: everything below the
// exit runs. What the reader makes of a file must keep every text terminated inside its field and
// the values the rules bound inside their ranges; the lists it builds are freed by the next read.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/barcode.h"
#include "config/config.h"
#include "config/settings.h"
#include "dates/dates.h"
#include "fuzz/support.h"
#include "xml/load.h"
#include "xml/xml_tree.h"

using namespace fuzzsupport;

namespace {

std::string adminDir;
std::string filePath;

void CheckSettings(const KestrSettings &s) {
    Check(Terminated(s.workArea) && Terminated(s.mailServer) && Terminated(s.mailFrom) && Terminated(s.mailProfile) &&
              Terminated(s.mailAccount) && Terminated(s.mailPassword) && Terminated(s.language) &&
              Terminated(s.altLanguage) && Terminated(s.mlocal) && Terminated(s.dbword) && Terminated(s.lecolpOPAC) &&
              Terminated(s.metsOpac) && Terminated(s.coverImage) && Terminated(s.loanUpdateDate) &&
              Terminated(s.marcFormat) && Terminated(s.binsfx) && Terminated(s.watermark) &&
              Terminated(s.watermarkPlace) && Terminated(s.namesTemplate) && Terminated(s.toolServer) &&
              Terminated(s.toolClient) && Terminated(s.dateMask) && Terminated(s.dateMaskCopy) &&
              Terminated(s.textServer) && Terminated(s.dsn) && Terminated(s.dbUser) && Terminated(s.dbPassword) &&
              Terminated(s.dbDriver) && Terminated(s.ociServer) && Terminated(s.ociPort) && Terminated(s.ociService) &&
              Terminated(s.sqlVersion) && Terminated(s.dbUserCopy) && Terminated(s.dbPasswordCopy) &&
              Terminated(s.sqlVersionCopy) && Terminated(s.subscript) && Terminated(s.superscript) &&
              Terminated(s.endSubSuper) && Terminated(s.moduleCode) && Terminated(s.currentModule),
          "a text setting runs past its field");
    for (const KestrQueryBlock &block : s.queryBlocks) {
        Check(Terminated(block.query), "a query text runs past its block");
        for (const auto &field : block.fields) Check(Terminated(field), "a field code runs past its slot");
    }
    for (const KestrRenumberLevel *l = s.renumberLevels; l != nullptr; l = l->next)
        Check(Terminated(l->type), "a renumbering type runs past its field");
    Check(s.mailType >= 0 && s.mailType <= 4, "the mail type is out of range");
    Check(s.watermarkSize >= 1 && s.watermarkSize <= 100 && s.watermarkOpacity >= 1 && s.watermarkOpacity <= 100,
          "a watermark percentage is out of range");
    Check(std::strlen(s.loanUpdateDate) == 10, "the loan-update date is not 10 characters");
    Check(s.marcCode >= 1 && s.marcCode <= 3, "the MARC format code");
    Check(s.taxRate >= 0 && s.taxRate <= 80, "the tax rate is out of range");
    Check(std::strchr("wsahr", s.clientPlatform) != nullptr && std::strchr("wsahr", s.serverPlatform) != nullptr,
          "a platform letter");
    Check(s.databaseKind >= 3 && s.databaseKind <= 5, "the database kind");
    Check(std::strcmp(s.currentModule, s.moduleCode) == 0, "the current module is not the module code");
    bool knownMask = false;
    for (const char *name : {"MM/DD/YYYY", "DD/MM/YYYY", "YYYY/MM/DD", "MM-DD-YYYY", "DD-MM-YYYY", "YYYY-MM-DD"})
        knownMask = knownMask || std::strcmp(s.dateMask, name) == 0;
    Check(knownMask, "the date mask handed to the dates module is not one of its masks", s.dateMask);
}

// The models at work: each writes a few numbers, and what it writes is matched again.
void UseModels(const KestrSettings &s) {
    char code[64];
    char identifier[CODB_IDENTIFIER];
    for (const KestrBarcodeModel *m = s.barcodeModels; m != nullptr; m = m->next) {
        for (int64_t number : {int64_t{0}, int64_t{7}, int64_t{123456}, int64_t{4294967295}}) {
            CodbFormatear(number, code, sizeof code, m->kind);
            Check(Terminated(code), "a formatted code runs past its buffer");
            int32_t n = 0;
            char kind = 0;
            CodbAnalizar(code, &n, &kind);
            CodbAnalizarId(code, &n, &kind, identifier);
            Check(Terminated(identifier), "an identifier runs past its buffer");
        }
        int32_t n = 0;
        char kind = 0;
        CodbAnalizar(m->mask, &n, &kind);
        CodbAnalizarId(m->mask, &n, &kind, identifier);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    RemoveWorkDirAtExit();
    adminDir = WorkDir() + "/Admin";
    mkdir(adminDir.c_str(), 0700);
    filePath = adminDir + "/Kestrion.xml";
    setenv("KESTRPATH", WorkDir().c_str(), 1);
    unsetenv("KSWORK");
    unsetenv("DBCAT");
    std::atexit([] {
        unlink(filePath.c_str());
        rmdir(adminDir.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 200000) return 0;
    WriteFile(filePath, data, size);
    XmlDocument *accepted = XmlParserCorrectFile(filePath.c_str());
    if (accepted == nullptr) return 0;  // kestr_cnf would end the process here, as it must
    XmlFreeDocument(accepted);

    KestrReiniciar();
    FechaReiniciar();
    Check(kestr_cnf() == 1, "kestr_cnf did not return 1");
    CheckSettings(kestr_settings());
    UseModels(kestr_settings());
    // A second read of the same file starts from the reset and must hold every bound again.
    Check(kestr_cnf() == 1, "kestr_cnf did not return 1");
    CheckSettings(kestr_settings());
    return 0;
}
