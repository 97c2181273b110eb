/*
 * Tests the date text helpers: reading dates and date-times out of text, writing them into bounded
 * buffers, formatting by a mask of upper-case tokens, small conversions with quoting, and
 * completing missing seconds. Each test runs a table of cases through one function and compares
 * every output. Outputs start at -7 and destinations at "stale", so a field or buffer the function
 * leaves untouched fails the comparison. The Texts fixture calls FechaReiniciar before every test.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "helpers.h"

namespace {
class Texts : public ::testing::Test {
  protected:
    void SetUp() override { FechaReiniciar(); }
};

// One FechaLeer case: the text, the expected return, and the day, month and year expected even
// when the return is 0, because fields read before the failure are still written.
struct CasoLeer {
    const char *texto;
    int valida, dia, mes, anio;
};

// Each field is taken only when its dash stands at its fixed place. In "2024-03/05" the year and
// month are read, but a '/' stands where the second dash belongs, so the day stays 0 and the
// result is 0. Validity needs every field to be at least 1, so "0000-03-05" fills all three fields
// and still returns 0.
TEST_F(Texts, FechaLeerReadsFieldsOnlyBehindTheirDashes) {
    const std::vector<CasoLeer> casos = {
        {"2024-03-05", 1, 5, 3, 2024},
        {"2024-03-05 14:07:09", 1, 5, 3, 2024},
        {"0001-01-01", 1, 1, 1, 1},
        {"2024-02-31", 1, 31, 2, 2024},  // no range check beyond "at least 1"
        {"2024/03/05", 0, 0, 0, 2024},   // the separators must be '-'
        {"2024-03/05", 0, 0, 3, 2024},
        {"2024-03", 0, 0, 3, 2024},
        {"2024-", 0, 0, 0, 2024},
        {"2024", 0, 0, 0, 2024},
        {"", 0, 0, 0, 0},
        {"abcd-ef-gh", 0, 0, 0, 0},
        {"0000-03-05", 0, 5, 3, 0},
        {"-001-03-05", 0, 5, 3, -1},
        {" 2024-03-05", 0, 0, 0, 2024},  // a leading blank shifts every position
        {"2024-00-05", 0, 5, 0, 2024},
        {"99999999999999999999-01-01", 0, 0, 0, INT_MAX},  // saturates, positions no longer match
        {"-99999999999999999999", 0, 0, 0, INT_MIN},
        {"2024-+3- 5", 1, 5, 3, 2024},  // sign and white space before the digits, as atoi
    };
    for (const auto &c : casos) {
        auto texto = Exacto(c.texto);
        // -7 is no value any case expects, so each expected 0 shows that the function cleared an
        // output it could not read.
        int d = -7, m = -7, a = -7;
        EXPECT_EQ(FechaLeer(texto.get(), &d, &m, &a), c.valida) << c.texto;
        EXPECT_EQ(d, c.dia) << c.texto;
        EXPECT_EQ(m, c.mes) << c.texto;
        EXPECT_EQ(a, c.anio) << c.texto;
    }
    // A null text is invalid. Null output pointers are accepted: a good text still returns 1.
    EXPECT_EQ(FechaLeer(nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(FechaLeer("2024-03-05", nullptr, nullptr, nullptr), 1);
}

// One FechaHoraLeer case. Here a failed read expects every output to be 0, not a partial date.
struct CasoHoraLeer {
    const char *texto;
    int valida, dia, mes, anio, hora, minuto, segundo;
};

// A year below 1001 fails and zeroes everything: "1000-01-01 00:00:00" gives 0 where "1001-01-01
// 00:00:00" gives 1. Missing parts read as 0, so "2024" alone is valid with day and month 0. A
// leading '-' also makes the year fail.
TEST_F(Texts, FechaHoraLeerNeedsAYearFrom1001) {
    const std::vector<CasoHoraLeer> casos = {
        {"2024-03-05 14:07:09", 1, 5, 3, 2024, 14, 7, 9},
        {"2024-03-05 14:07", 1, 5, 3, 2024, 14, 7, 0},     // no seconds
        {"2024-03-05 14:07.09", 1, 5, 3, 2024, 14, 7, 0},  // seconds only behind ':'
        {"2024/03/05T14.07:09", 1, 5, 3, 2024, 14, 7, 9},  // other separators are not looked at
        {"1001-01-01 00:00:00", 1, 1, 1, 1001, 0, 0, 0},
        {"1000-01-01 00:00:00", 0, 0, 0, 0, 0, 0, 0},
        {"2024-03-05", 1, 5, 3, 2024, 0, 0, 0},
        {"2024", 1, 0, 0, 2024, 0, 0, 0},
        {"2024-03-05 1", 1, 5, 3, 2024, 1, 0, 0},
        {"", 0, 0, 0, 0, 0, 0, 0},
        {"-2024-03-05 14:07:09", 0, 0, 0, 0, 0, 0, 0},
        {"letters", 0, 0, 0, 0, 0, 0, 0},
    };
    for (const auto &c : casos) {
        auto texto = Exacto(c.texto);
        int d = -7, m = -7, a = -7, h = -7, mi = -7, s = -7;
        EXPECT_EQ(FechaHoraLeer(texto.get(), &d, &m, &a, &h, &mi, &s), c.valida) << c.texto;
        EXPECT_EQ(std::vector<int>({d, m, a, h, mi, s}),
                  std::vector<int>({c.dia, c.mes, c.anio, c.hora, c.minuto, c.segundo}))
            << c.texto;
    }
    // A null text returns 0 even when there are no outputs to write to.
    EXPECT_EQ(FechaHoraLeer(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

// The year is padded to four digits, as in "0007-01-01", and the other fields to two, as in "04".
// The INT_MAX result has 19 characters, the length of a full date-time, so t holds one date-time
// plus its terminator.
TEST_F(Texts, WritersUseTheInternalLayoutAndStayBounded) {
    char t[FECHA_HORA_LARGO];
    FechaEscribir(t, sizeof t, 5, 3, 2024);
    EXPECT_STREQ(t, "2024-03-05");
    FechaEscribir(t, sizeof t, 1, 1, 7);
    EXPECT_STREQ(t, "0007-01-01");
    FechaHoraEscribir(t, sizeof t, 5, 3, 2024, 4, 7, 9);
    EXPECT_STREQ(t, "2024-03-05 04:07:09");
    // Out-of-range values are written as they are, and cut at the capacity.
    char pequeno[8];
    // Nothing is clamped. Month 123 is written whole and then cut at 7 characters plus the
    // terminator, giving "2024-12", and the day never fits.
    FechaEscribir(pequeno, sizeof pequeno, -5, 123, 2024);
    EXPECT_STREQ(pequeno, "2024-12");
    FechaHoraEscribir(t, sizeof t, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX);
    EXPECT_EQ(std::string(t), "2147483647-21474836");
}

// One FechaFormatear case. conHora selects the reader: with 0 the source is read as a date only,
// so any time fields format as 00.
struct CasoFormato {
    const char *origen;
    int conHora;
    const char *mascara;
    const char *esperado;
};

// Tokens are matched longest first: "YYYYY" takes YYYY and leaves one Y, and "YYY" takes YY,
// giving "24Y". A source that fails the date-time rule (year 0999 with conHora 1) gives an empty
// text, while the date-only reader accepts it. "letters" formats as zeros, but an empty source
// gives an empty text in both modes.
TEST_F(Texts, FechaFormatearReplacesTheTokensLeftToRight) {
    const std::vector<CasoFormato> casos = {
        {"2024-03-05 14:07:09", 1, "DD.MM.YY HH:MI", "05.03.24 14:07"},
        {"2024-03-05 14:07:09", 1, "YYYYMMDDHHMISS", "20240305140709"},
        {"2024-03-05 14:07:09", 0, "YYYY-MM-DD HH:MI:SS", "2024-03-05 00:00:00"},
        {"2024-03-05", 0, "YYYYY", "2024Y"},      // the longest token first
        {"2024-03-05", 0, "YYY", "24Y"},
        {"2024-03-05", 0, "MMM DDD", "03M 05D"},
        {"2024-03-05", 0, "mm/dd/yyyy", "mm/dd/yyyy"},  // tokens are upper case only
        {"2024-03-05", 0, "", ""},
        {"", 0, "YYYY", ""},
        {"", 1, "YYYY", ""},
        {"0999-03-05 10:00:00", 1, "YYYY HH", ""},  // not a date-time: empty, not stale fields
        {"0999-03-05", 0, "YYYY/MM", "0999/03"},
        {"letters", 0, "DD/MM/YYYY", "00/00/0000"},
    };
    for (const auto &c : casos) {
        char t[64] = "stale";
        FechaFormatear(Exacto(c.origen).get(), c.conHora, c.mascara, t, sizeof t);
        EXPECT_STREQ(t, c.esperado) << c.origen << " / " << c.mascara;
    }
    // A long mask is cut at the destination's capacity.
    std::string mascara(500, 'x');
    // 500 literal characters come before the only token, so a 10-byte destination gets nine 'x'
    // and the terminator, and the year never appears.
    mascara += "YYYY";
    char corto[10];
    FechaFormatear("2024-03-05", 0, mascara.c_str(), corto, sizeof corto);
    EXPECT_STREQ(corto, "xxxxxxxxx");
    // A null mask gives an empty destination, not the old contents.
    FechaFormatear("2024-03-05", 0, nullptr, corto, sizeof corto);
    EXPECT_STREQ(corto, "");
}

// Every conversion from one text into a destination: (destination, capacity, source).
struct CasoConversion {
    const char *nombre;
    // Every function listed takes (destination, capacity, source), so one table can drive them
    // all.
    void (*operacion)(char *, size_t, const char *);
    const char *origen;
    const char *resultado;
};

// FechaParteFecha keeps a short text such as "2024-03" as it is. FechaHoraEntrecomillar adds ":00"
// to a 16-character time before quoting. An empty source gives an empty result, never a pair of
// bare quotes.
TEST_F(Texts, SmallConversionsAndQuoting) {
    const std::vector<CasoConversion> casos = {
        {"FechaParteFecha", FechaParteFecha, "2024-03-05 14:07:09", "2024-03-05"},
        {"FechaParteFecha", FechaParteFecha, "2024-03", "2024-03"},
        {"FechaParteFecha", FechaParteFecha, "", ""},
        {"FechaInicioDia", FechaInicioDia, "2024-03-05", "2024-03-05 00:00:00"},
        {"FechaInicioDia", FechaInicioDia, "", ""},
        {"FechaFinDia", FechaFinDia, "2024-03-05 14:07:09", "2024-03-05 23:59:59"},
        {"FechaFinDia", FechaFinDia, "", ""},
        {"FechaEntrecomillar", FechaEntrecomillar, "2024-03-05", "'2024-03-05'"},
        {"FechaEntrecomillar", FechaEntrecomillar, "", ""},
        {"FechaHoraEntrecomillar", FechaHoraEntrecomillar, "2024-03-05 14:07", "'2024-03-05 14:07:00'"},
        {"FechaHoraEntrecomillar", FechaHoraEntrecomillar, "2024-03-05 14:07:09", "'2024-03-05 14:07:09'"},
        {"FechaHoraEntrecomillar", FechaHoraEntrecomillar, "", ""},
    };
    for (const auto &c : casos) {
        char t[32] = "stale";
        c.operacion(t, sizeof t, Exacto(c.origen).get());
        EXPECT_STREQ(t, c.resultado) << c.nombre << " " << c.origen;
        // The same with the source as the destination.
        std::strcpy(t, c.origen);
        // With source and destination in the same buffer, the expected result is the same as with
        // separate buffers.
        c.operacion(t, sizeof t, t);
        EXPECT_STREQ(t, c.resultado) << c.nombre << " in place " << c.origen;
        // A null source is an empty one.
        c.operacion(t, sizeof t, nullptr);
        EXPECT_STREQ(t, "") << c.nombre;
    }
    // Six bytes hold the opening quote, four digits and the terminator, so the closing quote is
    // lost: "'2024".
    char corto[6];
    FechaEntrecomillar(corto, sizeof corto, "2024-03-05");
    EXPECT_STREQ(corto, "'2024");
}

// Only a text of exactly 16 characters ("YYYY-MM-DD HH:MI") gets ":00". Texts of 15, 17 and 19
// characters are left as they are, and so is an empty one.
TEST_F(Texts, FechaCompletarSegundosOnlyTouchesSixteenCharacters) {
    struct Caso {
        const char *antes, *despues;
    };
    for (const Caso &c : std::vector<Caso>{{"2024-03-05 14:07", "2024-03-05 14:07:00"},
                                           {"2024-03-05 14:07:09", "2024-03-05 14:07:09"},
                                           {"2024-03-05 14:0", "2024-03-05 14:0"},
                                           {"2024-03-05 14:07x", "2024-03-05 14:07x"},
                                           {"", ""}}) {
        // FECHA_HORA_LARGO is enough for the 19-character result.
        char t[FECHA_HORA_LARGO];
        std::strcpy(t, c.antes);
        FechaCompletarSegundos(t, sizeof t);
        EXPECT_STREQ(t, c.despues) << c.antes;
    }
    // Too small a text for the seconds keeps the minutes rather than a cut ":0".
    char justo[17] = "2024-03-05 14:07";
    // 17 bytes hold the 16 characters and the terminator but not ":00", so the text is kept whole.
    FechaCompletarSegundos(justo, sizeof justo);
    EXPECT_STREQ(justo, "2024-03-05 14:07");
}

}  // namespace
