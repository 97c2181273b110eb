// Date expressions and date conditions in the SQL dialects of the supported engines,
// chosen by the module-wide database kind code: 2 Informix, 3 Oracle, 4 SQL Server, 5 DB2.
// Any other code (the start-up value is -1) gives empty expressions.
#pragma once

#include <cstddef>

void FechaAsignarTipoBaseDatos(int tipo);
int FechaTipoBaseDatos();

// The engine's expressions for today's date and the current date-time. Each operation keeps
// its result in its own module-wide text of 128 characters, overwritten by its next call.
const char *FechaSqlHoy();
const char *FechaSqlAhora();
// Conditions that a date column, or the date part of a date-time column, is today. The
// column name goes in as it is; a result longer than the 128-character text is cut there.
const char *FechaSqlEsHoy(const char *columna);
const char *FechaHoraSqlEsHoy(const char *columna);

// Condition on a date column from a user's date text in the current mask: one date, or a
// range "from|to" where either end may be empty. The '|' of the user text is replaced by a
// terminator. Written into the caller's destination, cut to its capacity.
void FechaSqlCondicion(const char *columna, char *textoUsuario, char *destino, size_t capacidad);
// The same for the date part of a date-time column, in the engine's dialect. A range under
// an unknown engine gives an empty condition; a single date under one leaves the destination
// untouched.
void FechaHoraSqlCondicion(const char *columna, char *textoUsuario, char *destino, size_t capacidad);
