/*
 * Reads the local clock into one module-wide stamp, "YYYY-MM-DD HH:MM:SS|w", and every other
 * operation cuts a fixed piece from it. The date is characters 0 to 10, the date-time 0 to 19,
 * "HH:MM" 11 to 16, the year is the leading number and the weekday the number after '|'. FechaHoy
 * and FechaAhora also keep their pieces in the shared last-date texts that FechaUltimaFecha and
 * FechaUltimaFechaHora return. Each call reads the clock again and overwrites the stamp, so a
 * pointer from FechaSello holds only until the next clock call. When local time cannot be obtained
 * the stamp is empty, and every piece cut from it is empty as well.
 */
#include "dates/clock.h"

#include <cstring>
#include <ctime>

#include "dates/internal.h"
#include "dates/texts.h"
#include "platform/bounded.h"
#include "platform/platform.h"

namespace {
// The first n characters of a fresh stamp into the destination (empty if the stamp is
// shorter, i.e. the clock could not be read).
void CopiarSello(const char *sello, size_t desde, size_t n, char *destino, size_t capacidad) {
    if (destino == nullptr) return;
    // strnlen is bounded at desde + n, so it never reads past the terminator. For example, "HH:MM"
    // needs 16 characters, and an empty stamp gives an empty destination.
    if (strnlen(sello, desde + n) < desde + n) BoundedCopy(destino, capacidad, "");
    else BoundedCopyN(destino, capacidad, sello + desde, n);
}
}  // namespace

const char *FechaSello() { return FechaSelloDe(PlatTime()); }

const char *FechaSelloDe(int64_t momento) {
    FechaEstadoModulo &e = FechaEstado();
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0, hence the +1900 and +1 below.
    if (!PlatLocalTime(momento, &t)) {
        e.sello[0] = '\0';
        return e.sello;
    }
    BoundedFormat(e.sello, sizeof e.sello, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d|%d", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_wday);
    return e.sello;
}

void FechaHoy(char *destino, size_t capacidad) {
    const char *sello = FechaSello();
    FechaEstadoModulo &e = FechaEstado();
    // ultimaFecha holds 11 bytes, exactly the 10 date characters and a terminator.
    CopiarSello(sello, 0, 10, e.ultimaFecha, sizeof e.ultimaFecha);
    CopiarSello(sello, 0, 10, destino, capacidad);
}

void FechaAhora(char *destino, size_t capacidad) {
    const char *sello = FechaSello();
    FechaEstadoModulo &e = FechaEstado();
    // All three copies come from one stamp, so the last date-time and the last date always agree.
    CopiarSello(sello, 0, 19, e.ultimaFechaHora, sizeof e.ultimaFechaHora);
    CopiarSello(sello, 0, 10, e.ultimaFecha, sizeof e.ultimaFecha);
    CopiarSello(sello, 0, 19, destino, capacidad);
}

void FechaHoraMinuto(char *destino, size_t capacidad) { CopiarSello(FechaSello(), 11, 5, destino, capacidad); }

// FechaNumero stops at the first '-', so it yields the year. An empty stamp gives 0.
int FechaAnio() { return FechaNumero(FechaSello()); }

int FechaDiaSemanaHoy() {
    const char *barra = std::strchr(FechaSello(), '|');
    return barra ? FechaNumero(barra + 1) : 0;
}

void FechaHoyCompacta(const char *mascara, char *destino, size_t capacidad) {
    FechaCompactaDe(PlatTime(), mascara, destino, capacidad);
}

void FechaCompactaDe(int64_t momento, const char *mascara, char *destino, size_t capacidad) {
    if (mascara == nullptr || destino == nullptr) return;
    const char *sello = FechaSelloDe(momento);
    int d = 0, m = 0, a = 0;
    // The fields start at 0, so an empty stamp leaves them 0. leido then keeps them from being
    // formatted.
    FechaLeer(sello, &d, &m, &a);
    // A clock that cannot be read leaves the stamp empty, and gives an empty text here as it
    // does in every clock operation.
    bool leido = sello[0] != '\0';
    char texto[32] = "";
    // The longer masks are tried first, because "YYYYMMDD" also begins with "YYYY" and would
    // otherwise yield the year alone.
    if (std::strncmp(mascara, "YYYYMMDD", 8) == 0) {
        if (leido) BoundedFormat(texto, sizeof texto, "%.4d%.2d%.2d", a, m, d);
    } else if (std::strncmp(mascara, "YYMMDD", 6) == 0) {
        if (leido) BoundedFormat(texto, sizeof texto, "%.2d%.2d%.2d", a % 100, m, d);
    } else if (std::strncmp(mascara, "YYYY", 4) == 0) {
        if (leido) BoundedFormat(texto, sizeof texto, "%.4d", a);
    } else {
        return;  // any other mask leaves the destination untouched
    }
    // When the clock cannot be read, texto is still empty here, so the destination is emptied
    // rather than left holding an older value.
    BoundedCopy(destino, capacidad, texto);
}

const char *FechaUltimaFecha() { return FechaEstado().ultimaFecha; }
const char *FechaUltimaFechaHora() { return FechaEstado().ultimaFechaHora; }
