/*
 * Checks the dates module's calendar arithmetic: leap years, month lengths, Julian day numbers,
 * day and second differences, adding days or hours, stepping back into compact form, weekdays and
 * the ordering of date texts. Each test resets the module first, because a walk through a leap
 * February can leave state for later calls. The string helpers prefill their output buffers, so an
 * empty result proves the function cleared them. Invalid input is checked case by case: it gives 0
 * for numbers and an empty string for texts.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "helpers.h"

namespace {
class Calendar : public ::testing::Test {
  protected:
    // FechaReiniciar before each test keeps a month table left by an earlier test from changing
    // results.
    void SetUp() override { FechaReiniciar(); }
};

// The buffer starts as "stale", so an expected "" shows that FechaSumarDias emptied it on bad
// input rather than leaving it untouched.
std::string Sumar(const char *fecha, int dias) {
    char t[64] = "stale";
    FechaSumarDias(t, sizeof t, Exacto(fecha).get(), dias);
    return t;
}

std::string HoraSumar(const char *fechaHora, int cantidad, char unidad) {
    char t[64] = "stale";
    FechaHoraSumar(t, sizeof t, Exacto(fechaHora).get(), cantidad, unidad);
    return t;
}

// FechaRestarDiasCompacta works in place, so the date is copied into a 64-byte buffer first.
std::string Restar(const char *fecha, int dias) {
    char t[64];
    std::strcpy(t, fecha);
    FechaRestarDiasCompacta(t, sizeof t, dias);
    return t;
}

TEST_F(Calendar, LeapYearsAndMonthLengths) {
    struct Caso {
        int anio, bisiesto;
    };
    // The cases cover the century rule: 1900 and 2100 are common years, while 1600, 2000 and 2400
    // are leap years. Year 0 and -4 are leap and -100 is not, so negative years follow the same
    // divisibility.
    for (const Caso &c : std::vector<Caso>{
             {2024, 1}, {2023, 0}, {2000, 1}, {1900, 0}, {2100, 0}, {2400, 1}, {1600, 1}, {0, 1}, {-4, 1}, {-100, 0}}) {
        EXPECT_EQ(FechaBisiesto(c.anio), c.bisiesto) << c.anio;
        EXPECT_EQ(FechaAjustarFebrero(c.anio), c.bisiesto) << c.anio;
        EXPECT_EQ(FechaDiasMes(2, c.anio), 28 + c.bisiesto) << c.anio;
    }
    const int largos[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int m = 1; m <= 12; ++m) EXPECT_EQ(FechaDiasMes(m, 2023), largos[m - 1]) << m;
    // A month outside 1 to 12 yields 31 rather than an error.
    for (int fuera : {0, 13, -1, INT_MAX}) EXPECT_EQ(FechaDiasMes(fuera, 2024), 31) << fuera;
}

TEST_F(Calendar, DayNumbersAndDifferences) {
    // These are the standard Julian day numbers for 2000-01-01 and 1970-01-01.
    EXPECT_EQ(FechaDiaJuliano(1, 1, 2000), 2451545);
    EXPECT_EQ(FechaDiaJuliano(1, 1, 1970), 2440588);
    // The difference is the first date minus the second. The leap day makes it 2 in 2024 and 1 in
    // 2023.
    EXPECT_EQ(FechaDiferenciaDias("2024-03-01", "2024-02-28"), 2);
    EXPECT_EQ(FechaDiferenciaDias("2023-03-01", "2023-02-28"), 1);
    EXPECT_EQ(FechaDiferenciaDias("2024-02-28", "2024-03-01"), -2);
    // A time after the date is ignored.
    EXPECT_EQ(FechaDiferenciaDias("2024-03-01 23:00:00", "2024-02-28"), 2);
    // An unreadable date, or one with year or month 0, on either side gives 0.
    for (const char *invalida : {"", "2024-03", "2024/03/01", "0000-03-01", "-001-03-01", "letters", "2024-00-01"}) {
        EXPECT_EQ(FechaDiferenciaDias(Exacto(invalida).get(), "2024-02-28"), 0) << invalida;
        EXPECT_EQ(FechaDiferenciaDias("2024-02-28", Exacto(invalida).get()), 0) << invalida;
    }
    EXPECT_EQ(FechaDiferenciaDias(nullptr, "2024-02-28"), 0);
    // Extreme fields stay defined: the 32-bit result is clamped instead of wrapping.
    EXPECT_EQ(FechaDiaJuliano(INT_MAX, INT_MAX, INT_MAX), INT_MAX);
    EXPECT_EQ(FechaDiaJuliano(INT_MIN, INT_MIN, INT_MIN), INT_MIN);
    EXPECT_EQ(FechaDiferenciaDias("99999999999-01-01", "2000-01-01"), 0);  // positions do not match
    EXPECT_EQ(FechaDiferenciaDias("2000-01-99999999999", "2000-01-01"), INT_MAX - 1);
}

TEST_F(Calendar, SecondDifferencesAndComparison) {
    EXPECT_EQ(FechaHoraDiferenciaSegundos("2024-03-05 14:07:09", "2024-03-05 14:07:08"), 1);
    EXPECT_EQ(FechaHoraDiferenciaSegundos("2024-03-06 00:00:00", "2024-03-05 23:59:59"), 1);
    // Missing seconds count as zero: 14:07:00 minus 14:06:30 is 30.
    EXPECT_EQ(FechaHoraDiferenciaSegundos("2024-03-05 14:07", "2024-03-05 14:06:30"), 30);
    // A difference larger than 32 bits holds.
    EXPECT_EQ(FechaHoraDiferenciaSegundos("2100-01-01 00:00:00", "1900-01-01 00:00:00"), 73049LL * 86400);
    EXPECT_EQ(FechaHoraDiferenciaSegundos("1000-01-01 00:00:00", "2024-01-01 00:00:00"), 0);
    EXPECT_EQ(FechaHoraDiferenciaSegundos("2024-01-01 00:00:00", ""), 0);

    struct Caso {
        const char *a, *b;
        int resultado;
    };
    // When the dates differ, the result is their difference in days (3, -3). When they are the
    // same, it is -1, 0 or 1 by hour and minute.
    const std::vector<Caso> casos = {
        {"2024-03-05 10:15:00", "2024-03-05 10:16:00", -1},
        {"2024-03-05 10:16:00", "2024-03-05 10:15:00", 1},
        {"2024-03-05 10:15:01", "2024-03-05 10:15:59", 0},  // seconds are not compared
        {"2024-03-05 11:00:00", "2024-03-05 10:59:59", 1},
        {"2024-03-05 09:00:00", "2024-03-05 10:00:00", -1},
        {"2024-03-08 00:00:00", "2024-03-05 23:00:00", 3},
        {"2024-03-05 00:00:00", "2024-03-08 23:00:00", -3},
        {"2024-03-05 10:00:00", "1000-03-05 10:00:00", 0},
        {"", "2024-03-05 10:00:00", 0},
    };
    for (const Caso &c : casos) EXPECT_EQ(FechaHoraComparar(c.a, c.b), c.resultado) << c.a << " " << c.b;
}

TEST_F(Calendar, AddingDays) {
    struct Caso {
        const char *fecha;
        int dias;
        const char *resultado;
    };
    // Days outside the month are carried or borrowed, and any time part is dropped from the
    // result. For "2024-03--5", day 0 is February 29, so -5 is February 24. For "2024-02-31", 31 -
    // 29 = 2 gives March 2.
    const std::vector<Caso> casos = {
        {"2024-02-28", 1, "2024-02-29"},
        {"2023-02-28", 1, "2023-03-01"},
        {"2024-12-31", 1, "2025-01-01"},
        {"2024-01-01", -1, "2023-12-31"},
        {"2024-03-01", -1, "2024-02-29"},
        {"2024-03-05", 0, "2024-03-05"},
        {"2024-02-31", 0, "2024-03-02"},  // a day past the month's end is carried
        {"2024-03-05 14:07:09", 1, "2024-03-06"},
        {"2024-03--5", 0, "2024-02-24"},  // and a day below 1 borrowed
        {"0001-01-01", -1, "0000-12-31"},
        {"2024-03-05", INT_MAX, "5881634-09-13"},
        {"2024-03-05", INT_MIN, "-5877587-08-25"},
        {"", 1, ""},
        {"2024-03-00", 1, ""},
        {"2024-03", 1, ""},
        {"2024-00-05", 1, ""},   // no month to walk from
        {"2024-13-05", 1, ""},
        {"letters", 1, ""},
    };
    for (const Caso &c : casos) EXPECT_EQ(Sumar(c.fecha, c.dias), c.resultado) << c.fecha << " " << c.dias;
}

TEST_F(Calendar, AStaleFebruaryNeverLeaksIntoTheNextWalk) {
    // Walking through a leap February leaves 29 in the table; a later walk that starts in
    // the February of a common year must not use it.
    EXPECT_EQ(Sumar("2024-02-28", 1), "2024-02-29");
    EXPECT_EQ(Sumar("2023-02-28", 1), "2023-03-01");
    // February 2023 has 28 days, so day 29 carries to March 1 even after the 2024 walk above.
    EXPECT_EQ(Sumar("2023-02-29", 0), "2023-03-01");
    EXPECT_EQ(Restar("2024-03-01", 1), "20240229");
    EXPECT_EQ(HoraSumar("2023-02-28 23:00:00", 1, 'H'), "2023-03-01 00:00:00");
}

TEST_F(Calendar, AddingToADateTime) {
    struct Caso {
        const char *fechaHora;
        int cantidad;
        char unidad;
        const char *resultado;
    };
    // For 'D' and 'S' the days move forward or back, and for any unit other than 'H' the time
    // becomes 23:59 with the seconds kept. Lowercase 'h' is not taken as hours. Missing seconds
    // become :00.
    const std::vector<Caso> casos = {
        {"2024-03-05 22:10:05", 3, 'H', "2024-03-06 01:10:05"},
        {"2024-03-05 22:10:05", 3, 'D', "2024-03-08 23:59:05"},
        {"2024-03-05 22:10:05", -5, 'S', "2024-02-29 23:59:05"},
        {"2024-03-05 22:10:05", 1, 'H', "2024-03-05 23:10:05"},
        {"2024-12-31 23:00:00", 1, 'H', "2025-01-01 00:00:00"},
        {"2024-03-05 22:10:05", 0, 'X', "2024-03-05 23:59:05"},  // other units: the time only
        {"2024-03-05 22:10:05", 40, 'h', "2024-03-05 23:59:05"},
        {"2024-03-05 22:10", 2, 'H', "2024-03-06 00:10:00"},
        // Hours are carried in full, both ways.
        {"2024-03-05 22:10:05", 50, 'H', "2024-03-08 00:10:05"},
        {"2024-03-05 02:10:05", -3, 'H', "2024-03-04 23:10:05"},
        {"2024-03-01 02:00:00", -27, 'H', "2024-02-28 23:00:00"},
        {"2024-03-05 02:10:05", -2, 'H', "2024-03-05 00:10:05"},
        {"2024-03-05 02:10:05", -49, 'H', "2024-03-03 01:10:05"},
        {"2024-03-05 02:10:05", INT_MAX, 'H', "247007-12-13 09:10:05"},
        {"", 1, 'H', ""},
        {"0999-03-05 10:00:00", 1, 'H', ""},  // not a date-time
        {"2024-03-00 10:00:00", 1, 'D', ""},
        {"2024-13-05 10:00:00", 1, 'D', ""},
        {"2024", 1, 'D', ""},
    };
    for (const Caso &c : casos)
        EXPECT_EQ(HoraSumar(c.fechaHora, c.cantidad, c.unidad), c.resultado)
            << c.fechaHora << " " << c.cantidad << c.unidad;
}

// The result is year, month and day written without separators, and the year has no leading zeros.
// A negative day count leaves the date unchanged, as with -10.
TEST_F(Calendar, GoingBackInCompactForm) {
    struct Caso {
        const char *fecha;
        int dias;
        const char *resultado;
    };
    const std::vector<Caso> casos = {
        {"2024-03-01", 1, "20240229"},
        {"2023-03-01", 1, "20230228"},
        {"2024-01-01", 1, "20231231"},
        {"2024-03-05", 4, "20240301"},
        {"2024-03-05", 5, "20240229"},
        {"2024-03-05", 0, "20240305"},
        {"2024-03-05", -10, "20240305"},
        {"0999-03-05", 0, "9990305"},  // the year without leading zeros
        {"0001-01-01", 1, "01231"},
        {"2024-02-31", 1, "20240230"},  // within the month the day is only lowered
        {"2024-02-31", 31, "20240131"},
        {"2024-03-05", INT_MAX, "-58775870826"},
        {"", 1, ""},
        {"2024-03-00", 1, ""},
        {"2024-03--2", 1, ""},
        {"2024-00-05", 1, ""},
        {"2024-13-05", 1, ""},
    };
    for (const Caso &c : casos) EXPECT_EQ(Restar(c.fecha, c.dias), c.resultado) << c.fecha << " " << c.dias;
    // In place within the caller's capacity.
    char exacto[FECHA_LARGO] = "2024-03-01";
    FechaRestarDiasCompacta(exacto, sizeof exacto, 1);
    EXPECT_STREQ(exacto, "20240229");
    char corto[5] = "2024";
    FechaRestarDiasCompacta(corto, sizeof corto, 1);
    // A five-byte buffer cannot hold the eight-character result, so it is emptied.
    EXPECT_STREQ(corto, "");
}

// Days are numbered from Sunday as 0, so Saturday 2000-01-01 gives 6. Both functions must agree on
// every real date.
TEST_F(Calendar, Weekdays) {
    struct Caso {
        const char *fecha;
        int dia;
    };
    for (const Caso &c : std::vector<Caso>{{"2000-01-01", 6}, {"1975-01-01", 3}, {"2024-03-05", 2},
                                            {"2024-02-29", 4}, {"1974-12-31", 2}, {"1900-03-01", 4}}) {
        EXPECT_EQ(FechaDiaSemana(c.fecha), c.dia) << c.fecha;
        EXPECT_EQ(FechaDiaSemanaCuenta(c.fecha), c.dia) << c.fecha;
    }
    // Not dates: the count has no difference to count (so Wednesday, the day it counts
    // from); the formula runs on the fields read. Both stay within 0 to 6 whatever comes in.
    for (const char *texto : {"", "letters", "2024", "-99999999999-99-99", "99999999999-01-01"}) {
        EXPECT_EQ(FechaDiaSemanaCuenta(Exacto(texto).get()), 3) << texto;
        int d = FechaDiaSemana(Exacto(texto).get());
        EXPECT_GE(d, 0) << texto;
        EXPECT_LE(d, 6) << texto;
    }
}

TEST_F(Calendar, OrderingOfInternalTexts) {
    struct Caso {
        const char *a, *b;
        int mayor, mayorIgual, mayorQueFecha;
    };
    // On an equal prefix the longer text is later, and bytes compare unsigned, so 0xE9 is after
    // 'z'. An empty text on either side is never later or equal.
    const std::vector<Caso> casos = {
        {"2024-03-05", "2024-03-04", 1, 1, 1},
        {"2024-03-04", "2024-03-05", 0, 0, 0},
        {"2024-03-05", "2024-03-05", 0, 1, 0},
        {"2024-03-05 00:00:00", "2024-03-05", 1, 1, 1},  // a date-time is after its bare date
        {"2024-03-05", "2024-03-05 10:00:00", 0, 0, 0},
        {"2024-03-06", "2024-03-05 23:59:59", 1, 1, 1},
        {"", "2024-03-05", 0, 0, 0},
        {"2024-03-05", "", 0, 0, 0},
        {"", "", 0, 0, 0},
        {"\xE9", "z", 1, 1, 1},  // bytes compare unsigned
    };
    for (const Caso &c : casos) {
        auto a = Exacto(c.a), b = Exacto(c.b);
        EXPECT_EQ(FechaMayor(a.get(), b.get()), c.mayor) << c.a << " " << c.b;
        EXPECT_EQ(FechaMayorIgual(a.get(), b.get()), c.mayorIgual) << c.a << " " << c.b;
        EXPECT_EQ(FechaMayorQueFecha(a.get(), b.get()), c.mayorQueFecha) << c.a << " " << c.b;
    }
    // A null on either side gives 0.
    EXPECT_EQ(FechaMayor(nullptr, "2024"), 0);
    EXPECT_EQ(FechaMayorIgual("2024", nullptr), 0);
    EXPECT_EQ(FechaMayorQueFecha("2024-03-05 10:00:00", "2024-03-05 23:00:00"), 1);
}
}  // namespace
