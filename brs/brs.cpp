// Reading the BRS configuration file into the table of directories.
#include "brs/brs.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/bounded.h"
#include "platform/numbers.h"
#include "platform/platform.h"

namespace {

constexpr const char *DEFAULT_FILE = "\\config.brs";
constexpr const char *VERSION = "7.0";
constexpr const char *NOT_CONFIGURED = " BRS STARTUP ERROR: System is not configured.\r\n";
// Room for a path given in BRS: the longest path POSIX systems take.
constexpr size_t FILE_PATH_CAPACITY = 4096;

using Campo = char (BrsConfiguracion::*)[BRS_RUTA_CAPACIDAD];

enum class Base : uint8_t { None, Root, SavesRoot };

// One path of the table: its name, the keys that set it (each followed by "=" in the file), and
// how its default is made: the base path followed by the suffix.
struct Row {
    const char *nombre;
    const char *clave;
    const char *otraClave;
    Campo campo;
    Base base;
    const char *sufijo;
};

// In the order of the table: keys are compared in this order, and defaults are made in it,
// the common saves last, once the saves root is final.
constexpr std::array<Row, 12> ROWS{{
    {"root", "ROOT", nullptr, &BrsConfiguracion::raiz, Base::None, ""},
    {"binaries", "BIN", nullptr, &BrsConfiguracion::binarios, Base::Root, "Bin\\"},
    {"users", "USERS", nullptr, &BrsConfiguracion::usuarios, Base::Root, "Config\\Users\\"},
    {"user files", "USERSROOT", nullptr, &BrsConfiguracion::ficherosUsuarios, Base::Root, "Config\\Files\\"},
    {"tables", "TABLES", nullptr, &BrsConfiguracion::tablas, Base::Root, "Config\\Tables\\"},
    {"databases", "DATABASES", nullptr, &BrsConfiguracion::basesDatos, Base::Root, "Config\\Database\\"},
    {"database root", "DBROOT", nullptr, &BrsConfiguracion::raizBasesDatos, Base::Root, "Database\\"},
    {"saves root", "SAVESROOT", "SAVES", &BrsConfiguracion::raizSalvados, Base::Root, "Config\\Saves\\"},
    {"menus", "MENUS", nullptr, &BrsConfiguracion::menus, Base::Root, "Menus\\"},
    {"languages", "LANGUAGES", nullptr, &BrsConfiguracion::idiomas, Base::Root, "Config\\Language\\"},
    {"work", nullptr, nullptr, &BrsConfiguracion::trabajo, Base::Root, "Work\\"},
    {"common saves", nullptr, nullptr, &BrsConfiguracion::salvadosComunes, Base::SavesRoot, "Common\\"},
}};

struct BrsState {
    BrsConfiguracion tabla{};
    std::array<BrsOrigen, ROWS.size() + 1> origen{};  // the rows, then the version
    int16_t leida = 0;
};

BrsState brs;

bool IsLineBlank(int c) { return c == ' ' || c == '\t' || c == '\r'; }

// The next line of the file, without its line feed, or false at the end of the file. The line is
// kept up to 511 characters; when more follow that are not all blanks (spaces, tabs, carriage
// returns, which are cut anyway), demasiadoLarga is set. The whole line is consumed either way,
// so that no part of it is ever read as a line of its own.
bool ReadLine(FILE *f, char (&linea)[BRS_RUTA_CAPACIDAD], bool &demasiadoLarga) {
    size_t largo = 0;
    bool leido = false;
    demasiadoLarga = false;
    for (int c; (c = std::getc(f)) != EOF;) {
        leido = true;
        if (c == '\n') break;
        if (largo < sizeof linea - 1) linea[largo++] = static_cast<char>(c);
        else if (!IsLineBlank(c)) demasiadoLarga = true;
    }
    linea[largo] = '\0';
    return leido;
}

// The row whose key begins the line (the first in the table's order), and where its value starts.
const Row *MatchKey(const char *linea, const char **valor) {
    std::string_view texto = linea;
    for (const Row &row : ROWS) {
        for (const char *clave : {row.clave, row.otraClave}) {
            if (clave == nullptr) continue;
            size_t n = std::strlen(clave);
            if (texto.starts_with(clave) && texto.size() > n && texto[n] == '=') {
                *valor = linea + n + 1;
                return &row;
            }
        }
    }
    return nullptr;
}

size_t IndexOf(const Row &row) { return static_cast<size_t>(&row - ROWS.data()); }

void ReadLines(FILE *f) {
    char linea[BRS_RUTA_CAPACIDAD];
    bool demasiadoLarga = false;
    while (ReadLine(f, linea, demasiadoLarga)) {
        if (demasiadoLarga) continue;
        TextCutTrailingBlanks(linea);
        const char *valor = nullptr;
        const Row *row = MatchKey(linea, &valor);
        if (row == nullptr) continue;
        // The value is shorter than the line, so it always fits.
        BoundedCopy(brs.tabla.*(row->campo), valor);
        brs.origen[IndexOf(*row)] = valor[0] ? BrsOrigen::Fichero : BrsOrigen::Vacia;
    }
}

// Makes every empty path from its base; false when one would not fit.
bool FillDefaults() {
    for (const Row &row : ROWS) {
        char *campo = brs.tabla.*(row.campo);
        if (campo[0] != '\0' || row.base == Base::None) continue;
        const char *base = row.base == Base::Root ? brs.tabla.raiz : brs.tabla.raizSalvados;
        if (!BoundedFormat(campo, BRS_RUTA_CAPACIDAD, "%s%s", base, row.sufijo)) return false;
        brs.origen[IndexOf(row)] = BrsOrigen::Defecto;
    }
    BoundedCopy(brs.tabla.version, VERSION);
    brs.origen[ROWS.size()] = BrsOrigen::Defecto;
    return true;
}

void ClearTable() {
    brs.tabla = BrsConfiguracion{};
    brs.origen = {};
}

}  // namespace

BrsResultado BrsLeerFichero(const char *ruta) {
    ClearTable();
    FILE *f = ruta != nullptr ? std::fopen(ruta, "r") : nullptr;
    if (f == nullptr) return BRS_SIN_FICHERO;
    ReadLines(f);
    std::fclose(f);

    BrsResultado resultado = BRS_LEIDA;
    if (brs.tabla.raiz[0] == '\0') resultado = BRS_SIN_RAIZ;
    else if (!FillDefaults()) resultado = BRS_RUTA_LARGA;
    if (resultado != BRS_LEIDA) ClearTable();
    return resultado;
}

bool BrsRutaFichero(char *ruta, size_t capacidad) {
    if (ruta == nullptr || capacidad == 0) return false;
    const char *brsVar = std::getenv("BRS");
    if (!BoundedCopy(ruta, capacidad, brsVar != nullptr ? brsVar : DEFAULT_FILE)) {
        ruta[0] = '\0';
        return false;
    }
    PlatNativePath(ruta);
    return true;
}

void BrsLeerConfiguracion(int32_t modo) {
    if (brs.leida != 0 || modo != 1) return;
    brs.leida = 1;
    char ruta[FILE_PATH_CAPACITY];
    // A path too long to hold cannot be opened: the system counts as not configured.
    if (!BrsRutaFichero(ruta, sizeof ruta) || BrsLeerFichero(ruta) != BRS_LEIDA) {
        std::fputs(NOT_CONFIGURED, stderr);
        std::fflush(stderr);
        std::exit(1);
    }
}

const BrsConfiguracion &BrsTabla() { return brs.tabla; }
bool BrsConfiguracionLeida() { return brs.leida != 0; }

size_t BrsNumFilas() { return ROWS.size() + 1; }

BrsFila BrsFilaEn(size_t i) {
    if (i < ROWS.size()) {
        const Row &row = ROWS[i];
        return {row.nombre, row.clave ? row.clave : "", brs.tabla.*(row.campo), brs.origen[i]};
    }
    if (i == ROWS.size()) return {"version", "", brs.tabla.version, brs.origen[i]};
    return {"", "", "", BrsOrigen::Vacia};
}

void BrsReiniciar() { brs = BrsState{}; }
