// The BRS configuration: read from where BrsLeerConfiguracion reads it, with the reader that
// reports instead of ending the process, and shown path by path.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "brs/brs.h"
#include "tools/check/check.h"

namespace check {
namespace {

// Room for the value of BRS: longer cannot be held and counts as not configured.
constexpr size_t kPathCapacity = 4096;
// The consequence given with every problem this check reports: whichever way the file fails,
// programs that use BRS stop the same way.
constexpr const char *kStops = "programs that use BRS stop with \" BRS STARTUP ERROR: System is not configured.\"";

// Maps where a row's value came from to the word shown in the "from" column; any other origin
// leaves the column blank.
const char *FromWord(BrsOrigen origin) {
    switch (origin) {
    case BrsOrigen::Fichero:
        return "file";
    case BrsOrigen::Defecto:
        return "default";
    default:
        return "";
    }
}

// Puts a failed read into words for the report. A missing file is read again with ReadWholeFile to
// get its reason; any result not listed gives an empty reason.
std::string Why(BrsResultado result, const char *path) {
    switch (result) {
    case BRS_SIN_FICHERO: {
        std::string content, why;
        // When ReadWholeFile can read the file, it leaves why empty, so a fixed reason is put in
        // its place.
        if (ReadWholeFile(path, content, why)) why = "cannot be opened";
        return why;
    }
    case BRS_SIN_RAIZ:
        return "no ROOT= line with a value (keys are upper case and begin the line)";
    case BRS_RUTA_LARGA:
        return "a directory made from ROOT= would be longer than " + std::to_string(BRS_RUTA_CAPACIDAD - 1) + " characters";
    default:
        return "";
    }
}

}  // namespace

bool CheckBrs() {
    Section("BRS configuration");
    const char *variable = std::getenv("BRS");
    char path[kPathCapacity];
    // BrsRutaFichero fails when the path does not fit in kPathCapacity, and the check stops before
    // any file is read.
    if (!BrsRutaFichero(path, sizeof path)) {
        Problem("BRS", "the value is longer than " + std::to_string(kPathCapacity - 1) + " characters", kStops);
        return false;
    }
    std::string origin = variable != nullptr ? "BRS" : "default: BRS is not set";
    Line("file", kLabelWidth, std::string(path) + " (" + origin + ")");
    BrsResultado result = BrsLeerFichero(path);
    if (result != BRS_LEIDA) {
        Problem(path, Why(result, path) + (variable == nullptr ? " (BRS is not set)" : ""), kStops);
        return false;
    }
    // The labels are padded by Padded here and passed to Line with width 0, so that the header and
    // every row use the same three column widths.
    constexpr size_t kNameWidth = 13, kKeyWidth = 9, kFromWidth = 7;
    Line(Padded("path", kNameWidth), 0, Padded("key", kKeyWidth) + "  " + Padded("from", kFromWidth) + "  value");
    for (size_t i = 0; i < BrsNumFilas(); ++i) {
        BrsFila row = BrsFilaEn(i);
        Line(Padded(row.nombre, kNameWidth), 0,
             Padded(row.clave, kKeyWidth) + "  " + Padded(FromWord(row.origen), kFromWidth) + "  " + Quoted(row.valor, Bytes::Raw));
    }
    // Reached only after every row has been printed, and only on the path where the file was read.
    BrsReiniciar();
    return true;
}

}  // namespace check
