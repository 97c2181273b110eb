// The BRS configuration reader: the input is the file (KEY=value lines of any length, any bytes).
//
// BrsLeerConfiguracion ends the process when the file gives no table (no ROOT= value, or a root
// too long for the directories made from it); that exit is its contract, and its unit tests run
// it in a child process. The target reads every input with BrsLeerFichero, the reading below the
// exit, and hands BrsLeerConfiguracion (through BRS=) only the files that give a table, which it
// must then read into the same table. Properties:
//   - a table that was read has every path non-empty and terminated inside its field, the
//     version "7.0", and a root that some ROOT= line of the file gave;
//   - a file that gives no table leaves every field empty.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "brs/brs.h"
#include "fuzz/support.h"

using namespace fuzzsupport;

namespace {

std::string filePath;

bool SomeLineGivesRoot(std::string_view file, std::string_view root) {
    const std::string line = "ROOT=" + std::string(root);
    for (size_t at = 0; at <= file.size();) {
        size_t end = file.find('\n', at);
        if (end == std::string_view::npos) end = file.size();
        if (file.substr(at, end - at).starts_with(line)) return true;
        at = end + 1;
    }
    return false;
}

bool SameTables(const BrsConfiguracion &a, const BrsConfiguracion &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    RemoveWorkDirAtExit();
    filePath = WorkDir() + "/config.brs";
    setenv("BRS", filePath.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 200000) return 0;
    WriteFile(filePath, data, size);
    const std::string_view file(reinterpret_cast<const char *>(data), size);

    BrsReiniciar();
    const BrsResultado result = BrsLeerFichero(filePath.c_str());
    const BrsConfiguracion &t = BrsTabla();
    Check(result == BRS_LEIDA || result == BRS_SIN_RAIZ || result == BRS_RUTA_LARGA, "an unknown result");
    if (result != BRS_LEIDA) {
        Check(SameTables(t, BrsConfiguracion{}), "a file that gives no table left something in it");
        return 0;
    }
    for (size_t i = 0; i + 1 < BrsNumFilas(); ++i) {
        BrsFila row = BrsFilaEn(i);
        Check(row.valor[0] != '\0' && strnlen(row.valor, BRS_RUTA_CAPACIDAD) < BRS_RUTA_CAPACIDAD,
              "a path is empty or runs past its field", row.nombre);
    }
    Check(std::strcmp(t.version, "7.0") == 0, "the version");
    Check(SomeLineGivesRoot(file, t.raiz), "the root is not a ROOT= value of the file", t.raiz);

    const BrsConfiguracion read = t;
    BrsReiniciar();
    BrsLeerConfiguracion(1);
    Check(BrsConfiguracionLeida() && SameTables(read, BrsTabla()), "BrsLeerConfiguracion read another table");
    return 0;
}
