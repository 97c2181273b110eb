// The level table and the level labels of records.
#pragma once

#include <cstddef>
#include <cstdint>

struct LogNivel {
    const char *nombre;
    uint32_t mascara;
};

// The fixed table, in order: "fatal" 1, "debug" 9, "warn" 9, "log" 9, "all" 0xFFFF, "none" 0.
// "debug", "warn" and "log" share one mask (the fatal bit plus 8).
constexpr size_t LOG_NUM_NIVELES = 6;
extern const LogNivel LOG_NIVELES[LOG_NUM_NIVELES];

// Index of a level name in the table (exact, case-sensitive), or -1 (also for null).
int LogIndiceNivel(const char *nombre);

// The label index of a record of level nivel written by a module configured at table index i:
// the lowest index at or below i whose every lower neighbour still contains all bits of nivel.
size_t LogIndiceEtiqueta(size_t indice, uint32_t nivel);

// The label of a record written without module filtering: "[name]" for every table entry whose
// mask shares a bit with what is left of the level, the mask being subtracted (with unsigned
// wrap-around) each time, until nothing is left or the table ends. Bounded by capacity.
void LogEtiquetaCompuesta(uint32_t nivel, char *etiqueta, size_t capacidad);
