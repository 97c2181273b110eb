// The log configuration: the record delimiter, the field list (which fields make up a record
// line, in order) and the module list (which module writes at which level).
//
// One process-wide record, filled through these functions: by the loader of analyzer.xml, or
// directly by a program or a test. Every append copies its texts, so the caller's texts may go
// away afterwards (the loader frees the document once it has read it). Entries are doubly
// linked LogEntrada records in the order they were added.
//
// Module slots of callers point at module entries. Emptying the configuration never frees an
// entry that a slot might still reference: the entry is retired (kept, marked out of date), and
// the write path treats a slot that holds a retired entry as empty and searches again.
#pragma once

#include <cstddef>
#include <cstdint>

#include "log/log.h"

// ---- analyzer.xml ----------------------------------------------------------------------

// Capacity of the path under the installation directory, terminator included.
constexpr size_t LOG_RUTA_CAPACIDAD = 256;

// Reads analyzer.xml into the configuration, once: 0 when the configuration is in use (read now,
// or earlier, or filled by hand), -1 when the file was found at neither place. The configuration
// is put in use before anything is read, so a load that fails is not tried again (the log then
// names no module and writes nothing) until LogLiberarConfiguracion.
//
// The file is looked for as "analyzer.xml" in the current directory, then at the path that
// LogRutaInstalacion builds. When neither gives a document, "analyzer.xml: File not found (N)"
// goes to standard output, N being the status of the second load (see XmlParserFileAux; 1 also
// when the second path does not fit its buffer and is not tried).
int32_t LogCargarConfiguracion();

// Empties both lists and the delimiter and marks the configuration not loaded; the next opening
// of the log reads the file again. The entries are retired, not freed (see above), so a module
// slot that still holds one is safe: it counts as empty.
void LogLiberarConfiguracion();

// Builds the second place of analyzer.xml: with KESTRPATH set, "<KESTRPATH>\Admin\analyzer.xml";
// otherwise the installation directory (kestr_path(), config/path.h) followed by
// "\Admin\analyzer.xml"; then made native (PlatNativePath). False, with an empty text, when the
// path does not fit LOG_RUTA_CAPACIDAD: a long KESTRPATH is refused, never cut into another path.
bool LogRutaInstalacion(char (&ruta)[LOG_RUTA_CAPACIDAD]);

// The file the configuration in use was read from, as it was opened ("analyzer.xml" or the path
// under the installation directory); "" when it was not read from a file (not loaded, not found,
// or filled by hand).
const char *LogConfiguracionOrigen();
// Records where the configuration in use was read from (the loader calls it); cut to
// LOG_RUTA_CAPACIDAD. Emptying the configuration clears it.
void LogAsignarConfiguracionOrigen(const char *ruta);

// ---- The record --------------------------------------------------------------------------

// Whether the configuration is in use (loaded, or filled by hand). While it is not, the field
// list and the module list are absent.
bool LogConfiguracionEnUso();

// Puts the configuration in use with no delimiter and empty lists, dropping what it held.
// A loader calls this before reading, so that a load that fails leaves a configuration in use
// that names no module (and the log then writes nothing).
void LogIniciarConfiguracion();

// Drops both lists, the delimiter and the origin and marks the configuration not in use
// (LogLiberarConfiguracion does the same).
void LogVaciarConfiguracion();

// The text put between field values; null or empty means one space. Puts the configuration in
// use when it was not.
void LogAsignarDelimitador(const char *delimitador);

// Appends a field entry (name = field name, no value) at the tail of the field list; appends a
// module entry (name = module name, value = level name) at the tail of the module list. Either
// text may be null (a missing attribute). Each puts the configuration in use when it was not.
// Return the new entry, or null when it could not be allocated (nothing is appended then).
LogEntrada *LogAgregarCampo(const char *nombreCampo);
LogEntrada *LogAgregarModulo(const char *nombreModulo, const char *nivel);

// Accessors used by the write path.
LogEntrada *LogCampos();       // null when not in use or empty
LogEntrada *LogModulos();      // null when not in use or empty: the module list is absent
const char *LogDelimitador();  // " " when not in use, absent or empty

// The first module entry whose name equals the given one (exact, case-sensitive), or null.
LogEntrada *LogBuscarModulo(const char *nombreModulo);

// Whether an entry still belongs to the configuration in use (false once retired).
bool LogEntradaVigente(const LogEntrada *entrada);
