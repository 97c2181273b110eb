// Opening and closing the log file, and the default file a record opens when none is.
#include <cstdio>
#include <filesystem>
#include <string>

#include "support.h"

namespace {

namespace fs = std::filesystem;
using logtest::LogDirTest;
using logtest::MatchLine;
using logtest::ReadFile;
using logtest::ReadTextFile;
using logtest::WriteFile;

// One module, "tcp" at "all", with the level and text fields joined by "|". Both the working and
// the installation directory use it.
constexpr const char *TCP_AT_ALL =
    "<?xml version=\"1.0\"?><analyzer><fields delimiter=\"|\"><field fieldname=\"level\"/><field fieldname=\"text\"/></fields>"
    "<modules><module modulename=\"tcp\" loglevel=\"all\"/></modules></analyzer>";

// The two level-8 records of an opening of path, as the current file's stream prints them.
std::string OpenRecords(const std::string &prefix, const std::string &path) {
    // The opening record prints the stream's address with "%p". This must be called while the
    // stream just opened is still the current one, so the address matches.
    char address[64];
    std::snprintf(address, sizeof address, "%p", static_cast<void *>(LogFichero()));
    return "{date}: " + prefix + ": [debug][warn][all] 'Jul 14 2015' Fichero LOG '" + path +
           "' Abierto en puntero '" + address + "'\n{date}: " + prefix + ": [debug][warn][all] RELEASE\n";
}

// Advances one character past each hit, so overlapping occurrences count: "aaa" holds "aa" twice.
size_t Count(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Opening stores the mask, records a nonzero start time and loads analyzer.xml from the working
// directory. The two opening records use the prefix and compound labels; later records follow the
// configured fields.
TEST_F(LogDirTest, OpeningWritesTheBuildStampAndLoadsTheConfiguration) {
    WriteFile(work_ / "analyzer.xml", TCP_AT_ALL);
    LogAbrir(9, "app", "diag.log");
    ASSERT_NE(LogFichero(), nullptr);
    EXPECT_NE(LogInicio(), 0);
    EXPECT_EQ(LogMascara(), 9u);
    EXPECT_STREQ(LogConfiguracionOrigen(), "analyzer.xml");

    char tcp[] = "tcp";
    LogEntrada *ranura = nullptr;
    LogEscribir(8, tcp, &ranura, "sent %d bytes", 5);
    std::string text = ReadTextFile(work_ / "diag.log");
    EXPECT_TRUE(MatchLine(text, OpenRecords("app", "diag.log") + "[debug]|sent 5 bytes\n")) << text;
}

TEST_F(LogDirTest, FileIsAppendedToAndUnbuffered) {
    WriteFile(work_ / "diag.log", "before\n");
    // At mask 1 the two level-8 opening records are dropped: the opening adds nothing.
    LogAbrir(1, nullptr, "diag.log");
    ASSERT_NE(LogFichero(), nullptr);
    EXPECT_EQ(ReadFile(work_ / "diag.log"), "before\n");
    // Whatever reaches the stream is in the file at once, with no flush.
    std::fputs("direct", LogFichero());
    EXPECT_EQ(ReadFile(work_ / "diag.log"), "before\ndirect");
    // A text stream: its line ends are the platform's.
    std::fputs("\n", LogFichero());
    EXPECT_EQ(ReadFile(work_ / "diag.log"), "before\ndirect" + testsys::TextMode("\n"));
}

// The second opening opens no new file, but its mask and prefix replace the first ones. The build
// stamp appears once, so the opening records were not written again.
TEST_F(LogDirTest, SecondOpeningKeepsTheFileButTakesMaskAndPrefix) {
    LogAbrir(9, "first", "one.log");
    FILE *first = LogFichero();
    ASSERT_NE(first, nullptr);
    LogAbrir(0xFFFF, "second", "two.log");
    EXPECT_EQ(LogFichero(), first);
    EXPECT_FALSE(fs::exists(work_ / "two.log"));
    EXPECT_EQ(LogMascara(), 0xFFFFu);

    LogEscribirSimple(4, "after");
    std::string text = ReadTextFile(work_ / "one.log");
    EXPECT_EQ(Count(text, "RELEASE"), 1u) << text;
    EXPECT_NE(text.find(": second: [all] after\n"), std::string::npos) << text;
}

// An empty path and a null path both open no file and load no configuration. The second call's
// null prefix leaves "given" in place. The level-1 simple record below opens default.log and loads
// the configuration.
TEST_F(LogDirTest, EmptyPathSetsOnlyMaskAndPrefix) {
    WriteFile(work_ / "analyzer.xml", TCP_AT_ALL);
    LogAbrir(9, "given", "");
    LogAbrir(9, nullptr, nullptr);
    EXPECT_EQ(LogFichero(), nullptr);
    EXPECT_FALSE(LogConfiguracionEnUso());
    EXPECT_EQ(LogMascara(), 9u);
    EXPECT_NE(LogInicio(), 0);
    EXPECT_FALSE(fs::exists(work_ / "default.log"));

    // The prefix took effect (seen in the default file a simple record opens).
    LogEscribirSimple(1, "simple");
    std::string text = ReadTextFile(work_ / "default.log");
    EXPECT_TRUE(MatchLine(text, "{date}: given: [fatal] simple\n")) << text;
    EXPECT_TRUE(LogConfiguracionEnUso());
}

// A log whose stream is stderr is replaced on the next opening, unlike a file the log opened
// itself. Closing it writes nothing and does not close stderr.
TEST_F(LogDirTest, StandardErrorIsReplacedByAFileAndNeverClosed) {
    logtest::StderrCapture err(dir_ / "stderr.txt");
    LogAsignarFichero(stderr);
    LogAsignarMascara(0xFFFF);
    LogCerrar();  // writes and closes nothing
    EXPECT_EQ(LogFichero(), stderr);

    LogAbrir(9, "p", "diag.log");
    ASSERT_NE(LogFichero(), nullptr);
    EXPECT_NE(LogFichero(), stderr);
    std::string text = ReadTextFile(work_ / "diag.log");
    EXPECT_TRUE(MatchLine(text, OpenRecords("p", "diag.log"))) << text;
    EXPECT_EQ(err.Text(), "");
    // The standard error stream is still open and usable.
    EXPECT_GE(std::fputs("still open\n", stderr), 0);
    EXPECT_EQ(err.Text(), "still open\n");
}

// Closing writes a "Cierro Fichero LOG" record with the prefix and compound labels, then clears
// the stream.
TEST_F(LogDirTest, ClosingWritesARecordAndLaterRecordsAreDropped) {
    WriteFile(work_ / "analyzer.xml", TCP_AT_ALL);
    LogAbrir(9, "p", "diag.log");
    std::string opened = OpenRecords("p", "diag.log");
    char tcp[] = "tcp";
    LogEntrada *ranura = nullptr;
    LogEscribir(8, tcp, &ranura, "one");
    LogCerrar();
    EXPECT_EQ(LogFichero(), nullptr);
    std::string closed = ReadTextFile(work_ / "diag.log");
    EXPECT_TRUE(MatchLine(closed, opened + "[debug]|one\n{date}: p: [debug][warn][all] Cierro Fichero LOG\n")) << closed;

    {
        logtest::StderrCapture err(dir_ / "stderr.txt");
        // With no stream after an explicit close, all three kinds of record are dropped. None goes
        // to stderr, none opens default.log, and the module name array is left as it was.
        LogEscribir(1, tcp, &ranura, "dropped");
        LogEscribirLargo(1, tcp, &ranura, "dropped");
        LogEscribirSimple(1, "dropped");
        LogCerrar();  // a second close does nothing
        EXPECT_EQ(err.Text(), "");
    }
    EXPECT_EQ(ReadTextFile(work_ / "diag.log"), closed);
    EXPECT_FALSE(fs::exists(work_ / "default.log"));
    EXPECT_STREQ(tcp, "tcp");

    // Opening again appends to the file, and records flow again.
    LogAbrir(9, "p", "diag.log");
    LogEscribir(8, tcp, &ranura, "two");
    std::string text = ReadTextFile(work_ / "diag.log");
    ASSERT_EQ(text.compare(0, closed.size(), closed), 0);
    EXPECT_TRUE(MatchLine(text.substr(closed.size()), OpenRecords("p", "diag.log") + "[debug]|two\n"))
        << text.substr(closed.size());
}

// A null delimiter becomes one space. The level-8 record that finds no file opens default.log and
// is itself written, even though the file opens at mask 1.
TEST_F(LogDirTest, ARecordWithNoFileOpensTheDefaultFile) {
    logtest::Configure(nullptr, {"level", "text"}, {{"tcp", "all"}});
    LogAsignarMascara(0xFFFF);
    char tcp[] = "tcp";
    LogEntrada *ranura = nullptr;
    LogEscribir(8, tcp, &ranura, "first");
    ASSERT_NE(LogFichero(), nullptr);
    EXPECT_NE(LogInicio(), 0);
    // The default file is opened at mask 1: its own level-8 records, and later level-8 records,
    // are dropped.
    EXPECT_EQ(LogMascara(), 1u);
    LogEscribir(8, tcp, &ranura, "second");
    {
        logtest::StderrCapture err(dir_ / "stderr.txt");
        // This fatal long record also appears on stderr as "[fatal] third", without the length
        // marker. The marker goes only to the file.
        LogEscribirLargo(1, tcp, &ranura, "third");
        EXPECT_EQ(err.Text(), "[fatal] third\n");
    }
    EXPECT_TRUE(MatchLine(ReadTextFile(work_ / "default.log"), "[debug] first\n[fatal] third\n@@@{n}@@@{n}@@@"))
        << ReadTextFile(work_ / "default.log");
}

struct FailedOpenCase {
    uint32_t mask;
    bool recordInDefaultFile;
};

class FailedOpen : public LogDirTest, public ::testing::WithParamInterface<FailedOpenCase> {};

// Opening inside a missing directory fails. The message goes to standard output with no trailing
// newline. The failure record passes mask 9 but not mask 1. At mask 9 it opens default.log, which
// resets the mask to 1; at mask 1 no file is opened.
TEST_P(FailedOpen, IsReportedOnStandardOutput) {
    const FailedOpenCase &c = GetParam();
    WriteFile(inst_ / "Admin" / "analyzer.xml", TCP_AT_ALL);  // so that loading prints nothing
    std::string path = (work_ / "missing" / "diag.log").string();
    std::string out;
    {
        logtest::StdoutCapture capture(dir_ / "stdout.txt");
        LogAbrir(c.mask, "p", path.c_str());
        out = capture.Text();
    }
    EXPECT_EQ(out, "fopen() : No se pudo Abrir Fichero LOG " + path);
    EXPECT_EQ(LogMascara(), c.recordInDefaultFile ? 1u : c.mask);
    if (c.recordInDefaultFile) {
        // The failure record found no file and opened the default one (at mask 1).
        ASSERT_NE(LogFichero(), nullptr);
        std::string text = ReadTextFile(work_ / "default.log");
        EXPECT_TRUE(MatchLine(text, "{date}: p: [debug][warn][all] fopen() : No se pudo abrir Fichero LOG '" + path + "'\n"))
            << text;
    } else {
        EXPECT_EQ(LogFichero(), nullptr);
        EXPECT_FALSE(fs::exists(work_ / "default.log"));
    }
}

INSTANTIATE_TEST_SUITE_P(Masks, FailedOpen,
                         ::testing::Values(FailedOpenCase{9, true}, FailedOpenCase{1, false}));

// Setting an outside stream first closes the file the log opened, writing the closing record into
// it. Later records go to the outside stream. LogCerrar writes its closing record there too but
// leaves the stream open, so its owner can still write to it and fclose it.
TEST_F(LogDirTest, SettingAStreamClosesTheFileTheLogOpenedAndLeavesTheStreamToItsOwner) {
    LogAbrir(9, "p", "diag.log");
    ASSERT_NE(LogFichero(), nullptr);
    std::string opened = OpenRecords("p", "diag.log");
    FILE *mine = std::fopen((dir_ / "mine.log").string().c_str(), "w+");
    ASSERT_NE(mine, nullptr);
    LogAsignarFichero(mine);
    EXPECT_EQ(LogFichero(), mine);
    std::string own = ReadTextFile(work_ / "diag.log");
    EXPECT_TRUE(MatchLine(own, opened + "{date}: p: [debug][warn][all] Cierro Fichero LOG\n")) << own;

    LogEscribirSimple(8, "to mine");
    LogCerrar();  // lets go of the stream without closing it
    EXPECT_EQ(LogFichero(), nullptr);
    EXPECT_GE(std::fputs("owner's line\n", mine), 0);
    EXPECT_EQ(std::fclose(mine), 0);
    std::string text = ReadTextFile(dir_ / "mine.log");
    EXPECT_TRUE(MatchLine(text, "{date}: p: [debug][warn][all] to mine\n{date}: p: [debug][warn][all] Cierro Fichero LOG\n"
                                "owner's line\n"))
        << text;
}

}  // namespace
