// Shared internals of the dates module: its one module-wide state record and the small
// readers that every date text goes through. Not for use outside dates/.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/numbers.h"

enum class FechaCampo : uint8_t { Dia, Mes, Anio };

// Everything the dates module keeps between calls. One instance per process, reached
// through FechaEstado(); FechaReiniciar() puts it back to its start-up values.
struct FechaEstadoModulo {
    // Current date mask: the row id, its separator as a one-character text and the order
    // of the three fields as they are displayed.
    int mascaraId = 1;
    char separador[2] = "/";
    std::array<FechaCampo, 3> orden{FechaCampo::Dia, FechaCampo::Mes, FechaCampo::Anio};

    // Month lengths, January first; February is rewritten for the year a walk is in.
    std::array<int16_t, 12> diasMes{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

    // The clock's last stamp and the last date and date-time handed out.
    char sello[40] = "";
    char ultimaFecha[11] = "";
    char ultimaFechaHora[20] = "";

    // Database kind code (-1: no engine) and the result texts of the SQL expressions.
    int tipoBaseDatos = -1;
    char sqlHoy[128] = "";
    char sqlAhora[128] = "";
    char sqlEsHoy[128] = "";
    char sqlHoraEsHoy[128] = "";
};

FechaEstadoModulo &FechaEstado();

// FechaSello and FechaHoyCompacta for a given calendar time rather than the clock's, so that a
// time the platform cannot turn into local time (a clock that cannot be read) can be given.
const char *FechaSelloDe(int64_t momento);
void FechaCompactaDe(int64_t momento, const char *mascara, char *destino, size_t capacidad);

// True for a null or empty text.
inline bool FechaVacia(const char *texto) { return texto == nullptr || texto[0] == '\0'; }

// Reads a decimal number the way atoi does (optional white space, optional sign, digits up
// to the first other character) but saturates at the limits of a 32-bit int instead of
// overflowing. *fin, when given, points after the last digit, or at p when no digit was read.
inline int FechaNumero(const char *p, const char **fin = nullptr) {
    return static_cast<int>(TextToNumber(p, INT32_MIN, INT32_MAX, fin));
}

// The character at index i, or '\0' when the text ends before it. Never reads past the
// terminator.
char FechaCaracter(const char *texto, size_t i);

// The number from index i on, or 0 when the text ends before index i.
int FechaNumeroEn(const char *texto, size_t i);
