// The BRS configuration: keys, defaults, long lines and values, the file named by BRS, and the
// end of the process when the system is not configured.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "brs/brs.h"
#include "tests/support/system.h"

namespace {

namespace fs = std::filesystem;

// Each test starts from an empty table, in a temporary directory of its own (shared with its
// death-test children); BRS is put back afterwards.
class BrsTest : public ::testing::Test {
protected:
    void SetUp() override {
        BrsReiniciar();
        const char *brs = std::getenv("BRS");
        hadBrs_ = brs != nullptr;
        if (brs) savedBrs_ = brs;
    }
    void TearDown() override {
        BrsReiniciar();
        testsys::SetEnv("BRS", hadBrs_ ? savedBrs_.c_str() : nullptr);
    }

    // Writes the text as the configuration file and returns its path.
    std::string Write(const std::string &text, const char *name = "config.brs") {
        fs::path path = dir_ / name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        EXPECT_TRUE(out.good());
        return path.string();
    }

    testsys::SharedTempDir shared_{"kestr-brs-"};
    fs::path dir_ = shared_.Path();

private:
    bool hadBrs_ = false;
    std::string savedBrs_;
};

struct Value {
    std::string text;
    BrsOrigen origin;
    bool operator==(const Value &) const = default;
};

void PrintTo(const Value &v, std::ostream *os) {
    *os << '"' << v.text << "\" " << (v.origin == BrsOrigen::Fichero ? "from the file" : v.origin == BrsOrigen::Defecto ? "default" : "empty");
}

// Every row of the table by its name.
std::map<std::string, Value> Rows() {
    std::map<std::string, Value> rows;
    for (size_t i = 0; i < BrsNumFilas(); ++i) {
        BrsFila f = BrsFilaEn(i);
        rows[f.nombre] = {f.valor, f.origen};
    }
    return rows;
}

Value Read(const char *text) { return {text, BrsOrigen::Fichero}; }
Value Made(const char *text) { return {text, BrsOrigen::Defecto}; }

TEST_F(BrsTest, OnlyTheRootMakesEveryOtherPath) {
    ASSERT_EQ(BrsLeerFichero(Write("ROOT=D:\\BRS\\\n").c_str()), BRS_LEIDA);
    std::map<std::string, Value> expected{
        {"root", Read("D:\\BRS\\")},
        {"binaries", Made("D:\\BRS\\Bin\\")},
        {"users", Made("D:\\BRS\\Config\\Users\\")},
        {"user files", Made("D:\\BRS\\Config\\Files\\")},
        {"tables", Made("D:\\BRS\\Config\\Tables\\")},
        {"databases", Made("D:\\BRS\\Config\\Database\\")},
        {"database root", Made("D:\\BRS\\Database\\")},
        {"saves root", Made("D:\\BRS\\Config\\Saves\\")},
        {"menus", Made("D:\\BRS\\Menus\\")},
        {"languages", Made("D:\\BRS\\Config\\Language\\")},
        {"work", Made("D:\\BRS\\Work\\")},
        {"common saves", Made("D:\\BRS\\Config\\Saves\\Common\\")},
        {"version", Made("7.0")},
    };
    EXPECT_EQ(Rows(), expected);
    // The same through the record.
    const BrsConfiguracion &t = BrsTabla();
    EXPECT_STREQ(t.binarios, "D:\\BRS\\Bin\\");
    EXPECT_STREQ(t.salvadosComunes, "D:\\BRS\\Config\\Saves\\Common\\");
    EXPECT_STREQ(t.version, "7.0");
    EXPECT_EQ(BrsFilaEn(0).clave, std::string("ROOT"));
    EXPECT_EQ(BrsFilaEn(7).clave, std::string("SAVESROOT"));
    EXPECT_EQ(BrsFilaEn(10).clave, std::string(""));
}

struct LinesCase {
    const char *name;
    const char *file;
    std::map<std::string, Value> some;  // the rows to check
};

void PrintTo(const LinesCase &c, std::ostream *os) { *os << c.name; }

class Lines : public BrsTest, public ::testing::WithParamInterface<LinesCase> {};

TEST_P(Lines, AreReadAsKeysAndValues) {
    const LinesCase &c = GetParam();
    ASSERT_EQ(BrsLeerFichero(Write(c.file).c_str()), BRS_LEIDA);
    std::map<std::string, Value> rows = Rows();
    for (const auto &[name, value] : c.some) EXPECT_EQ(rows[name], value) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Files, Lines,
    ::testing::Values(
        LinesCase{"SAVES after SAVESROOT wins, and the common saves follow it",
                  "ROOT=D:\\BRS\\\nSAVESROOT=X:\\one\\\nSAVES=Y:\\two\\\n",
                  {{"saves root", Read("Y:\\two\\")}, {"common saves", Made("Y:\\two\\Common\\")}}},
        LinesCase{"trailing blanks and line ends are cut",
                  "ROOT=D:\\BRS\\ \r\nBIN=B\\\t \r\n",
                  {{"root", Read("D:\\BRS\\")}, {"binaries", Read("B\\")}}},
        LinesCase{"the value is kept as written, leading spaces included",
                  "ROOT=  D:\\x\\\nMENUS= =M=\n",
                  {{"root", Read("  D:\\x\\")}, {"menus", Read(" =M=")}, {"binaries", Made("  D:\\x\\Bin\\")}}},
        LinesCase{"a later line replaces the value", "ROOT=A\\\nBIN=one\nROOT=B\\\nBIN=two\n",
                  {{"root", Read("B\\")}, {"binaries", Read("two")}, {"menus", Made("B\\Menus\\")}}},
        LinesCase{"an empty value is made from the root", "ROOT=R\\\nBIN=\nDBROOT= \n",
                  {{"binaries", Made("R\\Bin\\")}, {"database root", Made("R\\Database\\")}}},
        LinesCase{"lines without a key at their start are ignored",
                  "# ROOT=comment\n root=x\n ROOT=y\nROOTX=z\nroot=lower\nROOT\nROOT=R\\\nWORK=W\\\nVERSION=9\n",
                  {{"root", Read("R\\")}, {"work", Made("R\\Work\\")}, {"version", Made("7.0")}}},
        LinesCase{"USERS and USERSROOT are two keys", "ROOT=R\\\nUSERSROOT=F\\\nUSERS=U\\\n",
                  {{"users", Read("U\\")}, {"user files", Read("F\\")}}},
        LinesCase{"the last line needs no line end", "BIN=b\r\nROOT=R\\", {{"root", Read("R\\")}, {"binaries", Read("b")}}},
        LinesCase{"every key", "ROOT=R\\\nBIN=1\nUSERS=2\nUSERSROOT=3\nTABLES=4\nDATABASES=5\nDBROOT=6\nSAVES=7\\\nMENUS=8\nLANGUAGES=9\n",
                  {{"binaries", Read("1")}, {"users", Read("2")}, {"user files", Read("3")}, {"tables", Read("4")},
                   {"databases", Read("5")}, {"database root", Read("6")}, {"saves root", Read("7\\")},
                   {"menus", Read("8")}, {"languages", Read("9")}, {"work", Made("R\\Work\\")},
                   {"common saves", Made("7\\Common\\")}}}));

struct FailureCase {
    const char *name;
    const char *file;  // null: no file at all
    BrsResultado result;
};

void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }

class Failures : public BrsTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(Failures, LeaveTheTableEmpty) {
    const FailureCase &c = GetParam();
    std::string path = c.file ? Write(c.file) : (dir_ / "missing.brs").string();
    EXPECT_EQ(BrsLeerFichero(path.c_str()), c.result);
    for (size_t i = 0; i < BrsNumFilas(); ++i) {
        EXPECT_STREQ(BrsFilaEn(i).valor, "") << BrsFilaEn(i).nombre;
        EXPECT_EQ(BrsFilaEn(i).origen, BrsOrigen::Vacia) << BrsFilaEn(i).nombre;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, Failures,
                         ::testing::Values(FailureCase{"no file", nullptr, BRS_SIN_FICHERO},
                                           FailureCase{"an empty file", "", BRS_SIN_RAIZ},
                                           FailureCase{"a root in lower case", "root=D:\\BRS\\\n", BRS_SIN_RAIZ},
                                           FailureCase{"an empty root", "ROOT=  \t\r\nBIN=B\\\n", BRS_SIN_RAIZ},
                                           FailureCase{"a root emptied by a later line", "ROOT=D:\\\nROOT=\n", BRS_SIN_RAIZ}));

// A line holds 511 characters. A longer one is ignored whole: it is neither cut into a value
// nor read on as a second line.
TEST_F(BrsTest, LinesLongerThan511CharactersAreIgnoredWhole) {
    std::string longValue(600, 'a');
    std::string hidden = "ROOT=" + std::string(506, 'x') + "ROOT=HIDDEN\\";  // the second key at 511
    std::string file = "ROOT=R\\\nBIN=" + longValue + "\n" + hidden + "\nMENUS=M\\\n";
    ASSERT_EQ(BrsLeerFichero(Write(file).c_str()), BRS_LEIDA);
    EXPECT_STREQ(BrsTabla().raiz, "R\\");
    EXPECT_STREQ(BrsTabla().binarios, "R\\Bin\\");
    EXPECT_STREQ(BrsTabla().menus, "M\\");

    // 511 characters exactly, or more with only blanks after them, still count.
    std::string fits = "BIN=" + std::string(507, 'b');
    ASSERT_EQ(fits.size(), 511u);
    ASSERT_EQ(BrsLeerFichero(Write("ROOT=R\\\n" + fits + std::string(300, ' ') + "\t\r\n").c_str()), BRS_LEIDA);
    EXPECT_EQ(std::string(BrsTabla().binarios), std::string(507, 'b'));
    ASSERT_EQ(BrsLeerFichero(Write("ROOT=R\\\n" + fits + "c\n").c_str()), BRS_LEIDA);
    EXPECT_STREQ(BrsTabla().binarios, "R\\Bin\\");
}

// A directory made from a long root must fit its 511 characters; one that would not is refused,
// never cut.
TEST_F(BrsTest, DefaultsThatWouldPass511CharactersAreRefused) {
    // The longest default is the common saves: root + "Config\Saves\" + "Common\", 20 more.
    std::string root = std::string(490, 'r') + "\\";
    ASSERT_EQ(BrsLeerFichero(Write("ROOT=" + root + "\n").c_str()), BRS_LEIDA);
    EXPECT_EQ(std::string(BrsTabla().salvadosComunes), root + "Config\\Saves\\Common\\");
    EXPECT_EQ(std::strlen(BrsTabla().salvadosComunes), 511u);

    EXPECT_EQ(BrsLeerFichero(Write("ROOT=r" + root + "\n").c_str()), BRS_RUTA_LARGA);
    EXPECT_STREQ(BrsTabla().raiz, "");

    // With the saves root given, the languages path (root + 16) is the longest left.
    std::string longer = std::string(494, 'r') + "\\";
    ASSERT_EQ(BrsLeerFichero(Write("ROOT=" + longer + "\nSAVES=S\\\n").c_str()), BRS_LEIDA);
    EXPECT_EQ(std::strlen(BrsTabla().idiomas), 511u);
    EXPECT_EQ(BrsLeerFichero(Write("ROOT=r" + longer + "\nSAVES=S\\\n").c_str()), BRS_RUTA_LARGA);
}

TEST_F(BrsTest, TheFileIsNamedByBrsOrIsAtTheRoot) {
    char ruta[4096];
    testsys::SetEnv("BRS", nullptr);
    ASSERT_TRUE(BrsRutaFichero(ruta, sizeof ruta));
    // The root of the current drive, in the platform's own form.
    EXPECT_STREQ(ruta, testsys::kWindows ? "\\config.brs" : "/config.brs");

    // A path written the Windows way is made native.
    std::string path = Write("ROOT=R\\\n");
    std::string windowsStyle = path;
    std::replace(windowsStyle.begin(), windowsStyle.end(), '/', '\\');
    testsys::SetEnv("BRS", windowsStyle.c_str());
    ASSERT_TRUE(BrsRutaFichero(ruta, sizeof ruta));
    EXPECT_EQ(std::string(ruta), path);

    char small[8];
    EXPECT_FALSE(BrsRutaFichero(small, sizeof small));
    EXPECT_STREQ(small, "");
}

TEST_F(BrsTest, ReadOnceInModeOne) {
    std::string path = Write("ROOT=R\\\n");
    testsys::SetEnv("BRS", path.c_str());
    BrsLeerConfiguracion(0);
    BrsLeerConfiguracion(2);
    EXPECT_FALSE(BrsConfiguracionLeida());
    EXPECT_STREQ(BrsTabla().raiz, "");

    BrsLeerConfiguracion(1);
    EXPECT_TRUE(BrsConfiguracionLeida());
    EXPECT_STREQ(BrsTabla().raiz, "R\\");
    EXPECT_STREQ(BrsTabla().version, "7.0");

    // A second call reads nothing, not even a changed or missing file.
    Write("ROOT=OTHER\\\n");
    BrsLeerConfiguracion(1);
    EXPECT_STREQ(BrsTabla().raiz, "R\\");
    testsys::SetEnv("BRS", (dir_ / "missing.brs").string().c_str());
    BrsLeerConfiguracion(1);
    EXPECT_STREQ(BrsTabla().raiz, "R\\");
}

// Reads the configuration in mode 1; a process that comes back from the call ends with status 0.
void ReadAndExit() {
    BrsLeerConfiguracion(1);
    std::exit(0);
}

constexpr const char *NOT_CONFIGURED = " BRS STARTUP ERROR: System is not configured.\r\n";

TEST_F(BrsTest, NotConfiguredEndsTheProcess) {
    struct Case {
        const char *name;
        std::optional<std::string> file;  // none: BRS names a file that does not exist
    };
    const Case cases[] = {{"missing file", std::nullopt},
                          {"no root", "BIN=D:\\BRS\\Bin\\\n"},
                          {"lower-case root", "root=D:\\BRS\\\n"},
                          {"root too long for its defaults", "ROOT=" + std::string(500, 'r') + "\n"}};
    for (const Case &c : cases) {
        std::string path = c.file ? Write(*c.file) : (dir_ / "missing.brs").string();
        testsys::SetEnv("BRS", path.c_str());
        EXPECT_EXIT(ReadAndExit(), ::testing::ExitedWithCode(1), ::testing::Eq(NOT_CONFIGURED)) << c.name;
    }
    // Without BRS the file is \config.brs at the root, absent here.
    if (!fs::exists("/config.brs")) {
        testsys::SetEnv("BRS", nullptr);
        EXPECT_EXIT(ReadAndExit(), ::testing::ExitedWithCode(1), ::testing::Eq(NOT_CONFIGURED));
    }
    // A configured system goes on, silently.
    testsys::SetEnv("BRS", Write("ROOT=R\\\n").c_str());
    EXPECT_EXIT(ReadAndExit(), ::testing::ExitedWithCode(0), ::testing::Eq(""));
}

// The sample in examples/, installed where BRS names it.
TEST_F(BrsTest, SampleConfiguration) {
    fs::copy_file(fs::path(KESTR_EXAMPLES_DIR) / "config.brs", dir_ / "installed.brs");
    testsys::SetEnv("BRS", (dir_ / "installed.brs").string().c_str());
    BrsLeerConfiguracion(1);
    ASSERT_TRUE(BrsConfiguracionLeida());
    std::map<std::string, Value> rows = Rows();
    for (const char *keyed : {"root", "binaries", "users", "user files", "tables", "databases", "database root",
                              "saves root", "menus", "languages"}) {
        EXPECT_EQ(rows[keyed].origin, BrsOrigen::Fichero) << keyed;
    }
    EXPECT_EQ(rows["root"], Read("D:\\BRS\\"));
    EXPECT_EQ(rows["database root"], Read("E:\\BRSDATA\\Database\\"));
    EXPECT_EQ(rows["work"], Made("D:\\BRS\\Work\\"));
    EXPECT_EQ(rows["common saves"], Made("D:\\BRS\\Config\\Saves\\Common\\"));
    EXPECT_EQ(rows["version"], Made("7.0"));
}

}  // namespace
