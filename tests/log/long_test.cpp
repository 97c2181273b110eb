// LogEscribirLargo: a ready text, not a format, followed by the "@@@length@@@written@@@" marker.
#include <regex>

#include "support.h"

namespace {

using logtest::Configure;
using logtest::LogTest;

std::string Marker(size_t n) { return "@@@" + std::to_string(n) + "@@@" + std::to_string(n) + "@@@"; }

TEST_F(LogTest, LongTextIsWrittenUnchangedWithTheMarker) {
    Configure("|", {"level", "text"}, {{"tcp", "debug"}});
    LogAsignarMascara(0xFFFF);
    char modulo[] = "tcp";
    LogEntrada *ranura = nullptr;

    const char *text = "100% %s %d %n %%";
    LogEscribirLargo(8, modulo, &ranura, text);
    std::string line = std::string("[debug]|") + text + "\n";
    EXPECT_EQ(Written(), line + Marker(line.size()));
    EXPECT_EQ(ranura, LogModulos());

    // The next record continues on the same line, right after the marker.
    LogEscribir(1, modulo, &ranura, "next");
    EXPECT_EQ(Written(), line + Marker(line.size()) + "[fatal]|next\n");
}

TEST_F(LogTest, LongRecordFollowsTheFilterWithoutAModuleList) {
    // No configuration at all: the module is simply not found.
    LogAsignarMascara(0xFFFF);
    char modulo[] = "tcp";
    LogEntrada *ranura = nullptr;
    LogEscribirLargo(8, modulo, &ranura, "trace");
    EXPECT_STREQ(modulo, "tcp");
    LogEscribirLargo(1, modulo, &ranura, "failure");
    EXPECT_STREQ(modulo, "");
    EXPECT_EQ(ranura, nullptr);
    EXPECT_EQ(Written(), "");
}

TEST_F(LogTest, LongTextOfAMegabyteBesideLongFields) {
    // Everything beside the text (five prefixes of 511 characters here) is more than the room
    // a long record's line starts with; the line grows rather than being cut.
    Configure("<>", {"prefix", "prefix", "prefix", "level", "prefix", "prefix", "text", "date"}, {{"tcp", "all"}});
    LogAsignarMascara(0xFFFF);
    std::string prefix(511, 'p');
    LogAsignarPrefijo(prefix.c_str());
    std::string text(1 << 20, 'x');
    text[100] = '%';
    char modulo[] = "tcp";
    LogEntrada *ranura = nullptr;
    LogEscribirLargo(4, modulo, &ranura, text.c_str());

    std::string expected = prefix + "<>" + prefix + "<>" + prefix + "<>[all]<>" + prefix + "<>" + prefix + "<>" + text + "<>";
    std::string all = Written();
    ASSERT_GT(all.size(), expected.size());
    EXPECT_EQ(all.substr(0, expected.size()), expected);
    std::smatch m;
    std::string tail = all.substr(expected.size());
    ASSERT_TRUE(std::regex_match(tail, m, std::regex(std::string(logtest::DATE_PATTERN) + "\n@@@([0-9]+)@@@([0-9]+)@@@")))
        << tail.substr(0, 80);
    EXPECT_EQ(m[1].str(), std::to_string(expected.size() + 20));
    EXPECT_EQ(m[2].str(), m[1].str());
}

TEST_F(LogTest, NullLongTextIsAnEmptyText) {
    Configure("|", {"level", "text"}, {{"tcp", "all"}});
    LogAsignarMascara(0xFFFF);
    char modulo[] = "tcp";
    LogEntrada *ranura = nullptr;
    LogEscribirLargo(4, modulo, &ranura, nullptr);
    // The line already holds the label, so the delimiter goes before the empty text.
    EXPECT_EQ(Written(), "[all]|\n" + Marker(7));
}

}  // namespace
