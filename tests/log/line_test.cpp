// Record lines built from the field list and the delimiter.
#include <regex>

#include "platform/platform.h"
#include "support.h"

namespace {

using logtest::Configure;
using logtest::DATE_PATTERN;
using logtest::LogTest;

// One parameter row: the delimiter (null allowed), the field names in output order, the text
// passed as the record's "%s" argument, and a regular expression that the whole written line must
// match, trailing newline included.
struct LineCase {
    const char *delimiter;
    std::vector<const char *> fields;
    const char *text;
    std::string pattern;  // regular expression for the whole line
};

// Google Test calls this to name a failing row. A null delimiter is printed as "(none)" because
// streaming a null char pointer is undefined.
void PrintTo(const LineCase &c, std::ostream *os) {
    *os << "delimiter '" << (c.delimiter ? c.delimiter : "(none)") << "' fields";
    for (const char *f : c.fields) *os << " " << f;
}

class LineTable : public LogTest, public ::testing::WithParamInterface<LineCase> {};

// Module "tcp" is configured at "debug". The mask 0xFFFF lets every record level through. The
// start time is set to now, so an "elapsed" field stays below ten seconds and matches the
// single-digit pattern.
TEST_P(LineTable, LineFollowsTheFieldList) {
    const LineCase &c = GetParam();
    Configure(c.delimiter, c.fields, {{"tcp", "debug"}});
    LogAsignarMascara(0xFFFF);
    LogAsignarInicio(PlatTime());
    char modulo[] = "tcp";
    LogEntrada *ranura = nullptr;
    // Level 8 is the level the patterns label "[debug]". The text goes in as an argument to "%s",
    // so any "%" in c.text is written literally rather than read as a format.
    LogEscribir(8, modulo, &ranura, "%s", c.text);
    std::string line = Written();
    EXPECT_TRUE(std::regex_match(line, std::regex(c.pattern))) << line;
}

// Prefixed to every pattern whose field list begins with "date".
const std::string D = DATE_PATTERN;

INSTANTIATE_TEST_SUITE_P(
    Fields, LineTable,
    ::testing::Values(
        LineCase{"|", {"date", "level", "text"}, "hello", D + "\\|\\[debug\\]\\|hello\n"},
        // unknown field names add nothing, not even a delimiter
        LineCase{"|", {"date", "host", "level", "pid", "text", "x"}, "hello", D + "\\|\\[debug\\]\\|hello\n"},
        LineCase{"|", {"host"}, "hello", "\n"},
        LineCase{"|", {}, "hello", "\n"},
        // absent or empty delimiter: one space
        LineCase{nullptr, {"level", "text"}, "hi", "\\[debug\\] hi\n"},
        LineCase{"", {"level", "text"}, "hi", "\\[debug\\] hi\n"},
        LineCase{" | ", {"prefix", "level", "text"}, "hi", "log \\| \\[debug\\] \\| hi\n"},
        // an empty first value: the next field starts without a delimiter
        LineCase{"|", {"text", "level"}, "", "\\[debug\\]\n"},
        LineCase{"|", {"text", "text"}, "", "\n"},
        LineCase{"|", {"text", "level", "text"}, "t", "t\\|\\[debug\\]\\|t\n"},
        LineCase{",", {"elapsed", "text"}, "e", "[0-9]\\.000000,e\n"},
        // the text is written as formatted, "%" and all
        LineCase{"|", {"text"}, "100% %s", "100% %s\n"}));

// A field added with a null name still yields an entry, but it writes nothing. The line holds only
// the level and the text, joined by a single delimiter. Level 4 carries the label "[all]".
TEST_F(LogTest, FieldWithoutNameAddsNothing) {
    Configure("|", {"level"}, {{"tcp", "all"}});
    ASSERT_NE(LogAgregarCampo(nullptr), nullptr);
    ASSERT_NE(LogAgregarCampo("text"), nullptr);
    LogAsignarMascara(0xFFFF);
    char modulo[] = "tcp";
    LogEntrada *ranura = nullptr;
    LogEscribir(4, modulo, &ranura, "x");
    EXPECT_EQ(Written(), "[all]|x\n");
}

// The expected lines trace the prefix. Before any call it is "log". After "svc" is set, a null
// prefix and then an empty one still leave "svc" in the third record. A 600-character prefix is
// kept to its first 511 characters.
TEST_F(LogTest, PrefixIsSetAndBounded) {
    Configure("|", {"prefix"}, {{"tcp", "all"}});
    LogAsignarMascara(0xFFFF);
    char modulo[] = "tcp";
    LogEntrada *ranura = nullptr;

    LogEscribir(4, modulo, &ranura, "x");
    LogAsignarPrefijo("svc");
    LogEscribir(4, modulo, &ranura, "x");
    LogAsignarPrefijo(nullptr);
    LogAsignarPrefijo("");
    LogEscribir(4, modulo, &ranura, "x");
    std::string longPrefix(600, 'p');
    LogAsignarPrefijo(longPrefix.c_str());
    LogEscribir(4, modulo, &ranura, "x");

    EXPECT_EQ(Written(), "log\nsvc\nsvc\n" + std::string(511, 'p') + "\n");
}

// Elapsed time is written as whole seconds followed by six zero decimals. A start set 12 seconds
// back gives "12.000000", or "13.000000" if a second passes.
TEST_F(LogTest, ElapsedCountsFromTheStartTime) {
    Configure("|", {"elapsed"}, {{"tcp", "all"}});
    LogAsignarMascara(0xFFFF);
    char modulo[] = "tcp";
    LogEntrada *ranura = nullptr;

    LogAsignarInicio(PlatTime() - 12);
    LogEscribir(4, modulo, &ranura, "x");
    std::string twelve = Written();
    // The clock may tick between setting the start and taking the record's time.
    EXPECT_TRUE(twelve == "12.000000\n" || twelve == "13.000000\n") << twelve;
}

TEST_F(LogTest, LongElapsedTimeIsWrittenWhole) {
    // A start decades back gives more than fifteen characters: the value is not cut.
    Configure("|", {"elapsed"}, {{"tcp", "all"}});
    LogAsignarMascara(0xFFFF);
    char modulo[] = "tcp";
    LogEntrada *ranura = nullptr;
    // An elapsed value near 4e18 seconds has 19 digits, so the line is about 27 characters, well
    // over 16. At that size neighbouring doubles are 512 apart, so the bounds below allow 4096 of
    // slack. They also allow 10 seconds of clock advance after "before" is read.
    int64_t start = -4000000000000000000LL;
    LogAsignarInicio(start);
    int64_t before = PlatTime();
    LogEscribir(4, modulo, &ranura, "x");
    std::string line = Written();
    ASSERT_TRUE(std::regex_match(line, std::regex("[0-9]+\\.000000\n"))) << line;
    EXPECT_GT(line.size(), 16u);
    double written = std::stod(line);
    EXPECT_GE(written, static_cast<double>(before) - static_cast<double>(start) - 4096.0);
    EXPECT_LE(written, static_cast<double>(before + 10) - static_cast<double>(start) + 4096.0);
}

}  // namespace
