// The BRS configuration: the directories of the installation of BRS, the text-retrieval engine
// the application works with. BrsLeerConfiguracion reads its configuration file (KEY=value lines)
// once into a process-wide table, and fills every directory the file leaves out from the root.
//
// The paths are kept as the file writes them, and the directories made from the root are joined
// with backslashes (the engine's installations are Windows ones): D:\BRS\ gives D:\BRS\Bin\.
// A program that opens a file under one of them makes the path native first (PlatNativePath).
#pragma once

#include <cstddef>
#include <cstdint>

// Capacity of every path of the table, terminator included: 511 characters at most.
constexpr size_t BRS_RUTA_CAPACIDAD = 512;

// The table. Every text starts empty. Each path comes from its key, or, when the file leaves
// the key out or empty, from the root followed by the text in parentheses.
struct BrsConfiguracion {
    char raiz[BRS_RUTA_CAPACIDAD];              // ROOT= (required)
    char binarios[BRS_RUTA_CAPACIDAD];          // BIN= (Bin\)
    char usuarios[BRS_RUTA_CAPACIDAD];          // USERS= (Config\Users\)
    char ficherosUsuarios[BRS_RUTA_CAPACIDAD];  // USERSROOT= (Config\Files\)
    char tablas[BRS_RUTA_CAPACIDAD];            // TABLES= (Config\Tables\)
    char basesDatos[BRS_RUTA_CAPACIDAD];        // DATABASES= (Config\Database\)
    char raizBasesDatos[BRS_RUTA_CAPACIDAD];    // DBROOT= (Database\)
    char raizSalvados[BRS_RUTA_CAPACIDAD];      // SAVESROOT= or SAVES= (Config\Saves\)
    char menus[BRS_RUTA_CAPACIDAD];             // MENUS= (Menus\)
    char idiomas[BRS_RUTA_CAPACIDAD];           // LANGUAGES= (Config\Language\)
    char trabajo[BRS_RUTA_CAPACIDAD];           // no key (Work\)
    char salvadosComunes[BRS_RUTA_CAPACIDAD];   // no key: the saves root followed by (Common\)
    char version[16];                           // "7.0" once read
};

// Reads the file when modo is 1 and the table has not been read yet; any other mode, or a later
// call, does nothing. The file is the one the environment variable BRS names, or \config.brs
// (the root of the current drive) when BRS is not set. When the file cannot be opened, has no
// non-empty ROOT= line, or gives a path that does not fit the table (see BrsLeerFichero), the
// process ends: " BRS STARTUP ERROR: System is not configured.\r\n" on the standard error stream,
// exit status 1.
void BrsLeerConfiguracion(int32_t modo);

// What BrsLeerFichero found.
enum BrsResultado : int32_t {
    BRS_LEIDA = 0,        // the table is filled
    BRS_SIN_FICHERO = 1,  // the file could not be opened
    BRS_SIN_RAIZ = 2,     // no ROOT= line with a value
    BRS_RUTA_LARGA = 3,   // a directory made from the root would pass 511 characters
};

// Reads the file at ruta (used as given) into the table, in place of what it held, without
// ending the process and without touching the read flag: the reading of BrsLeerConfiguracion,
// for programs that report a failure themselves (an administrator's check, for one).
//
// One KEY=value a line. Trailing line feeds, carriage returns, spaces and tabs are cut; the line
// must then begin with a key (upper case, "=" included); the value is the rest of the line, as it
// stands. A later line with the same key replaces the value; lines that begin with no key are
// ignored, and so is a line of more than 511 characters, whole: it is never cut, nor read as
// two lines. Every path left empty is then made from the root (the common saves from the final
// saves root); a path that would not fit is refused (BRS_RUTA_LARGA), not cut. On any failure
// the table is left empty.
BrsResultado BrsLeerFichero(const char *ruta);

// The path of the file BrsLeerConfiguracion reads (BRS, or \config.brs), made native. False, with
// an empty text, when it does not fit the capacity.
bool BrsRutaFichero(char *ruta, size_t capacidad);

const BrsConfiguracion &BrsTabla();
// Whether BrsLeerConfiguracion has read the table (the read flag).
bool BrsConfiguracionLeida();

// Where a path of the table came from.
enum class BrsOrigen : uint8_t {
    Vacia,    // not set: the table is not read
    Fichero,  // a line of the file
    Defecto,  // made from the root (always so for the paths without a key, and the version)
};

// One row of the table as an administrator reads it: a name ("root", "binaries", ...), the
// file's key ("ROOT", ...; "" for the rows without one), the value and where it came from.
struct BrsFila {
    const char *nombre;
    const char *clave;
    const char *valor;
    BrsOrigen origen;
};
// The rows in the table's order, the version last; BrsFilaEn(i) for i < BrsNumFilas().
size_t BrsNumFilas();
BrsFila BrsFilaEn(size_t i);

// Back to the start: every text empty, not read. For tests and for programs that read again.
void BrsReiniciar();
