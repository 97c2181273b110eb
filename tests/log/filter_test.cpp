// The module filter: which records are written, with which label, and what the filter does to
// the caller's module name and slot.
#include "log/levels.h"
#include "support.h"

namespace {

using logtest::Configure;
using logtest::LogTest;

// Each row either configures module "tcp" at a level name or leaves it out. It then writes one
// record and states whether a line is written, with which label, and whether the caller's name is
// emptied.
struct FilterCase {
    const char *configuredLevel;  // level name of module "tcp"; nullptr: "tcp" not configured
    // The bits of the record being written, for example 9 for bits 1 and 8 together.
    uint32_t level;
    int32_t silenceSwitch;
    const char *label;  // expected label, or nullptr when the record is dropped
    // True when LogEscribir overwrites the caller's module name with an empty string, which
    // silences that name for later calls.
    bool nameEmptied;
};

// Names each row in the test output by its configured level, record level and switch.
void PrintTo(const FilterCase &c, std::ostream *os) {
    *os << (c.configuredLevel ? c.configuredLevel : "(unconfigured)") << " level " << c.level << " switch "
        << c.silenceSwitch;
}

class FilterTable : public LogTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(FilterTable, WritesDropsAndSilencesAsConfigured) {
    const FilterCase &c = GetParam();
    // "xml" is always configured so that the module list is never empty. With an empty list
    // nothing is written and the name is left alone, so the rows that leave "tcp" out would never
    // reach the silencing path.
    std::vector<std::pair<const char *, const char *>> modules = {{"xml", "all"}};
    if (c.configuredLevel) modules.push_back({"tcp", c.configuredLevel});
    // The fields are level then text with "|" between them, so a written line reads, for example,
    // "[fatal]|record 7".
    Configure("|", {"level", "text"}, modules);
    // The start mask is 1, so opening every bit leaves the module filter as the only thing that
    // decides.
    LogAsignarMascara(0xFFFF);
    LogAsignarSilenciarDesconocidos(c.silenceSwitch);

    char modulo[] = "tcp";
    LogEntrada *ranura = nullptr;
    LogEscribir(c.level, modulo, &ranura, "record %d", 7);

    if (c.label) {
        EXPECT_EQ(Written(), std::string(c.label) + "|record 7\n");
        ASSERT_NE(ranura, nullptr);
        EXPECT_STREQ(ranura->nombre, "tcp");
        // A written record fills the slot with the "tcp" entry, whose value is the configured
        // level name.
        EXPECT_STREQ(ranura->valor, c.configuredLevel);
    } else {
        EXPECT_EQ(Written(), "");
        EXPECT_EQ(ranura, nullptr);
    }
    EXPECT_STREQ(modulo, c.nameEmptied ? "" : "tcp");
}

// Worked rows: under "debug", level 9 is labelled [debug], not [fatal], and level 4 is dropped.
// Under "warn", level 8 is written but 4 is not. Under "all", both 4 and 0x100 are labelled [all].
// An unlisted module is emptied only when the record has bit 1 and the switch is exactly 1. A
// level name outside the table, including "Debug", empties the name at any level.
INSTANTIATE_TEST_SUITE_P(Levels, FilterTable,
                         ::testing::Values(
                             // configured, level, switch, label, name emptied
                             FilterCase{"fatal", 1, 1, "[fatal]", false},
                             FilterCase{"fatal", 8, 1, nullptr, false},
                             FilterCase{"fatal", 4, 1, nullptr, false},
                             FilterCase{"debug", 8, 1, "[debug]", false},
                             FilterCase{"debug", 1, 1, "[fatal]", false},
                             FilterCase{"debug", 4, 1, nullptr, false},
                             FilterCase{"debug", 9, 1, "[debug]", false},
                             FilterCase{"warn", 8, 1, "[debug]", false},
                             FilterCase{"warn", 4, 1, nullptr, false},
                             FilterCase{"log", 8, 1, "[debug]", false},
                             FilterCase{"log", 1, 1, "[fatal]", false},
                             FilterCase{"all", 1, 1, "[fatal]", false},
                             FilterCase{"all", 8, 1, "[debug]", false},
                             FilterCase{"all", 4, 1, "[all]", false},
                             FilterCase{"all", 0x100, 1, "[all]", false},
                             FilterCase{"none", 1, 1, nullptr, false},
                             FilterCase{"none", 8, 1, nullptr, false},
                             // not in the module list: only a record with the fatal bit silences
                             FilterCase{nullptr, 1, 1, nullptr, true},
                             FilterCase{nullptr, 9, 1, nullptr, true},
                             FilterCase{nullptr, 8, 1, nullptr, false},
                             FilterCase{nullptr, 1, 0, nullptr, false},
                             FilterCase{nullptr, 1, 2, nullptr, false},
                             // a level name outside the table silences whatever the level
                             FilterCase{"verbose", 8, 1, nullptr, true},
                             FilterCase{"verbose", 1, 1, nullptr, true},
                             FilterCase{"Debug", 8, 1, nullptr, true},
                             FilterCase{"verbose", 1, 0, nullptr, false}));

// With no configuration nothing is written, not even level 1, which the start mask lets through.
// Neither the slot nor the name is changed.
TEST_F(LogTest, NotConfiguredWritesNothingAndTouchesNothing) {
    // The state the gateway runs in: no configuration, mask 1.
    char modulo[] = "tcp";
    LogEntrada *ranura = nullptr;
    for (uint32_t level : {1u, 4u, 8u, 9u, 0xFFFFu}) {
        LogEscribir(level, modulo, &ranura, "%s", "text");
    }
    EXPECT_EQ(Written(), "");
    EXPECT_EQ(ranura, nullptr);
    EXPECT_STREQ(modulo, "tcp");
}

// In contrast to the unlisted-module rows in the table, a configuration with no modules drops the
// level 1 record without emptying "tcp".
TEST_F(LogTest, ConfigurationWithoutModulesWritesNothing) {
    Configure("|", {"text"}, {});
    LogAsignarMascara(0xFFFF);
    char modulo[] = "tcp";
    LogEntrada *ranura = nullptr;
    LogEscribir(1, modulo, &ranura, "x");
    EXPECT_EQ(Written(), "");
    EXPECT_STREQ(modulo, "tcp");
}

// Configure does not open the mask, so the level 8 record is dropped even though "tcp" is at
// "all". Only the level 1 line appears, holding just the text field.
TEST_F(LogTest, EnabledMaskComesBeforeTheModule) {
    Configure(nullptr, {"text"}, {{"tcp", "all"}});
    char modulo[] = "tcp";
    LogEntrada *ranura = nullptr;
    LogEscribir(8, modulo, &ranura, "trace");  // the start mask is 1
    LogEscribir(1, modulo, &ranura, "failure");
    EXPECT_EQ(Written(), "failure\n");
}

// Level 8 does not silence the unlisted module, but level 1 does. After that, the empty name no
// longer matches the "tcp" entry added later, so the last record is dropped too.
TEST_F(LogTest, SilencedModuleStaysSilentEvenOnceConfigured) {
    Configure(nullptr, {"text"}, {{"xml", "all"}});
    LogAsignarMascara(0xFFFF);
    char modulo[] = "tcp";
    LogEntrada *ranura = nullptr;
    LogEscribir(8, modulo, &ranura, "kept name");
    EXPECT_STREQ(modulo, "tcp");
    LogEscribir(1, modulo, &ranura, "silences");
    EXPECT_STREQ(modulo, "");
    ASSERT_NE(LogAgregarModulo("tcp", "all"), nullptr);
    LogEscribir(1, modulo, &ranura, "dropped at the first test");
    EXPECT_EQ(Written(), "");
}

// Lookup returns the first matching entry in list order. So "tcp" behaves as "fatal": level 4 is
// dropped, level 1 is kept, and the slot points at the head of the list.
TEST_F(LogTest, FirstOfTwoEntriesWithTheSameNameCounts) {
    Configure(nullptr, {"level"}, {{"tcp", "fatal"}, {"tcp", "all"}});
    LogAsignarMascara(0xFFFF);
    char modulo[] = "tcp";
    LogEntrada *ranura = nullptr;
    LogEscribir(4, modulo, &ranura, "dropped");
    LogEscribir(1, modulo, &ranura, "kept");
    EXPECT_EQ(Written(), "[fatal]\n");
    EXPECT_EQ(ranura, LogModulos());
}

// A filled slot is used without looking at the name. The unconfigured "other" is written as [all]
// and is not emptied.
TEST_F(LogTest, FilledSlotSparesTheSearch) {
    Configure(nullptr, {"level"}, {{"tcp", "all"}});
    LogAsignarMascara(0xFFFF);
    char modulo[] = "tcp";
    LogEntrada *ranura = nullptr;
    LogEscribir(4, modulo, &ranura, "first");
    ASSERT_EQ(ranura, LogModulos());
    // The slot now decides, whatever name is passed: a module sharing the slot keeps its entry.
    char other[] = "other";
    LogEscribir(4, other, &ranura, "second");
    EXPECT_EQ(Written(), "[all]\n[all]\n");
    EXPECT_STREQ(other, "other");
}

// A slot whose entry no longer belongs to the current configuration is ignored, and the name is
// looked up again in the new configuration.
TEST_F(LogTest, SlotOfAnEmptiedConfigurationIsNotUsed) {
    Configure(nullptr, {"level"}, {{"tcp", "all"}});
    LogAsignarMascara(0xFFFF);
    char modulo[] = "tcp";
    LogEntrada *ranura = nullptr;
    LogEscribir(4, modulo, &ranura, "first");
    ASSERT_NE(ranura, nullptr);
    LogEntrada *old = ranura;

    // A new configuration puts the module at "fatal": the old entry must not decide any more.
    Configure(nullptr, {"level"}, {{"tcp", "fatal"}});
    EXPECT_FALSE(LogEntradaVigente(old));
    // The new entry is at "fatal", so level 4 is dropped.
    LogEscribir(4, modulo, &ranura, "dropped");
    EXPECT_EQ(ranura, old);  // not refilled by a dropped record
    LogEscribir(1, modulo, &ranura, "written");
    // The written record refills the slot with the new head entry.
    EXPECT_EQ(ranura, LogModulos());
    EXPECT_EQ(Written(), "[all]\n[fatal]\n");
}

// With a null slot the record is still found by name and written. With a null name neither
// LogEscribir nor LogEscribirLargo writes anything.
TEST_F(LogTest, NullSlotAndNullNameAreSafe) {
    Configure(nullptr, {"text"}, {{"tcp", "all"}});
    LogAsignarMascara(0xFFFF);
    char modulo[] = "tcp";
    LogEscribir(8, modulo, nullptr, "no slot");
    LogEscribir(8, nullptr, nullptr, "no name");
    LogEscribirLargo(8, nullptr, nullptr, "no name");
    EXPECT_EQ(Written(), "no slot\n");
}

// Level 9 has bit 1 set but is not copied, and neither is a simple record at level 8. The copied
// simple record keeps its ": log:" prefix, while module records carry only the configured fields.
TEST_F(LogTest, OnlyLevelOneIsCopiedToStandardError) {
    Configure(nullptr, {"level", "text"}, {{"tcp", "all"}});
    LogAsignarMascara(0xFFFF);
    char modulo[] = "tcp";
    LogEntrada *ranura = nullptr;
    std::string err;
    {
        logtest::StderrCapture capture(dir_ / "stderr.txt");
        LogEscribir(1, modulo, &ranura, "one");
        LogEscribir(9, modulo, &ranura, "nine");
        LogEscribirLargo(1, modulo, &ranura, "long");
        LogEscribirSimple(1, "simple");
        LogEscribirSimple(8, "simple eight");
        err = capture.Text();
    }
    EXPECT_TRUE(logtest::MatchLine(err, "[fatal] one\n[fatal] long\n{date}: log: [fatal] simple\n")) << err;
}

// Hooks get the level, the record text and their own value, before and after the write.
struct HookCall {
    std::string when;
    uint32_t level;
    std::string text;
    int32_t value;
    // The log file's contents at the moment of the call, which shows whether the record had been
    // written yet.
    std::string fileAtCall;
};
// The hooks are plain function pointers that get only an int32_t value, so what they record has to
// live in globals.
std::vector<HookCall> calls;
std::filesystem::path hookLogPath;

void RecordBefore(uint32_t nivel, const char *texto, int32_t valor) {
    calls.push_back({"before", nivel, texto, valor, logtest::ReadFile(hookLogPath)});
}
void RecordAfter(uint32_t nivel, const char *texto, int32_t valor) {
    calls.push_back({"after", nivel, texto, valor, logtest::ReadFile(hookLogPath)});
}

TEST_F(LogTest, HooksRunBeforeAndAfterTheWrite) {
    Configure(nullptr, {"level", "text"}, {{"tcp", "all"}});
    LogAsignarMascara(0xFFFF);
    calls.clear();
    hookLogPath = logPath_;
    LogAsignarAvisoPrevio(RecordBefore, 41);
    LogAsignarAvisoPosterior(RecordAfter, 42);

    char modulo[] = "tcp";
    LogEntrada *ranura = nullptr;
    LogEscribir(8, modulo, &ranura, "main %s", "record");
    // LogEscribirLargo does not format its text: the hook and the file both see the literal "%s".
    LogEscribirLargo(4, modulo, &ranura, "long %s");
    LogEscribirSimple(1, "simple %d", 3);

    ASSERT_EQ(calls.size(), 6u);
    // The hooks receive the formatted message alone, without the label or the other fields of the
    // line.
    const char *texts[] = {"main record", "long %s", "simple 3"};
    const uint32_t levels[] = {8, 4, 1};
    const char *lines[] = {"[debug] main record\n", "[all] long %s\n", "[fatal] simple 3\n"};
    for (size_t i = 0; i < 3; ++i) {
        const HookCall &before = calls[2 * i];
        const HookCall &after = calls[2 * i + 1];
        EXPECT_EQ(before.when, "before");
        EXPECT_EQ(after.when, "after");
        EXPECT_EQ(before.level, levels[i]);
        EXPECT_EQ(after.level, levels[i]);
        EXPECT_EQ(before.text, texts[i]);
        EXPECT_EQ(after.text, texts[i]);
        EXPECT_EQ(before.value, 41);
        EXPECT_EQ(after.value, 42);
        // The record is in the file when the after hook runs, not yet when the before hook does.
        EXPECT_EQ(before.fileAtCall.find(lines[i]), std::string::npos) << i;
        EXPECT_NE(after.fileAtCall.find(lines[i]), std::string::npos) << i;
    }

    // Setting null hooks turns them off, so the next record makes no calls.
    LogAsignarAvisoPrevio(nullptr, 0);
    LogAsignarAvisoPosterior(nullptr, 0);
    calls.clear();
    LogEscribir(8, modulo, &ranura, "no hooks");
    EXPECT_TRUE(calls.empty());
    EXPECT_NE(Written().find("no hooks"), std::string::npos);
}

// A write started from a hook while a write of the same kind runs is dropped; the other kinds
// have flags of their own and are written.
enum class Kind { Escribir, Largo, Simple };

// Globals, because the hook gets no context with which to reach the writer's arguments.
char busyModule[] = "tcp";
LogEntrada *busySlot = nullptr;
Kind nestedKind;
bool nesting = false;

// Writes a level 8 record through one of the three writers, sharing a single module name and slot.
void Write(Kind kind, const char *text) {
    switch (kind) {
    case Kind::Escribir: LogEscribir(8, busyModule, &busySlot, "%s", text); break;
    case Kind::Largo: LogEscribirLargo(8, busyModule, &busySlot, text); break;
    case Kind::Simple: LogEscribirSimple(8, "%s", text); break;
    }
}

// The nested write calls this hook again. The flag returns at once on that call, so the nesting
// goes only one level deep.
void NestingHook(uint32_t, const char *, int32_t) {
    if (nesting) return;  // the nested write's own hook call
    nesting = true;
    Write(nestedKind, "nested");
    nesting = false;
}

// The first of the pair is the outer writer and the second is the nested one. The names are
// indexed in the order of the Kind enumerators.
void PrintTo(const std::pair<Kind, Kind> &p, std::ostream *os) {
    const char *names[] = {"LogEscribir", "LogEscribirLargo", "LogEscribirSimple"};
    *os << names[static_cast<int>(p.second)] << " inside " << names[static_cast<int>(p.first)];
}

class BusyTable : public LogTest, public ::testing::WithParamInterface<std::pair<Kind, Kind>> {};

TEST_P(BusyTable, SameKindIsDroppedOtherKindsAreWritten) {
    auto [outer, nested] = GetParam();
    Configure(nullptr, {"text"}, {{"tcp", "all"}});
    LogAsignarMascara(0xFFFF);
    // The slot is a global that outlives each run, so it is cleared so that every run starts from
    // a lookup by name.
    busySlot = nullptr;
    nestedKind = nested;
    LogAsignarAvisoPrevio(NestingHook, 0);
    Write(outer, "outer");
    LogAsignarAvisoPrevio(nullptr, 0);

    std::string all = Written();
    EXPECT_NE(all.find("outer"), std::string::npos);
    // For example, LogEscribirLargo inside LogEscribir is written, while LogEscribir inside
    // LogEscribir is not.
    EXPECT_EQ(all.find("nested") != std::string::npos, outer != nested) << all;
    // The flags are clear again: the same kind now writes.
    Write(outer, "again");
    EXPECT_NE(Written().find("again"), std::string::npos);
}

// All nine outer and nested pairs of the three writers.
INSTANTIATE_TEST_SUITE_P(Kinds, BusyTable,
                         ::testing::Values(std::pair{Kind::Escribir, Kind::Escribir}, std::pair{Kind::Escribir, Kind::Largo},
                                           std::pair{Kind::Escribir, Kind::Simple}, std::pair{Kind::Largo, Kind::Escribir},
                                           std::pair{Kind::Largo, Kind::Largo}, std::pair{Kind::Largo, Kind::Simple},
                                           std::pair{Kind::Simple, Kind::Escribir}, std::pair{Kind::Simple, Kind::Largo},
                                           std::pair{Kind::Simple, Kind::Simple}));

}  // namespace
