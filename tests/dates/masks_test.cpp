/*
 * Checks the date-mask conversions: each test starts from a reset module, picks a mask by name,
 * and converts between the internal "YYYY-MM-DD" or "YYYY-MM-DD HH:MM:SS" text and the text shown
 * to users, in both directions. The current mask is module state shared by all the calls:
 * FechaAsignarMascara (or the Mascara helper) sets it, and the separator, both displays, both
 * readers and the SQL conditions all follow it. Displaying writes into a destination within its
 * capacity. Reading converts the caller's text in place and returns 1 or 0. The compact forms take
 * their mask as an argument instead of using the current one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers.h"

namespace {
// Resetting before every test keeps a mask chosen by one test from leaking into the next;
// StartsAsDayMonthYearWithSlashes relies on it.
class Masks : public ::testing::Test {
  protected:
    void SetUp() override { FechaReiniciar(); }
};

// One row per known mask, where id is the value FechaAsignarMascara returns for that name.
struct Fila {
    const char *nombre;
    int id;
    char separador;
    const char *mostrada;  // 2024-03-05 as shown under this mask
};
const std::vector<Fila> kFilas = {
    {"MM/DD/YYYY", 0, '/', "03/05/2024"}, {"DD/MM/YYYY", 1, '/', "05/03/2024"},
    {"YYYY/MM/DD", 2, '/', "2024/03/05"}, {"MM-DD-YYYY", 3, '-', "03-05-2024"},
    {"DD-MM-YYYY", 4, '-', "05-03-2024"}, {"YYYY-MM-DD", 5, '-', "2024-03-05"},
};

// Right after a reset, the mask is the one a reset or a fallback gives, id 1.
TEST_F(Masks, StartsAsDayMonthYearWithSlashes) {
    EXPECT_EQ(FechaSeparador(), '/');
    char t[32];
    FechaAMascara(t, sizeof t, "2024-03-05");
    EXPECT_STREQ(t, "05/03/2024");
}

TEST_F(Masks, EveryMaskDisplaysAndReadsBack) {
    for (const Fila &f : kFilas) {
        char nombre[16];
        std::strcpy(nombre, f.nombre);
        EXPECT_EQ(FechaAsignarMascara(nombre), f.id);
        EXPECT_STREQ(nombre, f.nombre);  // a known name is left as it is
        EXPECT_EQ(FechaSeparador(), f.separador);

        char t[FECHA_HORA_LARGO];
        FechaAMascara(t, sizeof t, "2024-03-05");
        EXPECT_STREQ(t, f.mostrada) << f.nombre;
        EXPECT_EQ(FechaDesdeMascara(t, sizeof t), 1) << f.nombre;
        EXPECT_STREQ(t, "2024-03-05") << f.nombre;

        // The date-time display drops the seconds, so ":09" is appended before reading back;
        // without it the seconds would read as 00.
        FechaHoraAMascara(t, sizeof t, "2024-03-05 14:07:09");
        EXPECT_EQ(std::string(t), std::string(f.mostrada) + " 14:07") << f.nombre;
        std::strcat(t, ":09");
        EXPECT_EQ(FechaHoraDesdeMascara(t, sizeof t), 1) << f.nombre;
        EXPECT_STREQ(t, "2024-03-05 14:07:09") << f.nombre;
    }
}

// Each round first selects YYYY-MM-DD, so the fallback shows up as a change rather than as the
// default that was never replaced. The names are rejected for case, a trailing space, a short year
// or an unknown separator, so matching is exact.
TEST_F(Masks, UnknownNamesFallBackToDayMonthYear) {
    for (const char *desconocido : {"YY.MM.DD", "dd/mm/yyyy", "", "DD/MM/YYYY ", "MM/DD/YYY"}) {
        Mascara("YYYY-MM-DD");
        char nombre[16];
        std::strcpy(nombre, desconocido);
        EXPECT_EQ(FechaAsignarMascara(nombre), 1) << desconocido;
        EXPECT_STREQ(nombre, "DD/MM/YYYY") << desconocido;
        EXPECT_EQ(FechaSeparador(), '/');
        char t[32];
        FechaAMascara(t, sizeof t, "2024-03-05");
        EXPECT_STREQ(t, "05/03/2024");
    }
    // The caller's text is written within its 11 bytes.
    char justo[12] = "XXXXXXXXXXX";
    // "DD/MM/YYYY" is 10 characters plus its terminator, which fills the 11 bytes before the guard
    // exactly.
    justo[11] = '#';  // a guard byte just past the 11 the name may use
    FechaAsignarMascara(justo);
    EXPECT_STREQ(justo, "DD/MM/YYYY");
    EXPECT_EQ(justo[11], '#');
    EXPECT_EQ(FechaAsignarMascara(nullptr), 1);
}

// The function pointer lets the date reader and the date-time reader share one table; interna is
// the caller's text after the in-place conversion, which is "" on every failing case.
struct CasoDesde {
    int (*operacion)(char *, size_t);
    const char *mascara;
    const char *texto;
    int resultado;
    const char *interna;
};

// Two-digit years follow one rule: below 30 adds 2000 and 30 to 99 adds 1900, so 29 becomes 2029
// and 30 becomes 1930. Years of 100 and above are kept as they are. A number that overflows
// saturates at 2147483647.
TEST_F(Masks, DisplayedToInternal) {
    const std::vector<CasoDesde> casos = {
        {FechaDesdeMascara, "DD/MM/YYYY", "5/3/24", 1, "2024-03-05"},
        {FechaDesdeMascara, "DD/MM/YYYY", "5/3/85", 1, "1985-03-05"},
        {FechaDesdeMascara, "DD/MM/YYYY", "5/3/29", 1, "2029-03-05"},
        {FechaDesdeMascara, "DD/MM/YYYY", "5/3/30", 1, "1930-03-05"},
        {FechaDesdeMascara, "DD/MM/YYYY", "5/3/99", 1, "1999-03-05"},
        {FechaDesdeMascara, "DD/MM/YYYY", "5/3/100", 1, "0100-03-05"},
        {FechaDesdeMascara, "DD/MM/YYYY", "5/3/0", 1, "2000-03-05"},
        {FechaDesdeMascara, "DD/MM/YYYY", "5/3/-1", 1, "1999-03-05"},  // below 30: 2000 added, as the rule says
        {FechaDesdeMascara, "DD/MM/YYYY", "5/3/", 1, "2000-03-05"},     // a missing year reads as 0
        {FechaDesdeMascara, "DD/MM/YYYY", "5/3", 0, ""},
        {FechaDesdeMascara, "DD/MM/YYYY", "5", 0, ""},
        {FechaDesdeMascara, "DD/MM/YYYY", "", 0, ""},
        {FechaDesdeMascara, "DD/MM/YYYY", "5-3-2024", 0, ""},  // not the current separator
        {FechaDesdeMascara, "DD/MM/YYYY", "abc/def/ghi", 1, "2000-00-00"},
        {FechaDesdeMascara, "DD/MM/YYYY", "45/17/2024", 1, "2024-17-45"},  // no range check
        {FechaDesdeMascara, "DD/MM/YYYY", " 5 / 3 / 2024", 1, "2024-03-05"},
        {FechaDesdeMascara, "DD/MM/YYYY", "5x/3y/2024z", 1, "2024-03-05"},
        {FechaDesdeMascara, "MM-DD-YYYY", "02-29-2024", 1, "2024-02-29"},
        {FechaDesdeMascara, "MM-DD-YYYY", "2-29-24", 1, "2024-02-29"},
        {FechaDesdeMascara, "DD-MM-YYYY", "-5-03-2024", 1, "2024-03--05"},  // the separator is looked for after the number
        {FechaDesdeMascara, "YYYY/MM/DD", "24/3/5", 1, "2024-03-05"},
        {FechaDesdeMascara, "YYYY-MM-DD", "2024-03-05", 1, "2024-03-05"},
        {FechaDesdeMascara, "DD/MM/YYYY", "99999999999/1/1", 1, "2001-01-2147483647"},
        {FechaHoraDesdeMascara, "DD/MM/YYYY", "5/3/24 14:07:09", 1, "2024-03-05 14:07:09"},
        {FechaHoraDesdeMascara, "DD/MM/YYYY", "5/3/24 14:07", 1, "2024-03-05 14:07:00"},
        {FechaHoraDesdeMascara, "DD/MM/YYYY", "5/3/24 14", 1, "2024-03-05 14:00:00"},
        {FechaHoraDesdeMascara, "DD/MM/YYYY", "5/3/24", 1, "2024-03-05 00:00:00"},
        {FechaHoraDesdeMascara, "DD/MM/YYYY", "5/3/24 ", 1, "2024-03-05 00:00:00"},
        {FechaHoraDesdeMascara, "DD/MM/YYYY", "5/3 14:07", 0, ""},
        {FechaHoraDesdeMascara, "MM-DD-YYYY", "03-05-2024 23:59:58", 1, "2024-03-05 23:59:58"},
    };
    for (const auto &c : casos) {
        Mascara(c.mascara);
        // Read from an exact copy (no room to read past), converted in a text with room for
        // the result.
        auto exacto = Exacto(c.texto);
        // The buffer has room for a full date-time even though the inputs are short, because the
        // date-time reader lengthens "5/3/24" to "2024-03-05 00:00:00".
        char t[FECHA_HORA_LARGO * 2];
        std::strcpy(t, exacto.get());
        EXPECT_EQ(c.operacion(t, sizeof t), c.resultado) << c.mascara << " " << c.texto;
        EXPECT_STREQ(t, c.interna) << c.mascara << " " << c.texto;
    }
}

TEST_F(Masks, InternalToDisplayed) {
    struct Caso {
        const char *mascara, *interna, *mostrada;
    };
    // Years below 100 in the internal text get the same two-digit rule as typed ones: 0024 becomes
    // 2024, 0085 becomes 1985, and an unreadable year 0 becomes 2000.
    const std::vector<Caso> casos = {
        {"MM-DD-YYYY", "2024-02-29", "02-29-2024"},
        {"DD/MM/YYYY", "24-03-05", "00/00/2024"},  // the fifth character is not '-': no month or day
        {"DD/MM/YYYY", "0024-03-05", "05/03/2024"},
        {"DD/MM/YYYY", "0085-03-05", "05/03/1985"},
        {"DD/MM/YYYY", "0100-03-05", "05/03/0100"},
        {"DD/MM/YYYY", "", ""},
        {"DD/MM/YYYY", "letters", "00/00/2000"},
        {"YYYY/MM/DD", "2024-03-05 14:07:09", "2024/03/05"},
    };
    for (const auto &c : casos) {
        Mascara(c.mascara);
        char t[32] = "stale";
        FechaAMascara(t, sizeof t, Exacto(c.interna).get());
        EXPECT_STREQ(t, c.mostrada) << c.interna;
    }
    // In place, and cut at the capacity.
    char enSitio[FECHA_LARGO] = "2024-03-05";
    Mascara("DD/MM/YYYY");
    // The source and the destination are the same buffer here, so the conversion must read the
    // date before writing over it.
    FechaAMascara(enSitio, sizeof enSitio, enSitio);
    EXPECT_STREQ(enSitio, "05/03/2024");
    char corto[6];
    // A capacity of 6 holds five characters and the terminator: "05/03".
    FechaAMascara(corto, sizeof corto, "2024-03-05");
    EXPECT_STREQ(corto, "05/03");
}

TEST_F(Masks, DateTimeToDisplayedNeedsADateTime) {
    char t[32] = "stale";
    FechaHoraAMascara(t, sizeof t, "2024-03-05 14:07:09");
    EXPECT_STREQ(t, "05/03/2024 14:07");
    // A date with no time part displays as midnight instead of being rejected.
    FechaHoraAMascara(t, sizeof t, "2024-03-05");
    EXPECT_STREQ(t, "05/03/2024 00:00");
    std::strcpy(t, "stale");
    FechaHoraAMascara(t, sizeof t, "0999-03-05 14:07:09");  // rejected: no stale fields shown
    EXPECT_STREQ(t, "");
    std::strcpy(t, "stale");
    FechaHoraAMascara(t, sizeof t, "");
    EXPECT_STREQ(t, "");
    char enSitio[32] = "2024-03-05 14:07:09";
    FechaHoraAMascara(enSitio, sizeof enSitio, enSitio);
    EXPECT_STREQ(enSitio, "05/03/2024 14:07");
}

// The mask argument only chooses the length: "YYYYMMDD" and "YYYY-MM-DD" give eight digits, while
// any other mask, including a null one, gives six.
TEST_F(Masks, CompactForms) {
    struct Caso {
        const char *mascara, *fecha, *compacta;
    };
    const std::vector<Caso> casos = {
        {"YYYYMMDD", "2024-03-05", "20240305"}, {"YYYY-MM-DD", "2024-03-05", "20240305"},
        {"DD/MM/YYYY", "2024-03-05", "240305"}, {"YYMMDD", "2024-03-05", "240305"},
        {"YYMMDD", "1000-03-05", "10000305"},   // the year is cut only above 1000
        {"YYMMDD", "1001-03-05", "010305"},     {"YYMMDD", "", ""},
        {"YYYYMMDD", "letters", "00000000"},
    };
    for (const auto &c : casos) {
        char t[FECHA_HORA_LARGO];
        // The compact form is written in place over the internal date, so the date is copied into
        // the buffer first.
        std::strcpy(t, c.fecha);
        FechaCompacta(c.mascara, t, sizeof t);
        EXPECT_STREQ(t, c.compacta) << c.mascara << " " << c.fecha;
    }
    char t[FECHA_LARGO] = "2024-03-05";
    FechaCompacta(nullptr, t, sizeof t);
    EXPECT_STREQ(t, "240305");
}
}  // namespace
