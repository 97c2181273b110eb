#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "helpers.h"

namespace {
class Sql : public ::testing::Test {
  protected:
    void SetUp() override { FechaReiniciar(); }
};

// Codes outside 2 to 5 all mean "no engine".
const std::vector<int> kSinMotor = {-1, 0, 1, 6, 7, INT_MIN, INT_MAX};

struct Expresiones {
    int tipo;
    const char *hoy, *ahora, *esHoy, *horaEsHoy;
};

TEST_F(Sql, ExpressionsByEngine) {
    EXPECT_EQ(FechaTipoBaseDatos(), -1);
    std::vector<Expresiones> tabla = {
        {2, "TODAY", "CURRENT", "F=TODAY", "extend(F,year to day)=current year to day"},
        {3, "TRUNC(SYSDATE)", "SYSDATE", "F=TRUNC(SYSDATE)", "TRUNC(F)=TRUNC(SYSDATE)"},
        {4, "CONVERT(char(8), getdate(), 112)", "getdate()", "CONVERT(char(8),F,112)=CONVERT(char(8),GETDATE(),112)",
         "CONVERT(char(8),F,112)=CONVERT(char(8),GETDATE(),112)"},
        {5, "CURRENT_DATE", "CURRENT_TIMESTAMP", "DATE(F)=CURRENT_DATE", "DATE(F)=CURRENT_DATE"},
    };
    for (int tipo : kSinMotor) tabla.push_back({tipo, "", "", "", ""});
    for (const Expresiones &e : tabla) {
        FechaAsignarTipoBaseDatos(e.tipo);
        EXPECT_EQ(FechaTipoBaseDatos(), e.tipo);
        EXPECT_STREQ(FechaSqlHoy(), e.hoy) << e.tipo;
        EXPECT_STREQ(FechaSqlAhora(), e.ahora) << e.tipo;
        EXPECT_STREQ(FechaSqlEsHoy("F"), e.esHoy) << e.tipo;
        EXPECT_STREQ(FechaHoraSqlEsHoy("F"), e.horaEsHoy) << e.tipo;
    }
}

TEST_F(Sql, ResultTextsBelongToTheirOperation) {
    FechaAsignarTipoBaseDatos(5);
    const char *esHoy = FechaSqlEsHoy("A");
    const char *horaEsHoy = FechaHoraSqlEsHoy("B");
    EXPECT_STREQ(esHoy, "DATE(A)=CURRENT_DATE");
    EXPECT_STREQ(horaEsHoy, "DATE(B)=CURRENT_DATE");
    EXPECT_EQ(FechaSqlEsHoy("C"), esHoy);  // the same text, overwritten
    EXPECT_STREQ(esHoy, "DATE(C)=CURRENT_DATE");
    EXPECT_STREQ(horaEsHoy, "DATE(B)=CURRENT_DATE");
    // The column goes in as it is, "%" included: it is never read as a format.
    EXPECT_STREQ(FechaSqlEsHoy("%s%n%d"), "DATE(%s%n%d)=CURRENT_DATE");
    EXPECT_STREQ(FechaSqlEsHoy(nullptr), "DATE()=CURRENT_DATE");
}

TEST_F(Sql, OverLongColumnNamesAreCutAtTheResultText) {
    const std::string columna(300, 'C');
    for (int tipo = 2; tipo <= 5; ++tipo) {
        FechaAsignarTipoBaseDatos(tipo);
        for (const char *(*operacion)(const char *) : {FechaSqlEsHoy, FechaHoraSqlEsHoy}) {
            // The whole condition with the long name, as it would be without a limit.
            std::string completo = operacion("F");
            completo.replace(completo.find('F'), 1, columna);
            std::string resultado = operacion(columna.c_str());
            EXPECT_EQ(resultado, completo.substr(0, 127)) << tipo;
        }
        EXPECT_STREQ(FechaSqlEsHoy("F"), tipo == 2 ? "F=TODAY" : tipo == 3 ? "F=TRUNC(SYSDATE)"
                                         : tipo == 4 ? "CONVERT(char(8),F,112)=CONVERT(char(8),GETDATE(),112)"
                                                     : "DATE(F)=CURRENT_DATE");
    }
}

// One user text under every form, with the expected conditions: engine-independent, then
// for the date-time column under engines 2 to 5. "" for the date-time column under another
// engine means the destination is left untouched (single date) or emptied (range).
struct Forma {
    const char *usuario;
    const char *fecha;
    const char *hora[4];
    bool rango;
};

const std::vector<Forma> kFormas = {
    {"05/03/2024",
     "F='2024-03-05'",
     {" EXTEND(F,YEAR TO DAY)='2024-03-05'", "TRUNC(F)='2024-03-05'", "CONVERT(CHAR(8),F,112)='20240305'",
      "DATE(F)='2024-03-05'"},
     false},
    {"05/03/2024|31/03/2024",
     "(F BETWEEN '2024-03-05' AND '2024-03-31')",
     {"(EXTEND(F,YEAR TO DAY) BETWEEN '2024-03-05' AND '2024-03-31')", "(TRUNC(F) BETWEEN '2024-03-05' AND '2024-03-31')",
      "(CONVERT(CHAR(8),F,112) BETWEEN '20240305' AND '20240331')", "(DATE(F) BETWEEN '2024-03-05' AND '2024-03-31')"},
     true},
    {"|31/03/2024",
     "F<='2024-03-31'",
     {"(EXTEND(F,YEAR TO DAY)<='2024-03-31')", "(TRUNC(F)<='2024-03-31')", "(CONVERT(CHAR(8),F,112)<='20240331')",
      "(DATE(F)<='2024-03-31')"},
     true},
    {"05/03/2024|",
     "F>='2024-03-05'",
     {"(EXTEND(F,YEAR TO DAY)>='2024-03-05')", "(TRUNC(F)>='2024-03-05')", "(CONVERT(CHAR(8),F,112)>='20240305')",
      "(DATE(F)>='2024-03-05')"},
     true},
    // An end that does not convert is an open end.
    {"05/03/2024|31-03-2024",
     "F>='2024-03-05'",
     {"(EXTEND(F,YEAR TO DAY)>='2024-03-05')", "(TRUNC(F)>='2024-03-05')", "(CONVERT(CHAR(8),F,112)>='20240305')",
      "(DATE(F)>='2024-03-05')"},
     true},
    // Two-digit years and unpadded fields, as users type them.
    {"5/3/24|31/3/24",
     "(F BETWEEN '2024-03-05' AND '2024-03-31')",
     {"(EXTEND(F,YEAR TO DAY) BETWEEN '2024-03-05' AND '2024-03-31')", "(TRUNC(F) BETWEEN '2024-03-05' AND '2024-03-31')",
      "(CONVERT(CHAR(8),F,112) BETWEEN '20240305' AND '20240331')", "(DATE(F) BETWEEN '2024-03-05' AND '2024-03-31')"},
     true},
    // Nothing converts: one empty date.
    {"5/3",
     "F=",
     {" EXTEND(F,YEAR TO DAY)='0000-00-00'", "TRUNC(F)='0000-00-00'", "CONVERT(CHAR(8),F,112)='00000000'", "DATE(F)=''"},
     false},
    {"x|y",
     "F=",
     {" EXTEND(F,YEAR TO DAY)='0000-00-00'", "TRUNC(F)='0000-00-00'", "CONVERT(CHAR(8),F,112)='00000000'", "DATE(F)=''"},
     false},
    {"|",
     "F=",
     {" EXTEND(F,YEAR TO DAY)='0000-00-00'", "TRUNC(F)='0000-00-00'", "CONVERT(CHAR(8),F,112)='00000000'", "DATE(F)=''"},
     false},
    {"",
     "F=",
     {" EXTEND(F,YEAR TO DAY)='0000-00-00'", "TRUNC(F)='0000-00-00'", "CONVERT(CHAR(8),F,112)='00000000'", "DATE(F)=''"},
     false},
};

TEST_F(Sql, ConditionsForEveryFormAndEngine) {
    std::vector<int> tipos = {2, 3, 4, 5};
    tipos.insert(tipos.end(), kSinMotor.begin(), kSinMotor.end());
    for (int tipo : tipos) {
        FechaAsignarTipoBaseDatos(tipo);
        const bool conMotor = tipo >= 2 && tipo <= 5;
        for (const Forma &f : kFormas) {
            const std::string usuario = f.usuario;
            const size_t barra = usuario.find('|');

            auto texto = Exacto(usuario);
            char destino[256] = "untouched";
            FechaSqlCondicion("F", texto.get(), destino, sizeof destino);
            EXPECT_STREQ(destino, f.fecha) << tipo << " " << f.usuario;
            // The user's text is cut at its '|', and otherwise left alone.
            EXPECT_EQ(std::string(texto.get()), usuario.substr(0, barra)) << f.usuario;

            texto = Exacto(usuario);
            std::strcpy(destino, "untouched");
            FechaHoraSqlCondicion("F", texto.get(), destino, sizeof destino);
            const char *esperado = conMotor ? f.hora[tipo - 2] : f.rango ? "" : "untouched";
            EXPECT_STREQ(destino, esperado) << tipo << " " << f.usuario;
            EXPECT_EQ(std::string(texto.get()), usuario.substr(0, barra)) << f.usuario;
        }
    }
}

TEST_F(Sql, ConditionsFollowTheCurrentMask) {
    FechaAsignarTipoBaseDatos(3);
    struct Caso {
        const char *mascara, *usuario, *condicion;
    };
    for (const Caso &c : std::vector<Caso>{
             {"MM/DD/YYYY", "03/05/2024|03/31/2024", "(F BETWEEN '2024-03-05' AND '2024-03-31')"},
             {"YYYY-MM-DD", "2024-03-05|2024-03-31", "(F BETWEEN '2024-03-05' AND '2024-03-31')"},
             {"YYYY-MM-DD", "2024-03-05", "F='2024-03-05'"},
             {"DD-MM-YYYY", "05/03/2024", "F="},
         }) {
        Mascara(c.mascara);
        char usuario[64];
        std::strcpy(usuario, c.usuario);
        char destino[128];
        FechaSqlCondicion("F", usuario, destino, sizeof destino);
        EXPECT_STREQ(destino, c.condicion) << c.mascara << " " << c.usuario;
    }
}

TEST_F(Sql, BoundedDestinationsAndOverLongInput) {
    FechaAsignarTipoBaseDatos(4);
    // A destination too small for the condition is cut; the byte after it is not touched.
    char destino[17];
    destino[16] = '#';
    char usuario[] = "05/03/2024|31/03/2024";
    FechaHoraSqlCondicion("F", usuario, destino, 16);
    EXPECT_EQ(std::string(destino), std::string("(CONVERT(CHAR(8),F,112) BETWEEN").substr(0, 15));
    EXPECT_EQ(destino[16], '#');
    char usuario2[] = "05/03/2024";
    FechaSqlCondicion("COLUMNA", usuario2, destino, 8);
    EXPECT_STREQ(destino, "COLUMNA");
    EXPECT_EQ(destino[16], '#');

    // A user text far longer than the work texts, and a very long column name.
    std::string largo(5000, '1');
    largo[2] = '/';
    largo[4] = '/';
    largo[2500] = '|';
    auto texto = Exacto(largo);
    std::string columna(1000, 'C');
    char grande[256];
    FechaSqlCondicion(columna.c_str(), texto.get(), grande, sizeof grande);
    EXPECT_EQ(std::strlen(grande), 255u);
    texto = Exacto(largo);
    FechaHoraSqlCondicion(columna.c_str(), texto.get(), grande, sizeof grande);
    EXPECT_EQ(std::strlen(grande), 255u);
    texto = Exacto(largo);
    FechaHoraSqlCondicion("F", texto.get(), grande, sizeof grande);
    // The from end reads 11/1/<huge year>: the year saturates, and a ten-digit year moves
    // the month and day out of their places in the internal text, so they read as 0.
    EXPECT_STREQ(grande, "(CONVERT(CHAR(8),F,112)>='21474836470000')");

    // Null inputs are empty ones.
    FechaSqlCondicion(nullptr, nullptr, grande, sizeof grande);
    EXPECT_STREQ(grande, "=");
    FechaHoraSqlCondicion("F", nullptr, nullptr, 10);
}
}  // namespace
