// The shared number readers: atoi/atol/atof results for ordinary text, the limits instead of
// overflow, and where the reading stopped.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "platform/numbers.h"

namespace {

struct IntCase {
    const char *text;
    // Clamped to the int32 range. For example, "2147483648" reads as INT32_MAX, while asLong holds
    // it exactly.
    int32_t asInt;
    int64_t asLong;
    // The end passes every digit even when the value is clamped. For example, 23 digits of nines
    // give 23.
    ptrdiff_t stop;  // where *end lands, counted from the text
};

// " \t\n\v\f\r7x" stops at 7: six skipped blanks and one digit. "- 5" stops at 0 because a blank
// after the sign ends the number.
const IntCase kIntCases[] = {
    {"", 0, 0, 0},
    {"abc", 0, 0, 0},
    {"   ", 0, 0, 0},
    {" -", 0, 0, 0},       // a sign alone is no number: the end stays at the text
    {"42", 42, 42, 2},
    {" \t\n\v\f\r7x", 7, 7, 7},
    {"+15 ", 15, 15, 3},
    {"-15", -15, -15, 3},
    {"007", 7, 7, 3},
    {"12a45", 12, 12, 2},
    {"2147483647", INT32_MAX, 2147483647LL, 10},
    {"2147483648", INT32_MAX, 2147483648LL, 10},
    {"-2147483648", INT32_MIN, -2147483648LL, 11},
    {"-2147483649", INT32_MIN, -2147483649LL, 11},
    {"99999999999999999999999", INT32_MAX, INT64_MAX, 23},
    {"-99999999999999999999999", INT32_MIN, INT64_MIN, 24},
    {"9223372036854775807", INT32_MAX, INT64_MAX, 19},
    {"9223372036854775808", INT32_MAX, INT64_MAX, 19},
    {"- 5", 0, 0, 0},
};

TEST(TextNumbers, ReadLikeAtoiButStopAtTheLimits) {
    for (const IntCase &c : kIntCases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        EXPECT_EQ(TextToInt(c.text), c.asInt);
        EXPECT_EQ(TextToLong(c.text), c.asLong);
        const char *end = nullptr;
        // The full 64-bit range, so only the end position is checked here.
        TextToNumber(c.text, INT64_MIN, INT64_MAX, &end);
        EXPECT_EQ(end - c.text, c.stop);
    }
}

TEST(TextNumbers, NullReadsAsZero) {
    EXPECT_EQ(TextToInt(nullptr), 0);
    EXPECT_EQ(TextToLong(nullptr), 0);
    EXPECT_EQ(TextToDouble(nullptr), 0.0);
    // Preset to a non-null value to show that a null text sets the end to null.
    const char *end = "x";
    EXPECT_EQ(TextToNumber(nullptr, 0, 10, &end), 0);
    EXPECT_EQ(end, nullptr);
}

TEST(TextNumbers, NarrowLimitsHold) {
    // The bounds given clamp the result: 70000 becomes 65535 and -3 becomes 0.
    EXPECT_EQ(TextToNumber("70000", 0, 65535), 65535);
    EXPECT_EQ(TextToNumber("-3", 0, 65535), 0);
    EXPECT_EQ(TextToNumber("80", 0, 65535), 80);
}

TEST(TextNumbers, DoublesReadLikeAtof) {
    EXPECT_DOUBLE_EQ(TextToDouble("80"), 80.0);
    EXPECT_DOUBLE_EQ(TextToDouble(" 80.5kg"), 80.5);
    EXPECT_DOUBLE_EQ(TextToDouble("-1"), -1.0);
    EXPECT_DOUBLE_EQ(TextToDouble("abc"), 0.0);
    EXPECT_DOUBLE_EQ(TextToDouble(""), 0.0);
    EXPECT_GT(TextToDouble("1e999"), 1e300);  // beyond range: infinity, not undefined
}

TEST(TextNumbers, TrailingBlanksAreCutInPlace) {
    struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"abc \t\r\n", "abc"}, {" abc", " abc"}, {" \t\r\n", ""}, {"", ""}, {"a\vb\v", "a\vb\v"}, {"a b", "a b"},
    };
    for (auto &c : cases) {
        char text[32];
        std::strcpy(text, c.in);
        TextCutTrailingBlanks(text);
        EXPECT_STREQ(text, c.out) << '"' << c.in << '"';
    }
    // A null text must be accepted without effect.
    TextCutTrailingBlanks(nullptr);
}

}  // namespace
