#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "dates/internal.h"
#include "helpers.h"
#include "platform/platform.h"

namespace {
// Runs the body until the clock reads the same second before and after it, so that the
// operation and the expectation saw the same local time; gives that time.
template <typename F>
std::tm EnUnSegundo(F cuerpo) {
    for (;;) {
        int64_t antes = PlatTime();
        cuerpo();
        if (PlatTime() == antes) {
            std::tm t{};
            EXPECT_TRUE(PlatLocalTime(antes, &t));
            return t;
        }
    }
}

// The local time as the clock operations should write it: "YYYY-MM-DD HH:MM:SS".
std::string Local(const std::tm &t) {
    char texto[64];
    std::snprintf(texto, sizeof texto, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return texto;
}

TEST(Clock, StampAndItsParts) {
    FechaReiniciar();
    std::string sello, hoy, ahora, horaMinuto, compacta8, compacta6, compacta4, compactaAnio, sinMascara;
    int anio = 0, semana = -1;
    std::tm t = EnUnSegundo([&] {
        char texto[32];
        sello = FechaSello();
        FechaHoy(texto, sizeof texto);
        hoy = texto;
        FechaAhora(texto, sizeof texto);
        ahora = texto;
        FechaHoraMinuto(texto, sizeof texto);
        horaMinuto = texto;
        anio = FechaAnio();
        semana = FechaDiaSemanaHoy();
        FechaHoyCompacta("YYYYMMDD", texto, sizeof texto);
        compacta8 = texto;
        FechaHoyCompacta("YYMMDD", texto, sizeof texto);
        compacta6 = texto;
        FechaHoyCompacta("YYYY", texto, sizeof texto);
        compacta4 = texto;
        FechaHoyCompacta("YYYYMM", texto, sizeof texto);  // the year alone: only "YYYY" matches
        compactaAnio = texto;
        std::strcpy(texto, "untouched");
        FechaHoyCompacta("DD/MM/YYYY", texto, sizeof texto);
        FechaHoyCompacta(nullptr, texto, sizeof texto);
        sinMascara = texto;
    });
    const std::string local = Local(t);
    const std::string anio4 = local.substr(0, 4), mes = local.substr(5, 2), dia = local.substr(8, 2);
    EXPECT_EQ(sello, local + "|" + std::to_string(t.tm_wday));
    EXPECT_EQ(hoy, local.substr(0, 10));
    EXPECT_EQ(ahora, local);
    EXPECT_EQ(horaMinuto, local.substr(11, 5));
    EXPECT_EQ(anio, t.tm_year + 1900);
    EXPECT_EQ(semana, t.tm_wday);
    EXPECT_EQ(semana, FechaDiaSemana(hoy.c_str()));
    EXPECT_EQ(compacta8, anio4 + mes + dia);
    EXPECT_EQ(compacta6, anio4.substr(2) + mes + dia);
    EXPECT_EQ(compacta4, anio4);
    EXPECT_EQ(compactaAnio, anio4);
    EXPECT_EQ(sinMascara, "untouched");
    // What the last FechaHoy and FechaAhora handed out is kept.
    EXPECT_EQ(FechaUltimaFecha(), hoy);
    EXPECT_EQ(FechaUltimaFechaHora(), ahora);
}

TEST(Clock, DestinationsAreBounded) {
    FechaReiniciar();
    char corto[5] = "";
    char guarda = '#';
    char texto[6];
    texto[5] = guarda;
    FechaAhora(texto, 5);
    EXPECT_EQ(std::strlen(texto), 4u);
    EXPECT_EQ(texto[5], guarda);
    FechaHoy(corto, sizeof corto);
    EXPECT_EQ(std::string(corto), std::to_string(FechaAnio()).substr(0, 4));
    FechaHoyCompacta("YYYYMMDD", corto, sizeof corto);
    EXPECT_EQ(std::strlen(corto), 4u);
    FechaHoy(nullptr, 0);  // nowhere to write: only the last date is kept
    EXPECT_EQ(std::strlen(FechaUltimaFecha()), 10u);
}
// The compact texts of fixed moments, against the local time the platform gives for them.
TEST(Clock, CompactDateOfAGivenMoment) {
    FechaReiniciar();
    for (int64_t momento : {int64_t{0}, int64_t{951782400}, int64_t{4102444800}}) {
        std::tm t{};
        ASSERT_TRUE(PlatLocalTime(momento, &t));
        char esperado[32];
        std::snprintf(esperado, sizeof esperado, "%.4d%.2d%.2d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
        const std::string ocho = esperado;
        char texto[32];
        FechaCompactaDe(momento, "YYYYMMDD", texto, sizeof texto);
        EXPECT_EQ(texto, ocho) << momento;
        FechaCompactaDe(momento, "YYMMDD", texto, sizeof texto);
        EXPECT_EQ(texto, ocho.substr(2)) << momento;
        FechaCompactaDe(momento, "YYYY", texto, sizeof texto);
        EXPECT_EQ(texto, ocho.substr(0, 4)) << momento;
    }
}

// A time the platform cannot turn into local time is what a clock that cannot be read gives:
// every text is empty, the compact ones included (not zeros).
TEST(Clock, UnreadableClockGivesEmptyTexts) {
    FechaReiniciar();
    constexpr int64_t ilegible = INT64_MAX;
    std::tm t{};
    ASSERT_FALSE(PlatLocalTime(ilegible, &t));
    EXPECT_STREQ(FechaSelloDe(ilegible), "");
    for (const char *mascara : {"YYYYMMDD", "YYMMDD", "YYYY"}) {
        char texto[16] = "previous";
        FechaCompactaDe(ilegible, mascara, texto, sizeof texto);
        EXPECT_STREQ(texto, "") << mascara;
    }
    char texto[16] = "untouched";
    FechaCompactaDe(ilegible, "DD/MM/YYYY", texto, sizeof texto);
    EXPECT_STREQ(texto, "untouched");
}
}  // namespace
