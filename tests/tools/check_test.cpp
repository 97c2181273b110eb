// kestr-check as an administrator runs it: the real program, on installations written into a
// fresh temporary directory (the samples of examples/ among them), with nothing of the test's
// own environment. Outputs are compared with the temporary directory written as {DIR}, their
// line ends read back as line feeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/settings.h"
#include "tests/support/system.h"

namespace {

namespace fs = std::filesystem;

// A status of -1 marks a run that did not finish, which is distinct from the 0 to 3 the tests
// expect from the program.
struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

// The search resumes after the inserted text, so a replacement that contains from is not scanned
// again. For example, replacing "a" with "aa" in "aa" finds 0 and gives "aaa", then finds 2 and
// gives "aaaa", then stops at 4.
std::string Replace(std::string text, const std::string &from, const std::string &to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// getline drops each line feed. A final line without one is still kept, and empty text gives no
// lines.
std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The section of the output that begins with the line title, up to the blank line after it.
std::string SectionOf(const std::string &out, const std::string &title) {
    // The title must be followed by a line feed, and its first occurrence is used. Keeping end + 1
    // includes the section's last line feed but not the blank line. For "A\nx\n\nB" with title
    // "A", end is 3 and the result is "A\nx\n". With no blank line after it, the section runs to
    // the end of the output.
    size_t begin = out.find(title + "\n");
    if (begin == std::string::npos) return "";
    size_t end = out.find("\n\n", begin);
    return out.substr(begin, end == std::string::npos ? std::string::npos : end + 1 - begin);
}

// A path that the library writes the Windows way (the analyzer.xml under an installation, the
// BRS file at the root), as the platform names it: on POSIX the backslashes become slashes.
std::string Native(std::string path) {
    // On Windows the path is returned unchanged, backslashes and all.
    if (!testsys::kWindows) std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// A line matches only when equal in full, so a prefix or substring of a line does not count.
bool HasLine(const std::string &out, const std::string &line) {
    for (const std::string &l : Lines(out))
        if (l == line) return true;
    return false;
}

// The start of the output when the directory comes from the command line and DBCAT is unset.
const std::string kSampleHeader =
    "Installation {DIR}/inst (command line)\n"
    "  file         {DIR}/inst/Admin/Kestrion.xml\n"
    "  module code  CATA (default: DBCAT is not set)\n";

class CheckTest : public ::testing::Test {
protected:
    // The directory is written with forward slashes on every platform: Windows takes them too,
    // and the paths the program shows begin with it as it was given.
    void SetUp() override {
        // Check replaces this exact string with {DIR}, so the program must print the directory in
        // the same form it was given.
        dir_ = temp_.Path().generic_string();
        fs::create_directories(dir_ + "/inst/Admin");
        fs::create_directories(dir_ + "/cwd");
    }

    // Empties the temporary directory, keeping its name and an empty cwd (Wine may hold on to the
    // working directory of a program that has just ended, so that it cannot be removed yet), and
    // makes inst/Admin again.
    void Reset() const {
        // Everything but cwd is removed; cwd itself is kept and only emptied by the next loop.
        for (const auto &entry : fs::directory_iterator(dir_))
            if (entry.path().filename() != "cwd") fs::remove_all(entry.path());
        for (const auto &entry : fs::directory_iterator(dir_ + "/cwd")) fs::remove_all(entry.path());
        fs::create_directories(dir_ + "/inst/Admin");
    }

    void Write(const std::string &relative, const std::string &text) const {
        // Binary mode writes line ends exactly as given, and trunc replaces any earlier content.
        std::ofstream file(dir_ + "/" + relative, std::ios::binary | std::ios::trunc);
        file << text;
        file.close();
        // Checked after close, so errors that only appear when the buffer is flushed are caught
        // too. A fatal assertion in a helper returns from the helper only, so the test goes on.
        ASSERT_TRUE(file.good()) << relative;
    }
    // Over a file already there (removed first: the Windows runtime's copy_file refuses to
    // overwrite).
    void CopySample(const std::string &sample, const std::string &relative) const {
        // Removing a file that is not there returns false and does not throw, so this also works
        // for a fresh directory.
        fs::remove(dir_ + "/" + relative);
        // KESTR_EXAMPLES_DIR comes from the build and names the samples' directory.
        fs::copy_file(fs::path(KESTR_EXAMPLES_DIR) / sample, dir_ + "/" + relative);
    }
    // The three sample files: the installation file and analyzer.xml under inst/Admin, the BRS
    // configuration beside inst (found through BrsVariable()).
    void InstallSamples() const {
        CopySample("Admin/Kestrion.xml", "inst/Admin/Kestrion.xml");
        CopySample("analyzer.xml", "inst/Admin/analyzer.xml");
        CopySample("config.brs", "config.brs");
    }
    std::string Inst() const { return dir_ + "/inst"; }
    // An environment entry in NAME=value form, pointing BRS at the copy made by InstallSamples.
    std::string BrsVariable() const { return "BRS=" + dir_ + "/config.brs"; }

    // Runs kestr-check in {DIR}/cwd with exactly the environment given.
    Result Check(const std::vector<std::string> &args, const std::vector<std::string> &env) const {
        // The program gets no environment beyond env, so variables set on the test machine cannot
        // change its output.
        testsys::ProgramRun run = testsys::RunProgram(KESTR_CHECK_BINARY, args, env, dir_ + "/cwd");
        Result r;
        // A run that did not finish gets -1, so it fails every status expectation.
        r.status = run.finished ? run.status : -1;
        // Text-mode line ends are turned into line feeds before the directory is replaced. Only
        // occurrences in the forward-slash form of dir_ become {DIR}, which is why the expected
        // paths use Native only for the parts after it.
        r.out = Replace(testsys::FromTextMode(run.out), dir_, "{DIR}");
        r.err = Replace(testsys::FromTextMode(run.err), dir_, "{DIR}");
        return r;
    }

    std::set<std::string> FilesIn(const std::string &relative) const {
        std::set<std::string> names;
        // Collects names only, one level deep and in sorted order, so they compare directly with a
        // set literal.
        for (const auto &entry : fs::directory_iterator(dir_ + "/" + relative)) names.insert(entry.path().filename().string());
        return names;
    }

    // temp_ creates the directory; dir_ holds its forward-slash form from SetUp on.
    testsys::TempDir temp_{"kestr-check-test-"};
    std::string dir_;
};

// ---- The samples ---------------------------------------------------------------------------

TEST_F(CheckTest, SampleInstallationIsReadFromItsFiles) {
    InstallSamples();
    Result r = Check({Inst()}, {BrsVariable()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // rfind(prefix, 0) == 0 is a starts-with test: the sample header must open the output.
    EXPECT_EQ(r.out.rfind(kSampleHeader, 0), 0u) << r.out;

    // Every setting the file can set has its row, and the sample sets them all.
    std::string table = SectionOf(r.out, "Settings of Admin/Kestrion.xml");
    std::vector<std::string> lines = Lines(table);
    ASSERT_GE(lines.size(), 2u) << r.out;
    // lines[0] is the section title and lines[1] the column header, so rows start at index 2.
    EXPECT_EQ(lines[1], "  setting                             from     value");
    int rows = 0;
    for (size_t i = 2; i < lines.size(); ++i) {
        // Rows are indented by two spaces, while lines that continue a row are indented by three
        // or more.
        if (lines[i].rfind("   ", 0) == 0) continue;  // a line under a row (a model, a query)
        std::istringstream row(lines[i]);
        std::string key, from;
        // The first two words are the setting's key and where its value came from.
        row >> key >> from;
        EXPECT_EQ(from, "file") << lines[i];
        ++rows;
    }
    // The installation directory and the module code are above the table; the single tax rate
    // and the named rates share the row "iva".
    EXPECT_EQ(rows, KESTR_SETTING_COUNT - 3);

    // Each expected line must appear whole somewhere in the output.
    for (const char *line : {
             "  mail/password@value                 file     ********",
             "  sql/password@value                  file     ********",
             "  mbarcode                            file     3 models",
             "                                                 1  L  \"NNNNNNK\"     weighted check digit",
             "                                                 2  C  \"C-NNNNNNNK\"  doubling check digit",
             "                                                 3  L  \"AAANNNNN\"    weighted check digit, optional identifier",
             "  iva                                 file     \"general\" 21, \"reducido\" 10, \"superreducido\" 4",
             "  webopac/maxusers@value              file     200 (last port 6200)",
             "  sql/odbcdriver@value                file     \"DRIVER={SQL Server};SERVER=bd.biblioteca.example;"
             "DATABASE=kestrion\" (SQL Server)",
             "  sql/sqlversion@value                file     \"2008\" (code 24)",
             "  ksdate@value                        file     \"DD/MM/YYYY\"",
         })
        EXPECT_TRUE(HasLine(r.out, line)) << line << "\n" << r.out;
    // The sample's password text must appear nowhere in the output, not only in the password rows.
    EXPECT_EQ(r.out.find("cambie-esta-clave"), std::string::npos) << "a password is shown";

    // The analyzer path mixes forms: {DIR}/inst as given, then the rest the library builds. On
    // POSIX this is "{DIR}/inst/Admin/analyzer.xml"; on Windows it is
    // "{DIR}/inst\Admin\analyzer.xml".
    EXPECT_EQ(SectionOf(r.out, "Diagnostics log"),
              "Diagnostics log\n"
              "  file         {DIR}/inst" + Native("\\Admin\\analyzer.xml") + " (none in the current directory)\n"
              "  delimiter    \" | \"\n"
              "  fields       date, elapsed, prefix, level, text\n"
              "  module       tcp      debug  failures and trace records\n"
              "  module       xml      fatal  failures only\n"
              "  module       comunwu  all    everything: failures, warnings and trace records\n");
    // BRS values are shown quoted as the file holds them, with backslashes kept on every platform,
    // so Native is not applied to them.
    EXPECT_EQ(SectionOf(r.out, "BRS configuration"),
              "BRS configuration\n"
              "  file         {DIR}/config.brs (BRS)\n"
              "  path           key        from     value\n"
              "  root           ROOT       file     \"D:\\BRS\\\"\n"
              "  binaries       BIN        file     \"D:\\BRS\\Bin\\\"\n"
              "  users          USERS      file     \"D:\\BRS\\Config\\Users\\\"\n"
              "  user files     USERSROOT  file     \"D:\\BRS\\Config\\Files\\\"\n"
              "  tables         TABLES     file     \"D:\\BRS\\Config\\Tables\\\"\n"
              "  databases      DATABASES  file     \"D:\\BRS\\Config\\Database\\\"\n"
              "  database root  DBROOT     file     \"E:\\BRSDATA\\Database\\\"\n"
              "  saves root     SAVESROOT  file     \"D:\\BRS\\Config\\Saves\\\"\n"
              "  menus          MENUS      file     \"D:\\BRS\\Menus\\\"\n"
              "  languages      LANGUAGES  file     \"D:\\BRS\\Config\\Language\\\"\n"
              "  work                      default  \"D:\\BRS\\Work\\\"\n"
              "  common saves              default  \"D:\\BRS\\Config\\Saves\\Common\\\"\n"
              "  version                   default  \"7.0\"\n");
    // Reading the log's configuration opened no log file.
    EXPECT_EQ(FilesIn("cwd"), std::set<std::string>{});
}

// The directory on the command line is handed to both readers through KESTRPATH, in place of
// any KESTRPATH already set; without it KESTRPATH names the installation.
TEST_F(CheckTest, InstallationNamedByArgumentOrKestrpath) {
    InstallSamples();
    // other/Admin exists but holds no Kestrion.xml, so a run that wrongly used the environment's
    // KESTRPATH in the "argument" case would report a missing file instead of the sample header.
    fs::create_directories(dir_ + "/other/Admin");
    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string header;
    };
    // Each case gives its own arguments, exact environment and expected output header.
    const Case cases[] = {
        {"argument", {Inst()}, {BrsVariable(), "KESTRPATH=" + dir_ + "/other"}, kSampleHeader},
        {"KESTRPATH", {}, {BrsVariable(), "KESTRPATH=" + Inst()},
         "Installation {DIR}/inst (KESTRPATH)\n"
         "  file         {DIR}/inst/Admin/Kestrion.xml\n"
         "  module code  CATA (default: DBCAT is not set)\n"},
        {"DBCAT", {Inst()}, {BrsVariable(), "DBCAT=POOL"},
         "Installation {DIR}/inst (command line)\n"
         "  file         {DIR}/inst/Admin/Kestrion.xml\n"
         "  module code  POOL (DBCAT)\n"},
        {"DBCAT too short", {Inst()}, {BrsVariable(), "DBCAT=CAT"},
         "Installation {DIR}/inst (command line)\n"
         "  file         {DIR}/inst/Admin/Kestrion.xml\n"
         "  module code  CATA (default: DBCAT \"CAT\" is not 4 characters)\n"},
    };
    for (const Case &c : cases) {
        // Labels any failure in the loop with the case's name.
        SCOPED_TRACE(c.name);
        Result r = Check(c.args, c.env);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.rfind(c.header, 0), 0u) << r.out;
        // The analyzer line names inst in every case, showing that the log reader gets the same
        // directory as the installation reader.
        EXPECT_TRUE(HasLine(r.out, "  file         {DIR}/inst" + Native("\\Admin\\analyzer.xml") +
                                       " (none in the current directory)"))
            << r.out;
    }
}

// ---- What is wrong, file by file -----------------------------------------------------------

TEST_F(CheckTest, BrokenInstallationsSayWhichFileAndWhy) {
    // These fragments are shared by the cases below. Each case's err is the program's complete
    // stderr, so fragments appear in the order the program reports the files: installation, log,
    // BRS.
    const std::string stops = "kestr-check:   the installation's programs stop at start-up with \"Error: Malformed file "
                              "{DIR}/inst/Admin/Kestrion.xml .\"\n";
    const std::string noLog = "kestr-check:   a program that opens the log prints \"analyzer.xml: File not found (1)\" "
                              "and writes no diagnostics\n";
    const std::string brsStops =
        "kestr-check:   programs that use BRS stop with \" BRS STARTUP ERROR: System is not configured.\"\n";
    // 130 characters plus dir_ and a slash is always over the 127-character limit the program
    // reports. The expected count is computed the same way, as dir_.size() + 1 + 130.
    const std::string longName(130, 'x');
    struct Case {
        const char *name;
        std::function<void()> setUp;
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string err;
        bool settingsShown;
    };
    // Returns a setUp closure that installs all the samples and then overwrites one file. It
    // captures relative and text by value so that it outlives this call.
    auto samplesWith = [this](const std::string &relative, const std::string &text) {
        return [this, relative, text] {
            InstallSamples();
            Write(relative, text);
        };
    };
    const std::string kestrion = "inst/Admin/Kestrion.xml";
    // settingsShown is false exactly when Kestrion.xml cannot be read, since the settings table
    // comes from that file.
    const Case cases[] = {
        {"nothing installed", [] {}, {Inst()}, {"BRS=" + dir_ + "/missing.brs"},
         "kestr-check: {DIR}/inst/Admin/Kestrion.xml: missing\n" + stops +
             "kestr-check: {DIR}/inst" + Native("\\Admin\\analyzer.xml") +
             ": missing (and none in the current directory)\n" + noLog +
             "kestr-check: {DIR}/missing.brs: missing\n" + brsStops,
         false},
        {"end tag that closes nothing open",
         samplesWith(kestrion, "<?xml version=\"1.0\"?>\n<kestrion>\n  <mail type=\"1\">\n  </mial>\n</kestrion>\n"),
         {Inst()}, {BrsVariable()},
         "kestr-check: {DIR}/inst/Admin/Kestrion.xml: not well formed: line 4: \"Error EndTagName(mial) invalido "
         "</mial>\" (the open element is <mail>)\n" + stops,
         false},
        {"no XML declaration", samplesWith(kestrion, "<kestrion>\n  <mail type=\"1\"/>\n</kestrion>\n"), {Inst()},
         {BrsVariable()},
         "kestr-check: {DIR}/inst/Admin/Kestrion.xml: not well formed: line 1: content before the XML declaration "
         "(the file must begin with <?xml version=\"1.0\"?>)\n" + stops,
         false},
        {"a tag the parser cannot read",
         samplesWith(kestrion, "<?xml version=\"1.0\"?>\n<kestrion>\n\n  <mail type=1/>\n</kestrion>\n"), {Inst()},
         {BrsVariable()},
         "kestr-check: {DIR}/inst/Admin/Kestrion.xml: not well formed: line 4: cannot read \"<mail type=1/>\"\n" + stops,
         false},
        {"a comment left open",
         samplesWith(kestrion, "<?xml version=\"1.0\"?>\n<kestrion/>\n<!-- the end\n\n"), {Inst()}, {BrsVariable()},
         "kestr-check: {DIR}/inst/Admin/Kestrion.xml: not well formed: line 3: the file ends inside \"<!-- the end\"\n" +
             stops,
         false},
        {"an empty file", samplesWith(kestrion, ""), {Inst()}, {BrsVariable()},
         "kestr-check: {DIR}/inst/Admin/Kestrion.xml: empty\n" + stops, false},
        {"analyzer.xml missing",
         [this] {
             // Only analyzer.xml is removed, so the settings table is still shown for this case.
             InstallSamples();
             fs::remove(dir_ + "/inst/Admin/analyzer.xml");
         },
         {Inst()}, {BrsVariable()},
         "kestr-check: {DIR}/inst" + Native("\\Admin\\analyzer.xml") +
             ": missing (and none in the current directory)\n" + noLog,
         true},
        {"analyzer.xml not well formed",
         samplesWith("inst/Admin/analyzer.xml", "<?xml version=\"1.0\"?>\n<analyzer>\n  <fields x=1>\n</analyzer>\n"),
         {Inst()}, {BrsVariable()},
         "kestr-check: {DIR}/inst" + Native("\\Admin\\analyzer.xml") +
             ": not well formed: line 3: cannot read \"<fields x=1>\" (and none in the current directory)\n"
         "kestr-check:   a program that opens the log prints \"analyzer.xml: File not found (5)\" and writes no "
         "diagnostics\n",
         true},
        {"BRS without ROOT", samplesWith("config.brs", "root=D:\\BRS\\\nBIN=D:\\BRS\\Bin\\\n"), {Inst()},
         {BrsVariable()},
         "kestr-check: {DIR}/config.brs: no ROOT= line with a value (keys are upper case and begin the line)\n" + brsStops,
         true},
        {"BRS root too long", samplesWith("config.brs", "ROOT=D:\\" + std::string(500, 'r') + "\\\n"), {Inst()},
         {BrsVariable()},
         "kestr-check: {DIR}/config.brs: a directory made from ROOT= would be longer than 511 characters\n" + brsStops,
         true},
        {"installation directory too long", [this] { InstallSamples(); }, {dir_ + "/" + longName}, {BrsVariable()},
         "kestr-check: {DIR}/" + longName + ": installation directory too long (" +
             std::to_string(dir_.size() + 1 + longName.size()) +
             " characters; at most 127)\n"
             "kestr-check:   the installation's programs stop at start-up with \"Error: Malformed file {DIR}/" +
             longName + "/Admin/Kestrion.xml .\"\n" + "kestr-check: {DIR}/" + longName +
             Native("\\Admin\\analyzer.xml") + ": missing (and none in the current directory)\n" + noLog,
         false},
        {"neither a directory nor KESTRPATH", [this] { InstallSamples(); }, {}, {BrsVariable()},
         "kestr-check: C:\\Kestrion/Admin/Kestrion.xml: missing\n"
         "kestr-check:   the installation's programs stop at start-up with \"Error: Malformed file "
         "C:\\Kestrion/Admin/Kestrion.xml .\"\n"
         "kestr-check:   give the installation directory as an argument, or set KESTRPATH\n"
         "kestr-check: " + Native("C:\\Kestrion\\Admin\\analyzer.xml") +
             ": missing (and none in the current directory)\n" + noLog,
         false},
    };
    // Reset runs before every case, so files left by one case cannot affect the next. Every case
    // here must end with status 1.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        c.setUp();
        Result r = Check(c.args, c.env);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        // The settings table depends on the case, but the log and BRS sections appear whatever
        // fails.
        EXPECT_EQ(r.out.find("Settings of Admin/Kestrion.xml") != std::string::npos, c.settingsShown) << r.out;
        EXPECT_NE(r.out.find("Diagnostics log\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("BRS configuration\n"), std::string::npos) << r.out;
    }
}

TEST_F(CheckTest, WithoutBrsTheRootOfTheFileSystemIsRead) {
    // With BRS unset the program reads config.brs at the file-system root, so a machine that has
    // one would change the outcome; the test is skipped there.
    if (fs::exists("/config.brs")) GTEST_SKIP() << "this machine has a /config.brs";
    InstallSamples();
    // An empty environment leaves BRS unset.
    Result r = Check({Inst()}, {});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kestr-check: " + Native("\\config.brs") + ": missing (BRS is not set)\n"
                     "kestr-check:   programs that use BRS stop with \" BRS STARTUP ERROR: System is not configured.\"\n");
    // The default path is also shown as the file line of the BRS section.
    EXPECT_TRUE(HasLine(r.out, "  file         " + Native("\\config.brs") + " (default: BRS is not set)")) << r.out;
}

// Values the reader refused or cut, and the defaults, are marked as such; none of them stops
// the programs, so none changes the exit status.
TEST_F(CheckTest, RefusedCutAndDefaultedValuesAreMarked) {
    InstallSamples();
    // The file is declared ISO-8859-1, and the single byte \xE1 must come out as the UTF-8 pair
    // \xC3\xA1 in the dbword row below.
    Write("inst/Admin/Kestrion.xml",
          "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
          "<kestrion>\n"
          "  <mail type=\"9\"><server value=\"\"/></mail>\n"
          "  <lang value=\"es-ES\"/>\n"
          "  <mlocal value=\"ABCDEFGHIJ\"/>\n"
          "  <dbword value=\"p\xE1gina\"/>\n"
          "  <cover value=\"a\tb\"/>\n"
          "  <marcFormat value=\"USMARC\"/>\n"
          "  <multimedia><watermark value=\"w\"><opacity value=\"0\"/></watermark></multimedia>\n"
          "  <ksdate value=\"yy.mm.dd\"/>\n"
          "  <sql><password value=\"topsecret\"/>"
          "<odbcdriver value=\"Driver={PostgreSQL};Server=db;Uid=k;Pwd=s3cret;Database=x\"/></sql>\n"
          "</kestrion>\n");
    // KSWORK overrides the file, so the workarea row names KSWORK as its source.
    Result r = Check({Inst()}, {BrsVariable(), "KSWORK=/srv/work"});
    // Refused, cut and defaulted values all leave the status at 0.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    for (const char *line : {
             "  workarea@value                      KSWORK   \"/srv/work\"",
             "  mail@type                           refused  0  (the file's value was refused: only 0 to 4 is taken, "
             "and an empty value is ignored)",
             "  mail/server@value                   refused  \"\"  (the file's value was refused: an empty value is "
             "ignored)",
             "  mail/from@value                     default  \"\"",
             "  lang@value                          file     \"es-ES\"",
             "  mlocal@value                        cut      \"ABCDEF\"  (the file's value was cut to 6 characters)",
             "  dbword@value                        file     \"p\xC3\xA1gina\"",
             "  cover@value                         file     \"a\\tb\"",
             "  marcFormat@value                    refused  \"IBERMARC\" (code 1)  (the file's value was refused: only "
             "IBERMARC, MARC21 or UNIMARC is taken)",
             "  multimedia/watermark/opacity@value  refused  25  (the file's value was refused: only 1 to 100 is taken, "
             "25 is used instead)",
             "  ksdate@value                        refused  \"DD/MM/YYYY\" in place of \"YY.MM.DD\"  (the file's value "
             "was refused: not a date mask, DD/MM/YYYY is used instead)",
             "  brs/port@value                      default  6404",
             "  mbarcode                            default  0 models",
             "  sql/password@value                  file     ********",
             "  sql/odbcdriver@value                file     \"Driver={PostgreSQL};Server=db;Uid=k;Pwd=********;"
             "Database=x\" (Oracle: the driver names no engine the library knows)",
         })
        EXPECT_TRUE(HasLine(r.out, line)) << line << "\n" << r.out;
    // Both the plain password and the one inside the connection text must be masked everywhere.
    EXPECT_EQ(r.out.find("topsecret"), std::string::npos);
    EXPECT_EQ(r.out.find("s3cret"), std::string::npos);
}

// Passwords in connection texts are masked wherever a driver puts them: after blanks, in
// braces (which may hold ';'), and in the data source too, which may be a whole connection text.
TEST_F(CheckTest, ConnectionPasswordsAreMaskedWhereverTheyStand) {
    InstallSamples();
    Write("inst/Admin/Kestrion.xml",
          "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
          "<kestrion><sql>"
          "<dsn name=\"DSN=lib;  Pwd=first-secret\"/>"
          "<odbcdriver value=\"Driver={SQL Server}; PWD=second-secret;Server=db;PASSWORD={a;third-secret};X=1\"/>"
          "</sql></kestrion>\n");
    // The password rules are checked in both the data source name and the driver text.
    Result r = Check({Inst()}, {BrsVariable()});
    EXPECT_EQ(r.status, 0);
    for (const char *line : {
             "  sql/dsn@name                        file     \"DSN=lib;  Pwd=********\"",
             "  sql/odbcdriver@value                file     \"Driver={SQL Server}; PWD=********;Server=db;"
             "PASSWORD=********;X=1\" (SQL Server)",
         })
        EXPECT_TRUE(HasLine(r.out, line)) << line << "\n" << r.out;
    // Each secret, including the one in braces that contains ';', must be absent from the whole
    // output.
    for (const char *secret : {"first-secret", "second-secret", "third-secret"})
        EXPECT_EQ(r.out.find(secret), std::string::npos) << secret << " is shown";
}

TEST_F(CheckTest, AnalyzerInTheCurrentDirectoryComesFirst) {
    InstallSamples();
    // A second analyzer.xml in cwd, deliberately full of odd entries, each of which the section
    // below must describe.
    Write("cwd/analyzer.xml",
          "<?xml version=\"1.0\"?>\n<analyzer>\n"
          "  <fields><field fieldname=\"level\"/><field fieldname=\"Text\"/><field/></fields>\n"
          "  <modules><module modulename=\"tcp\" loglevel=\"DEBUG\"/><module modulename=\"tcp\" loglevel=\"all\"/>"
          "<module loglevel=\"all\"/><module modulename=\"xml\"/></modules>\n"
          "</analyzer>\n");
    // The run's working directory is cwd, which is where this file is found first.
    Result r = Check({Inst()}, {BrsVariable()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(SectionOf(r.out, "Diagnostics log"),
              "Diagnostics log\n"
              "  file         analyzer.xml (in the current directory, which comes first)\n"
              "  delimiter    \" \" (one space)\n"
              "  fields       level, \"Text\" (not a field: adds nothing), (no fieldname: adds nothing)\n"
              "  module       tcp  DEBUG          not a level: this module writes nothing\n"
              "  module       tcp  all            (listed before: this entry does not count)\n"
              "  module            all            (no modulename: matches no module)\n"
              "  module       xml  (no loglevel)  not a level: this module writes nothing\n"
              "  unlisted     comunwu (write nothing)\n");
    // Only the file written here is in cwd, so reading the configuration created no log file.
    EXPECT_EQ(FilesIn("cwd"), std::set<std::string>{"analyzer.xml"});
}

TEST_F(CheckTest, UsageErrors) {
    // Every usage error ends with this hint on stderr.
    const std::string tryHelp = "Try 'kestr-check --help'.\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"--frob"}, "kestr-check: unknown option '--frob'\n" + tryHelp},
        {{"-x", Inst()}, "kestr-check: unknown option '-x'\n" + tryHelp},
        {{Inst(), "--barcode"}, "kestr-check: option '--barcode' needs a value\n" + tryHelp},
        {{"--date"}, "kestr-check: option '--date' needs a value\n" + tryHelp},
        {{"one", "two"}, "kestr-check: more than one installation directory: 'one' and 'two'\n" + tryHelp},
        {{""}, "kestr-check: the installation directory is empty\n" + tryHelp},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.err);
        // Usage errors need no installation, so the environment is left empty.
        Result r = Check(c.args, {});
        // Status 2 is kept for usage errors, and nothing goes to stdout.
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
    Result help = Check({"--help"}, {});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    // Only the first line of the help text is checked.
    EXPECT_EQ(help.out.rfind("Usage: kestr-check [--barcode CODE]... [--date TEXT]... [INSTALLATION-DIRECTORY]\n", 0), 0u);
}

// ---- --barcode and --date ------------------------------------------------------------------

TEST_F(CheckTest, BarcodesAgainstTheSampleModels) {
    InstallSamples();
    // Added after each answer whose second reading, with the optional identifier, gives the same
    // result as the first.
    const std::string same =
        "  identifier   none (reading it with the identifier of the optional models gives the same)\n";
    const std::string notCode =
        "  result       1 (not a code: no model fits, and it is not a number of at most 10 digits)\n"
        "  model        none fits: read as a number\n"
        "  kind         X (neither)\n"
        "  number       0\n";
    // 300 characters, past the 259 the program accepts.
    const std::string tooLong(300, '1');
    struct Case {
        std::string code;
        int status;
        std::string shown;
    };
    const Case cases[] = {
        {"1234565", 0,
         "Barcode \"1234565\"\n"
         "  result       0 (read)\n"
         "  model        1  L  \"NNNNNNK\"  weighted check digit\n"
         "  kind         L (reader)\n"
         "  number       123456\n"
         "  check digit  right\n" + same},
        // The doubling digit of C-0001234, counted by hand from the left: 8.
        {"C-00012348", 0,
         "Barcode \"C-00012348\"\n"
         "  result       0 (read)\n"
         "  model        2  C  \"C-NNNNNNNK\"  doubling check digit\n"
         "  kind         C (copy)\n"
         "  number       1234\n"
         "  check digit  right\n" + same},
        {"1234567", 3,
         "Barcode \"1234567\"\n"
         "  result       2 (wrong check digit)\n"
         "  model        1  L  \"NNNNNNK\"  weighted check digit\n"
         "  kind         X (neither)\n"
         "  number       0\n"
         "  check digit  wrong: the code has '7' where the model expects '5'\n" + same},
        {"C-00012344", 3,
         "Barcode \"C-00012344\"\n"
         "  result       2 (wrong check digit)\n"
         "  model        2  C  \"C-NNNNNNNK\"  doubling check digit\n"
         "  kind         X (neither)\n"
         "  number       0\n"
         "  check digit  wrong: the code has '4' where the model expects '8'\n" + same},
        // The optional model takes any three characters only when read with the identifier.
        {"XYZ12345", 0,
         "Barcode \"XYZ12345\"\n" + notCode +
             "\n"
             "Barcode \"XYZ12345\", read with the identifier of the optional models\n"
             "  result       0 (read)\n"
             "  model        3  L  \"AAANNNNN\"  weighted check digit, optional identifier\n"
             "  kind         L (reader)\n"
             "  number       12345\n"
             "  check digit  none checked\n"
             "  identifier   \"XYZ12345\"\n"},
        // Both kinds have models, so a number that fits none is neither.
        {"654321", 0,
         "Barcode \"654321\"\n"
         "  result       0 (read)\n"
         "  model        none fits: read as a number\n"
         "  kind         X (neither)\n"
         "  number       654321\n"
         "  check digit  none checked\n" + same},
        {"12A45", 3, "Barcode \"12A45\"\n" + notCode + same},
        {tooLong, 3,
         "Barcode \"" + tooLong + "\"\n"
         "  result       1 (not a code: longer than 259 characters)\n"
         "  kind         X (neither)\n"
         "  number       0\n" + same},
    };
    // The label uses at most 20 characters, so tooLong does not flood the failure message.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code.substr(0, 20));
        // No BRS variable is given: answering questions reads only the installation file.
        Result r = Check({Inst(), "--barcode", c.code}, {});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, "");
        // The whole output is checked: the header, one blank line, then the answer, with nothing
        // else. A failed reading gives status 3.
        EXPECT_EQ(r.out, kSampleHeader + "\n" + c.shown);
    }
}

TEST_F(CheckTest, DatesWithTheInstallationMask) {
    InstallSamples();
    struct Case {
        std::string kestrion;  // empty: the sample's, DD/MM/YYYY
        std::string text;
        int status;
        std::string shown;
    };
    // The file writes the mask in lower case; the answer shows it as MM-DD-YYYY.
    const std::string masks = "<?xml version=\"1.0\"?>\n<kestrion><ksdate value=\"mm-dd-yyyy\"/></kestrion>\n";
    // With no ksdate element the mask falls back to DD/MM/YYYY, marked "(default)".
    const std::string none = "<?xml version=\"1.0\"?>\n<kestrion/>\n";
    const Case cases[] = {
        {"", "5/3/24", 0,
         "Date \"5/3/24\", read with the mask DD/MM/YYYY (file)\n"
         "  internal   2024-03-05\n"
         "  displayed  05/03/2024\n"},
        {"", "5/3/85", 0,
         "Date \"5/3/85\", read with the mask DD/MM/YYYY (file)\n"
         "  internal   1985-03-05\n"
         "  displayed  05/03/1985\n"},
        {"", "05/03/2024 14:07:09", 0,
         "Date \"05/03/2024 14:07:09\", read with the mask DD/MM/YYYY (file)\n"
         "  internal   2024-03-05 14:07:09\n"
         "  displayed  05/03/2024 14:07\n"},
        {"", "31/02/2024", 0,
         "Date \"31/02/2024\", read with the mask DD/MM/YYYY (file)\n"
         "  internal   2024-02-31  (not on the calendar: the library takes it as it stands)\n"
         "  displayed  31/02/2024\n"},
        {"", "5-3-24", 3,
         "Date \"5-3-24\", read with the mask DD/MM/YYYY (file)\n"
         "  internal   not read: a date needs two '/' separators in this mask\n"},
        {masks, "02-29-2024", 0,
         "Date \"02-29-2024\", read with the mask MM-DD-YYYY (file)\n"
         "  internal   2024-02-29\n"
         "  displayed  02-29-2024\n"},
        {none, "1/2/2003", 0,
         "Date \"1/2/2003\", read with the mask DD/MM/YYYY (default)\n"
         "  internal   2003-02-01\n"
         "  displayed  01/02/2003\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The sample is copied again each time because an earlier case may have overwritten the
        // file.
        if (c.kestrion.empty()) CopySample("Admin/Kestrion.xml", "inst/Admin/Kestrion.xml");
        else Write("inst/Admin/Kestrion.xml", c.kestrion);
        Result r = Check({Inst(), "--date", c.text}, {});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, "");
        // The first blank line ends the header, and the answer follows it.
        size_t at = r.out.find("\n\n");
        ASSERT_NE(at, std::string::npos) << r.out;
        EXPECT_EQ(r.out.substr(at + 2), c.shown);
    }
}

TEST_F(CheckTest, SeveralQuestionsAreAnsweredInOrder) {
    InstallSamples();
    // Options come both before and after the directory, in both "--name=value" form and as
    // separate values; answers follow their order on the command line.
    Result r = Check({"--date=5-3-24", Inst(), "--barcode=1234565"}, {});
    EXPECT_EQ(r.status, 3);  // the date does not read
    EXPECT_EQ(r.err, "");
    size_t date = r.out.find("Date \"5-3-24\"");
    size_t code = r.out.find("Barcode \"1234565\"");
    EXPECT_NE(date, std::string::npos) << r.out;
    EXPECT_NE(code, std::string::npos) << r.out;
    // The date was asked first, so its answer comes first.
    EXPECT_LT(date, code);
    // Only the installation file is read for questions.
    EXPECT_EQ(r.out.find("Settings of"), std::string::npos);
    EXPECT_EQ(r.out.find("Diagnostics log"), std::string::npos);
    EXPECT_EQ(r.out.find("BRS configuration"), std::string::npos);
}

TEST_F(CheckTest, QuestionsNeedTheInstallationFile) {
    // No samples are installed, so Kestrion.xml is missing.
    Result r = Check({Inst(), "--barcode", "1234565"}, {});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kestr-check: {DIR}/inst/Admin/Kestrion.xml: missing\n"
                     "kestr-check:   the installation's programs stop at start-up with \"Error: Malformed file "
                     "{DIR}/inst/Admin/Kestrion.xml .\"\n"
                     "kestr-check: --barcode, --date: not answered: the installation file cannot be read\n");
    // When the file cannot be read, the header stops after its file line, with no module code
    // line.
    EXPECT_EQ(r.out, "Installation {DIR}/inst (command line)\n  file         {DIR}/inst/Admin/Kestrion.xml\n");
}

}  // namespace
