// Records larger than any first guess of their size: many "%s" arguments, wide conversions,
// conversions of every argument type. Every record is written whole; the sanitizer build
// shows that nothing is written past a buffer.
#include <cinttypes>

#include "support.h"

namespace {

using logtest::Configure;
using logtest::LogTest;

class OverLong : public LogTest {
protected:
    void SetUp() override {
        LogTest::SetUp();
        Configure("|", {"prefix", "level", "text"}, {{"tcp", "all"}});
        LogAsignarMascara(0xFFFF);
    }
    char modulo_[4] = "tcp";
    LogEntrada *ranura_ = nullptr;
};

TEST_F(OverLong, ManyStringArguments) {
    std::string a(3000, 'a'), b(5000, 'b'), c(7, 'c');
    LogEscribir(4, modulo_, &ranura_, "%s-%s-%s-%s-%s-%s-%s-%s-%s", a.c_str(), b.c_str(), c.c_str(), a.c_str(),
                b.c_str(), c.c_str(), a.c_str(), b.c_str(), c.c_str());
    std::string text = a + "-" + b + "-" + c + "-" + a + "-" + b + "-" + c + "-" + a + "-" + b + "-" + c;
    EXPECT_EQ(Written(), "log|[all]|" + text + "\n");
}

TEST_F(OverLong, WideConversionsBeyondTheMinimumBuffer) {
    LogEscribir(4, modulo_, &ranura_, "%20000d|%-9000s|%.3f", 42, "left", 2.5);
    std::string text = std::string(19998, ' ') + "42|left" + std::string(8996, ' ') + "|2.500";
    EXPECT_EQ(Written(), "log|[all]|" + text + "\n");
}

TEST_F(OverLong, EveryArgumentTypeBesideStrings) {
    // Doubles, 64-bit integers and pointers before "%s": the text comes out as printf gives it.
    int64_t big = INT64_C(-9000000000);
    LogEscribir(4, modulo_, &ranura_, "%f %s %" PRId64 " %s %c %s %p %s", 1.5, "one", big, "two", 'z', "three",
                static_cast<void *>(nullptr), "four");
    char expected[256];
    std::snprintf(expected, sizeof expected, "%f %s %" PRId64 " %s %c %s %p %s", 1.5, "one", big, "two", 'z', "three",
                  static_cast<void *>(nullptr), "four");
    EXPECT_EQ(Written(), std::string("log|[all]|") + expected + "\n");
}

TEST_F(OverLong, TextAndLongPrefixTogether) {
    std::string prefix(511, 'p');
    LogAsignarPrefijo(prefix.c_str());
    std::string text(8192 - 3, 't');  // exactly fills the first text allocation
    LogEscribir(4, modulo_, &ranura_, "%s", text.c_str());
    LogEscribir(4, modulo_, &ranura_, "%s!", text.c_str());
    LogEscribir(4, modulo_, &ranura_, "%s!!", text.c_str());
    std::string head = prefix + "|[all]|" + text;
    EXPECT_EQ(Written(), head + "\n" + head + "!\n" + head + "!!\n");
}

#if !defined(__SANITIZE_ADDRESS__)
// Without memory for its buffers a record is dropped, and the next one that fits is written.
// Run in a child process whose address space is capped just above what it already uses (not
// under the address sanitizer, which reserves far more address space than it uses).
TEST_F(OverLong, RecordWithoutMemoryIsDropped) {
    if (testsys::kCannotCapAddressSpace) GTEST_SKIP() << testsys::kCannotCapAddressSpace;
    EXPECT_EXIT(
        {
            std::string text(64u << 20, 'm');  // the record's buffers need as much again
            if (!testsys::CapAddressSpace(16u << 20)) std::exit(2);
            LogEscribirLargo(4, modulo_, &ranura_, text.c_str());
            LogEscribir(4, modulo_, &ranura_, "%s", text.c_str());
            LogEscribir(4, modulo_, &ranura_, "small %d", 1);
            testsys::LiftAddressSpaceCap();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(Written(), "log|[all]|small 1\n");
}
#endif

}  // namespace
