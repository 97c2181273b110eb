// The bounded-text helpers: every result is cut to its capacity and terminated, and nothing is
// written past the capacity.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/bounded.h"

namespace {

// A buffer with guard bytes after its capacity, checked after every call.
struct Guarded {
    static constexpr size_t kGuard = 16;
    // Room for a capacity of at most 64 plus the guard. GuardIntact reads bytes[capacity + 15], so
    // a larger capacity would run past the array.
    char bytes[64 + kGuard];
    size_t capacity;
    // Every byte starts as '#', so any write past the capacity changes a guard byte.
    explicit Guarded(size_t cap) : capacity(cap) { std::memset(bytes, '#', sizeof bytes); }
    char *data() { return bytes; }
    bool GuardIntact() const {
        for (size_t i = capacity; i < capacity + kGuard; ++i)
            if (bytes[i] != '#') return false;
        return true;
    }
};

struct CopyCase {
    const char *source;
    size_t capacity;
    const char *expected;
    bool fits;
};

// Printed in test names and failures as the case reads, not as raw bytes.
void PrintTo(const CopyCase &c, std::ostream *os) {
    *os << '"' << (c.source ? c.source : "(null)") << "\" into " << c.capacity;
}

class BoundedCopyTable : public ::testing::TestWithParam<CopyCase> {};

TEST_P(BoundedCopyTable, CutsAndTerminates) {
    const CopyCase &c = GetParam();
    Guarded g(c.capacity);
    EXPECT_EQ(c.fits, BoundedCopy(g.data(), c.capacity, c.source));
    if (c.capacity > 0) EXPECT_STREQ(c.expected, g.data());
    else EXPECT_EQ('#', g.bytes[0]);
    EXPECT_TRUE(g.GuardIntact());
}

// "abcd" into 4 keeps "abc" and reports false. "x" into 1 leaves only the terminator. A null
// source copies as empty and fits. Capacity 0 always reports false.
INSTANTIATE_TEST_SUITE_P(Cases, BoundedCopyTable,
                         ::testing::Values(CopyCase{"abc", 4, "abc", true}, CopyCase{"abcd", 4, "abc", false},
                                           CopyCase{"", 1, "", true}, CopyCase{"x", 1, "", false},
                                           CopyCase{nullptr, 8, "", true}, CopyCase{"abc", 0, "", false}));

TEST(Bounded, CopyNStopsAtTheLengthGiven) {
    Guarded g(8);
    // Three bytes fit in 8. Ten do not, so 7 are kept plus the terminator, and the result is
    // false.
    EXPECT_TRUE(BoundedCopyN(g.data(), 8, "abcdefghij", 3));
    EXPECT_STREQ("abc", g.data());
    EXPECT_FALSE(BoundedCopyN(g.data(), 8, "abcdefghij", 10));
    EXPECT_STREQ("abcdefg", g.data());
    EXPECT_TRUE(g.GuardIntact());
}

TEST(Bounded, AppendCutsAndHandlesAnUnterminatedTarget) {
    Guarded g(8);
    BoundedCopy(g.data(), 8, "abc");
    EXPECT_TRUE(BoundedAppend(g.data(), 8, "de"));
    EXPECT_STREQ("abcde", g.data());
    EXPECT_FALSE(BoundedAppend(g.data(), 8, "fghij"));
    EXPECT_STREQ("abcdefg", g.data());
    EXPECT_TRUE(g.GuardIntact());
    // A target with no terminator within its capacity is terminated at the capacity.
    Guarded u(8);
    // Eight 'z' bytes and no terminator. The append reports false and terminates at index 7,
    // keeping seven 'z'.
    std::memset(u.data(), 'z', 8);
    EXPECT_FALSE(BoundedAppend(u.data(), 8, "more"));
    EXPECT_STREQ("zzzzzzz", u.data());
    EXPECT_TRUE(u.GuardIntact());
}

TEST(Bounded, FormatCutsLongArgumentsAndManyConversions) {
    Guarded g(32);
    std::string longText(1000, 'L');
    // The first argument alone fills the 31 usable bytes. The later conversions leave no trace,
    // and the call reports false.
    EXPECT_FALSE(BoundedFormat(g.data(), 32, "%s|%s|%s|%s|%s", longText.c_str(), "a", "b", "c", "d"));
    EXPECT_EQ(std::string(31, 'L'), g.data());
    EXPECT_TRUE(g.GuardIntact());
    EXPECT_TRUE(BoundedFormat(g.data(), 32, "%d-%s", 42, "x"));
    EXPECT_STREQ("42-x", g.data());
    // Appends after the existing 4 bytes. 27 'L' fill the buffer to 31 bytes plus the terminator.
    EXPECT_FALSE(BoundedAppendFormat(g.data(), 32, "%s", longText.c_str()));
    EXPECT_EQ("42-x" + std::string(27, 'L'), g.data());
    EXPECT_TRUE(g.GuardIntact());
}

TEST(Bounded, ArrayOverloadsTakeTheArraySize) {
    char small[4];
    // The size 4 is taken from the array, so "abcdef" becomes "abc".
    EXPECT_FALSE(BoundedCopy(small, "abcdef"));
    EXPECT_STREQ("abc", small);
    char room[8] = "ab";
    EXPECT_TRUE(BoundedAppend(room, "cd"));
    EXPECT_STREQ("abcd", room);
}

}  // namespace
