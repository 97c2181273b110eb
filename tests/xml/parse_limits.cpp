// Start tags read in one pass: the names and values the builders take are never cut. A name or
// value longer than its scratch buffer would hold is malformed markup on every path; one byte
// shorter it loads whole. And the tree the scanner's one pass gives is the tree the tag reader
// gives on its own, for odd tags as for plain ones.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/xml/parse_support.h"
#include "xml/parse_state.h"

using namespace xmltest;

namespace {

const std::string kDecl = "<?xml version='1.0'?>";

struct LongCase {
    const char *what;
    std::string before;   // then `length` bytes of `fill`
    char fill;
    std::string after;
    int32_t capacity;     // the buffer the run goes to: one byte less than this loads
    std::string name;     // the attribute the run ends up in, with `fill` standing for the run:
    std::string value;    // "#" in name or value is replaced by the run
    int nth = 0;          // which attribute of the element
};

std::vector<LongCase> LongCases() {
    return {
        {"element name", "<", 'n', "/>", XML_TAG_NAME_CAPACITY, "", ""},
        {"attribute name", "<a ", 'n', "='1'/>", XML_ATTRIBUTE_NAME_CAPACITY, "#", "1"},
        {"quoted value", "<a b=\"", 'v', "\"/>", XML_ATTRIBUTE_VALUE_CAPACITY, "b", "#"},
        {"name after a closing quote", "<a b='1'", 'n', "='2'/>", XML_ATTRIBUTE_NAME_CAPACITY, "#", "2", 1},
        // Bytes the table lets through where no name or value belongs: the reader takes them as one.
        {"'!' after the element name", "<a ", '!', " c='1'/>", XML_ATTRIBUTE_NAME_CAPACITY, "#", "c='1'"},
        {"'!' between a name and its '='", "<a b ", '!', " ='1'/>", XML_ATTRIBUTE_VALUE_CAPACITY, "b", "#"},
        {"bytes after '?' in the element name", "<a?", 'x', " b='1'/>", XML_ATTRIBUTE_NAME_CAPACITY - 1, "?#", "b='1'"},
        {"'.' after a closing quote", "<a b='1'", '.', "c='2'/>", XML_ATTRIBUTE_NAME_CAPACITY - 1, "#c", "2", 1},
        {"'!' after '='", "<a b= ", '!', " '1'/>", XML_ATTRIBUTE_VALUE_CAPACITY, "b", "#"},
    };
}

std::string Replace(std::string pattern, const std::string &run) {
    size_t at = pattern.find('#');
    if (at != std::string::npos) pattern.replace(at, 1, run);
    return pattern;
}

TEST(XmlLimits, OverLongNamesAndValuesAreRefusedOnEveryPath) {
    TempDir dir;
    for (const auto &t : LongCases()) {
        for (int32_t length : {t.capacity - 1, t.capacity}) {
            bool fits = length < t.capacity;
            std::string run(static_cast<size_t>(length), t.fill);
            std::string text = kDecl + "<r>" + t.before + run + t.after + "</r>";
            SCOPED_TRACE(std::string(t.what) + (fits ? ", longest that fits" : ", one byte too long"));

            for (size_t piece : {size_t{0}, size_t{997}, size_t{65535}}) {
                Feed f = FeedInPieces(text, piece);
                EXPECT_EQ(f.result, fits ? 0 : -2) << "piece " << piece;
                EXPECT_EQ(f.doc->error, !fits) << "piece " << piece;
                if (!fits) continue;
                const XmlNode *element = f.doc->firstNode->firstChild;
                ASSERT_NE(element, nullptr);
                if (t.name.empty()) {  // the run is the element's name
                    EXPECT_TRUE(element->name == run) << "element name of " << std::strlen(element->name) << " bytes";
                    continue;
                }
                const XmlNode *attribute = element->firstAttribute;
                for (int i = 0; i < t.nth && attribute != nullptr; ++i) attribute = attribute->nextSibling;
                ASSERT_NE(attribute, nullptr);
                // Compared whole, reported by length: the texts are thousands of bytes long.
                EXPECT_TRUE(attribute->name == Replace(t.name, run)) << "name of " << std::strlen(attribute->name);
                EXPECT_TRUE(attribute->value == Replace(t.value, run)) << "value of " << std::strlen(attribute->value);
            }

            DocumentPtr fromText(XmlParserLargeBuffer(text.c_str()));
            EXPECT_EQ(fromText != nullptr, fits);
            int32_t status = -1;
            DocumentPtr fromFile(XmlParserFileAux(dir.Write("long.xml", text).c_str(), &status));
            EXPECT_EQ(status, fits ? 0 : 5);
            EXPECT_EQ(fromFile != nullptr, fits);
            if (fits) {
                EXPECT_TRUE(fromFile->wellFormed && !fromFile->error);
            }
        }
    }
}

// The builder on its own reads the tag by the same rules, and refuses what does not fit.
TEST(XmlLimits, AddElementOnItsOwn) {
    DocumentPtr doc(XmlNewDefaultDocument());
    doc->declarationSeen = 1;
    std::string tag = "<e b ='1' c=\"x'y\" d/>";
    XmlNode *e = XmlAddElement(doc.get(), tag.data(), tag.data() + tag.size(), true, true);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(Dump(doc.get()), "1 e b=[1] c=[x'y] d=[]\n");
    EXPECT_EQ(doc->openElement, nullptr);
    EXPECT_FALSE(doc->error);

    std::string tooLong = "<e b='" + std::string(XML_ATTRIBUTE_VALUE_CAPACITY, 'v') + "'>";
    EXPECT_EQ(XmlAddElement(doc.get(), tooLong.data(), tooLong.data() + tooLong.size(), true, false), nullptr);
    EXPECT_TRUE(doc->error);
    EXPECT_EQ(Dump(doc.get()), "1 e b=[1] c=[x'y] d=[]\n");
    // Without attributes only the element name is read: what follows it is not looked at.
    std::string plain = "<f " + std::string(XML_ATTRIBUTE_NAME_CAPACITY, 'n') + ">";
    ASSERT_NE(XmlAddElement(doc.get(), plain.data(), plain.data() + plain.size(), false, false), nullptr);
    EXPECT_EQ(doc->openElement->name, std::string("f"));
}

// XmlReadAttribute: one attribute into the scratch buffers, and where the next one starts.
TEST(XmlLimits, ReadAttribute) {
    struct Case {
        std::string tag;
        std::string name, value, rest;  // rest: from the returned position ("" for the end)
    };
    const std::vector<Case> cases = {
        {" b='1' c='2'>", "b", "1", "c='2'>"},
        {"b = \"x>y\"/>", "b", "x>y", ""},
        {"b= = '1'>", "b", "=", "'1'>"},
        {"b>", "b", "", ""},
        {"  ", "", "", ""},
        {"b='unclosed", "b", "unclosed", ""},
    };
    for (const auto &t : cases) {
        const char *name = nullptr, *value = nullptr;
        const char *end = t.tag.data() + t.tag.size();
        const char *next = XmlReadAttribute(t.tag.data(), end, &name, &value);
        EXPECT_STREQ(name, t.name.c_str()) << t.tag;
        EXPECT_STREQ(value, t.value.c_str()) << t.tag;
        EXPECT_EQ(std::string(next, end), t.rest) << t.tag;
    }
}

// The element and attributes the parse call builds for one start tag.
std::string ParsedTag(const std::string &tag) {
    Feed f = FeedInPieces(kDecl + tag);
    if (f.result != 0 || f.doc->error) return "refused";
    return Dump(f.doc.get());
}

// The same tag built by XmlAddElement on its own, with the kind the scanner gave it.
std::string BuiltOnItsOwn(const std::string &tag) {
    int32_t kind;
    const char *end = XmlNextItem(0, tag.data(), tag.data() + tag.size(), &kind);
    if (kind < ITEM_START_TAG || kind > ITEM_EMPTY_TAG) return "refused";
    if (end != tag.data() + tag.size()) return "not one tag";
    DocumentPtr doc(XmlNewDefaultDocument());
    doc->declarationSeen = 1;
    bool attributes = kind == ITEM_START_TAG_ATTRS || kind == ITEM_EMPTY_TAG_ATTRS;
    bool empty = kind == ITEM_EMPTY_TAG || kind == ITEM_EMPTY_TAG_ATTRS;
    if (XmlAddElement(doc.get(), tag.data(), end, attributes, empty) == nullptr) return "refused";
    return Dump(doc.get());
}

TEST(XmlLimits, OddTagsGiveWhatTheReaderGives) {
    struct Case {
        std::string tag, tree;
    };
    const std::vector<Case> cases = {
        {"<a b='1' c=\"2\"/>", "1 a b=[1] c=[2]\n"},
        {"<a? b='1'/>", "1 a ?=[b='1']\n"},
        {"<a b = = '1'/>", "1 a b=[=] '1'=[]\n"},
        {"<a b = = 'x>y'/>", "1 a b=[=] 'x=[]\n"},
        {"<a b= ! '1'/>", "1 a b=[!] '1'=[]\n"},
        {"<a b= ! c='1'/>", "refused"},
        {"<a b='1' !c='2'/>", "1 a b=[1] !c=[2]\n"},
        {"<a b='1'c='2'/>", "1 a b=[1] c=[2]\n"},
        {"<a b='1' c/>", "1 a b=[1] c=[]\n"},
        {"<a b ='1' c= />", "1 a b=[1] c=[]\n"},
        {"<a ! b='1'/>", "1 a !=[b='1']\n"},
        {std::string("<a\0x b='x\0y' c\0d=\"1\0\"/>", 23), "1 a b=[x] c=[1]\n"},
    };
    for (const auto &t : cases) {
        EXPECT_EQ(ParsedTag(t.tag), t.tree) << t.tag;
        EXPECT_EQ(BuiltOnItsOwn(t.tag), t.tree) << t.tag;
    }
    // Random tags over the bytes that matter to either side: whatever the scanner accepts, the
    // one pass and the reader on its own build the same element.
    const char alphabet[] = {'a', 'b', ' ', '=', '\'', '"', '!', '?', '.', '/', '>', '\0', '\xC3', '\xA9', '&', ';'};
    uint32_t seed = 2024;
    int accepted = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string tag = "<a";
        seed = seed * 1103515245u + 12345u;
        int length = 1 + static_cast<int>((seed >> 16) % 14);
        for (int j = 0; j < length; ++j) {
            seed = seed * 1103515245u + 12345u;
            tag += alphabet[(seed >> 16) % sizeof alphabet];
        }
        if (tag.back() != '>') tag += "/>";
        std::string own = BuiltOnItsOwn(tag);
        if (own == "refused" || own == "not one tag") continue;
        ++accepted;
        EXPECT_EQ(ParsedTag(tag), own) << tag;
    }
    EXPECT_GT(accepted, 500);
}

}  // namespace
