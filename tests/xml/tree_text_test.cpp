// The XML library's string utilities.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "xml/xml_text.h"
#include "tests/support/system.h"

namespace {

// The table fixes the result's sign at -1, 0 or 1 and puts a null pointer below any text, the
// empty text included. "\xE9" ranking above "z" shows that bytes compare as unsigned, so byte 0xE9
// sorts after every ASCII letter.
TEST(XmlStrCmp, UnsignedBytewiseWithNulls) {
    struct Case {
        const char *a, *b;
        int32_t expected;
    };
    const Case cases[] = {
        {"abc", "abc", 0}, {"abc", "abd", -1}, {"abd", "abc", 1},   {"ab", "abc", -1},
        {"", "", 0},       {"\xE9", "z", 1},   {"z", "\xE9", -1},  {"A", "a", -1},
        {nullptr, nullptr, 0}, {nullptr, "", -1}, {"", nullptr, 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(XmlStrCmp(c.a, c.b), c.expected) << (c.a ? c.a : "(null)") << " vs " << (c.b ? c.b : "(null)");
    }
    // XmlStrNCmp looks only at the first n bytes: with n = 3 the differing 'X' and 'Y' lie outside
    // the window, and with n = 4 they decide the result.
    EXPECT_EQ(XmlStrNCmp("abcX", "abcY", 3), 0);
    EXPECT_EQ(XmlStrNCmp("abcX", "abcY", 4), -1);
    EXPECT_EQ(XmlStrNCmp("\xE9x", "ax", 2), 1);
}

TEST(XmlStrUtilities, LengthCopySearch) {
    EXPECT_EQ(XmlStrLen("abc"), 3u);
    EXPECT_EQ(XmlStrLen(nullptr), 0u);

    char buffer[8];
    EXPECT_EQ(XmlStrCpy(buffer, "hello"), buffer);
    EXPECT_STREQ(buffer, "hello");
    XmlStrCpy(buffer, nullptr);
    EXPECT_STREQ(buffer, "");

    // The buffer starts as four 'x' bytes with no terminator, so the check proves that XmlStrNCpy
    // writes its own NUL: with size 4 it keeps "abc" and drops "def".
    char small[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(XmlStrNCpy(small, "abcdef", sizeof small), small);
    EXPECT_STREQ(small, "abc");
    XmlStrNCpy(small, "ab", sizeof small);
    EXPECT_STREQ(small, "ab");
    small[0] = 'q';
    XmlStrNCpy(small, "zz", 0); // no room: nothing written
    EXPECT_EQ(small[0], 'q');

    // "<b" begins at offset 4. XmlStrFindMarkup returns the earliest '<' or '>', so in "x>y<" it
    // stops at the '>' at offset 1.
    const char *text = "a=1 <b> c";
    EXPECT_EQ(XmlStrStr(text, "<b"), text + 4);
    EXPECT_EQ(XmlStrStr(text, "zz"), nullptr);
    EXPECT_EQ(XmlStrStr(nullptr, "a"), nullptr);
    EXPECT_EQ(XmlStrFindMarkup(text), text + 4);
    const char *gtFirst = "x>y<";
    EXPECT_EQ(XmlStrFindMarkup(gtFirst), gtFirst + 1);
    EXPECT_EQ(XmlStrFindMarkup("plain"), nullptr);
}

// A null *text makes XmlStrAppend allocate a copy. The 10000-byte append then has to enlarge it,
// and the returned pointer is the new *text, which the caller frees. Appending null or "" leaves
// the length at 3 + 10000 = 10003.
TEST(XmlStrAppend, DuplicatesThenGrows) {
    char *text = nullptr;
    ASSERT_NE(XmlStrAppend(&text, "abc"), nullptr);
    EXPECT_STREQ(text, "abc");
    std::string longer(10000, 'x');
    EXPECT_EQ(XmlStrAppend(&text, longer.c_str()), text);
    EXPECT_EQ(std::string(text), "abc" + longer);
    XmlStrAppend(&text, nullptr);
    XmlStrAppend(&text, "");
    EXPECT_EQ(XmlStrLen(text), 10003u);
    free(text);
    // With no place to store the result, the call returns null.
    EXPECT_EQ(XmlStrAppend(nullptr, "x"), nullptr);
}

TEST(XmlIsSpace, OnlyTheFourXmlSpaces) {
    // Every byte value is tried, including those that are negative as a char; only tab, line feed,
    // carriage return and space answer true.
    for (int byte = 0; byte < 256; ++byte) {
        char c = static_cast<char>(byte);
        bool expected = byte == 9 || byte == 10 || byte == 13 || byte == 32;
        EXPECT_EQ(XmlIsSpace(&c), expected) << byte;
    }
    EXPECT_FALSE(XmlIsSpace(nullptr));
}

TEST(XmlWriteLine, StopsAtLineEndOrNul) {
    struct Case {
        const char *text;
        const char *written;
        size_t stop;
    };
    // Each case gives the text, what reaches the stream, and the offset where XmlWriteLine stops.
    // That is the first CR or LF, which is not written, or the terminating NUL; "one\ntwo" writes
    // "one" and returns text + 3.
    for (const Case &c : {Case{"one\ntwo", "one", 3}, Case{"cr\rx", "cr", 2}, Case{"all", "all", 3},
                          Case{"\nfirst", "", 0}, Case{"", "", 0}}) {
        testsys::MemoryStream stream;
        ASSERT_NE(stream.Stream(), nullptr);
        const char *stop = XmlWriteLine(stream.Stream(), c.text);
        EXPECT_EQ(stream.Text(), c.written);
        EXPECT_EQ(stop, c.text + c.stop);
    }
    // A null text writes nothing and returns null.
    EXPECT_EQ(XmlWriteLine(stdout, nullptr), nullptr);
}

} // namespace
