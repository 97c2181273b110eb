// Level lists: names of the level table and decimal numbers, separated by ",".
#include "log/levels.h"
#include "support.h"

namespace {

struct LevelsCase {
    const char *text;
    uint32_t initial;
    uint32_t expected;
};

void PrintTo(const LevelsCase &c, std::ostream *os) {
    *os << "'" << (c.text ? c.text : "(null)") << "' from " << c.initial;
}

class LevelsTable : public ::testing::TestWithParam<LevelsCase> {};

TEST_P(LevelsTable, ReadsTheList) {
    const LevelsCase &c = GetParam();
    EXPECT_EQ(LogLeerNiveles(c.text, c.initial), c.expected) << (c.text ? c.text : "(null)");
}

INSTANTIATE_TEST_SUITE_P(
    Lists, LevelsTable,
    ::testing::Values(LevelsCase{"fatal,debug", 1, 9}, LevelsCase{"fatal,none", 1, 0}, LevelsCase{"none,fatal", 1, 1},
                      LevelsCase{"debug,3", 1, 3}, LevelsCase{"", 5, 5}, LevelsCase{nullptr, 5, 5},
                      LevelsCase{"all", 0x10000, 0x1FFFF}, LevelsCase{"log", 0, 9}, LevelsCase{"warn", 2, 11},
                      // case-sensitive, same length
                      LevelsCase{"Fatal", 2, 2}, LevelsCase{"deb", 2, 2}, LevelsCase{"debugx", 2, 2},
                      // unknown and empty tokens are ignored
                      LevelsCase{"bogus,,warn,", 0, 9}, LevelsCase{",", 6, 6},
                      // a number replaces the result, read up to the first non-digit
                      LevelsCase{"12abc", 1, 12}, LevelsCase{"fatal,16,debug", 2, 25}, LevelsCase{"-1", 0, 0xFFFFFFFF},
                      LevelsCase{"-", 7, 0}, LevelsCase{"4294967297", 0, 1}, LevelsCase{"debug, 3", 0, 9}));

TEST(LogLevels, DefaultStartsFromOne) {
    EXPECT_EQ(LogLeerNivelesDefecto(""), 1u);
    EXPECT_EQ(LogLeerNivelesDefecto("debug"), 9u);
    EXPECT_EQ(LogLeerNivelesDefecto("none"), 0u);
}

TEST(LogLevels, TableIndexAndLabelIndex) {
    EXPECT_EQ(LogIndiceNivel("fatal"), 0);
    EXPECT_EQ(LogIndiceNivel("none"), 5);
    EXPECT_EQ(LogIndiceNivel("FATAL"), -1);
    EXPECT_EQ(LogIndiceNivel(nullptr), -1);
    // From "all" a trace record settles on "debug", a warning stays at "all".
    EXPECT_EQ(LogIndiceEtiqueta(4, 8), 1u);
    EXPECT_EQ(LogIndiceEtiqueta(4, 4), 4u);
    EXPECT_EQ(LogIndiceEtiqueta(3, 1), 0u);
}

TEST(LogLevels, CompoundLabelIsBounded) {
    char label[10];
    LogEtiquetaCompuesta(9, label, sizeof label);
    EXPECT_STREQ(label, "[fatal][d");
}

}  // namespace
