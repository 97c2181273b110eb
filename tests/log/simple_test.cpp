// LogEscribirSimple: no module filter, no field list; the label decomposes the level over the
// level table.
#include "log/levels.h"
#include "support.h"

namespace {

using logtest::LogTest;

struct LabelCase {
    uint32_t level;
    const char *label;
};

void PrintTo(const LabelCase &c, std::ostream *os) { *os << "level " << c.level; }

class SimpleLabel : public LogTest, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(SimpleLabel, LabelDecomposesTheLevel) {
    const LabelCase &c = GetParam();
    LogAsignarMascara(0xFFFFFFFF);
    LogAsignarPrefijo("app");
    LogEscribirSimple(c.level, "text %d", 5);
    std::string line = Written();
    EXPECT_TRUE(logtest::MatchLine(line, std::string("{date}: app: ") + c.label + " text 5\n")) << line;

    char label[1024];
    LogEtiquetaCompuesta(c.level, label, sizeof label);
    EXPECT_STREQ(label, c.label);
}

// Subtracting a mask that is larger than what is left wraps around: level 8 loses 9 at
// "debug" and then matches "warn" and "all" as well.
INSTANTIATE_TEST_SUITE_P(Levels, SimpleLabel,
                         ::testing::Values(LabelCase{1, "[fatal]"}, LabelCase{8, "[debug][warn][all]"},
                                           LabelCase{9, "[fatal][debug][warn][all]"}, LabelCase{4, "[all]"},
                                           LabelCase{3, "[fatal][all]"}, LabelCase{0x10000, ""},
                                           LabelCase{0xFFFF, "[fatal][debug][warn][log][all]"}));

TEST_F(LogTest, SimpleRecordNeedsNoConfigurationButTheMask) {
    LogEscribirSimple(8, "dropped by the start mask");
    LogEscribirSimple(1, "written");
    std::string line = Written();
    EXPECT_TRUE(logtest::MatchLine(line, "{date}: log: [fatal] written\n")) << line;
}

TEST_F(LogTest, SimpleRecordWithAnOverLongText) {
    LogAsignarMascara(0xFFFF);
    std::string text(20000, 's');
    LogEscribirSimple(4, "<%s>", text.c_str());
    std::string line = Written();
    std::string tail = ": log: [all] <" + text + ">\n";
    ASSERT_GT(line.size(), tail.size());
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
}

}  // namespace
