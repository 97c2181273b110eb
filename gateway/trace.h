// The gateway's own trace log: a per-process, append-only file of records, each a
// "time [pid]@" prefix followed by the caller's bytes. Separate from the diagnostics log.
#pragma once

// Writes one trace record when the handle is open (not negative); does nothing otherwise.
// The data need not be text nor terminated; write failures are ignored.
void EscribirTrazaWeb(int traza, const void *datos, int longitud);

// printf-style record of at most 1,023 bytes (the exchange's trace line); longer texts are cut.
void EscribirTrazaFormatoWeb(int traza, const char *formato, ...) __attribute__((format(printf, 2, 3)));

// Opens (creating it owner-only when missing) the trace file at the path; -1 on failure.
int AbrirTrazaWeb(const char *ruta);

// Closes the trace log when it is open and marks it closed.
void CerrarTrazaWeb(int *traza);
