/*
 * Keeps the one module-wide date state, resettable to its defaults, plus offset reads that stop at
 * a text's terminator.
 */
#include "dates/dates.h"
#include "dates/internal.h"

#include <cstring>

namespace {
FechaEstadoModulo estado;
}  // namespace

FechaEstadoModulo &FechaEstado() { return estado; }

void FechaReiniciar() { estado = FechaEstadoModulo{}; }

char FechaCaracter(const char *texto, size_t i) {
    // strnlen reads at most i+1 bytes, so a shorter text gives '\0' without reading past its end.
    if (texto == nullptr || strnlen(texto, i + 1) <= i) return '\0';
    return texto[i];
}

int FechaNumeroEn(const char *texto, size_t i) {
    if (texto == nullptr || strnlen(texto, i) < i) return 0;
    return FechaNumero(texto + i);
}
