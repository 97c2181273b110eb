// The sample installation file of examples/: installed into a temporary installation
// directory, it sets every setting, and each comes out as the file says.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dates/dates.h"
#include "tests/config/support.h"

namespace configtest {
namespace {

// One row of the effective-settings table: a label for the failure message, then the setting's
// value turned into text beside the text the sample file should yield. Strings, characters and
// numbers therefore all compare as std::string.
struct Expected {
    const char *label;
    std::string actual;
    std::string expected;
};

// Char fields become one-character strings and integers become decimal text, so every table row
// compares two strings. For example, Chr('A') gives "A" and Num(587) gives "587".
std::string Chr(char c) { return std::string(1, c); }
std::string Num(int64_t n) { return std::to_string(n); }

// Each test starts from the base fixture's empty installation and copies the example installation
// file into its Admin folder. kestr_cnf then reads the sample rather than a file the test writes.
class SampleTest : public InstallationTest {
protected:
    void SetUp() override {
        // The base SetUp must run first: it creates the Admin folder that the copy targets and
        // points KESTRPATH at the directory. Run the other way round, copy_file would have no
        // folder to write into.
        InstallationTest::SetUp();
        std::filesystem::copy_file(std::filesystem::path(KESTR_EXAMPLES_DIR) / "Admin" / "Kestrion.xml",
                                   directory_ / "Admin" / "Kestrion.xml");
    }
};

// Walks every setting index from 0 to KESTR_SETTING_COUNT - 1 and checks where its value came
// from. It expects the file for every setting except the three singled out below.
TEST_F(SampleTest, EverySettingComesFromTheFile) {
    // Any result other than 1 stops the test here, so origins are never checked against a read
    // that did not succeed.
    ASSERT_EQ(kestr_cnf(), 1);
    for (int i = 0; i < KESTR_SETTING_COUNT; ++i) {
        // The loop relies on the KestrSetting values being the contiguous integers from 0 up to
        // the count.
        auto setting = static_cast<KestrSetting>(i);
        KestrOrigin expected = KESTR_FROM_FILE;
        // The installation directory is located through KESTRPATH, which the fixture sets. Its
        // origin is therefore the environment, even though the file itself is read from that
        // directory.
        if (setting == KESTR_INSTALLATION_DIRECTORY) expected = KESTR_FROM_ENVIRONMENT;
        // One tax rate or a list of named rates: the sample lists them, so the single rate
        // keeps its default. The module code comes from DBCAT alone.
        if (setting == KESTR_TAX_RATE || setting == KESTR_MODULE_CODE) expected = KESTR_FROM_DEFAULT;
        // The message carries both the index and kestr_setting_source's text, so a failing setting
        // can be identified in the output.
        EXPECT_EQ(kestr_origin(setting), expected) << "setting " << i << ": " << kestr_setting_source(setting);
    }
}

// Reads the sample and compares each effective setting, as text, with what the sample file holds,
// one row per value.
TEST_F(SampleTest, EffectiveSettings) {
    ASSERT_EQ(kestr_cnf(), 1);
    const KestrSettings &s = kestr_settings();
    // The installation row is compared with the fixture's directory, because that value comes from
    // KESTRPATH rather than from the file. The tax rate stays 0 because the sample lists named
    // rates instead. The dates row checks that FechaTipoBaseDatos reports the same database kind,
    // 4, as the settings record.
    const std::vector<Expected> table = {
        {"installation", kestr_path(), directory_.string()},
        {"work area", kestr_work(), "C:\\Kestrion\\Trabajo"},
        {"version", kestr_version(), "2.0"},
        {"mail type", Num(s.mailType), "1"},
        {"mail ssl", Num(s.mailSsl), "1"},
        {"mail port", Num(s.mailPort), "587"},
        {"mail server", s.mailServer, "smtp.biblioteca.example"},
        {"mail from", s.mailFrom, "avisos@biblioteca.example"},
        {"mail profile", s.mailProfile, "Biblioteca"},
        {"mail account", s.mailAccount, "avisos"},
        {"mail password", s.mailPassword, "cambie-esta-clave"},
        {"mail auth", Num(s.mailAuthMode), "1"},
        {"optional reader model", Num(s.optionalReaderModel), "1"},
        {"optional copy model", Num(s.optionalCopyModel), "0"},
        {"reader code kind", Chr(s.readerCodeKind), "A"},
        {"copy code kind", Chr(s.copyCodeKind), "M"},
        {"teju", Chr(s.teju), "1"},
        {"brs_update", Chr(s.brs_update), "0"},
        {"blo_brs", Chr(s.blo_brs), "1"},
        {"proc_pool", Chr(s.proc_pool), "1"},
        {"ccpbmode", Chr(s.ccpbmode), "1"},
        {"history", Num(s.history), "1"},
        {"unencrypted", Num(s.passwordsUnencrypted), "1"},
        {"language", s.language, "es-ES"},
        {"alt language", s.altLanguage, "en-GB"},
        {"tax rate", Num(static_cast<int64_t>(s.taxRate)), "0"},
        {"mlocal", s.mlocal, "BIB01"},
        {"cover", s.coverImage, "C:\\Kestrion\\Portadas"},
        {"cover size", Num(s.coverSize), "120"},
        {"cover size large", Num(s.coverSizeLarge), "480"},
        {"tag validation", Num(s.tagValidation), "1"},
        {"tag validation days", Num(s.tagValidationDays), "7"},
        {"password safety", Num(s.passwordSafety), "2"},
        {"dbword", s.dbword, "diccionario"},
        {"lecolpOPAC", s.lecolpOPAC, "LEC"},
        {"metsOpac", s.metsOpac, "https://catalogo.biblioteca.example/mets"},
        {"loan update", s.loanUpdateDate, "2024-01-01"},
        {"marc format", s.marcFormat, "MARC21"},
        {"marc code", Num(s.marcCode), "2"},
        {"marc leader", Chr(s.marcLeader), "n"},
        {"client platform", Chr(s.clientPlatform), "w"},
        {"server platform", Chr(s.serverPlatform), "r"},
        {"mets expiry", Num(s.metsExpiry), "30"},
        {"binsfx", s.binsfx, "C:\\Kestrion\\Multimedia\\binsfx"},
        {"watermark", s.watermark, "C:\\Kestrion\\Multimedia\\marca.png"},
        {"watermark size", Num(s.watermarkSize), "15"},
        {"watermark place", s.watermarkPlace, "BL"},
        {"watermark opacity", Num(s.watermarkOpacity), "40"},
        {"names template", s.namesTemplate, "C:\\Kestrion\\Admin\\plantillas.xml"},
        {"autoextract", Num(s.autoExtract), "1"},
        {"tool server", s.toolServer, "herramientas.biblioteca.example"},
        {"tool port", Num(s.toolPort), "5077"},
        {"tool client", s.toolClient, "ZelCli.exe"},
        {"date mask", s.dateMask, "DD/MM/YYYY"},
        {"date mask copy", s.dateMaskCopy, "DD/MM/YYYY"},
        {"decimal", Chr(s.decimalSymbol), ","},
        {"thousands", Chr(s.thousandsSymbol), "."},
        {"catalogue port", Num(s.webCatalogPort), "6000"},
        {"catalogue users", Num(s.webCatalogUsers), "200"},
        {"catalogue last port", Num(s.webCatalogLastPort), "6200"},
        {"web service port", Num(s.webServicePort), "6800"},
        {"web client first", Num(s.webClientFirstPort), "7000"},
        {"web client last", Num(s.webClientLastPort), "7300"},
        {"text server", s.textServer, "brs.biblioteca.example"},
        {"text port", Num(s.textPort), "6404"},
        {"text remote", Num(s.textRemote), "1"},
        {"text display", Num(s.textDisplay), "0"},
        {"dsn", s.dsn, "Kestrion"},
        {"db user", s.dbUser, "kestr"},
        {"db user copy", s.dbUserCopy, "kestr"},
        {"db password", s.dbPassword, "cambie-esta-clave"},
        {"db password copy", s.dbPasswordCopy, "cambie-esta-clave"},
        {"driver", s.dbDriver, "DRIVER={SQL Server};SERVER=bd.biblioteca.example;DATABASE=kestrion"},
        {"oci server", s.ociServer, "bd.biblioteca.example"},
        {"oci port", s.ociPort, "1521"},
        {"oci service", s.ociService, "KESTRION"},
        {"sql version", s.sqlVersion, "2008"},
        {"sql version copy", s.sqlVersionCopy, "2008"},
        {"sql version code", Num(s.sqlVersionCode), "24"},
        {"database kind", Num(s.databaseKind), "4"},
        {"dates database kind", Num(FechaTipoBaseDatos()), "4"},
        {"subscript", s.subscript, "[sub]"},
        {"superscript", s.superscript, "[sup]"},
        {"end marker", s.endSubSuper, "[/subsup]"},
        {"marker position", Num(s.markerPosition), "1"},
        {"query blocks", Num(s.queryBlocksEnabled), "1"},
        {"module code", s.moduleCode, "CATA"},
        {"current module", s.currentModule, "CATA"},
    };
    // Rows are checked with EXPECT rather than ASSERT, so a single run lists every differing
    // setting by its label instead of stopping at the first.
    for (const auto &row : table) EXPECT_EQ(row.actual, row.expected) << row.label;
}

// Checks the three linked lists the sample fills and the query blocks. It then formats and parses
// one reader code and one copy code.
TEST_F(SampleTest, ListsModelsAndQueries) {
    ASSERT_EQ(kestr_cnf(), 1);
    const KestrSettings &s = kestr_settings();

    // Each model is flattened to "kind mask method optional", walking next pointers until null.
    // Because the vector compares element by element, it also pins the order of the models. For
    // example, "L NNNNNNK 1 0" is kind L, mask NNNNNNK, method 1, optional 0.
    std::vector<std::string> models;
    for (const KestrBarcodeModel *m = s.barcodeModels; m != nullptr; m = m->next)
        models.push_back(Chr(m->kind) + " " + m->mask + " " + Num(m->method) + " " + Num(m->optional));
    EXPECT_EQ(models, (std::vector<std::string>{"L NNNNNNK 1 0", "C C-NNNNNNNK 2 0", "L AAANNNNN 1 1"}));

    // Named rates are flattened to name=rate, in list order.
    std::vector<std::string> rates;
    for (const KestrTaxRate *r = s.taxRates; r != nullptr; r = r->next)
        rates.push_back(std::string(r->name) + "=" + Num(static_cast<int64_t>(r->rate)));
    EXPECT_EQ(rates, (std::vector<std::string>{"general=21", "reducido=10", "superreducido=4"}));

    std::vector<std::string> levels;
    // Renumbering levels are flattened to "number type", in list order.
    for (const KestrRenumberLevel *l = s.renumberLevels; l != nullptr; l = l->next)
        levels.push_back(Num(l->number) + " " + l->type);
    EXPECT_EQ(levels, (std::vector<std::string>{"1 registro", "100000 ejemplar"}));

    // The CDATA query keeps its words on one line: its line feed became a space.
    const KestrQueryBlock &insert = s.queryBlocks[KESTR_LECTOR_INSERT];
    // Each line feed or tab is replaced by one space and runs are not collapsed. The gap therefore
    // keeps one space for every whitespace character of the file's line break and indentation.
    EXPECT_EQ(std::string(insert.query),
              "INSERT INTO lectores_externos (codigo, nombre, correo)                 VALUES (?, ?, ?)");
    // Slots after the last listed field hold empty strings, which is why slot 3 compares equal to
    // "".
    EXPECT_STREQ(insert.fields[0], "CODLEC");
    EXPECT_STREQ(insert.fields[2], "EMAIL");
    EXPECT_STREQ(insert.fields[3], "");
    // In the update block, the key field CODLEC comes third, after the fields it sets.
    EXPECT_STREQ(s.queryBlocks[KESTR_LECTOR_UPDATE].fields[2], "CODLEC");
    EXPECT_STREQ(s.queryBlocks[KESTR_USUARI_INSERT].query,
                 "INSERT INTO usuarios_externos (login, nombre) VALUES (?, ?)");
    EXPECT_STREQ(s.queryBlocks[KESTR_USUARI_UPDATE].fields[1], "LOGIN");

    // The sample's models read the codes they describe.
    int32_t number = -1;
    // The kind starts at '?' and the number at -1, values a successful parse must overwrite. The
    // checks below therefore prove that CodbAnalizar wrote them.
    char kind = '?';
    char reader[16];
    // Formatting with kind 'L' and parsing back must give the same number and kind: a round trip
    // through the sample's reader model.
    CodbFormatear(123456, reader, sizeof reader, 'L');
    EXPECT_EQ(CodbAnalizar(reader, &number, &kind), CODB_OK);
    EXPECT_EQ(number, 123456);
    EXPECT_EQ(kind, 'L');
    char copy[16];
    CodbFormatear(4321, copy, sizeof copy, 'C');
    // Only the first nine characters are compared: "C-" and the number padded to seven digits,
    // following the mask C-NNNNNNNK. The character in the mask's final K position is left
    // unchecked.
    EXPECT_EQ(std::string(copy).substr(0, 9), "C-0004321");
    // The same variables still hold 123456 and 'L' from the reader code, so this parse must
    // replace both.
    EXPECT_EQ(CodbAnalizar(copy, &number, &kind), CODB_OK);
    EXPECT_EQ(number, 4321);
    EXPECT_EQ(kind, 'C');
}

}  // namespace
}  // namespace configtest
