// The log configuration: the record delimiter, the field list (which fields make up a record
// line, in order) and the module list (which module writes at which level).
//
// One process-wide record, filled through these functions: by the loader of analyzer.xml, or
// directly by a program or a test. Every append copies its texts, so the caller's texts may go
// away afterwards. Entries are doubly linked LogEntrada records in the order they were added.
//
// Module slots of callers point at module entries. Emptying the configuration never frees an
// entry that a slot might still reference: the entry is retired (kept, marked out of date), and
// the write path treats a slot that holds a retired entry as empty and searches again.
#pragma once

#include "log/log.h"

// Whether the configuration is in use (loaded, or filled by hand). While it is not, the field
// list and the module list are absent.
bool LogConfiguracionEnUso();

// Puts the configuration in use with no delimiter and empty lists, dropping what it held.
// A loader calls this before reading, so that a load that fails leaves a configuration in use
// that names no module (and the log then writes nothing).
void LogIniciarConfiguracion();

// Drops both lists and the delimiter and marks the configuration not in use.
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
