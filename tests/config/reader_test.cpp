// kestr_cnf key by key: defaults, the rules of each key, the derived values, cutting of
// over-long values, and a second read.
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "dates/dates.h"
#include "tests/config/support.h"

namespace configtest {
namespace {

// Maps NUL to an empty string so that an unset character field drops out of a joined result
// instead of embedding a zero byte. For example, decimalSymbol ',' plus an unset thousandsSymbol
// joins to ",|".
std::string Chr(char c) { return c == '\0' ? std::string() : std::string(1, c); }
// Widens to int64_t so that int fields and the renumber level 12345678901 both print without
// truncation.
std::string Num(int64_t n) { return std::to_string(n); }

using Field = std::function<std::string(const KestrSettings &)>;

// One table row: a file body, a projection of the settings to one string, and the expected string.
// Joining several fields into one string lets a single row check fields that are read or derived
// together.
struct Case {
    const char *body;
    Field field;
    const char *expected;
};

// Fixture adding a table-driven Check on top of InstallationTest. The tests also use
// InstallationTest's Read, SetEnvironment, WriteFile and Document helpers and its directory_
// member.
class ReaderTest : public InstallationTest {
protected:
    // Reads each body from a fresh record and checks one field.
    void Check(const std::vector<Case> &cases) {
        for (const auto &c : cases) {
            // Resets the settings before every row. A second read keeps values the file no longer
            // mentions (see SecondReadResetsSomeFieldsAndKeepsTheRest), so without the reset a row
            // could pass on a value left by the row before it.
            KestrReiniciar();
            Read(c.body);
            // Streaming the body into the failure message identifies which row failed.
            EXPECT_EQ(c.field(kestr_settings()), c.expected) << c.body;
        }
    }
};

// Reads an empty body, so no key is set and every field below must show its default. Only the
// installation directory comes from outside the file.
TEST_F(ReaderTest, EmptyFileGivesTheDefaults) {
    Read("");
    const KestrSettings &s = kestr_settings();
    // The installation directory is the fixture's temporary directory, taken from the environment,
    // as the origin loop at the end of this test also expects.
    EXPECT_STREQ(kestr_path(), directory_.string().c_str());
    EXPECT_STREQ(kestr_work(), "");
    EXPECT_EQ(s.mailType, 0);
    EXPECT_EQ(s.barcodeModels, nullptr);
    EXPECT_EQ(s.readerCodeKind, 'A');
    EXPECT_EQ(s.copyCodeKind, 'A');
    // The five switch characters are joined in field order (teju, brs_update, blo_brs, proc_pool,
    // ccpbmode), so the defaults are '0','1','0','0','0'.
    EXPECT_EQ(std::string() + s.teju + s.brs_update + s.blo_brs + s.proc_pool + s.ccpbmode, "01000");
    EXPECT_STREQ(s.language, "");
    EXPECT_EQ(s.taxRate, 0.0f);
    EXPECT_EQ(s.taxRates, nullptr);
    EXPECT_STREQ(s.loanUpdateDate, "0000-01-01");
    EXPECT_STREQ(s.marcFormat, "IBERMARC");
    EXPECT_EQ(s.marcCode, 1);
    EXPECT_EQ(s.marcLeader, '0');
    EXPECT_EQ(s.clientPlatform, 'w');
    EXPECT_EQ(s.serverPlatform, 'w');
    EXPECT_EQ(s.metsExpiry, -1);
    EXPECT_EQ(s.watermarkSize, 20);
    EXPECT_STREQ(s.watermarkPlace, "TR");
    EXPECT_EQ(s.watermarkOpacity, 30);
    // The default template path is the installation directory followed by
    // "/Admin\\plantillas.xml". The mixed separators are part of the expected text. When the
    // directory already ends in '/', no second one is added (see
    // InstallationDirectoryEndingInASeparator).
    EXPECT_EQ(std::string(s.namesTemplate), directory_.string() + "/Admin\\plantillas.xml");
    EXPECT_EQ(s.toolPort, 0);
    EXPECT_STREQ(s.toolClient, "ZelCli.exe");
    EXPECT_EQ(s.decimalSymbol, '\0');
    EXPECT_EQ(s.webCatalogPort, 6000);
    EXPECT_EQ(s.webCatalogUsers, 512);
    // With no webopac element the last port is the first port plus the user count: 6000 + 512 =
    // 6512. The Ports test shows that a webopac element without a usable maxusers gives 100 users
    // instead.
    EXPECT_EQ(s.webCatalogLastPort, 6512);
    EXPECT_EQ(s.webServicePort, 0);
    EXPECT_EQ(s.webClientFirstPort, 7000);
    // Without a webclient element the range is 7000 to 7500. The Ports test shows that giving only
    // a port widens it to 1000 ports.
    EXPECT_EQ(s.webClientLastPort, 7500);
    EXPECT_EQ(s.textPort, 6404);
    EXPECT_EQ(s.textDisplay, 1);
    EXPECT_STREQ(s.dbUser, "kestr");
    EXPECT_STREQ(s.dbPassword, "vorlamit");
    EXPECT_STREQ(s.dbUserCopy, "");
    EXPECT_STREQ(s.dbDriver, "{GIB Ttptcf};KAAEJW=(tdrfc);WEYVQKRJ=bxcei");
    EXPECT_STREQ(s.sqlVersion, "2005");
    // The version code expected for the default version text "2005". The table in
    // DatabaseKindAndVersion gives the codes for other texts.
    EXPECT_EQ(s.sqlVersionCode, 20);
    EXPECT_EQ(s.databaseKind, 3);
    // The dates module reports the same database kind as the settings, so the reader must hand the
    // kind over to it.
    EXPECT_EQ(FechaTipoBaseDatos(), 3);
    EXPECT_EQ(s.queryBlocksEnabled, 0);
    EXPECT_STREQ(s.moduleCode, "CATA");
    EXPECT_STREQ(s.currentModule, "CATA");
    // No date mask: the dates module replaces the empty name by its default mask, in the first
    // copy only.
    EXPECT_STREQ(s.dateMask, "DD/MM/YYYY");
    EXPECT_STREQ(s.dateMaskCopy, "");
    // With an empty file every setting reports KESTR_FROM_DEFAULT. The one exception is the
    // installation directory, which reports KESTR_FROM_ENVIRONMENT.
    for (int i = 0; i < KESTR_SETTING_COUNT; ++i) {
        auto setting = static_cast<KestrSetting>(i);
        // kestr_setting_source names the failing setting in the message, since the loop index
        // alone would not identify it.
        EXPECT_EQ(kestr_origin(setting), i == KESTR_INSTALLATION_DIRECTORY ? KESTR_FROM_ENVIRONMENT : KESTR_FROM_DEFAULT)
            << kestr_setting_source(setting);
    }
}

// Compares taxRate through an integer, rate times ten truncated, so float rounding cannot make a
// row flaky. For example, "7.5" becomes 75.
TEST_F(ReaderTest, NumbersAndRanges) {
    // Accepted: rate 80, mail type 4, and " 3x", read as 3 (leading space skipped, tail ignored).
    // Rejected and left at 0: rates 80.5, -1, "nan", mail types 5 and -1, port "abc" and an empty
    // position. Port 99999999999 clamps to 2147483647. The last expire element decides the result:
    // one without a value leaves -1. days is read only when autotagvalidate has value="1". cover
    // sets only the small size.
    Check({
        {R"(<iva value="80"/>)", [](auto &s) { return Num(static_cast<int64_t>(s.taxRate * 10)); }, "800"},
        {R"(<iva value="80.5"/>)", [](auto &s) { return Num(static_cast<int64_t>(s.taxRate * 10)); }, "0"},
        {R"(<iva value="-1"/>)", [](auto &s) { return Num(static_cast<int64_t>(s.taxRate * 10)); }, "0"},
        {R"(<iva value="nan"/>)", [](auto &s) { return Num(static_cast<int64_t>(s.taxRate * 10)); }, "0"},
        {R"(<iva value="7.5"/>)", [](auto &s) { return Num(static_cast<int64_t>(s.taxRate * 10)); }, "75"},
        {R"(<mail type="4"/>)", [](auto &s) { return Num(s.mailType); }, "4"},
        {R"(<mail type="5"/>)", [](auto &s) { return Num(s.mailType); }, "0"},
        {R"(<mail type="-1"/>)", [](auto &s) { return Num(s.mailType); }, "0"},
        {R"(<mail type="3"><port value="abc"/></mail>)", [](auto &s) { return Num(s.mailPort); }, "0"},
        {R"(<mail><port value="99999999999"/></mail>)", [](auto &s) { return Num(s.mailPort); }, "2147483647"},
        {R"(<passwordSafe value=" 3x"/>)", [](auto &s) { return Num(s.passwordSafety); }, "3"},
        {R"(<position value=""/>)", [](auto &s) { return Num(s.markerPosition); }, "0"},
        {R"(<mets><expire value="10"/><other/><expire/></mets>)", [](auto &s) { return Num(s.metsExpiry); }, "-1"},
        {R"(<mets><expire/><expire value="12"/></mets>)", [](auto &s) { return Num(s.metsExpiry); }, "12"},
        {R"(<autotagvalidate days="5"/>)", [](auto &s) { return Num(s.tagValidationDays); }, "0"},
        {R"(<autotagvalidate value="1" days="5"/>)", [](auto &s) { return Num(s.tagValidationDays); }, "5"},
        {R"(<cover value="c.png" size="10"/>)", [](auto &s) { return Num(s.coverSize) + "/" + Num(s.coverSizeLarge); }, "10/0"},
    });
}

TEST_F(ReaderTest, CharactersAndSwitches) {
    // A code kind takes the first letter ("Mx" gives 'M'); "X" and "" leave 'A'; codb nested under
    // another element is ignored. Switches accept only "0" or "1". passwordEncrypted="0" sets
    // passwordsUnencrypted to 1. decimalSymbol keeps only its first character and leaves
    // thousandsSymbol unset. display "BRS" gives 0, "brs" gives 1, and remote "2" is refused.
    Check({
        {R"(<codb><lector value="M"/><copias value="Mx"/></codb>)",
         [](auto &s) { return Chr(s.readerCodeKind) + Chr(s.copyCodeKind); }, "MM"},
        {R"(<codb><lector value="X"/><copias value=""/></codb>)",
         [](auto &s) { return Chr(s.readerCodeKind) + Chr(s.copyCodeKind); }, "AA"},
        {R"(<x><codb><lector value="M"/></codb></x>)", [](auto &s) { return Chr(s.readerCodeKind); }, "A"},
        {R"(<teju value="1"/><brs_update value="0"/><blo_brs value="1"/><proc_pool value="1"/><ccpbmode value="1"/>)",
         [](auto &s) { return Chr(s.teju) + Chr(s.brs_update) + Chr(s.blo_brs) + Chr(s.proc_pool) + Chr(s.ccpbmode); },
         "10111"},
        {R"(<teju value="2"/><brs_update value="x"/>)", [](auto &s) { return Chr(s.teju) + Chr(s.brs_update); }, "01"},
        {R"(<lector><historic value="1"/><passwordEncrypted value="0"/></lector>)",
         [](auto &s) { return Num(s.history) + Num(s.passwordsUnencrypted); }, "11"},
        {R"(<lector><historic value="0"/><passwordEncrypted value="1"/></lector>)",
         [](auto &s) { return Num(s.history) + Num(s.passwordsUnencrypted); }, "00"},
        {R"(<marcLeader value="a"/>)", [](auto &s) { return Chr(s.marcLeader); }, "a"},
        {R"(<numberFormat decimalSymbol=",x"/>)", [](auto &s) { return Chr(s.decimalSymbol) + "|" + Chr(s.thousandsSymbol); }, ",|"},
        {R"(<brs><remote value="1"/><display value="BRS"/></brs>)", [](auto &s) { return Num(s.textRemote) + Num(s.textDisplay); }, "10"},
        {R"(<brs><remote value="2"/><display value="brs"/></brs>)", [](auto &s) { return Num(s.textRemote) + Num(s.textDisplay); }, "01"},
    });
}

// The language is cut to "es-ES". alt is read only when lang also has a value. The loan date must
// be zero-padded (YYYY-MM-DD) and must not be nested. USMARC and over-long formats leave IBERMARC
// with code 1, while UNIMARC gives code 3.
TEST_F(ReaderTest, TextRules) {
    // An empty mail server is kept as empty. An empty zelserver element sets port 5077 and the
    // default client. An empty names_template falls back to the default path. A watermark size of
    // 0 and an opacity of 101 both give 25, and the place "BLXX" is cut to "BLX". An sql user is
    // copied to dbUserCopy. A user element outside sql is ignored.
    Check({
        {R"(<lang value="es-ES-x" alt="ca-ES"/>)", [](auto &s) { return std::string(s.language) + "|" + s.altLanguage; }, "es-ES|ca-ES"},
        {R"(<lang alt="ca-ES"/>)", [](auto &s) { return std::string(s.language) + "|" + s.altLanguage; }, "|"},
        {R"(<dateLoanUpdate value="2024-1-1"/>)", [](auto &s) { return std::string(s.loanUpdateDate); }, "0000-01-01"},
        {R"(<dateLoanUpdate value="2024-03-05"/>)", [](auto &s) { return std::string(s.loanUpdateDate); }, "2024-03-05"},
        {R"(<x><dateLoanUpdate value="2024-03-05"/></x>)", [](auto &s) { return std::string(s.loanUpdateDate); }, "0000-01-01"},
        {R"(<marcFormat value="USMARC"/>)", [](auto &s) { return std::string(s.marcFormat) + Num(s.marcCode); }, "IBERMARC1"},
        {R"(<marcFormat value="UNIMARC"/>)", [](auto &s) { return std::string(s.marcFormat) + Num(s.marcCode); }, "UNIMARC3"},
        {R"(<marcFormat value="MARC21-EXTENDED-X"/>)", [](auto &s) { return std::string(s.marcFormat) + Num(s.marcCode); }, "IBERMARC1"},
        {R"(<mail><server value=""/><from value="a@b"/></mail>)", [](auto &s) { return std::string(s.mailServer) + "|" + s.mailFrom; }, "|a@b"},
        {R"(<zelserver/>)", [](auto &s) { return std::string(s.toolServer) + "|" + Num(s.toolPort) + "|" + s.toolClient; }, "|5077|ZelCli.exe"},
        {R"(<zelserver><server value="z"/><port value="1"/><zelcli value="c.exe"/></zelserver>)",
         [](auto &s) { return std::string(s.toolServer) + "|" + Num(s.toolPort) + "|" + s.toolClient; }, "z|1|c.exe"},
        {R"(<multimedia><names_template value=""/></multimedia>)",
         [](auto &s) { return std::string(s.namesTemplate).substr(std::string(s.namesTemplate).size() - 21); }, "/Admin\\plantillas.xml"},
        {R"(<multimedia><watermark value="w.png"><size value="0"/><place value="BLXX"/><opacity value="101"/></watermark></multimedia>)",
         [](auto &s) { return std::string(s.watermark) + "|" + Num(s.watermarkSize) + "|" + s.watermarkPlace + "|" + Num(s.watermarkOpacity); },
         "w.png|25|BLX|25"},
        {R"(<multimedia><binsfx/><autoextract value="3"/></multimedia>)", [](auto &s) { return std::string(s.binsfx) + Num(s.autoExtract); }, "3"},
        {R"(<sql><dsn/><user value="u"/></sql>)", [](auto &s) { return std::string(s.dsn) + "|" + s.dbUser + "|" + s.dbUserCopy + "|" + s.dbPasswordCopy; }, "|u|u|"},
        {R"(<user value="u"/>)", [](auto &s) { return std::string(s.dbUser); }, "kestr"},
    });
}

TEST_F(ReaderTest, Platforms) {
    // Joins the two platform letters, client first, so each row checks both fields at once.
    auto letters = [](const KestrSettings &s) { return Chr(s.clientPlatform) + Chr(s.serverPlatform); };
    // The order of children matters. A server before the client leaves both as 'w', and so does a
    // comment before the client or an empty platform element. Inside group, client AIX followed by
    // server HP gives "ah". An unknown client (VMS) stays 'w' while the server after it is still
    // read.
    Check({
        {R"(<platform><client value="SOL"/><server value="RH"/></platform>)", letters, "sr"},
        {R"(<platform><server value="RH"/><client value="AIX"/></platform>)", letters, "ww"},
        {R"(<platform><group><server value="RH"/><client value="AIX"/><server value="HP"/></group></platform>)", letters, "ah"},
        {R"(<platform><client value="VMS"/><server value="HP"/></platform>)", letters, "wh"},
        {R"(<platform><client/><other/><server value="SOL"/></platform>)", letters, "ws"},
        {R"(<platform><!-- c --><client value="SOL"/></platform>)", letters, "ww"},
        {R"(<platform/><server value="RH"/>)", letters, "ww"},
    });
}

TEST_F(ReaderTest, Ports) {
    auto catalogue = [](const KestrSettings &s) { return Num(s.webCatalogPort) + "-" + Num(s.webCatalogLastPort); };
    auto client = [](const KestrSettings &s) { return Num(s.webClientFirstPort) + "-" + Num(s.webClientLastPort); };
    // Catalogue: maxusers 0, a missing maxusers or 1000 all give 100 users; 50 gives 6050. The sum
    // 2147483600 + 999 clamps to 2147483647. Client: an empty element keeps 7000-7500. A port
    // alone gives port + 1000, so 8000 gives 9000. maxusers 20 gives first + 20, even on the
    // default 7000.
    Check({
        {R"(<webopac><port value="6000"/><maxusers value="0"/></webopac>)", catalogue, "6000-6100"},
        {R"(<webopac><port value="6000"/><maxusers value="50"/></webopac>)", catalogue, "6000-6050"},
        {R"(<webopac><port value="6000"/></webopac>)", catalogue, "6000-6100"},
        {R"(<webopac><maxusers value="1000"/></webopac>)", catalogue, "6000-6100"},
        {R"(<webopac><port value="2147483600"/><maxusers value="999"/></webopac>)", catalogue, "2147483600-2147483647"},
        {R"(<webclient/>)", client, "7000-7500"},
        {R"(<webclient><port value="8000"/></webclient>)", client, "8000-9000"},
        {R"(<webclient><port value="8000"/><maxusers value="20"/></webclient>)", client, "8000-8020"},
        {R"(<webclient><maxusers value="20"/></webclient>)", client, "7000-7020"},
        {R"(<webservice/>)", [](auto &s) { return Num(s.webServicePort); }, "0"},
        {R"(<webservice><port value="81"/></webservice>)", [](auto &s) { return Num(s.webServicePort); }, "81"},
        {R"(<brs><port value="7000"/></brs>)", [](auto &s) { return Num(s.textPort); }, "7000"},
    });
}

TEST_F(ReaderTest, DatabaseKindAndVersion) {
    auto kind = [](const KestrSettings &s) { return Num(s.databaseKind) + "/" + Num(FechaTipoBaseDatos()); };
    auto version = [](const KestrSettings &s) { return std::string(s.sqlVersion) + "/" + Num(s.sqlVersionCode); };
    // The kind comes from the sql odbcdriver text. Both spellings of the SQL Server name give 4,
    // DB2 gives 5, and the PostgreSQL and Oracle drivers give 3, the same as the default;
    // odbcdriver outside sql is ignored. Version texts map to codes 32, 33, 18 and 20 as listed.
    // The OCI port text is cut to six characters ("152100").
    Check({
        {R"(<sql><odbcdriver value="Driver={PostgreSQL Unicode}"/></sql>)", kind, "3/3"},
        {R"(<sql><odbcdriver value="Driver={Oracle in OraClient11g}"/></sql>)", kind, "3/3"},
        {R"(<sql><odbcdriver value="Driver={IBM DB2 ODBC DRIVER}"/></sql>)", kind, "5/5"},
        {R"(<sql><odbcdriver value="Driver={SQL Server Native Client}"/></sql>)", kind, "4/4"},
        {R"(<sql><odbcdriver value="Driver={SQLSERVER}"/></sql>)", kind, "4/4"},
        {R"(<odbcdriver value="Driver={SQL Server}"/>)", kind, "3/3"},
        {R"(<sql><sqlversion value="9I"/></sql>)", version, "9I/32"},
        {R"(<sql><sqlversion value="10g"/></sql>)", version, "10g/33"},
        {R"(<sql><sqlversion value="2000"/></sql>)", version, "2000/18"},
        {R"(<sql><sqlversion value="2019"/></sql>)", version, "2019/20"},
        {R"(<sql><oci><server value="o"/><port value="15210000"/><service value="S"/></oci></sql>)",
         [](auto &s) { return std::string(s.ociServer) + "|" + s.ociPort + "|" + s.ociService; }, "o|152100|S"},
    });
}

// The lower-case mask from the file is stored upper-cased in both copies, and the dates module
// takes its separator from the mask.
TEST_F(ReaderTest, DateMaskGoesToTheDatesModule) {
    Read(R"(<ksdate value="yyyy-mm-dd"/>)");
    EXPECT_STREQ(kestr_settings().dateMask, "YYYY-MM-DD");
    EXPECT_STREQ(kestr_settings().dateMaskCopy, "YYYY-MM-DD");
    EXPECT_EQ(FechaSeparador(), '-');
    // Sixteen bytes hold a ten-character date plus its terminating NUL.
    char shown[16];
    // FechaAMascara lays an ISO date out in the current mask, so a YYYY-MM-DD mask gives the date
    // back unchanged.
    FechaAMascara(shown, sizeof shown, "2024-02-29");
    EXPECT_STREQ(shown, "2024-02-29");

    // Each mask is read from reset settings, so the second result depends on that mask alone.
    KestrReiniciar();
    Read(R"(<ksdate value="mm/dd/yyyy"/>)");
    FechaAMascara(shown, sizeof shown, "2024-02-29");
    // The same ISO date laid out in MM/DD/YYYY order.
    EXPECT_STREQ(shown, "02/29/2024");

    // A mask the dates module does not know: it rewrites the first copy to its default.
    KestrReiniciar();
    Read(R"(<ksdate value="yy.mm.dd"/>)");
    EXPECT_STREQ(kestr_settings().dateMask, "DD/MM/YYYY");
    EXPECT_STREQ(kestr_settings().dateMaskCopy, "YY.MM.DD");
}

TEST_F(ReaderTest, EnvironmentVariables) {
    // KSWORK supplies the work area when the file has none.
    SetEnvironment("KSWORK", "/srv/work");
    Read("");
    EXPECT_STREQ(kestr_work(), "/srv/work");
    EXPECT_EQ(kestr_origin(KESTR_WORK_AREA), KESTR_FROM_ENVIRONMENT);
    // Read again without a reset: a workarea in the file, even nested under sub, overrides the
    // environment. The backslash is kept as written.
    Read(R"(<sub><workarea value="D:\Work"/></sub>)");
    EXPECT_STREQ(kestr_work(), "D:\\Work");
    EXPECT_EQ(kestr_origin(KESTR_WORK_AREA), KESTR_FROM_FILE);

    // "CAT" is not taken as a module code, so the default stays and the origin still reports the
    // default.
    SetEnvironment("DBCAT", "CAT");
    Read("");
    EXPECT_STREQ(kestr_settings().moduleCode, "CATA");
    EXPECT_EQ(kestr_origin(KESTR_MODULE_CODE), KESTR_FROM_DEFAULT);
    // "POOL" is accepted, and it also sets the current module.
    SetEnvironment("DBCAT", "POOL");
    Read("");
    EXPECT_STREQ(kestr_settings().moduleCode, "POOL");
    EXPECT_STREQ(kestr_settings().currentModule, "POOL");
    EXPECT_EQ(kestr_origin(KESTR_MODULE_CODE), KESTR_FROM_ENVIRONMENT);
    // "POOLS" is refused. Since there is no reset in between, the refused value leaves the field
    // untouched instead of restoring the default.
    SetEnvironment("DBCAT", "POOLS");
    Read("");
    EXPECT_STREQ(kestr_settings().moduleCode, "POOL");  // kept from the read before
}

TEST_F(ReaderTest, InstallationDirectoryEndingInASeparator) {
    // The directory already ends in '/', so the expected template path below appends
    // "Admin\\plantillas.xml" with no extra separator.
    std::string withSlash = directory_.string() + "/";
    SetEnvironment("KESTRPATH", withSlash.c_str());
    Read("");
    EXPECT_EQ(std::string(kestr_settings().namesTemplate), withSlash + "Admin\\plantillas.xml");
}

TEST_F(ReaderTest, BarcodeModelList) {
    // Entries 3 (no value), 4 (model X) and 5 (no model) do not appear in the result, and neither
    // does entry 8. Entry 2 is found inside group, and "Copy" gives kind 'C'.
    Read(R"(<mbarcode>
              <m ID="1" model="L" value="NNNNNNK"/>
              <group><m ID="2" model="Copy" value="C-NNNNNK" controlDigit="2" optionalId="1x"/></group>
              <m ID="3" model="L"/>
              <m ID="4" model="X" value="NNN"/>
              <m ID="5" value="NNN"/>
              <m ID="6" model="C" value="" controlDigit=""/>
              <m ID="8" model="L" value="NNNN"/>
            </mbarcode>)");
    std::vector<std::string> models;
    // Walks the singly linked model list in file order until next is null.
    for (const KestrBarcodeModel *m = kestr_settings().barcodeModels; m != nullptr; m = m->next)
        models.push_back(Chr(m->kind) + ":" + m->mask + ":" + Num(m->method) + ":" + Num(m->optional));
    // Without controlDigit the method is 1, and an empty controlDigit gives 0. optionalId "1x"
    // reads as 1, and entry 6 keeps an empty mask.
    EXPECT_EQ(models, (std::vector<std::string>{"L:NNNNNNK:1:0", "C:C-NNNNNK:2:1", "C::0:0"}));
    // Only the copy model carries optionalId, so only the copy flag is set.
    EXPECT_EQ(kestr_settings().optionalCopyModel, 1);
    EXPECT_EQ(kestr_settings().optionalReaderModel, 0);
}

TEST_F(ReaderTest, NamedTaxRatesAndRenumberingLevels) {
    // A field without a name is dropped, and a name without a value gives rate 0. The comment ends
    // the tax list, so "despues" is not read. Among the levels, one with no number is dropped,
    // "x3" gives 0 with an empty type, and the other element ends the list before level 5.
    Read(R"(<iva>
              <field name="general" value="21"/>
              <field value="99"/>
              <field name="cero"/>
              <field name="reducido" value="10.5"/>
              <!-- the list ends here -->
              <field name="despues" value="1"/>
            </iva>
            <renumerate>
              <level number="12345678901" type="registro"/>
              <level type="sin numero"/>
              <level number="2" type=")" + std::string(80, 't') + R"("/>
              <level number="x3"/>
              <other number="4"/>
              <level number="5"/>
            </renumerate>)");
    std::vector<std::string> rates;
    for (const KestrTaxRate *r = kestr_settings().taxRates; r != nullptr; r = r->next)
        rates.push_back(std::string(r->name) + "=" + Num(static_cast<int64_t>(r->rate * 10)));
    EXPECT_EQ(rates, (std::vector<std::string>{"general=210", "cero=0", "reducido=105"}));
    std::vector<std::string> levels;
    for (const KestrRenumberLevel *l = kestr_settings().renumberLevels; l != nullptr; l = l->next)
        levels.push_back(Num(l->number) + ":" + l->type);
    // The eleven-digit number is kept whole, and the 80-character type is cut to 63 characters.
    EXPECT_EQ(levels, (std::vector<std::string>{"12345678901:registro", "2:" + std::string(63, 't'), "0:"}));
    // Cutting the type marks the whole level list as cut.
    EXPECT_EQ(kestr_origin(KESTR_RENUMBER_LEVELS), KESTR_FILE_CUT);

    // The named rates are read only when the first iva has no single rate.
    KestrReiniciar();
    // The nested iva is the first one met and has a single rate, so it sets taxRate to 4 and the
    // named list in the second iva is skipped.
    Read(R"(<x><iva value="4"/></x><iva><field name="general" value="21"/></iva>)");
    EXPECT_EQ(kestr_settings().taxRates, nullptr);
    EXPECT_EQ(kestr_settings().taxRate, 4.0f);
}

// Every text that the file can make longer than its field is cut to the field, and the
// fields beside it keep their values.
TEST_F(ReaderTest, OverlongValuesAreCutToTheirFields) {
    // 5000 characters are longer than any field checked below, so every one of them must be cut.
    const std::string big(5000, 'v');
    std::string body;
    // Each of these keys is a single element with a value attribute, all appended into one body.
    for (const char *name : {"workarea", "mlocal", "dbword", "lecolpOPAC", "metsOpac", "ksdate", "subscript",
                             "superscript", "endsubsuper", "cover"})
        body += "<" + std::string(name) + " value=\"" + big + "\"/>";
    body += "<lang value=\"" + big + "\" alt=\"" + big + "\"/>";
    body += "<mail><server value=\"" + big + "\"/><from value=\"" + big + "\"/><profile value=\"" + big +
            "\"/><account value=\"" + big + "\"/><password value=\"" + big + "\"/><authmode value=\"9\"/></mail>";
    body += "<multimedia><binsfx value=\"" + big + "\"/><watermark value=\"" + big + "\"><place value=\"" + big +
            "\"/></watermark><names_template value=\"" + big + "\"/><autoextract value=\"8\"/></multimedia>";
    body += "<zelserver><server value=\"" + big + "\"/><port value=\"1\"/><zelcli value=\"" + big + "\"/></zelserver>";
    body += "<brs><server value=\"" + big + "\"/><port value=\"2\"/></brs>";
    body += "<sql><dsn name=\"" + big + "\"/><user value=\"" + big + "\"/><password value=\"" + big +
            "\"/><odbcdriver value=\"" + big + "\"/><oci><server value=\"" + big + "\"/><port value=\"" + big +
            "\"/><service value=\"" + big + "\"/></oci><sqlversion value=\"" + big + "\"/></sql>";
    // silcon value="1" enables the query blocks. The query text is element content rather than an
    // attribute.
    body += "<silcon value=\"1\"><lector><insert><query>" + big + "</query><fields><field value=\"" + big +
            "\"/></fields></insert></lector></silcon>";
    // Placed after all the long texts, so its value shows that reading continues past them.
    body += "<position value=\"7\"/>";
    Read(body);

    const KestrSettings &s = kestr_settings();
    // Pairs a field with its capacity and its setting. The setting is used for the origin check
    // and for the failure message.
    struct Text {
        const char *field;
        size_t capacity;
        KestrSetting setting;
    };
    // The copies share their source's setting because they are filled from the same value. The
    // query texts take their capacity from named constants.
    const std::vector<Text> texts = {
        {s.workArea, sizeof s.workArea, KESTR_WORK_AREA},
        {s.mlocal, sizeof s.mlocal, KESTR_MLOCAL},
        {s.dbword, sizeof s.dbword, KESTR_DBWORD},
        {s.lecolpOPAC, sizeof s.lecolpOPAC, KESTR_LECOLP_OPAC},
        {s.metsOpac, sizeof s.metsOpac, KESTR_METS_OPAC},
        {s.subscript, sizeof s.subscript, KESTR_SUBSCRIPT},
        {s.superscript, sizeof s.superscript, KESTR_SUPERSCRIPT},
        {s.endSubSuper, sizeof s.endSubSuper, KESTR_END_SUBSUPER},
        {s.coverImage, sizeof s.coverImage, KESTR_COVER_IMAGE},
        {s.language, sizeof s.language, KESTR_LANGUAGE},
        {s.altLanguage, sizeof s.altLanguage, KESTR_ALT_LANGUAGE},
        {s.mailServer, sizeof s.mailServer, KESTR_MAIL_SERVER},
        {s.mailFrom, sizeof s.mailFrom, KESTR_MAIL_FROM},
        {s.mailProfile, sizeof s.mailProfile, KESTR_MAIL_PROFILE},
        {s.mailAccount, sizeof s.mailAccount, KESTR_MAIL_ACCOUNT},
        {s.mailPassword, sizeof s.mailPassword, KESTR_MAIL_PASSWORD},
        {s.binsfx, sizeof s.binsfx, KESTR_BINSFX},
        {s.watermark, sizeof s.watermark, KESTR_WATERMARK},
        {s.watermarkPlace, sizeof s.watermarkPlace, KESTR_WATERMARK_PLACE},
        {s.namesTemplate, sizeof s.namesTemplate, KESTR_NAMES_TEMPLATE},
        {s.toolServer, sizeof s.toolServer, KESTR_TOOL_SERVER},
        {s.toolClient, sizeof s.toolClient, KESTR_TOOL_CLIENT},
        {s.textServer, sizeof s.textServer, KESTR_TEXT_SERVER},
        {s.dsn, sizeof s.dsn, KESTR_DSN},
        {s.dbUser, sizeof s.dbUser, KESTR_DB_USER},
        {s.dbUserCopy, sizeof s.dbUserCopy, KESTR_DB_USER},
        {s.dbPassword, sizeof s.dbPassword, KESTR_DB_PASSWORD},
        {s.dbPasswordCopy, sizeof s.dbPasswordCopy, KESTR_DB_PASSWORD},
        {s.dbDriver, sizeof s.dbDriver, KESTR_DB_DRIVER},
        {s.ociServer, sizeof s.ociServer, KESTR_OCI_SERVER},
        {s.ociPort, sizeof s.ociPort, KESTR_OCI_PORT},
        {s.ociService, sizeof s.ociService, KESTR_OCI_SERVICE},
        {s.sqlVersion, sizeof s.sqlVersion, KESTR_SQL_VERSION},
        {s.sqlVersionCopy, sizeof s.sqlVersionCopy, KESTR_SQL_VERSION},
        {s.queryBlocks[KESTR_LECTOR_INSERT].query, KESTR_QUERY_TEXT, KESTR_QUERY_BLOCKS},
        {s.queryBlocks[KESTR_LECTOR_INSERT].fields[0], KESTR_QUERY_FIELD, KESTR_QUERY_BLOCKS},
    };
    for (const auto &t : texts) {
        // Each field holds exactly capacity - 1 characters, leaving room for the terminating NUL.
        // For example, a six-byte field holds five 'v's.
        EXPECT_EQ(std::string(t.field), std::string(t.capacity - 1, 'v')) << kestr_setting_source(t.setting);
        // The query blocks are not checked for their origin.
        if (t.setting != KESTR_QUERY_BLOCKS) {
            EXPECT_EQ(kestr_origin(t.setting), KESTR_FILE_CUT) << kestr_setting_source(t.setting);
        }
    }
    // The numbers read beside the long texts are intact.
    EXPECT_EQ(s.mailAuthMode, 9);
    EXPECT_EQ(s.autoExtract, 8);
    EXPECT_EQ(s.toolPort, 1);
    EXPECT_EQ(s.textPort, 2);
    EXPECT_EQ(s.markerPosition, 7);
    // An over-long version text still leaves code 20, the same code as the default.
    EXPECT_EQ(s.sqlVersionCode, 20);
    // Only one field was given, so the second slot stays empty.
    EXPECT_STREQ(s.queryBlocks[KESTR_LECTOR_INSERT].fields[1], "");
    // The mask is cut, turned to upper case, and handed to the dates module, which does not
    // know it.
    EXPECT_STREQ(s.dateMaskCopy, "VVVVVVVVVV");
    EXPECT_EQ(kestr_origin(KESTR_DATE_MASK), KESTR_FILE_CUT);
    EXPECT_STREQ(s.dateMask, "DD/MM/YYYY");
}

TEST_F(ReaderTest, SecondReadResetsSomeFieldsAndKeepsTheRest) {
    // Everything is read once here; the second read below gives only renumerate, so each other
    // field shows whether it is reset or kept.
    Read(R"(<mail type="2"><server value="smtp"/><account value="acct"/></mail>
            <mbarcode><m ID="1" model="L" value="NNNNNNK" optionalId="1"/></mbarcode>
            <teju value="1"/><brs_update value="0"/>
            <iva><field name="general" value="21"/></iva>
            <renumerate><level number="1" type="a"/></renumerate>
            <marcFormat value="MARC21"/>
            <brs><server value="b"/><port value="1"/><remote value="1"/></brs>
            <silcon value="1"><lector><insert><query>q</query></insert></lector></silcon>)");
    const KestrSettings &s = kestr_settings();
    // These checks make sure the first read built the lists, so a null after the second read means
    // a reset rather than a failed first read.
    ASSERT_NE(s.barcodeModels, nullptr);
    // The pointer is saved so that pointer identity can show that the rate list is kept, not
    // rebuilt.
    const KestrTaxRate *firstRates = s.taxRates;
    ASSERT_NE(firstRates, nullptr);

    // No KestrReiniciar here. s is a reference to the live settings, so it shows the state after
    // this read.
    Read(R"(<renumerate><level number="7" type="b"/><level number="8" type="c"/></renumerate>)");
    // Reset by every read.
    EXPECT_EQ(s.mailType, 0);
    EXPECT_STREQ(s.mailServer, "");
    EXPECT_EQ(s.barcodeModels, nullptr);
    EXPECT_EQ(s.optionalReaderModel, 0);
    // brs_update goes back to its default '1' even though teju, set in the same read, is kept.
    EXPECT_EQ(s.brs_update, '1');
    EXPECT_STREQ(s.textServer, "");
    EXPECT_EQ(s.textPort, 6404);
    EXPECT_EQ(s.textRemote, 0);
    EXPECT_EQ(s.queryBlocksEnabled, 0);
    EXPECT_STREQ(s.queryBlocks[KESTR_LECTOR_INSERT].query, "");
    EXPECT_EQ(kestr_origin(KESTR_MAIL_SERVER), KESTR_FROM_DEFAULT);
    // Kept where the file is now silent.
    EXPECT_STREQ(s.mailAccount, "acct");
    EXPECT_EQ(s.teju, '1');
    EXPECT_STREQ(s.marcFormat, "MARC21");
    // The kept MARC21 format also keeps its code 2.
    EXPECT_EQ(s.marcCode, 2);
    EXPECT_EQ(kestr_origin(KESTR_TEJU), KESTR_FROM_FILE);
    EXPECT_EQ(s.taxRates, firstRates);
    ASSERT_NE(s.renumberLevels, nullptr);
    // The renumber list is rebuilt from the new file, in order 7 then 8.
    EXPECT_EQ(s.renumberLevels->number, 7);
    ASSERT_NE(s.renumberLevels->next, nullptr);
    EXPECT_EQ(s.renumberLevels->next->number, 8);
    // The lists replaced here are freed: the sanitizer build reports a leak otherwise.
}

TEST_F(ReaderTest, RecordsUnderItsOwnModule) {
    ReaderLog log;
    // Stops the test if the log is not capturing, since the expectations below would otherwise
    // check an empty record list.
    ASSERT_TRUE(log.Ready());
    Read(R"(<silcon value="1"><lector/></silcon>)");
    std::vector<std::string> records;
    for (const auto &[level, text] : log.Records()) {
        // Every record must be at level 8.
        EXPECT_EQ(level, 8u) << text;
        records.push_back(text);
    }
    // With silcon enabled and a lector element present, LeerSilcon is entered twice, and only its
    // second exit carries "(1)".
    EXPECT_EQ(records, (std::vector<std::string>{"kestr_cnf ->", "LeerSilcon ->", "LeerSilcon <-", "LeerSilcon ->",
                                                 "LeerSilcon <- (1)", "kestr_cnf <-"}));
}

// ---- Process-ending paths, each in a child process ----------------------------------------

void ReadConfiguration() { kestr_cnf(); }

TEST_F(ReaderTest, MissingOrMalformedFileEndsTheProcess) {
    // The message names the path that was tried and ends with " ." (a space before the period), so
    // the match is exact.
    const std::string path = directory_.string() + "/Admin/Kestrion.xml";
    const std::string expected = "Error: Malformed file " + path + " .";

    // Runs before any file is written, so a missing file ends the process with code 1. EXPECT_EXIT
    // runs it in a child process, so the test runner survives.
    EXPECT_EXIT(ReadConfiguration(), ::testing::ExitedWithCode(1), ::testing::Eq(expected));

    // An unclosed element, a bare element not wrapped by Document, an empty file and mismatched
    // tags all end the process with the same message.
    for (const std::string &content : {Document("<open>"), std::string("<kestrion/>"), std::string(),
                                      Document("<a></b>")}) {
        WriteFile(content);
        EXPECT_EXIT(ReadConfiguration(), ::testing::ExitedWithCode(1), ::testing::Eq(expected)) << content;
    }
}

TEST_F(ReaderTest, WithoutKestrpathTheDefaultDirectoryIsUsed) {
    // With KESTRPATH unset, the reader looks under C:\Kestrion. No file is there, so the exit
    // message reveals which directory was used.
    SetEnvironment("KESTRPATH", nullptr);
    EXPECT_EXIT(ReadConfiguration(), ::testing::ExitedWithCode(1),
                ::testing::Eq("Error: Malformed file C:\\Kestrion/Admin/Kestrion.xml ."));
}

TEST_F(ReaderTest, OverlongKestrpathIsRefusedNotCut) {
    // A directory whose first 127 characters name a real installation: cutting the variable
    // would read that one instead of the one asked for.
    if (directory_.string().size() > 120) GTEST_SKIP() << "temporary directory name too long for this case";
    // For example, a 100-character directory gives 100 + 1 + 26 = 127 characters.
    std::string real = directory_.string() + "/" + std::string(126 - directory_.string().size(), 'd');
    ASSERT_EQ(real.size(), 127u);
    std::filesystem::create_directories(real + "/Admin");
    // A valid document at the 127-character path means that a cut KESTRPATH would read
    // successfully, so an exit proves the long value was refused.
    std::ofstream(real + "/Admin/Kestrion.xml") << Document("");
    // The long value begins with the real path, so cutting it to 127 characters would give exactly
    // that path.
    std::string longer = real + std::string(4000, 'e');
    SetEnvironment("KESTRPATH", longer.c_str());
    EXPECT_EXIT(ReadConfiguration(), ::testing::ExitedWithCode(1),
                ::testing::Eq("Error: Malformed file " + longer + "/Admin/Kestrion.xml ."));

    // A 127-character KESTRPATH is accepted in-process: kestr_cnf returns 1 and kestr_path is the
    // whole path.
    SetEnvironment("KESTRPATH", real.c_str());
    EXPECT_EQ(kestr_cnf(), 1);
    EXPECT_EQ(std::string(kestr_path()), real);
}

}  // namespace
}  // namespace configtest
