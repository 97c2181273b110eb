/*
 * Reads and writes the internal date and date-time texts through the module's number and character
 * readers, then builds on them: mask rendering, day bounds, completing seconds and quoting. Most
 * writers check for a null destination first and turn an empty source into an empty result, so
 * unset texts may be passed. All writing goes through the bounded helpers, which cut at the
 * capacity.
 */
#include "dates/texts.h"

#include <cstring>
#include <string>

#include "dates/internal.h"
#include "platform/bounded.h"

namespace {
// Lets callers pass null for any field they do not want.
template <typename T>
void Poner(T *destino, T valor) {
    if (destino) *destino = valor;
}

// A zero capacity leaves the destination untouched, as there is no byte to terminate.
void Vaciar(char *destino, size_t capacidad) {
    if (destino && capacidad) destino[0] = '\0';
}
}  // namespace

int FechaLeer(const char *fecha, int *dia, int *mes, int *anio) {
    int d = 0, m = 0, a = 0;
    if (fecha) {
        a = FechaNumero(fecha);
        // For "2024-03-07" the month is read from "03" and the day from "07"; without the '-' the
        // field stays 0.
        if (FechaCaracter(fecha, 4) == '-') m = FechaNumero(fecha + 5);
        if (FechaCaracter(fecha, 7) == '-') d = FechaNumero(fecha + 8);
    }
    Poner(dia, d);
    Poner(mes, m);
    Poner(anio, a);
    return d >= 1 && m >= 1 && a >= 1;
}

int FechaHoraLeer(const char *fechaHora, int *dia, int *mes, int *anio, int *hora, int *minuto, int *segundo) {
    int d = 0, m = 0, a = 0, h = 0, mi = 0, s = 0;
    int valida = 0;
    // A year below 1001 rejects the whole text, so every field stays 0.
    if (!FechaVacia(fechaHora) && FechaNumero(fechaHora) >= 1001) {
        valida = 1;
        a = FechaNumero(fechaHora);
        m = FechaNumeroEn(fechaHora, 5);
        d = FechaNumeroEn(fechaHora, 8);
        h = FechaNumeroEn(fechaHora, 11);
        mi = FechaNumeroEn(fechaHora, 14);
        // Seconds are optional: a 16-character "YYYY-MM-DD HH:MM" has '\0' at place 16, and s
        // stays 0.
        if (FechaCaracter(fechaHora, 16) == ':') s = FechaNumeroEn(fechaHora, 17);
    }
    Poner(dia, d);
    Poner(mes, m);
    Poner(anio, a);
    Poner(hora, h);
    Poner(minuto, mi);
    Poner(segundo, s);
    return valida;
}

void FechaEscribir(char *destino, size_t capacidad, int dia, int mes, int anio) {
    if (destino) BoundedFormat(destino, capacidad, "%.4d-%.2d-%.2d", anio, mes, dia);
}

void FechaHoraEscribir(char *destino, size_t capacidad, int dia, int mes, int anio, int hora, int minuto,
                       int segundo) {
    if (destino)
        BoundedFormat(destino, capacidad, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d", anio, mes, dia, hora, minuto, segundo);
}

void FechaFormatear(const char *origen, int conHora, const char *mascara, char *destino, size_t capacidad) {
    if (destino == nullptr || capacidad == 0) return;
    // Emptied first, so every early return leaves an empty, terminated result.
    destino[0] = '\0';
    if (FechaVacia(origen) || mascara == nullptr) return;
    int d, m, a, h = 0, mi = 0, s = 0;
    if (conHora) {
        if (!FechaHoraLeer(origen, &d, &m, &a, &h, &mi, &s)) return;
    } else {
        // The result is ignored here, so a date that cannot be read still renders, with its
        // missing fields as 0.
        FechaLeer(origen, &d, &m, &a);
    }
    // Tokens are tried longest first at each place: "YYYYY" renders the four-digit year, then a
    // plain 'Y'.
    for (const char *p = mascara; *p;) {
        auto token = [&p](const char *t) {
            size_t n = std::strlen(t);
            if (std::strncmp(p, t, n) != 0) return false;
            p += n;
            return true;
        };
        if (token("YYYY")) BoundedAppendFormat(destino, capacidad, "%.4d", a);
        else if (token("YY")) BoundedAppendFormat(destino, capacidad, "%.2d", a % 100);
        else if (token("MM")) BoundedAppendFormat(destino, capacidad, "%.2d", m);
        else if (token("DD")) BoundedAppendFormat(destino, capacidad, "%.2d", d);
        else if (token("HH")) BoundedAppendFormat(destino, capacidad, "%.2d", h);
        else if (token("MI")) BoundedAppendFormat(destino, capacidad, "%.2d", mi);
        else if (token("SS")) BoundedAppendFormat(destino, capacidad, "%.2d", s);
        else {
            char uno[2] = {*p++, '\0'};
            // Rendering ends at the first character that BoundedAppend reports as not appended.
            if (!BoundedAppend(destino, capacidad, uno)) return;
        }
    }
}

void FechaParteFecha(char *destino, size_t capacidad, const char *origen) {
    if (destino == nullptr) return;
    if (FechaVacia(origen)) return Vaciar(destino, capacidad);
    // At most 10 characters are taken; a shorter source is copied whole.
    BoundedCopyN(destino, capacidad, origen, strnlen(origen, 10));
}

namespace {
void FechaConHora(char *destino, size_t capacidad, const char *origen, int hora, int minuto, int segundo) {
    if (destino == nullptr) return;
    if (FechaVacia(origen)) return Vaciar(destino, capacidad);
    int d, m, a;
    FechaLeer(origen, &d, &m, &a);
    // Only the date part of the source is used; any time it held is replaced.
    FechaHoraEscribir(destino, capacidad, d, m, a, hora, minuto, segundo);
}
}  // namespace

void FechaInicioDia(char *destino, size_t capacidad, const char *origen) {
    FechaConHora(destino, capacidad, origen, 0, 0, 0);
}

void FechaFinDia(char *destino, size_t capacidad, const char *origen) {
    FechaConHora(destino, capacidad, origen, 23, 59, 59);
}

void FechaCompletarSegundos(char *texto, size_t capacidad) {
    // A cut ":0" would be worse than no seconds at all, so append only when all of it fits.
    if (texto && capacidad >= FECHA_HORA_LARGO && strnlen(texto, 17) == 16) BoundedAppend(texto, capacidad, ":00");
}

void FechaEntrecomillar(char *destino, size_t capacidad, const char *origen) {
    if (destino == nullptr) return;
    if (FechaVacia(origen)) return Vaciar(destino, capacidad);
    // Built aside first: the source may be the destination itself.
    std::string citado = "'";
    citado += origen;
    citado += '\'';
    BoundedCopy(destino, capacidad, citado.c_str());
}

void FechaHoraEntrecomillar(char *destino, size_t capacidad, const char *origen) {
    if (destino == nullptr) return;
    if (FechaVacia(origen)) return Vaciar(destino, capacidad);
    std::string copia = origen;
    // A 16-character "YYYY-MM-DD HH:MM" becomes "YYYY-MM-DD HH:MM:00" before quoting; other
    // lengths are quoted as they are.
    if (copia.size() == 16) copia += ":00";
    FechaEntrecomillar(destino, capacidad, copia.c_str());
}
