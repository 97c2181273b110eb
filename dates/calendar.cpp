#include "dates/calendar.h"

#include <climits>
#include <cstring>

#include "dates/internal.h"
#include "dates/texts.h"
#include "platform/bounded.h"

namespace {
// Calendar arithmetic runs in 64 bits: fields read from texts may be anywhere in the 32-bit
// range, and days or years carried from them must not overflow.
typedef long long i64;

// Division and remainder rounded toward minus infinity, so that the formulas below hold for
// years before 1 as well as after.
i64 DivSuelo(i64 a, i64 b) {
    i64 q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}
i64 ModSuelo(i64 a, i64 b) { return a - DivSuelo(a, b) * b; }

int A32(i64 v) { return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v); }

bool Bisiesto(i64 anio) { return anio % 400 == 0 || (anio % 4 == 0 && anio % 100 != 0); }

i64 DiaJuliano(i64 dia, i64 mes, i64 anio) {
    i64 a = DivSuelo(12 * anio + mes - 3, 12);
    i64 b = DivSuelo((12 * anio + mes) * 367 - 1094, 12);
    return dia + b + DivSuelo(a, 4) - DivSuelo(a, 100) + DivSuelo(a, 400) - 2 * a + 1721119;
}

void AjustarFebrero(i64 anio) { FechaEstado().diasMes[1] = Bisiesto(anio) ? 29 : 28; }

// Length of month mes (1 to 12) from the module's table, refreshing February first.
i64 LargoMes(i64 mes, i64 anio) {
    if (mes == 2) AjustarFebrero(anio);
    return FechaEstado().diasMes[static_cast<size_t>(mes - 1)];
}

constexpr i64 kDiasCiclo = 146097;  // days in 400 Gregorian years

struct Dia64 {
    i64 dia, mes, anio;  // mes is 1 to 12; dia may be out of the month's range
};

// The day walk: a day above the month's length is carried into the following months, a day
// below 1 borrows from the preceding ones. Whole 400-year cycles and whole years are carried
// in one step each, which lands exactly where walking month by month would.
void Caminar(Dia64 &f) {
    while (f.dia > LargoMes(f.mes, f.anio)) {
        if (f.dia > kDiasCiclo) {
            i64 ciclos = (f.dia - 1) / kDiasCiclo;
            f.dia -= ciclos * kDiasCiclo;
            f.anio += 400 * ciclos;
            continue;
        }
        i64 largoAnio = 365 + Bisiesto(f.mes <= 2 ? f.anio : f.anio + 1);  // the next twelve months
        if (f.dia > largoAnio) {
            f.dia -= largoAnio;
            ++f.anio;
            continue;
        }
        f.dia -= LargoMes(f.mes, f.anio);
        if (++f.mes > 12) {
            f.mes = 1;
            ++f.anio;
        }
    }
    while (f.dia < 1) {
        if (f.dia <= -kDiasCiclo) {
            i64 ciclos = -f.dia / kDiasCiclo;
            f.dia += ciclos * kDiasCiclo;
            f.anio -= 400 * ciclos;
            continue;
        }
        i64 largoAnio = 365 + Bisiesto(f.mes > 2 ? f.anio : f.anio - 1);  // the twelve months before
        if (f.dia + largoAnio < 1) {
            f.dia += largoAnio;
            --f.anio;
            continue;
        }
        if (--f.mes < 1) {
            f.mes = 12;
            --f.anio;
        }
        f.dia += LargoMes(f.mes, f.anio);
    }
}

bool MesValido(int mes) { return mes >= 1 && mes <= 12; }

void EscribirFecha(char *destino, size_t capacidad, const Dia64 &f) {
    BoundedFormat(destino, capacidad, "%.4lld-%.2lld-%.2lld", f.anio, f.mes, f.dia);
}

void Vaciar(char *destino, size_t capacidad) {
    if (destino && capacidad) destino[0] = '\0';
}

struct FechaHora {
    int dia, mes, anio, hora, minuto, segundo;
};

bool LeerFechaHora(const char *texto, FechaHora &f) {
    return FechaHoraLeer(texto, &f.dia, &f.mes, &f.anio, &f.hora, &f.minuto, &f.segundo) != 0;
}

int Mayor(const char *a, const char *b, int siIguales) {
    if (FechaVacia(a) || FechaVacia(b)) return 0;
    for (size_t i = 0;; ++i) {
        unsigned char ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
        if (ca != cb) return ca > cb ? 1 : 0;
        if (ca == '\0') return siIguales;
    }
}
}  // namespace

int FechaBisiesto(int anio) { return Bisiesto(anio) ? 1 : 0; }

int FechaAjustarFebrero(int anio) {
    AjustarFebrero(anio);
    return FechaBisiesto(anio);
}

int FechaDiasMes(int mes, int anio) {
    if (mes == 2) return FechaBisiesto(anio) ? 29 : 28;
    if (mes == 4 || mes == 6 || mes == 9 || mes == 11) return 30;
    return 31;
}

int FechaDiaJuliano(int dia, int mes, int anio) { return A32(DiaJuliano(dia, mes, anio)); }

int FechaDiferenciaDias(const char *a, const char *b) {
    int da, ma, ya, db, mb, yb;
    if (!FechaLeer(a, &da, &ma, &ya) || !FechaLeer(b, &db, &mb, &yb)) return 0;
    return A32(DiaJuliano(da, ma, ya) - DiaJuliano(db, mb, yb));
}

int64_t FechaHoraDiferenciaSegundos(const char *a, const char *b) {
    FechaHora fa, fb;
    if (!LeerFechaHora(a, fa) || !LeerFechaHora(b, fb)) return 0;
    i64 dias = DiaJuliano(fa.dia, fa.mes, fa.anio) - DiaJuliano(fb.dia, fb.mes, fb.anio);
    i64 horas = dias * 24 + fa.hora - fb.hora;
    i64 minutos = horas * 60 + fa.minuto - fb.minuto;
    return minutos * 60 + fa.segundo - fb.segundo;
}

int FechaHoraComparar(const char *a, const char *b) {
    FechaHora fa, fb;
    if (!LeerFechaHora(a, fa) || !LeerFechaHora(b, fb)) return 0;
    i64 dias = DiaJuliano(fa.dia, fa.mes, fa.anio) - DiaJuliano(fb.dia, fb.mes, fb.anio);
    if (dias != 0) return A32(dias);
    if (fa.hora != fb.hora) return fa.hora > fb.hora ? 1 : -1;
    if (fa.minuto != fb.minuto) return fa.minuto > fb.minuto ? 1 : -1;
    return 0;
}

void FechaSumarDias(char *destino, size_t capacidad, const char *fecha, int dias) {
    if (destino == nullptr) return;
    int d, m, a;
    FechaLeer(fecha, &d, &m, &a);
    if (FechaVacia(fecha) || d == 0 || !MesValido(m)) return Vaciar(destino, capacidad);
    Dia64 f{static_cast<i64>(d) + dias, m, a};
    Caminar(f);
    EscribirFecha(destino, capacidad, f);
}

void FechaHoraSumar(char *destino, size_t capacidad, const char *fechaHora, int cantidad, char unidad) {
    if (destino == nullptr) return;
    FechaHora t;
    if (!LeerFechaHora(fechaHora, t) || t.dia == 0 || !MesValido(t.mes)) return Vaciar(destino, capacidad);
    Dia64 f{t.dia, t.mes, t.anio};
    i64 hora = t.hora, minuto = t.minuto;
    if (unidad == 'H') {
        hora += cantidad;
        if (hora < 0 || hora > 23) {
            // Carried in whole days, in either direction and however many it takes.
            f.dia += DivSuelo(hora, 24);
            hora = ModSuelo(hora, 24);
            Caminar(f);
        }
    } else {
        hora = 23;
        minuto = 59;
        if (unidad == 'D' || unidad == 'S') {
            f.dia += cantidad;
            Caminar(f);
        }
    }
    BoundedFormat(destino, capacidad, "%.4lld-%.2lld-%.2lld %.2lld:%.2lld:%.2d", f.anio, f.mes, f.dia, hora, minuto,
                  t.segundo);
}

void FechaRestarDiasCompacta(char *fecha, size_t capacidad, int dias) {
    if (fecha == nullptr || capacidad == 0) return;
    int d, m, a;
    FechaLeer(fecha, &d, &m, &a);
    if (FechaVacia(fecha) || d < 1 || !MesValido(m)) return Vaciar(fecha, capacidad);
    Dia64 f{d, m, a};
    if (dias >= d) {
        // Counting back day by day reaches day 1 and then the last day of the month before;
        // from that (valid) date on, going back is plain calendar arithmetic.
        i64 resto = static_cast<i64>(dias) - d;
        if (--f.mes < 1) {
            f.mes = 12;
            --f.anio;
        }
        f.dia = LargoMes(f.mes, f.anio) - resto;
        Caminar(f);
    } else if (dias > 0) {
        f.dia -= dias;  // within the month; the day is only lowered
    }
    BoundedFormat(fecha, capacidad, "%lld%.2lld%.2lld", f.anio, f.mes, f.dia);
}

int FechaDiaSemana(const char *fecha) {
    int d, mes, anio;
    FechaLeer(fecha, &d, &mes, &anio);
    // Months counted from March, so that February's extra day falls at the end of the year.
    i64 m = mes > 2 ? static_cast<i64>(mes) - 2 : static_cast<i64>(mes) + 10;
    i64 y = mes > 2 ? static_cast<i64>(anio) : static_cast<i64>(anio) - 1;
    i64 c = DivSuelo(y, 100);
    y = ModSuelo(y, 100);
    i64 w = d + DivSuelo(26 * m - 2, 10) + y + DivSuelo(y, 4) + DivSuelo(c, 4) + 700 - 2 * c;
    return static_cast<int>(ModSuelo(w, 7));
}

int FechaDiaSemanaCuenta(const char *fecha) {
    i64 d = static_cast<i64>(FechaDiferenciaDias(fecha, "1975-01-01")) + 3;
    i64 r = d % 7;
    return static_cast<int>(r < 0 ? r + 7 : r);
}

int FechaMayor(const char *a, const char *b) { return Mayor(a, b, 0); }

int FechaMayorIgual(const char *a, const char *b) { return Mayor(a, b, 1); }

int FechaMayorQueFecha(const char *a, const char *b) {
    char fecha[FECHA_LARGO] = "";
    if (b) BoundedCopyN(fecha, sizeof fecha, b, strnlen(b, FECHA_LARGO - 1));
    return FechaMayor(a, fecha);
}
