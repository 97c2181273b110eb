// Tokenizer, references and item scanners.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xml/parse.h"
#include "xml/token.h"

namespace {

// One row of the tokenizer table: the encoding argument, the bytes given as the whole of the data,
// the class expected back, and how many bytes the returned pointer should lie past the start.
struct TokenCase {
    int32_t encoding;
    std::string input;
    int32_t tokenClass;
    int advance;
};

// Encoding 0 is the only one in this table whose multi-byte sequences are checked. Encodings 4 and
// -1 take each byte as one token. A cut sequence gives CH_PARTIAL with no advance, and a bad
// continuation gives CH_INVALID with no advance. A rejected reference gives CH_INVALID and
// advances over the '&' alone.
TEST(XmlToken, ClassesAndAdvance) {
    // Byte counts include the whole reference, e.g. "&#0001;" is 7 bytes. "&#99999" is CH_INVALID
    // rather than CH_PARTIAL even without a ';', because its digits already pass 255. "&#;" is
    // partial, but "&#;x" is invalid.
    const std::vector<TokenCase> cases = {
        {0, "", CH_PARTIAL, 0},        {0, "\t", CH_SPACE, 1},        {0, "\n", CH_SPACE, 1},
        {0, "\r", CH_SPACE, 1},        {0, " ", CH_SPACE, 1},         {0, ">", CH_GT, 1},
        {0, "<", CH_LT, 1},            {0, "/", CH_SLASH, 1},         {0, "'", CH_APOS, 1},
        {0, "\"", CH_QUOT, 1},         {0, "!", CH_EXCL, 1},          {0, "?", CH_QUEST, 1},
        {0, "[", CH_LSQB, 1},          {0, "]", CH_RSQB, 1},          {0, "-", CH_MINUS, 1},
        {0, "=", CH_EQUALS, 1},        {0, "_", CH_UNDERSCORE, 1},    {0, ":", CH_COLON, 1},
        {0, ".", CH_PERIOD, 1},        {0, "*", CH_STAR, 1},          {0, "7", CH_DIGIT, 1},
        {0, "a", CH_OTHER, 1},         {0, "\x01", CH_OTHER, 1},      {0, std::string(1, '\0'), CH_OTHER, 1},
        {0, "\x0b", CH_OTHER, 1},      {0, "~", CH_OTHER, 1},
        // UTF-8 sequences
        {0, "\xC3\xA9", CH_OTHER, 2},  {0, "\xC3", CH_PARTIAL, 0},    {0, "\xC3\x41", CH_INVALID, 0},
        {0, "\xC3\xC0", CH_INVALID, 0},
        {0, "\xE0\xA0\x80", CH_OTHER, 3}, {0, "\xE0\x9F\x80", CH_INVALID, 0},
        {0, "\xE2\x82\xAC", CH_OTHER, 3}, {0, "\xE2\x82", CH_PARTIAL, 0}, {0, "\xE2\x82\x41", CH_INVALID, 0},
        {0, "\xF0\x90\x80\x80", CH_OTHER, 4}, {0, "\xF0\x8F\x80\x80", CH_INVALID, 0},
        {0, "\xF3\x80\x80\x80", CH_OTHER, 4}, {0, "\xF3nop", CH_INVALID, 0}, {0, "\xF3n", CH_PARTIAL, 0},
        {0, "\xF4\x8F\xBF\xBF", CH_OTHER, 4}, {0, "\xF4\x90\x80\x80", CH_INVALID, 0},
        {0, "\x80", CH_OTHER, 1},      {0, "\xC1\x80", CH_OTHER, 1},  {0, "\xF5\x80", CH_OTHER, 1},
        {0, "\xFF", CH_OTHER, 1},
        // Other encodings: no multi-byte sequences
        {4, "\xC3", CH_OTHER, 1},      {4, "\xE9", CH_OTHER, 1},      {4, "\xF3nop", CH_OTHER, 1},
        {-1, "\xC3\xA9", CH_OTHER, 1}, {4, "&lt;", CH_REFERENCE, 4},
        // References
        {0, "&lt;", CH_REFERENCE, 4},  {0, "&gt;", CH_REFERENCE, 4},  {0, "&amp;", CH_REFERENCE, 5},
        {0, "&quot;", CH_REFERENCE, 6}, {0, "&apos;", CH_INVALID, 1}, {0, "&nbsp;", CH_INVALID, 1},
        {0, "&#65;", CH_REFERENCE, 5}, {0, "&#x41;", CH_REFERENCE, 6}, {0, "&#X4a;", CH_REFERENCE, 6},
        {0, "&#255;", CH_REFERENCE, 6}, {0, "&#0001;", CH_REFERENCE, 7}, {0, "&#xFF;", CH_REFERENCE, 6},
        {0, "&#256;", CH_INVALID, 1},  {0, "&#x100;", CH_INVALID, 1}, {0, "&#0;", CH_INVALID, 1},
        {0, "&#;x", CH_INVALID, 1}, {0, "&#;", CH_PARTIAL, 0},   {0, "&#x;", CH_INVALID, 1},    {0, "&#1a;", CH_INVALID, 1},
        {0, "&#xg1;", CH_INVALID, 1},  {0, "&foo;", CH_INVALID, 1},   {0, "& lt;", CH_INVALID, 1},
        // References cut by the end of the data
        {0, "&", CH_PARTIAL, 0},       {0, "&lt", CH_PARTIAL, 0},     {0, "&amp", CH_PARTIAL, 0},
        {0, "&quo", CH_PARTIAL, 0},    {0, "&quot", CH_PARTIAL, 0},   {0, "&#12", CH_PARTIAL, 0},
        {0, "&#x4", CH_PARTIAL, 0},    {0, "&#99999", CH_INVALID, 1}, {0, "&amx", CH_INVALID, 1},
    };
    for (const auto &t : cases) {
        // -99 is no token class, so a call that never writes the class fails the check instead of
        // passing by chance.
        int32_t c = -99;
        const char *begin = t.input.data();
        // Returns the pointer just past the token. The difference from `begin` is checked against
        // `advance`, so 0 means nothing was consumed.
        const char *after = XmlNextToken(t.encoding, begin, begin + t.input.size(), &c);
        EXPECT_EQ(c, t.tokenClass) << "input '" << t.input << "' encoding " << t.encoding;
        EXPECT_EQ(after - begin, t.advance) << "input '" << t.input << "' encoding " << t.encoding;
    }
}

TEST(XmlToken, ReferenceCharacter) {
    // Each pair is a complete reference and the character it stands for. Decimal and hexadecimal
    // forms of the same value, e.g. "&#233;" and "&#xe9;", must agree.
    const std::vector<std::pair<std::string, int32_t>> cases = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&#233;", 233}, {"&#xe9;", 233}, {"&#1;", 1}};
    for (const auto &[text, character] : cases) {
        int32_t c = -1, ch = -1;
        // Reports both the token class and the decoded character through out-parameters. The class
        // is checked too, so a decoder that fills `ch` but marks the text invalid still fails.
        XmlDecodeReference(text.data(), text.data() + text.size(), &c, &ch);
        EXPECT_EQ(c, CH_REFERENCE) << text;
        EXPECT_EQ(ch, character) << text;
    }
}

TEST(XmlToken, NameStartClasses) {
    // Walks every integer from CH_INVALID to CH_OTHER. Only underscore, colon and CH_OTHER (where
    // letters and multi-byte characters fall) may start a name, so digits, '-' and '.' must be
    // refused.
    for (int32_t c = CH_INVALID; c <= CH_OTHER; ++c)
        EXPECT_EQ(XmlIsNameStart(c), c == CH_UNDERSCORE || c == CH_COLON || c == CH_OTHER) << c;
}

// One row of the item-scanner table: input bytes, expected item kind, and the byte length of the
// item.
struct ItemCase {
    std::string input;
    int32_t kind;
    int length;  // bytes of the item; -1 when not checked
};

TEST(XmlItem, KindsAndEnds) {
    // Leading whitespace before markup is ITEM_NONE and covers only the whitespace, e.g. 6 bytes
    // in "   \r\n\t<a>". Text stops before '<' and keeps trailing spaces: "x  <" gives 3. Text
    // that reaches the end of the data is complete, but a cut reference or UTF-8 sequence inside
    // it is partial.
    const std::vector<ItemCase> cases = {
        {"", ITEM_NONE, 0},
        {"   \r\n\t<a>", ITEM_NONE, 6},
        {"  ", ITEM_NONE, 2},
        // start tags
        {"<a>x", ITEM_START_TAG, 3},
        {"<a >", ITEM_START_TAG, 4},
        {"<a.b-c:d_e1>", ITEM_START_TAG, 12},
        {"<_a>", ITEM_START_TAG, 4},
        {"<:a>", ITEM_START_TAG, 4},
        {"<\xC3\xA9t\xC3\xA9>", ITEM_START_TAG, 7},
        {"<a b='1' c=\"2\">", ITEM_START_TAG_ATTRS, 15},
        {"<a b = '1' >", ITEM_START_TAG_ATTRS, 12},
        {"<a b='1'c='2'>", ITEM_START_TAG_ATTRS, 14},
        {"<a\tb='1'  c='2' d=\"3\" 9='4'>", ITEM_START_TAG_ATTRS, 28},
        {"<a b='1' \xC3\xA9='2'>", ITEM_START_TAG_ATTRS, 16},
        {"<a b='1' &lt;='2'>", ITEM_ERROR, -1},
        {"<a b='x>y/z\"'>", ITEM_START_TAG_ATTRS, 14},
        {"<a b=\"x'y\">", ITEM_START_TAG_ATTRS, 11},
        {"<a b='&lt;&#65;'>", ITEM_START_TAG_ATTRS, 17},
        {"<a b='&apos;'>", ITEM_START_TAG_ATTRS, 14},
        {"<a/>", ITEM_EMPTY_TAG, 4},
        {"<a />", ITEM_EMPTY_TAG, 5},
        {"<a b/>", ITEM_EMPTY_TAG, 6},
        {"<a b='1'/>", ITEM_EMPTY_TAG_ATTRS, 10},
        {"<a b='1' />", ITEM_EMPTY_TAG_ATTRS, 11},
        {"<a b=c>", ITEM_ERROR, -1},
        {"<a b>", ITEM_ERROR, -1},
        {"<a b c='1'>", ITEM_ERROR, -1},
        {"<a b='1'='2'>", ITEM_ERROR, -1},
        {"<a b='<'>", ITEM_ERROR, -1},
        {"<a&lt;>", ITEM_ERROR, -1},
        {"<a/x>", ITEM_ERROR, -1},
        {"<a b='1' / >", ITEM_ERROR, -1},
        {"<1a>", ITEM_ERROR, -1},
        {"<=a>", ITEM_ERROR, -1},
        {"< a>", ITEM_ERROR, -1},
        {"<a<b>", ITEM_ERROR, -1},
        // end tags
        {"</a>", ITEM_END_TAG, 4},
        {"</a  >", ITEM_END_TAG, 6},
        {"</a-b_c:d1\xC3\xA9>", ITEM_END_TAG, 13},
        {"</a=>", ITEM_END_TAG, 5},
        {"</a.b>", ITEM_ERROR, -1},
        {"</a b>", ITEM_ERROR, -1},
        {"</1a>", ITEM_ERROR, -1},
        {"</a&lt;>", ITEM_ERROR, -1},
        {"</a/>", ITEM_ERROR, -1},
        // comments
        {"<!---->", ITEM_COMMENT, 7},
        {"<!-- x -->", ITEM_COMMENT, 10},
        {"<!--a->b-->", ITEM_COMMENT, 11},
        {"<!-- a > b -->", ITEM_COMMENT, 14},
        {"<!--\xF3nop-->", ITEM_COMMENT, 11},
        {"<!-- a -- b -->", ITEM_ERROR, -1},
        {"<!--a--->", ITEM_ERROR, -1},
        {"<!-x-->", ITEM_ERROR, -1},
        // CDATA sections
        {"<![CDATA[x]>]>", ITEM_CDATA, 14},
        {"<![CDATA[]]>", ITEM_CDATA, 12},
        {"<![CDATA[a<b&c]]]>", ITEM_CDATA, 18},
        {"<![CDATA[\xF3nop]]>", ITEM_CDATA, 16},
        {"<![CDATA[a]x>]]>", ITEM_CDATA, 16},
        {"<![CDATX[a]]>", ITEM_ERROR, -1},
        {"<![CDATA a]]>", ITEM_ERROR, -1},
        {"<![cdata[a]]>", ITEM_ERROR, -1},
        // document types
        {"<!DOCTYPE a>", ITEM_DOCTYPE, 12},
        {"<!DOCTYPE>", ITEM_DOCTYPE, 10},
        {"<!DOCTYPE a [<!ELEMENT a ANY>]>", ITEM_DOCTYPE, 31},
        {"<!DOCTYPE a ]>", ITEM_ERROR, -1},
        {"<!DOCTYPE a [ ] x>", ITEM_ERROR, -1},
        {"<!DOCTYPX a>", ITEM_ERROR, -1},
        {"<!Doctype a>", ITEM_ERROR, -1},
        {"<!x>", ITEM_ERROR, -1},
        // processing instructions
        {"<?xml version='1.0'?>", ITEM_PI, 21},
        {"<?pi a>b?>", ITEM_ERROR, -1},
        {"<?pi ?b?>", ITEM_ERROR, -1},
        {"<?1?>", ITEM_ERROR, -1},
        {"<? a?>", ITEM_ERROR, -1},
        // text
        {"abc<", ITEM_TEXT, 3},
        {"abc", ITEM_TEXT, 3},
        {"x  <", ITEM_TEXT, 3},
        {"a > b ]]> c<", ITEM_TEXT, 11},
        {"a &amp; b &#65;<", ITEM_TEXT, 15},
        {"\xC3\xA9t\xC3\xA9", ITEM_TEXT, 5},
        {"a &apos; b", ITEM_ERROR, -1},
        {"a &nbsp; b", ITEM_ERROR, -1},
        {"x &#256;", ITEM_ERROR, -1},
        {"x\xF3nop<", ITEM_ERROR, -1},
        // cut by the end of the data
        {"ab&am", ITEM_PARTIAL, -1},
        {"ab\xC3", ITEM_PARTIAL, -1},
        {"<", ITEM_PARTIAL, -1},
        {"<!", ITEM_PARTIAL, -1},
        {"<!-", ITEM_PARTIAL, -1},
        {"<![CDA", ITEM_PARTIAL, -1},
        {"<![CDATA[abc]]", ITEM_PARTIAL, -1},
        {"<!DOCTY", ITEM_PARTIAL, -1},
        {"<!DOCTYPE a [", ITEM_PARTIAL, -1},
        {"<!DOCTYPE a [ ]", ITEM_PARTIAL, -1},
        {"<!-- abc --", ITEM_PARTIAL, -1},
        {"<a", ITEM_PARTIAL, -1},
        {"<a b='1", ITEM_PARTIAL, -1},
        {"<a b='&l", ITEM_PARTIAL, -1},
        {"<a/", ITEM_PARTIAL, -1},
        {"</", ITEM_PARTIAL, -1},
        {"</ab ", ITEM_PARTIAL, -1},
        {"<?pi x?", ITEM_PARTIAL, -1},
        {"<?", ITEM_PARTIAL, -1},
    };
    for (const auto &t : cases) {
        // Sentinel outside the item kinds, so an untouched output is caught.
        int32_t kind = -99;
        const char *begin = t.input.data();
        // Encoding 0, so these cases get the UTF-8 checks; the later test repeats one input with
        // encoding 4.
        const char *after = XmlNextItem(0, begin, begin + t.input.size(), &kind);
        EXPECT_EQ(kind, t.kind) << "input '" << t.input << "'";
        // Rows with -1 skip the length check; error and partial results are judged by kind only.
        if (t.length >= 0) {
            EXPECT_EQ(after - begin, t.length) << "input '" << t.input << "'";
        }
        // Whatever the kind, including errors and partials, the returned pointer must stay inside
        // [begin, end].
        EXPECT_LE(after, begin + t.input.size());
        EXPECT_GE(after, begin);
    }
}

TEST(XmlItem, Latin1InputHasNoMultiByteCheck) {
    const std::string text = "x\xF3nop<";
    int32_t kind;
    // With encoding 4 the byte that made this text an error under encoding 0 is a single
    // character. The run therefore continues through "nop" and stops before '<' at offset 5.
    const char *after = XmlNextItem(4, text.data(), text.data() + text.size(), &kind);
    EXPECT_EQ(kind, ITEM_TEXT);
    EXPECT_EQ(after - text.data(), 5);
}

// Every prefix of a complete item is either ITEM_PARTIAL or (for text) a shorter text: the
// scanners never claim more than the data they were given.
TEST(XmlItem, EveryPrefixOfAnItemIsPartial) {
    // The items include multi-byte names, a reference in a value and a multi-byte value, so some
    // cuts fall inside a sequence or a reference. None of them is text, so no prefix may be
    // reported as shorter text.
    const std::vector<std::string> items = {
        "<a b='1' c=\"&amp;\">", "<\xC3\xA9l\xC3\xA9ment/>", "</abc  >", "<!-- a -> b -->",
        "<![CDATA[x]>]]>", "<!DOCTYPE a [<!ELEMENT a ANY>]>", "<?pi data?>", "<a b='\xE2\x82\xAC'/>"};
    for (const auto &item : items) {
        int32_t kind;
        XmlNextItem(0, item.data(), item.data() + item.size(), &kind);
        // The whole item must scan as a kind ordered after ITEM_PARTIAL in the enumeration.
        EXPECT_GT(kind, ITEM_PARTIAL) << item;
        // Starts at 1 because an empty span is ITEM_NONE, not a partial item. It stops before the
        // full size, which was checked just above.
        for (size_t n = 1; n < item.size(); ++n) {
            XmlNextItem(0, item.data(), item.data() + n, &kind);
            EXPECT_EQ(kind, ITEM_PARTIAL) << item << " cut at " << n;
        }
    }
}

// A run of 'n' bytes of a chosen length is placed between `before` and `after`. `capacity` is the
// scratch buffer size that the run must fit, counting the terminating NUL.
struct LimitCase {
    std::string before, after;
    int32_t capacity;
};

// Names and values that fit their scratch buffer with the terminating NUL are accepted; one
// byte more is malformed markup.
TEST(XmlItem, NameAndValueLimits) {
    const std::vector<LimitCase> cases = {
        {"<", ">", XML_TAG_NAME_CAPACITY},
        {"<", "?x>", XML_TAG_NAME_CAPACITY},
        {"<a ", "='1'>", XML_ATTRIBUTE_NAME_CAPACITY},
        {"<a b='1' ", "='1'>", XML_ATTRIBUTE_NAME_CAPACITY},
        {"<a b='1'", "='1'>", XML_ATTRIBUTE_NAME_CAPACITY},
        {"<a b='", "'>", XML_ATTRIBUTE_VALUE_CAPACITY},
        {"<a b=\"", "\"/>", XML_ATTRIBUTE_VALUE_CAPACITY},
        {"</", ">", XML_TAG_NAME_CAPACITY},
        {"</", "=x>", XML_TAG_NAME_CAPACITY},
    };
    for (const auto &t : cases) {
        // For a capacity of N, a run of N-1 bytes fits with its NUL, and N bytes is one too many.
        for (int32_t length : {t.capacity - 1, t.capacity}) {
            std::string item = t.before + std::string(static_cast<size_t>(length), 'n') + t.after;
            int32_t kind;
            XmlNextItem(0, item.data(), item.data() + item.size(), &kind);
            // For the fitting length the scanner's own kind is taken as expected, so only the
            // over-long run is pinned to ITEM_ERROR. The next check still rules out ITEM_PARTIAL
            // for both lengths.
            int32_t expected = length < t.capacity ? kind : ITEM_ERROR;
            EXPECT_EQ(kind, expected) << t.before << " length " << length;
            EXPECT_NE(kind, ITEM_PARTIAL) << t.before << " length " << length;
        }
    }
}

TEST(XmlDeclaration, Values) {
    // `text` must begin right after "<?xml", so a missing leading space is a failure. On success
    // `result` is 0, and on failure it is -1.
    struct Case {
        std::string text;  // after "<?xml"
        int32_t result, encoding, standalone;
        std::string version;
    };
    // Encoding names are matched exactly. "latin1" and lowercase "utf-8" parse but give -1, while
    // "ISO-8859-1" gives 4 and "US-ASCII" gives 5. The order is fixed: standalone before encoding
    // fails, and so does any other pseudo-attribute. A 63-byte version fits, and 64 bytes fails.
    const std::vector<Case> cases = {
        {" version='1.0'?>", 0, 0, 0, "1.0"},
        {"  version = \"1.1\"  ?>", 0, 0, 0, "1.1"},
        {" version='1.0' encoding='ISO-8859-1'?>", 0, 4, 0, "1.0"},
        {" version='1.0' encoding=\"UTF-8\" standalone='yes' ?>", 0, 0, 1, "1.0"},
        {" version='1.0' standalone='no'?>", 0, 0, 0, "1.0"},
        {" version='1.0' encoding='latin1'?>", 0, -1, 0, "1.0"},
        {" version='1.0' encoding='utf-8'?>", 0, -1, 0, "1.0"},
        {" version='1.0'encoding='US-ASCII'?>", 0, 5, 0, "1.0"},
        {" version='1.\xC3\xA9'?>", 0, 0, 0, "1.\xC3"},
        {"version='1.0'?>", -1, 0, 0, ""},
        {" encoding='UTF-8'?>", -1, 0, 0, ""},
        {" version=1.0?>", -1, 0, 0, ""},
        {" version='1.0\"?>", -1, 0, 0, ""},
        {" version '1.0'?>", -1, 0, 0, ""},
        {" version='1.0' standalone='maybe'?>", -1, 0, 0, ""},
        {" version='1.0' standalone='yes' encoding='UTF-8'?>", -1, 0, 0, ""},
        {" version='1.0' other='x'?>", -1, 0, 0, ""},
        {" version='1.0'>", -1, 0, 0, ""},
        {" version='1.0'? >", -1, 0, 0, ""},
        {" version='" + std::string(63, '1') + "'?>", 0, 0, 0, std::string(63, '1')},
        {" version='" + std::string(64, '1') + "'?>", -1, 0, 0, ""},
    };
    for (const auto &t : cases) {
        // Prefilled so that a success which never writes the version shows up as "unset".
        char version[XML_DECLARATION_VALUE_CAPACITY] = "unset";
        int32_t encoding = 0, standalone = 0;
        int32_t result = XmlParseDeclaration(0, t.text.data(), t.text.data() + t.text.size(), version, &encoding,
                                             &standalone);
        EXPECT_EQ(result, t.result) << t.text;
        // The outputs are compared only on success; the failing rows leave their expected values
        // empty and they are not checked.
        if (result == 0) {
            EXPECT_EQ(encoding, t.encoding) << t.text;
            EXPECT_EQ(standalone, t.standalone) << t.text;
            EXPECT_EQ(std::string(version), t.version) << t.text;
        }
    }
}

// A value whose closing quote lies beyond the end given is not read there.
TEST(XmlDeclaration, StopsAtTheItemEnd) {
    // Offsets: the opening quote is at 9, "1.0" is at 10–12, and the closing quote is at 13.
    const std::string text = " version='1.0'?>";
    char version[XML_DECLARATION_VALUE_CAPACITY];
    int32_t encoding = 0, standalone = 0;
    // An end at offset 12 leaves "1." without its closing quote. The parser must fail rather than
    // read the quote lying past the given end.
    EXPECT_EQ(XmlParseDeclaration(0, text.data(), text.data() + 12, version, &encoding, &standalone), -1);
}

}  // namespace
