// ISO-8859-1 / UTF-8 conversion and the composition of combining marks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "xml/xml_text.h"
#include "tests/support/system.h"

namespace {

std::string ToLatin1(const std::string &utf8, size_t count = XML_WHOLE_STRING) {
    std::string target(utf8.size() + 1, '?');
    char *end = XmlUtf8ToLatin1(utf8.c_str(), target.data(), count);
    EXPECT_EQ(*end, '\0');
    target.resize(static_cast<size_t>(end - target.data()));
    return target;
}

std::string ToUtf8(const std::string &latin1, size_t count = XML_WHOLE_STRING) {
    std::string target(2 * latin1.size() + 1, '?');
    char *end = XmlLatin1ToUtf8(latin1.c_str(), target.data(), count);
    EXPECT_EQ(*end, '\0');
    target.resize(static_cast<size_t>(end - target.data()));
    return target;
}

struct Case {
    const char *input;
    const char *expected;
};

TEST(XmlUtf8ToLatin1, ConvertsComposesAndDrops) {
    const Case cases[] = {
        {"plain ascii", "plain ascii"},
        {"caf\xC3\xA9", "caf\xE9"},
        {"\xC2\xA0\xC2\xBF\xC3\x80\xC3\xBF", "\xA0\xBF\xC0\xFF"},
        // Combining marks compose with the letter written just before them.
        {"e\xCC\x81", "\xE9"},
        {"A\xCC\x80", "\xC0"},
        {"u\xCC\x81", "\xFA"},
        {"n\xCC\x83", "\xF1"},
        {"C\xCC\xA7", "\xC7"},
        {"a\xCC\x8A", "\xE5"},
        {"o\xCC\x88x", "\xF6x"},
        {"y\xCC\x88", "\xFF"},
        {"Y\xCC\x81", "\xDD"},
        // No composed letter in ISO-8859-1, or a mark that never composes: the letter stays.
        {"s\xCC\x8C", "s"},
        {"e\xCC\x83", "e"},
        {"Y\xCC\x88", "Y"},
        {"a\xCC\x84", "a"},
        {"a\xCC\xA8", "a"},         // U+0328 is past the composing range
        {"x\xCC\x81", "x"},         // not a base letter
        {"\xCC\x81z", "z"},         // nothing written yet
        {"a\xCC\x41z", "az"},       // bad second byte: the pair is dropped
        // Everything outside U+0000 to U+00FF is dropped, and so are malformed bytes.
        {"\xE2\x82\xAC", ""},
        {"a\xE2\x82\xAC" "b", "ab"},
        {"\xF0\x9F\x98\x80z", "z"},
        {"\xC5\x93z", "z"},
        {"\xC3(z", "z"},
        {"\x80z\xBF\xC0\xC1\xF5\xFF", "z"},
        // A sequence cut by the end of the text ends the conversion.
        {"x\xC3", "x"},
        {"x\xCC", "x"},
        {"x\xE2\x82", "x"},
        {"x\xF0\x9F\x98", "x"},
        {"x\xD0", "x"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ToLatin1(c.input), c.expected) << "input: " << c.input;
    }
}

TEST(XmlUtf8ToLatin1, CountBoundsTheRead) {
    EXPECT_EQ(ToLatin1("abc\xC3\xA9", 3), "abc");
    // A sequence that the count cuts is not read past the count.
    EXPECT_EQ(ToLatin1("abc\xC3\xA9", 4), "abc");
    EXPECT_EQ(ToLatin1("abc\xC3\xA9", 5), "abc\xE9");
    EXPECT_EQ(ToLatin1("e\xCC\x81", 2), "e");
    EXPECT_EQ(ToLatin1("abc", 0), "");
}

// The whole-span converter gives the same bytes as the NUL-bounded one for every prefix of a
// deterministic mix of ASCII runs, letters, marks, other characters and malformed bytes.
TEST(XmlUtf8ToLatin1Bytes, AgreesWithTheBoundedForm) {
    const char *pieces[] = {"plain text ", "0123456789abcdef", "\xC3\xA9", "e\xCC\x81", "\xE2\x82\xAC",
                            "\xF0\x9F\x98\x80", "\xC2\xA0", "\x80", "\xC3", "\xCC", "<tag>", "\xFF"};
    uint32_t seed = 12345;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int round = 0; round < 400; ++round) {
        std::string source;
        int count = static_cast<int>(next() % 8);
        for (int k = 0; k < count; ++k) source += pieces[next() % (sizeof pieces / sizeof pieces[0])];
        for (size_t length = 0; length <= source.size(); ++length) {
            std::string span = source.substr(0, length); // exactly `length` readable bytes
            std::vector<char> exact(span.begin(), span.end());
            std::string target(length + 1, '?');
            char *end = XmlUtf8ToLatin1Bytes(exact.data(), exact.size(), target.data());
            EXPECT_EQ(std::string(target.data(), end), ToLatin1(source, length)) << source << " / " << length;
        }
    }
    char target[4] = "xyz";
    EXPECT_EQ(XmlUtf8ToLatin1Bytes("ab\0cd", 5, target), target + 2);
    EXPECT_STREQ(target, "ab");
}

TEST(XmlLatin1ToUtf8, EncodesEveryByte) {
    EXPECT_EQ(ToUtf8("\xE9"), "\xC3\xA9");
    EXPECT_EQ(ToUtf8("a\x80\xBF\xC0\xFFz"), "a\xC2\x80\xC2\xBF\xC3\x80\xC3\xBFz");
    EXPECT_EQ(ToUtf8("ab\xE9", 2), "ab");
    EXPECT_EQ(ToUtf8(""), "");
}

// Every ISO-8859-1 byte survives a round trip, and the table-driven and byte-by-byte stream
// writers give exactly the converter's bytes.
TEST(XmlLatin1ToUtf8, RoundTripAndAllFormsAgree) {
    std::string all;
    for (int byte = 1; byte < 256; ++byte) all.push_back(static_cast<char>(byte));
    std::string utf8 = ToUtf8(all);
    EXPECT_EQ(ToLatin1(utf8), all);

    std::string table(2 * all.size() + 1, '?');
    char *end = XmlLatin1ToUtf8Table(all.c_str(), table.data());
    EXPECT_EQ(std::string(table.data(), end), utf8);

    for (auto writer : {XmlWriteLatin1AsUtf8, XmlPutLatin1AsUtf8}) {
        testsys::MemoryStream stream;
        ASSERT_NE(stream.Stream(), nullptr);
        writer(all.c_str(), stream.Stream());
        EXPECT_EQ(stream.Text(), utf8);
    }
}

TEST(XmlComposeLatin1, ComposesOnlyWhereIsoHasTheLetter) {
    struct Compose {
        int32_t column;
        unsigned char letter;
        unsigned char expected;
    };
    const Compose cases[] = {
        {0, 'a', 'a'},   {1, 'a', 0xE0}, {2, 'e', 0xE9}, {3, 'i', 0xEE}, {4, 'o', 0xF5},
        {5, 'u', 0xFC},  {6, 'A', 0xC5}, {7, 'c', 0xE7}, {7, 'C', 0xC7}, {4, 'N', 0xD1},
        {2, 'y', 0xFD},  {5, 'y', 0xFF}, {5, 'Y', 'Y'},  {4, 'e', 'e'},  {6, 'o', 'o'},
        {2, 'n', 'n'},   {2, 'c', 'c'},  {8, 'e', 'e'},  {12, 'a', 'a'}, {99, 'a', 'a'},
        {-1, 'a', 'a'},  {2, 'z', 'z'},  {2, 0xE9, 0xE9}, {5, 'I', 0xCF}, {1, 'U', 0xD9},
    };
    for (const Compose &c : cases) {
        EXPECT_EQ(XmlComposeLatin1(c.column, c.letter), c.expected)
            << "column " << c.column << " letter " << static_cast<int>(c.letter);
    }
}

TEST(XmlConvert, NullSourceGivesEmptyText) {
    char target[4] = "xyz";
    EXPECT_EQ(XmlUtf8ToLatin1(nullptr, target), target);
    EXPECT_EQ(target[0], '\0');
    target[0] = 'x';
    EXPECT_EQ(XmlLatin1ToUtf8(nullptr, target), target);
    EXPECT_EQ(target[0], '\0');
    EXPECT_EQ(XmlLatin1ToUtf8("a", nullptr), nullptr);
}

} // namespace
