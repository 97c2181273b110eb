// analyzer.xml: found where a program that opens the diagnostics log finds it, read by the log's
// own loader, and shown field by field and module by module.
//
// The loader prints "analyzer.xml: File not found (N)" on standard output when it finds no
// file, so both places are looked at first, with the same XML loader, and the loader is called
// only when it will find one. The configuration is emptied again before anything else runs: a
// configuration in use lets the library's records through to a log file.
#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "log/config.h"
#include "log/levels.h"
#include "tools/check/check.h"
#include "xml/load.h"
#include "xml/xml_tree.h"

namespace check {
namespace {

constexpr const char *kFile = "analyzer.xml";
constexpr size_t kWidth = kLabelWidth;
// The modules of this library that write to the log.
constexpr const char *kLibraryModules[] = {"tcp", "xml", "comunwu"};

// What the XML loader makes of one place: its status (0 when it gives a document, which the
// log then uses) and, for a document, whether it is well formed.
struct Place {
    std::string path;
    int32_t status = 1;
    bool wellFormed = false;
};

Place Look(const std::string &path) {
    Place place;
    place.path = path;
    XmlDocument *doc = XmlParserFileAux(path.c_str(), &place.status);
    if (doc != nullptr) {
        place.wellFormed = doc->wellFormed && !doc->error;
        XmlFreeDocument(doc);
    }
    return place;
}

// What a module at that level writes, from the level's mask: failures (level 1), warnings
// (level 4) and trace records (level 8) are what the library's modules write.
std::string LevelMeaning(const char *level) {
    int index = LogIndiceNivel(level);
    if (index < 0) return "not a level: this module writes nothing";
    uint32_t mask = LOG_NIVELES[index].mascara;
    bool failures = (mask & LOG_FATAL) != 0, warnings = (mask & LOG_AVISO) != 0, trace = (mask & LOG_TRAZA) != 0;
    if (failures && warnings && trace) return "everything: failures, warnings and trace records";
    if (failures && trace) return "failures and trace records";
    if (failures) return "failures only";
    if (mask == 0) return "nothing";
    return "records of the mask " + std::to_string(mask);
}

std::string FieldsText() {
    static constexpr const char *kFields[] = {"date", "elapsed", "prefix", "level", "text"};
    std::string text;
    for (const LogEntrada *field = LogCampos(); field != nullptr; field = field->siguiente) {
        if (!text.empty()) text += ", ";
        if (field->nombre == nullptr) {
            text += "(no fieldname: adds nothing)";
            continue;
        }
        bool known = false;
        for (const char *name : kFields) known = known || std::strcmp(field->nombre, name) == 0;
        text += known ? std::string(field->nombre) : Quoted(field->nombre) + " (not a field: adds nothing)";
    }
    return text.empty() ? "none: every record is an empty line" : text;
}

void PrintModules() {
    std::set<std::string> seen;
    size_t nameWidth = 0, levelWidth = 0;
    for (const LogEntrada *module = LogModulos(); module != nullptr; module = module->siguiente) {
        nameWidth = std::max(nameWidth, module->nombre != nullptr ? std::strlen(module->nombre) : 0);
        levelWidth = std::max(levelWidth, std::strlen(module->valor != nullptr ? module->valor : "(no loglevel)"));
    }
    if (LogModulos() == nullptr) Line("modules", kWidth, "none: the log writes nothing");
    for (const LogEntrada *module = LogModulos(); module != nullptr; module = module->siguiente) {
        std::string name = module->nombre != nullptr ? module->nombre : "";
        std::string level = module->valor != nullptr ? module->valor : "";
        std::string text = Padded(name, nameWidth) + "  " + Padded(module->valor != nullptr ? level : "(no loglevel)", levelWidth);
        if (module->nombre == nullptr) text += "  (no modulename: matches no module)";
        else if (!seen.insert(name).second) text += "  (listed before: this entry does not count)";
        else text += "  " + LevelMeaning(module->valor);
        Line("module", kWidth, text);
    }
    std::string missing;
    for (const char *name : kLibraryModules)
        if (LogBuscarModulo(name) == nullptr) missing += (missing.empty() ? "" : ", ") + std::string(name);
    if (!missing.empty()) Line("unlisted", kWidth, missing + " (write nothing)");
}

}  // namespace

bool CheckAnalyzer() {
    Section("Diagnostics log");
    // First the current directory, then Admin under the installation directory.
    Place here = Look(kFile);
    if (here.status != 0 && here.status != 1)
        Warning(std::string("./") + kFile, XmlFileProblem(kFile) + "; the log passes over it");

    Place chosen = here;
    char second[LOG_RUTA_CAPACIDAD];
    bool secondFits = LogRutaInstalacion(second);
    if (chosen.status != 0) {
        if (!secondFits) {
            Problem(kFile, "not in the current directory, and the path under the installation directory is longer than " +
                               std::to_string(LOG_RUTA_CAPACIDAD - 1) + " characters",
                    "a program that opens the log prints \"analyzer.xml: File not found (1)\" and writes no diagnostics");
            return false;
        }
        chosen = Look(second);
        if (chosen.status != 0) {
            Problem(second, XmlFileProblem(second) + " (and " + (here.status == 1 ? "none" : "no usable one") + " in the current directory)",
                    "a program that opens the log prints \"analyzer.xml: File not found (" + std::to_string(chosen.status) +
                        ")\" and writes no diagnostics");
            return false;
        }
    }

    std::string where = chosen.path;
    if (chosen.path == kFile) where += " (in the current directory, which comes first)";
    else where += " (" + std::string(here.status == 1 ? "none" : "no usable one") + " in the current directory)";
    Line("file", kWidth, where);
    if (!chosen.wellFormed)
        Warning(chosen.path, XmlFileProblem(chosen.path.c_str()) + "; the log uses what the XML library could read of it");

    LogLiberarConfiguracion();
    if (LogCargarConfiguracion() != 0 || chosen.path != LogConfiguracionOrigen()) {
        // The file changed between the look and the loading.
        Problem(chosen.path, "not read by the log's loader (was it changed while the check ran?)");
        LogLiberarConfiguracion();
        return false;
    }
    Line("delimiter", kWidth, Quoted(LogDelimitador()) + (std::strcmp(LogDelimitador(), " ") == 0 ? " (one space)" : ""));
    Line("fields", kWidth, FieldsText());
    PrintModules();
    LogLiberarConfiguracion();
    return true;
}

}  // namespace check
