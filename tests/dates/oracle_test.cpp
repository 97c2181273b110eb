// Calendar arithmetic checked against the standard library's proleptic Gregorian calendar
// (std::chrono): every day from 1601 to 2400, offsets of many sizes in both directions.
//
// Where the module's rules deliberately differ from plain calendar arithmetic the oracle is
// adapted, not loosened:
// - FechaHoraSumar with a unit other than 'H' sets the time to 23:59 (seconds kept);
// - FechaRestarDiasCompacta writes "%d%.2d%.2d" (no leading zeros in the year);
// - differences and weekday counting need FechaLeer-valid dates (year 1 or later), and
//   date-time operations need a year from 1001.
#include <gtest/gtest.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "helpers.h"

namespace {
using namespace std::chrono;

constexpr int kJulianoEpoca = 2440588;  // day number of 1970-01-01

std::string Interna(const year_month_day &f) {
    char t[32];
    std::snprintf(t, sizeof t, "%.4d-%.2u-%.2u", static_cast<int>(f.year()), static_cast<unsigned>(f.month()),
                  static_cast<unsigned>(f.day()));
    return t;
}

std::string Compacta(const year_month_day &f) {
    char t[32];
    std::snprintf(t, sizeof t, "%d%.2u%.2u", static_cast<int>(f.year()), static_cast<unsigned>(f.month()),
                  static_cast<unsigned>(f.day()));
    return t;
}

std::string InternaHora(sys_seconds s) {
    sys_days dia = floor<days>(s);
    hh_mm_ss<seconds> h{s - dia};
    char t[48];
    std::snprintf(t, sizeof t, "%s %.2d:%.2d:%.2d", Interna(year_month_day{dia}).c_str(),
                  static_cast<int>(h.hours().count()), static_cast<int>(h.minutes().count()),
                  static_cast<int>(h.seconds().count()));
    return t;
}

// A small deterministic generator, so that a failure can be reproduced.
struct Azar {
    uint64_t s = 0x9E3779B97F4A7C15ull;
    uint64_t Siguiente() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    // A signed value of a magnitude that cycles through 1 to 10^7.
    int Desplazamiento(int vuelta) {
        static constexpr int kTopes[] = {2, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
        int tope = kTopes[vuelta % 8];
        int v = static_cast<int>(Siguiente() % static_cast<uint64_t>(tope)) + 1;
        return (Siguiente() & 1) ? v : -v;
    }
};

constexpr sys_days kDesde{year{1601} / January / 1};
constexpr sys_days kHasta{year{2400} / December / 31};

const std::vector<int> kDesplazamientosFijos = {1,    -1,    2,     -2,     27,     -27,    28,      -28,
                                                29,   -29,   30,    -30,    31,     -31,    59,      -59,
                                                365,  -365,  366,   -366,   1461,   -1461,  36524,   -36524,
                                                36525, -36525, 146097, -146097, 146098, -146098, 1000000, -1000000};

TEST(Oracle, DayNumbersWeekdaysAndDifferencesForEveryDay) {
    FechaReiniciar();
    const sys_days ancla{year{2000} / January / 1};
    std::string anterior = Interna(year_month_day{kDesde - days{1}});
    for (sys_days d = kDesde; d <= kHasta; d += days{1}) {
        const year_month_day f{d};
        const std::string texto = Interna(f);
        const int juliano = static_cast<int>(d.time_since_epoch().count()) + kJulianoEpoca;
        ASSERT_EQ(FechaDiaJuliano(static_cast<int>(unsigned(f.day())), static_cast<int>(unsigned(f.month())),
                                  static_cast<int>(f.year())),
                  juliano)
            << texto;
        ASSERT_EQ(FechaDiferenciaDias(texto.c_str(), "2000-01-01"), (d - ancla).count()) << texto;
        ASSERT_EQ(FechaDiferenciaDias(texto.c_str(), anterior.c_str()), 1) << texto;
        const int semana = static_cast<int>(weekday{d}.c_encoding());
        ASSERT_EQ(FechaDiaSemana(texto.c_str()), semana) << texto;
        ASSERT_EQ(FechaDiaSemanaCuenta(texto.c_str()), semana) << texto;
        anterior = texto;
    }
}

TEST(Oracle, DayNumbersAndTheWeekdayFormulaBeyondTheUsualRange) {
    // Day numbers hold for any year chrono can express, including years before 1 (the year
    // before 1 is 0, a leap year). The weekday formula reads its date from an internal text,
    // which has room for the years 0 to 9999.
    FechaReiniciar();
    for (sys_days d{year{-4800} / January / 1}; d <= sys_days{year{9999} / December / 31}; d += days{1}) {
        const year_month_day f{d};
        const int dia = static_cast<int>(unsigned(f.day())), mes = static_cast<int>(unsigned(f.month()));
        const int anio = static_cast<int>(f.year());
        ASSERT_EQ(FechaDiaJuliano(dia, mes, anio), static_cast<int>(d.time_since_epoch().count()) + kJulianoEpoca)
            << anio << "-" << mes << "-" << dia;
        if (anio < 0) continue;
        ASSERT_EQ(FechaDiaSemana(Interna(f).c_str()), static_cast<int>(weekday{d}.c_encoding())) << Interna(f);
    }
    for (int anio : {-32767, -10000, 10000, 32766}) {
        sys_days d{year{anio} / March / 1};
        EXPECT_EQ(FechaDiaJuliano(1, 3, anio), static_cast<int>(d.time_since_epoch().count()) + kJulianoEpoca);
    }
}

TEST(Oracle, AddingAndSubtractingDays) {
    FechaReiniciar();
    Azar azar;
    int vuelta = 0;
    char t[48];
    for (sys_days d = kDesde; d <= kHasta; d += days{1}, ++vuelta) {
        const std::string texto = Interna(year_month_day{d});
        // Every day with one offset of a cycling size; every 61st day with the fixed list too.
        std::vector<int> desplazamientos{azar.Desplazamiento(vuelta)};
        if (vuelta % 61 == 0) desplazamientos.insert(desplazamientos.end(), kDesplazamientosFijos.begin(),
                                                     kDesplazamientosFijos.end());
        for (int n : desplazamientos) {
            const year_month_day esperada{d + days{n}};
            FechaSumarDias(t, sizeof t, texto.c_str(), n);
            ASSERT_EQ(std::string(t), Interna(esperada)) << texto << " + " << n;
            if (n > 0) {
                std::strcpy(t, texto.c_str());
                FechaRestarDiasCompacta(t, sizeof t, n);
                ASSERT_EQ(std::string(t), Compacta(year_month_day{d - days{n}})) << texto << " - " << n;
            }
        }
    }
}

TEST(Oracle, DateTimeArithmetic) {
    FechaReiniciar();
    Azar azar;
    int vuelta = 0;
    char t[48];
    for (sys_days d = kDesde; d <= kHasta; d += days{1}, ++vuelta) {
        const sys_seconds instante = d + seconds{static_cast<int64_t>(azar.Siguiente() % 86400)};
        const std::string texto = InternaHora(instante);

        // Hours, carried in full either way.
        const int horas = azar.Desplazamiento(vuelta) / 3;
        FechaHoraSumar(t, sizeof t, texto.c_str(), horas, 'H');
        ASSERT_EQ(std::string(t), InternaHora(instante + hours{horas})) << texto << " + " << horas << "H";

        // Days: the date moves, the time becomes 23:59 with the seconds kept.
        const int dias = azar.Desplazamiento(vuelta + 3) / 10;
        const char unidad = (vuelta & 1) ? 'D' : 'S';
        FechaHoraSumar(t, sizeof t, texto.c_str(), dias, unidad);
        const sys_seconds noche =
            floor<days>(instante) + days{dias} + hours{23} + minutes{59} + (instante - floor<minutes>(instante));
        ASSERT_EQ(std::string(t), InternaHora(noche)) << texto << " + " << dias << unidad;

        // Differences and comparison against another instant.
        const sys_seconds otro = instante + seconds{static_cast<int64_t>(azar.Siguiente() % 2000000000) - 1000000000};
        const std::string otroTexto = InternaHora(otro);
        if (year_month_day{floor<days>(otro)}.year() < year{1001}) continue;
        ASSERT_EQ(FechaHoraDiferenciaSegundos(texto.c_str(), otroTexto.c_str()), (instante - otro).count())
            << texto << " - " << otroTexto;
        const int porDias = static_cast<int>((floor<days>(instante) - floor<days>(otro)).count());
        int esperado = porDias;
        if (porDias == 0) {
            const auto a = floor<minutes>(instante), b = floor<minutes>(otro);
            esperado = a > b ? 1 : a < b ? -1 : 0;
        }
        ASSERT_EQ(FechaHoraComparar(texto.c_str(), otroTexto.c_str()), esperado) << texto << " vs " << otroTexto;
    }
}
}  // namespace
