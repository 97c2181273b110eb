// The growable buffer: appends of any size, formatted text, and handing a malloc'd text over.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/growable.h"

namespace {

// The format attribute lets the compiler check each call's arguments against its format. The
// va_list goes straight to AppendFormatV.
__attribute__((format(printf, 2, 3))) bool Format(GrowableBuffer &buffer, const char *format, ...) {
    va_list args;
    va_start(args, format);
    bool ok = buffer.AppendFormatV(format, args);
    va_end(args);
    return ok;
}

TEST(GrowableBuffer, AppendsKeepEveryByteAndATerminator) {
    // Starting with room for 4 bytes forces many growths over the 2000 appends.
    GrowableBuffer buffer(4);
    std::string expected;
    for (int i = 0; i < 2000; ++i) {
        // Every third piece gets i % 97 extra 'x'. For example, i = 99 gives "99" plus two 'x'.
        std::string piece = std::to_string(i) + (i % 3 == 0 ? std::string(i % 97, 'x') : "");
        ASSERT_TRUE(buffer.Append(piece));
        expected += piece;
    }
    // The NUL byte counts in Length, and View compares past it.
    ASSERT_TRUE(buffer.Append(std::string(1, '\0')));  // bytes, not only texts
    expected += '\0';
    EXPECT_EQ(buffer.View(), expected);
    EXPECT_EQ(buffer.Data()[buffer.Length()], '\0');
    EXPECT_FALSE(buffer.Failed());
    buffer.Clear();
    EXPECT_EQ(buffer.Length(), 0u);
    EXPECT_STREQ(buffer.Data(), "");
}

TEST(GrowableBuffer, FormatsBeyondItsRoomWithoutCutting) {
    GrowableBuffer buffer(8);
    std::string longText(5000, 'L');
    ASSERT_TRUE(Format(buffer, "[%s|%d]", longText.c_str(), 42));
    // An empty result appends nothing and still reports success.
    ASSERT_TRUE(Format(buffer, "%s", ""));
    ASSERT_TRUE(Format(buffer, "%c", 'z'));
    EXPECT_EQ(buffer.View(), "[" + longText + "|42]z");
}

TEST(GrowableBuffer, AdoptsAndReleasesMallocdTexts) {
    GrowableBuffer buffer;
    EXPECT_STREQ(buffer.Data(), "");  // nothing allocated yet
    EXPECT_EQ(buffer.Release(), nullptr);
    // The strdup'd text becomes the buffer's own, and later appends go after it.
    buffer.Adopt(strdup("head"));
    ASSERT_TRUE(buffer.Append(std::string(100, '+')));
    char *text = buffer.Release();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), "head" + std::string(100, '+'));
    EXPECT_EQ(buffer.Length(), 0u);
    buffer.Adopt(text);  // taken back, appended to again, freed by the buffer
    ASSERT_TRUE(buffer.Append(std::string("!")));
    // 105 is "head" (4) plus 100 '+' plus "!".
    EXPECT_EQ(buffer.Length(), 105u);
    buffer.Adopt(nullptr);  // frees the text it held
    EXPECT_EQ(buffer.Length(), 0u);
}

}  // namespace
