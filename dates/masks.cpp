/*
 * Keeps the current display mask in the shared state: its id, its separator and the order of its
 * fields. FechaAsignarMascara picks it from a fixed six-row table. The To-mask conversions read
 * internal texts through FechaLeer or FechaHoraLeer and write the fields in the mask's order. The
 * From-mask conversions parse typed text with LeerMostrada and rewrite it in place through
 * FechaEscribir. Until a mask is assigned, the start-up values (day, month, year with '/') apply.
 * FechaCompacta does not use the mask.
 */
#include "dates/masks.h"

#include <array>
#include <cstring>

#include "dates/internal.h"
#include "dates/texts.h"
#include "platform/bounded.h"

namespace {
using enum FechaCampo;

// id is copied into the state, nombre is matched exactly, orden is the display order and separador
// joins the fields.
struct FilaMascara {
    int id;
    const char *nombre;
    std::array<FechaCampo, 3> orden;
    char separador;
};

// Every row shows day and month with two digits and the year with four.
constexpr std::array<FilaMascara, 6> kMascaras{{
    {0, "MM/DD/YYYY", {Mes, Dia, Anio}, '/'},
    {1, "DD/MM/YYYY", {Dia, Mes, Anio}, '/'},
    {2, "YYYY/MM/DD", {Anio, Mes, Dia}, '/'},
    {3, "MM-DD-YYYY", {Mes, Dia, Anio}, '-'},
    {4, "DD-MM-YYYY", {Dia, Mes, Anio}, '-'},
    {5, "YYYY-MM-DD", {Anio, Mes, Dia}, '-'},
}};
// Index of the fallback row. Its id, 1, matches the state's start-up mascaraId.
constexpr int kMascaraDefecto = 1;

// Two-digit years as users type them: 0-29 this century, 30-99 the last.
int SiglarAnio(int anio) {
    // Only 0 to 99 are changed: 29 becomes 2029 and 30 becomes 1930, while negative years and
    // years of 100 or more pass through as they are.
    if (anio >= 0 && anio <= 29) return anio + 2000;
    if (anio >= 30 && anio <= 99) return anio + 1900;
    return anio;
}

// Reads the three fields of a displayed date in the order of the current mask. On success
// *resto points after the third number.
bool LeerMostrada(const char *texto, int *dia, int *mes, int *anio, const char **resto) {
    const FechaEstadoModulo &e = FechaEstado();
    // Only the current mask's separator is searched for, so text typed with the other separator
    // fails at the second field.
    const char sep = e.separador[0];
    std::array<int, 3> valores{};
    const char *p = texto;
    for (size_t i = 0; i < valores.size(); ++i) {
        if (i > 0) {
            // strchr searches from where the last number ended, so any characters between a number
            // and the next separator are skipped.
            p = std::strchr(p, sep);
            if (p == nullptr) return false;
            ++p;
        }
        // When no digit follows, p stays put and the field is 0, so a missing number does not stop
        // the parse.
        valores[i] = FechaNumero(p, &p);
    }
    *dia = *mes = *anio = 0;
    for (size_t i = 0; i < valores.size(); ++i) {
        switch (e.orden[i]) {
            case Dia: *dia = valores[i]; break;
            case Mes: *mes = valores[i]; break;
            case Anio: *anio = valores[i]; break;
        }
    }
    // Below 30 includes zero and negative years: "0" and "00" are 2000, as typed.
    if (*anio < 30) *anio += 2000;
    else if (*anio <= 99) *anio += 1900;
    *resto = p;
    return true;
}
}  // namespace

int FechaAsignarMascara(char *mascara) {
    // The default row is chosen in advance, so a null or unknown name still installs a mask.
    const FilaMascara *fila = &kMascaras[kMascaraDefecto];
    bool hallada = false;
    if (mascara) {
        for (const FilaMascara &f : kMascaras) {
            if (std::strcmp(mascara, f.nombre) == 0) {
                fila = &f;
                hallada = true;
                break;
            }
        }
    }
    // The caller's buffer is assumed to hold FECHA_LARGO bytes. A null name installs the default
    // mask without writing anything.
    if (!hallada && mascara) BoundedCopy(mascara, FECHA_LARGO, kMascaras[kMascaraDefecto].nombre);
    FechaEstadoModulo &e = FechaEstado();
    e.mascaraId = fila->id;
    e.separador[0] = fila->separador;
    e.separador[1] = '\0';
    // All three mask fields change together, so the separator and the order always come from the
    // same row.
    e.orden = fila->orden;
    return e.mascaraId;
}

char FechaSeparador() { return FechaEstado().separador[0]; }

void FechaAMascara(char *destino, size_t capacidad, const char *fecha) {
    if (destino == nullptr || capacidad == 0) return;
    if (FechaVacia(fecha)) {
        destino[0] = '\0';
        return;
    }
    int d, m, a;
    FechaLeer(fecha, &d, &m, &a);  // all reading is done before the destination is touched
    a = SiglarAnio(a);
    const FechaEstadoModulo &e = FechaEstado();
    destino[0] = '\0';
    for (size_t i = 0; i < e.orden.size(); ++i) {
        // The separator goes between fields only, never before the first.
        if (i > 0) BoundedAppend(destino, capacidad, e.separador);
        switch (e.orden[i]) {
            case Dia: BoundedAppendFormat(destino, capacidad, "%.2d", d); break;
            case Mes: BoundedAppendFormat(destino, capacidad, "%.2d", m); break;
            case Anio: BoundedAppendFormat(destino, capacidad, "%.4d", a); break;
        }
    }
}

void FechaHoraAMascara(char *destino, size_t capacidad, const char *fechaHora) {
    if (destino == nullptr || capacidad == 0) return;
    int d, m, a, h, mi, s;
    if (!FechaHoraLeer(fechaHora, &d, &m, &a, &h, &mi, &s)) {
        destino[0] = '\0';
        return;
    }
    // The intermediate internal date lets FechaAMascara apply the mask; the seconds are dropped
    // from what is shown.
    char fecha[40];
    FechaEscribir(fecha, sizeof fecha, d, m, a);
    FechaAMascara(destino, capacidad, fecha);
    BoundedAppendFormat(destino, capacidad, " %.2d:%.2d", h, mi);
}

int FechaDesdeMascara(char *texto, size_t capacidad) {
    if (texto == nullptr || capacidad == 0) return 0;
    int d, m, a;
    const char *resto;
    if (!LeerMostrada(texto, &d, &m, &a, &resto)) {
        texto[0] = '\0';
        return 0;
    }
    FechaEscribir(texto, capacidad, d, m, a);
    return 1;
}

int FechaHoraDesdeMascara(char *texto, size_t capacidad) {
    if (texto == nullptr || capacidad == 0) return 0;
    int d, m, a, h = 0, mi = 0, s = 0;
    const char *p;
    if (!LeerMostrada(texto, &d, &m, &a, &p)) {
        texto[0] = '\0';
        return 0;
    }
    // The time is optional: a blank, the hour, then ':' minute and ':' second.
    if ((p = std::strchr(p, ' ')) != nullptr) {
        h = FechaNumero(p + 1, &p);
        if ((p = std::strchr(p, ':')) != nullptr) {
            mi = FechaNumero(p + 1, &p);
            if ((p = std::strchr(p, ':')) != nullptr) s = FechaNumero(p + 1);
        }
    }
    FechaHoraEscribir(texto, capacidad, d, m, a, h, mi, s);
    return 1;
}

void FechaCompacta(const char *mascara, char *fecha, size_t capacidad) {
    if (fecha == nullptr || capacidad == 0 || FechaVacia(fecha)) return;
    int d, m, a;
    FechaLeer(fecha, &d, &m, &a);
    // A null mask takes the six-digit form.
    if (mascara && std::strncmp(mascara, "YYYY", 4) == 0) {
        BoundedFormat(fecha, capacidad, "%.4d%.2d%.2d", a, m, d);
    } else {
        // A year above 1000 keeps its last two digits, so 1987 gives "87". A year of 1000 or less
        // is written as is, so 999 gives "999".
        if (a > 1000) a %= 100;
        BoundedFormat(fecha, capacidad, "%.2d%.2d%.2d", a, m, d);
    }
}
