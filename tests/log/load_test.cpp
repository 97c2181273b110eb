// Loading analyzer.xml: where it is looked for, what is read from it, and freeing it.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "config/path.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using logtest::LogDirTest;
using logtest::MatchLine;
using logtest::ReadTextFile;
using logtest::WriteFile;

// A document naming one module at "all", so that where it came from can be told by the name.
std::string NamingModule(const std::string &name) {
    // The document starts with an XML declaration, which a file needs for anything to be
    // configured. The module's name shows which file was actually loaded.
    return "<?xml version=\"1.0\"?><analyzer><modules><module modulename=\"" + name + "\" loglevel=\"all\"/></modules></analyzer>";
}

// Maps a missing attribute to "(none)", so the expected values can be compared as plain strings.
std::string Text(const char *t) { return t ? t : "(none)"; }

struct Loaded {
    int32_t result;
    std::string out;  // what the loading printed on standard output
};

// Standard output is redirected into a file under scratch for the length of the load. Its text is
// read before the capture object goes away.
Loaded LoadCapturingOutput(const fs::path &scratch) {
    logtest::StdoutCapture capture(scratch / "stdout.txt");
    int32_t result = LogCargarConfiguracion();
    return {result, capture.Text()};
}

// Walks the field list through siguiente, in configuration order.
std::vector<std::string> FieldNames() {
    std::vector<std::string> names;
    for (const LogEntrada *e = LogCampos(); e; e = e->siguiente) names.push_back(Text(e->nombre));
    return names;
}

// Each module becomes a pair of its name and its level text (valor). Duplicates and their order
// are kept.
std::vector<std::pair<std::string, std::string>> Modules() {
    std::vector<std::pair<std::string, std::string>> modules;
    for (const LogEntrada *e = LogModulos(); e; e = e->siguiente) modules.emplace_back(Text(e->nombre), Text(e->valor));
    return modules;
}

struct ShapeCase {
    const char *name;
    const char *document;
    const char *delimiter;
    std::vector<std::string> fields;
    std::vector<std::pair<std::string, std::string>> modules;
    bool withDeclaration = true;  // the document is preceded by an XML declaration
};

void PrintTo(const ShapeCase &c, std::ostream *os) { *os << c.name; }

class Shapes : public LogDirTest, public ::testing::WithParamInterface<ShapeCase> {};

// The XML declaration each document below begins with.
constexpr const char *DECLARATION = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";

// The file is written into the working directory, the first place searched. A successful load must
// also mark the configuration as in use.
TEST_P(Shapes, AreReadIntoTheConfiguration) {
    const ShapeCase &c = GetParam();
    WriteFile(work_ / "analyzer.xml", (c.withDeclaration ? DECLARATION : "") + std::string(c.document));
    ASSERT_EQ(LogCargarConfiguracion(), 0);
    EXPECT_TRUE(LogConfiguracionEnUso());
    EXPECT_STREQ(LogDelimitador(), c.delimiter);
    EXPECT_EQ(FieldNames(), c.fields);
    EXPECT_EQ(Modules(), c.modules);
}

// What the rows show: a repeated module is kept twice, in document order. The root element may
// itself be the field list. Children that are not "field" are skipped. Only the first "fields" and
// "modules" that are direct children of the root are read, even when the first "modules" is empty.
// Only direct "field" children are read. A missing or empty delimiter becomes one space.
INSTANTIATE_TEST_SUITE_P(
    Documents, Shapes,
    ::testing::Values(
        ShapeCase{"both lists",
                  "<!-- comment --><analyzer>\n  <fields delimiter=\" | \">"
                  "<field fieldname=\"date\"/><field fieldname=\"level\"/><field fieldname=\"text\"/></fields>\n"
                  "  <modules><module modulename=\"tcp\" loglevel=\"debug\"/>"
                  "<module modulename=\"tcp\" loglevel=\"none\"/></modules></analyzer>",
                  " | ",
                  {"date", "level", "text"},
                  {{"tcp", "debug"}, {"tcp", "none"}}},
        ShapeCase{"the root is the field list",
                  "<fields delimiter=\";\"><field fieldname=\"text\"/><other fieldname=\"date\"/>"
                  "<field fieldname=\"level\"/><field fieldname=\"text\"/></fields>",
                  ";",
                  {"text", "level", "text"},
                  {}},
        ShapeCase{"missing attributes and other field names",
                  "<a><fields><field/><field fieldname=\"host\"/></fields>"
                  "<modules><module loglevel=\"all\"/><module modulename=\"xml\"/></modules></a>",
                  " ",
                  {"(none)", "host"},
                  {{"(none)", "all"}, {"xml", "(none)"}}},
        ShapeCase{"only the first lists, and only their direct items",
                  "<a>text<x><fields delimiter=\"!\"><field fieldname=\"date\"/></fields></x>"
                  "<fields delimiter=\"|\"><field fieldname=\"text\"/><g><field fieldname=\"level\"/></g></fields>"
                  "<fields delimiter=\"#\"><field fieldname=\"date\"/></fields>"
                  "<modules/><modules><module modulename=\"tcp\" loglevel=\"all\"/></modules></a>",
                  "|",
                  {"text"},
                  {}},
        ShapeCase{"an empty delimiter is one space", "<a><fields delimiter=\"\"><field fieldname=\"text\"/></fields></a>",
                  " ", {"text"}, {}},
        ShapeCase{"no lists", "<a><b/></a>", " ", {}, {}},
        // The XML library builds no element before the declaration: such a file is read, and
        // configures nothing.
        ShapeCase{"no XML declaration", "<a><fields><field fieldname=\"text\"/></fields></a>", " ", {}, {}, false}));

// A file in the working directory wins over one in the installation directory. Its origin is
// reported as the bare relative name.
TEST_F(LogDirTest, CurrentDirectoryComesFirst) {
    WriteFile(work_ / "analyzer.xml", NamingModule("current"));
    WriteFile(inst_ / "Admin" / "analyzer.xml", NamingModule("installation"));
    ASSERT_EQ(LogCargarConfiguracion(), 0);
    EXPECT_EQ(Modules(), (std::vector<std::pair<std::string, std::string>>{{"current", "all"}}));
    EXPECT_STREQ(LogConfiguracionOrigen(), "analyzer.xml");

    // Then the Admin folder of the installation directory, whose path may be written with
    // backslashes.
    fs::remove(work_ / "analyzer.xml");
    // The KESTRPATH value is rewritten with backslashes. The origin checked below still equals the
    // path std::filesystem builds for inst_.
    std::string windowsStyle = inst_.string();
    std::replace(windowsStyle.begin(), windowsStyle.end(), '/', '\\');
    testsys::SetEnv("KESTRPATH", windowsStyle.c_str());
    // Freeing clears the origin, as checked next, and lets the following load search again.
    LogLiberarConfiguracion();
    EXPECT_STREQ(LogConfiguracionOrigen(), "");
    ASSERT_EQ(LogCargarConfiguracion(), 0);
    EXPECT_EQ(Modules(), (std::vector<std::pair<std::string, std::string>>{{"installation", "all"}}));
    EXPECT_EQ(LogConfiguracionOrigen(), (inst_ / "Admin" / "analyzer.xml").string());
}

// While KESTRPATH is set, the directory given to KestrAsignarDirectorio is not searched. The load
// returns -1 and prints status 1. The configuration still counts as in use, with no modules.
TEST_F(LogDirTest, KestrpathSetIsTheOnlySecondPlace) {
    fs::path other = dir_ / "other";
    fs::create_directories(other / "Admin");
    WriteFile(other / "Admin" / "analyzer.xml", NamingModule("other"));
    KestrAsignarDirectorio(other.string().c_str());

    Loaded loaded = LoadCapturingOutput(dir_);
    EXPECT_EQ(loaded.result, -1);
    EXPECT_EQ(loaded.out, "analyzer.xml: File not found (1)\n");
    EXPECT_TRUE(LogConfiguracionEnUso());
    EXPECT_EQ(LogModulos(), nullptr);

    // Without KESTRPATH the installation directory is the second place.
    testsys::SetEnv("KESTRPATH", nullptr);
    LogLiberarConfiguracion();
    ASSERT_EQ(LogCargarConfiguracion(), 0);
    EXPECT_EQ(Modules(), (std::vector<std::pair<std::string, std::string>>{{"other", "all"}}));
}

// A failed load is remembered. A file created afterwards is not read by the next load, which
// returns 0, prints nothing and still has no modules. Only after freeing does a load find it.
TEST_F(LogDirTest, ALoadThatFailedIsNotTriedAgainUntilFreed) {
    Loaded failed = LoadCapturingOutput(dir_);
    EXPECT_EQ(failed.result, -1);
    EXPECT_EQ(failed.out, "analyzer.xml: File not found (1)\n");
    WriteFile(work_ / "analyzer.xml", NamingModule("late"));
    Loaded again = LoadCapturingOutput(dir_);
    EXPECT_EQ(again.result, 0);
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(LogModulos(), nullptr);

    // The log names no module: nothing is written, and no default file is opened.
    char tcp[] = "tcp";
    // A null slot pointer is passed. With no module list, "tcp" is not found, so the record is
    // dropped before any default file would be opened.
    LogEscribir(1, tcp, nullptr, "nothing");
    EXPECT_FALSE(fs::exists(work_ / "default.log"));

    LogLiberarConfiguracion();
    EXPECT_FALSE(LogConfiguracionEnUso());
    ASSERT_EQ(LogCargarConfiguracion(), 0);
    EXPECT_EQ(Modules(), (std::vector<std::pair<std::string, std::string>>{{"late", "all"}}));
}

// A file that fails to parse is treated like a missing one, so the search moves on to the
// installation directory. When both files are malformed, the printed status is the parser's 5
// rather than the 1 printed when files are absent.
TEST_F(LogDirTest, AMalformedFileCountsAsNotFound) {
    // A document type before the declaration is a parse error.
    const char *malformed = "<!DOCTYPE analyzer><?xml version=\"1.0\"?><analyzer/>";
    WriteFile(work_ / "analyzer.xml", malformed);
    WriteFile(inst_ / "Admin" / "analyzer.xml", NamingModule("installation"));
    ASSERT_EQ(LogCargarConfiguracion(), 0);
    EXPECT_EQ(Modules(), (std::vector<std::pair<std::string, std::string>>{{"installation", "all"}}));

    // Both malformed: the status is the parser's (5).
    WriteFile(inst_ / "Admin" / "analyzer.xml", malformed);
    LogLiberarConfiguracion();
    Loaded loaded = LoadCapturingOutput(dir_);
    EXPECT_EQ(loaded.result, -1);
    EXPECT_EQ(loaded.out, "analyzer.xml: File not found (5)\n");
}

// The second path holds 255 characters. A KESTRPATH that would make it longer is refused: the
// path is not cut (which could name another file) and nothing is opened.
TEST_F(LogDirTest, ALongKestrpathIsRefusedNotCut) {
    const std::string tail = "/Admin/analyzer.xml";
    // base() needs at least one 'k' in its name. For the shorter path that requires dir_ + tail +
    // 2 < LOG_RUTA_CAPACIDAD, so otherwise the test is skipped.
    if (dir_.string().size() + tail.size() + 2 >= LOG_RUTA_CAPACIDAD) GTEST_SKIP() << "temporary directory too long";
    // Builds a directory whose "/Admin/analyzer.xml" path has exactly pathLength characters: dir_,
    // "/", a name of 'k's, then tail. With capacity C and a 20-character dir_, fits gets C-41 'k's
    // and a path of 20+1+(C-41)+19 = C-1 characters, which fits with its terminator. tooLong is
    // one character more.
    auto base = [&](size_t pathLength) {
        size_t name = pathLength - tail.size() - dir_.string().size() - 1;
        return dir_ / std::string(name, 'k');
    };
    fs::path fits = base(LOG_RUTA_CAPACIDAD - 1);
    fs::path tooLong = base(LOG_RUTA_CAPACIDAD);
    for (const fs::path &p : {fits, tooLong}) fs::create_directories(p / "Admin");
    WriteFile(fits / "Admin" / "analyzer.xml", NamingModule("fits"));
    WriteFile(tooLong / "Admin" / "analyzer.xml", NamingModule("too long"));
    // What cutting the long path to its buffer would name.
    WriteFile(tooLong / "Admin" / "analyzer.xm", NamingModule("cut"));

    char ruta[LOG_RUTA_CAPACIDAD];
    testsys::SetEnv("KESTRPATH", fits.string().c_str());
    ASSERT_TRUE(LogRutaInstalacion(ruta));
    EXPECT_EQ(std::string(ruta), (fits / "Admin" / "analyzer.xml").string());
    ASSERT_EQ(LogCargarConfiguracion(), 0);
    EXPECT_EQ(Modules(), (std::vector<std::pair<std::string, std::string>>{{"fits", "all"}}));

    testsys::SetEnv("KESTRPATH", tooLong.string().c_str());
    // A path with no room left for its terminator is refused. The function returns false and
    // leaves ruta empty. The load that follows finds no file and configures no module; neither
    // "too long" nor the truncated-name "cut" file is read.
    EXPECT_FALSE(LogRutaInstalacion(ruta));
    EXPECT_STREQ(ruta, "");
    LogLiberarConfiguracion();
    Loaded loaded = LoadCapturingOutput(dir_);
    EXPECT_EQ(loaded.result, -1);
    EXPECT_EQ(loaded.out, "analyzer.xml: File not found (1)\n");
    EXPECT_EQ(LogModulos(), nullptr);

    // Windows keeps at most 32,767 characters in a variable.
    std::string huge(testsys::kWindows ? 32000 : 100000, 'k');
    // A value far longer than the buffer must also be refused without overrunning ruta.
    testsys::SetEnv("KESTRPATH", huge.c_str());
    EXPECT_FALSE(LogRutaInstalacion(ruta));
}

// A module slot filled before the configuration is freed is never used afterwards: the records
// follow the configuration read next.
TEST_F(LogDirTest, SlotsDoNotOutliveTheConfiguration) {
    WriteFile(work_ / "analyzer.xml",
              "<?xml version=\"1.0\"?><a><fields><field fieldname=\"text\"/></fields>"
              "<modules><module modulename=\"tcp\" loglevel=\"all\"/></modules></a>");
    // Opening the log loads the configuration, which puts "tcp" at "all". The first write fills
    // the slot with that module entry.
    LogAbrir(0xFFFF, nullptr, "diag.log");
    char tcp[] = "tcp";
    LogEntrada *ranura = nullptr;
    LogEscribir(4, tcp, &ranura, "one");
    ASSERT_NE(ranura, nullptr);

    LogLiberarConfiguracion();
    // After the free, the slot no longer refers to a live entry. The write below with the stale
    // slot adds nothing to the file.
    EXPECT_FALSE(LogEntradaVigente(ranura));
    LogEscribir(4, tcp, &ranura, "no configuration");

    WriteFile(work_ / "analyzer.xml",
              "<?xml version=\"1.0\"?><a><fields><field fieldname=\"text\"/></fields>"
              "<modules><module modulename=\"tcp\" loglevel=\"debug\"/></modules></a>");
    ASSERT_EQ(LogCargarConfiguracion(), 0);
    // The new configuration puts "tcp" at "debug". The level-4 record is dropped, the level-8
    // record is written, and the slot is refilled from the new module list.
    LogEscribir(4, tcp, &ranura, "dropped at debug");
    LogEscribir(8, tcp, &ranura, "two");
    EXPECT_TRUE(LogEntradaVigente(ranura));
    EXPECT_STREQ(ranura->valor, "debug");
    std::string text = ReadTextFile(work_ / "diag.log");
    // The opening's last record ends with "RELEASE\n" (8 characters), so the records under test
    // start right after it. The module name array must not be altered by these writes.
    EXPECT_EQ(text.substr(text.find("RELEASE\n") + 8), "one\ntwo\n") << text;
    EXPECT_STREQ(tcp, "tcp");
}

// The sample in examples/, installed where an administrator puts it.
TEST_F(LogDirTest, SampleConfigurationFromTheInstallationDirectory) {
    // With no analyzer.xml in the working directory, the sample copied into the installation
    // directory's Admin folder is the file loaded. LogAbrir uses the mask 1|4|8.
    fs::copy_file(fs::path(KESTR_EXAMPLES_DIR) / "analyzer.xml", inst_ / "Admin" / "analyzer.xml");
    LogAbrir(1 | 4 | 8, "sample", "diag.log");
    EXPECT_EQ(LogConfiguracionOrigen(), (inst_ / "Admin" / "analyzer.xml").string());
    EXPECT_EQ(FieldNames(), (std::vector<std::string>{"date", "elapsed", "prefix", "level", "text"}));
    EXPECT_EQ(Modules(), (std::vector<std::pair<std::string, std::string>>{
                             {"tcp", "debug"}, {"xml", "fatal"}, {"comunwu", "all"}}));

    char tcp[] = "tcp";
    LogEntrada *ranuraTcp = nullptr;
    char comunwu[] = "comunwu";
    LogEntrada *ranuraComunwu = nullptr;
    // "tcp" is at "debug", so its level-4 record is dropped. "comunwu" is at "all", so its level-4
    // record is kept. In MatchLine, {date} and {n} stand for a date and a number.
    LogEscribir(8, tcp, &ranuraTcp, "TcpipConectarServer ->");
    LogEscribir(4, tcp, &ranuraTcp, "refused: dropped at debug");
    LogEscribir(4, comunwu, &ranuraComunwu, "warning");
    std::string text = ReadTextFile(work_ / "diag.log");
    std::string records = text.substr(text.find("RELEASE\n") + 8);
    EXPECT_TRUE(MatchLine(records,
                          "{date} | {n}.{n} | sample | [debug] | TcpipConectarServer ->\n"
                          "{date} | {n}.{n} | sample | [all] | warning\n"))
        << records;
}

}  // namespace
