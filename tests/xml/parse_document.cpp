// The parse call and the builders: whole documents, their trees, flags and messages, and the
// same documents fed in pieces of every size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/xml/parse_support.h"

using namespace xmltest;

namespace {

const std::string kDecl = "<?xml version='1.0'?>";

struct DocCase {
    std::string text;
    int32_t result;  // of the last parse call
    bool error;      // the document's error flag
    std::string tree;
};

// Output encoding is the library default, ISO-8859-1.
std::vector<DocCase> DocumentCases() {
    return {
        {kDecl + "<a>&amp;b</a>", 0, false, "1 a\n  3 #text [&amp;b]\n"},
        {"<a><b/>text</a>", 0, true, ""},
        {kDecl + "<a>&apos;</a>", -2, true, "1 a\n"},
        {kDecl + "<a>x&nbsp;</a>", -2, true, "1 a\n"},
        {kDecl + "<a>&#256;</a>", -2, true, "1 a\n"},
        {kDecl + "<r><a b=c></a></r>", -2, true, "1 r\n"},
        {kDecl + "<a b='1' c=\"2\"></a>", 0, false, "1 a b=[1] c=[2]\n"},
        {kDecl + "<a b = 'x>y' c=\"it's\"/>", 0, false, "1 a b=[x>y] c=[it's]\n"},
        {kDecl + "<a b='&lt;&#65;&apos;'/>", 0, false, "1 a b=[&lt;&#65;&apos;]\n"},
        {kDecl + "<a b='1' c/>", 0, false, "1 a b=[1] c=[]\n"},
        {kDecl + "<a>  x  </a>", 0, false, "1 a\n  3 #text [x  ]\n"},
        {kDecl + "<a>\n  <b>1</b>\n  <c/>\n</a>\n", 0, false, "1 a\n  1 b\n    3 #text [1]\n  1 c\n"},
        {kDecl + "<a><!-- a -- b --></a>", -2, true, "1 a\n"},
        {kDecl + "<a><!--a---></a>", -2, true, "1 a\n"},
        {kDecl + "<a><!----></a>", 0, false, "1 a\n  8 #comment []\n"},
        {kDecl + "<a><![CDATA[x]>]></a>", 0, false, "1 a\n  4 #cdata-section [x]]\n"},
        {kDecl + "<a><![CDATA[<b>&nbsp;</b>]]></a>", 0, false, "1 a\n  4 #cdata-section [<b>&nbsp;</b>]\n"},
        {kDecl + "<a.b></a.b>", -2, true, "1 a.b\n"},
        {kDecl + "<a></b></a>", 0, true, "1 a\n"},
        {"<!DOCTYPE a><?xml version='1.0'?><a/>", -2, true, ""},
        {kDecl + "<!DOCTYPE a [<!ELEMENT a ANY>]><a/>", 0, false, "10 #DocType [a [<!ELEMENT a ANY>]]\n1 a\n"},
        {kDecl + "<!DOCTYPE><a/>", 0, false, "10 #DocType []\n1 a\n"},
        {"<?xml version='1.0' encoding='ISO-8859-1'?><a>\xE9\xF3n</a>", 0, false, "1 a\n  3 #text [\xE9\xF3n]\n"},
        {kDecl + "<a>x\xF3nop</a>", -2, true, "1 a\n"},
        {kDecl + "<a><!--\xF3nop--></a>", 0, false, "1 a\n  8 #comment []\n"},
        {kDecl + "x<a/>", 0, true, "1 a\n"},
        {kDecl + "<a/>tail", 0, true, "1 a\n"},
        {"<!--c--><?xml version='1.0'?><a/>", 0, false, "8 #comment [c]\n1 a\n"},
        {"<?xml-stylesheet href='a'?><a/>", -2, true, ""},
        {kDecl + "<?pi data?><a/>", 0, false, "7 xml [pi data]\n1 a\n"},
        {kDecl + "<?xml version='1.0'?><a/>", 0, false, "7 xml [xml version='1.0']\n1 a\n"},
        {kDecl + "<\xC3\xA9l\xC3\xA9ment attr\xC3\xA9='\xC3\xA9t\xC3\xA9'>caf\xC3\xA9</\xC3\xA9l\xC3\xA9ment>", 0, false,
         "1 \xE9l\xE9ment attr\xE9=[\xE9t\xE9]\n  3 #text [caf\xE9]\n"},
        {kDecl + "<a>e\xCC\x81 A\xCC\x80 \xE2\x82\xAC.</a>", 0, false, "1 a\n  3 #text [\xE9 \xC0 .]\n"},
        {"\xEF\xBB\xBF" + kDecl + "<a/>", 0, false, "1 a\n"},
        {kDecl + "<a><b>", 0, false, "1 a\n  1 b\n"},
        // A NUL inside a tag name, attribute name or value ends the text the node holds.
        {kDecl + std::string("<a\0x b='x\0y' c\0d=\"1\0\"/>", 23), 0, false, "1 a b=[x] c=[1]\n"},
        {kDecl + std::string("<a b='\0' \0c='2'/>", 17), 0, false, "1 a b=[] =[2]\n"},
        {kDecl + "<a/><b/>", 0, false, "1 a\n1 b\n"},
        {kDecl + "<![CDATA[x]]><a/>", 0, true, "1 a\n"},
        {"<?xml version='1.0' encoding='KOI8-R'?><a>\xC3\xA9</a>", 0, false, "1 a\n  3 #text [\xC3\xA9]\n"},
        {kDecl + "<a><b></a>", 0, true, "1 a\n  1 b\n"},
        {kDecl + "<a>1<b>2</b>3<!--4-->5<![CDATA[6]]>7</a>", 0, false,
         "1 a\n  3 #text [1]\n  1 b\n    3 #text [2]\n  3 #text [3]\n  8 #comment [4]\n  3 #text [5]\n"
         "  4 #cdata-section [6]\n  3 #text [7]\n"},
        {kDecl + "<a>x</a><", 1, false, "1 a\n  3 #text [x]\n"},
        {kDecl + "<a b='1", 1, false, ""},
        {"<?xml version='1.0'", 1, false, ""},
        {"", 0, false, ""},
        {"  \n ", 0, false, ""},
    };
}

TEST(XmlParseChunk, DocumentsGiveTheirTrees) {
    for (const auto &t : DocumentCases()) {
        Feed f = FeedInPieces(t.text);
        EXPECT_EQ(f.result, t.result) << t.text;
        EXPECT_EQ(f.doc->error, t.error) << t.text;
        EXPECT_EQ(Dump(f.doc.get()), t.tree) << t.text;
    }
}

// The chunk-boundary property: a document fed in pieces of every size gives the tree it gives
// when fed whole, except that a text run cut by the end of a piece may become two text nodes,
// the second without its leading whitespace. Each piece of a cut run is converted on its own,
// so a combining mark that lands at the start of a piece has no letter to compose with: the
// property is checked with the output encoding the same as the input (no conversion) and with
// ISO-8859-1 output for documents without combining marks.
void ExpectSameInEveryPieceSize(const std::string &text, size_t maxPiece) {
    Feed whole = FeedInPieces(text);
    for (size_t piece = 1; piece <= maxPiece; ++piece) {
        Feed f = FeedInPieces(text, piece);
        SCOPED_TRACE("piece " + std::to_string(piece) + " of " + text.substr(0, 60));
        ASSERT_EQ(f.result, whole.result);
        ExpectSameTree(whole.doc.get(), f.doc.get(), whole.result == -2);
    }
}

// A record export in small: every kind of item, references, multi-byte letters, whitespace.
std::string SampleExport(const std::string &encoding) {
    std::string s = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"" + encoding + "\" standalone='yes'?>\n";
    s += "<!-- export -->\n<!DOCTYPE export [<!ELEMENT export ANY>]>\n<?generator kestr?>\n<export n=\"3\">\n";
    for (int i = 0; i < 3; ++i) {
        std::string n = std::to_string(i);
        s += "  <record id='" + n + "' kind=\"b&amp;k\" t\xC3\xADtulo='Espa\xC3\xB1" "a'>\n";
        s += "    <title>Caf\xC3\xA9 &lt;" + n + "&gt; &#233;&#x41;  fin </title>\n";
        s += "    <note><![CDATA[a]]b<c>]]></note><empty/><e a='1' />\n";
        s += "    <!-- r" + n + " - ok -->\n  </record>\n";
    }
    s += "</export>\n";
    return s;
}

// Sets the library's default output encoding for the life of the object.
class DefaultEncoding {
public:
    explicit DefaultEncoding(XmlEncoding code) : saved_(XmlGetDefaultEncoding()) { XmlSetDefaultEncoding(code); }
    ~DefaultEncoding() { XmlSetDefaultEncoding(saved_); }

private:
    XmlEncoding saved_;
};

TEST(XmlParseChunk, EveryPieceSizeGivesTheSameTree) {
    for (XmlEncoding output : {XML_ENCODING_UTF8, XML_ENCODING_ISO_8859_1}) {
        DefaultEncoding held(output);
        for (const auto &t : DocumentCases()) {
            if (output != XML_ENCODING_UTF8 && t.text.find("\xCC") != std::string::npos) continue;
            ExpectSameInEveryPieceSize(t.text, t.text.size());
        }
    }
}

TEST(XmlParseChunk, EveryPieceSizeGivesTheSameTreeForARecordExport) {
    const std::string utf8 = SampleExport("UTF-8");
    Feed whole = FeedInPieces(utf8);
    EXPECT_EQ(whole.result, 0);
    EXPECT_FALSE(whole.doc->error);
    EXPECT_EQ(whole.doc->standalone, 1);
    ExpectSameInEveryPieceSize(utf8, utf8.size());
    DefaultEncoding held(XML_ENCODING_UTF8);
    ExpectSameInEveryPieceSize(utf8, utf8.size());
    // The same bytes declared ISO-8859-1: every byte above 0x7F is a letter of its own.
    ExpectSameInEveryPieceSize(SampleExport("ISO-8859-1"), 200);
}

TEST(XmlParseChunk, EndTagMessages) {
    struct Case {
        std::string text, message;
    };
    const std::vector<Case> cases = {
        {kDecl + "<a></b></a>", "Error EndTagName(b) invalido </b></a>"},
        {kDecl + "<a></bcdefgh><x>y</x></a>", "Error EndTagName(bcdefgh) invalido </bcdefgh><x>y<"},
        {kDecl + "</a>", "Error EndTag:</a>"},
        {kDecl + "<a/></a><b/>", "Error EndTag:</a><b/>"},
    };
    for (const auto &t : cases) {
        Feed f = FeedInPieces(t.text);
        EXPECT_EQ(f.result, 0) << t.text;
        EXPECT_TRUE(f.doc->error) << t.text;
        EXPECT_STREQ(f.doc->errorMessage, t.message.c_str()) << t.text;
    }
    // A long name is cut to the message's 512 bytes.
    std::string longName(5000, 'n');
    Feed f = FeedInPieces(kDecl + "<a></" + longName + ">");
    EXPECT_EQ(std::strlen(f.doc->errorMessage), 511u);
    EXPECT_EQ(std::string(f.doc->errorMessage).substr(0, 20), "Error EndTagName(nnn");
}

TEST(XmlParseChunk, DeclarationFields) {
    Feed f = FeedInPieces("<?xml version='1.1' encoding='ISO-8859-1' standalone='yes'?><a/>");
    EXPECT_EQ(f.doc->declarationSeen, 1);
    EXPECT_STREQ(f.doc->version, "1.1");
    EXPECT_EQ(f.doc->inputEncoding, XML_ENCODING_ISO_8859_1);
    EXPECT_EQ(f.doc->standalone, 1);
    Feed g = FeedInPieces("\xEF\xBB\xBF<?xml version='1.0'?><a/>");
    EXPECT_EQ(g.doc->inputEncoding, XML_ENCODING_UTF8);
    EXPECT_STREQ(g.doc->version, "1.0");
}

TEST(XmlParseChunk, Latin1InputHeldAsUtf8) {
    DefaultEncoding held(XML_ENCODING_UTF8);
    Feed f = FeedInPieces("<?xml version='1.0' encoding='ISO-8859-1'?><\xE9 a\xE9='\xE9'>\xE9</\xE9>");
    EXPECT_EQ(f.result, 0);
    EXPECT_FALSE(f.doc->error);
    EXPECT_EQ(Dump(f.doc.get()), "1 \xC3\xA9 a\xC3\xA9=[\xC3\xA9]\n  3 #text [\xC3\xA9]\n");
}

// What a loader sees between calls: an incomplete item waits at the buffer start.
TEST(XmlParseChunk, PendingDataBetweenCalls) {
    Feed f = FeedInPieces(kDecl + "<a>text<b att='v");
    EXPECT_EQ(f.result, 1);
    XmlDocument *doc = f.doc.get();
    EXPECT_EQ(doc->parsePosition, doc->parseBuffer);
    EXPECT_EQ(std::string(doc->parseBuffer, static_cast<size_t>(doc->pendingCount)), "<b att='v");
    // A count that does not fit the buffer is refused and changes nothing.
    EXPECT_EQ(XmlParseChunk(doc, doc->bufferCapacity), -1);
    EXPECT_EQ(doc->pendingCount, 9);
    char *at = XmlBufferReserve(doc, 3);
    ASSERT_EQ(at, doc->parseBuffer + 9);
    std::memcpy(at, "'/>", 3);
    EXPECT_EQ(XmlParseChunk(doc, 3), 0);
    EXPECT_EQ(doc->pendingCount, 0);
    EXPECT_EQ(Dump(doc), "1 a\n  3 #text [text]\n  1 b att=[v]\n");
    EXPECT_EQ(XmlParseChunk(nullptr, 0), -1);
}

// After a parse error the call can be repeated: it reports the error again and builds nothing.
TEST(XmlParseChunk, ErrorIsReportedAgain) {
    Feed f = FeedInPieces(kDecl + "<a>x</a><b>&nbsp;</b>");
    ASSERT_EQ(f.result, -2);
    std::string before = Dump(f.doc.get());
    EXPECT_EQ(before, "1 a\n  3 #text [x]\n1 b\n");
    EXPECT_EQ(XmlParseChunk(f.doc.get(), 0), -2);
    EXPECT_EQ(Dump(f.doc.get()), before);
}

TEST(XmlBuffer, ReserveGrowsInWholePieces) {
    DocumentPtr doc(XmlNewDefaultDocument());
    char *at = XmlBufferReserve(doc.get(), 10);
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(doc->bufferCapacity, 65535);
    EXPECT_EQ(at, doc->parseBuffer);
    std::memcpy(at, "0123456789", 10);
    EXPECT_EQ(XmlBufferCommit(doc.get(), 10), 0);
    EXPECT_EQ(XmlBufferReserve(doc.get(), 65524), doc->parseBuffer + 10);
    EXPECT_EQ(doc->bufferCapacity, 65535);
    at = XmlBufferReserve(doc.get(), 65525);  // the capacity must exceed the need
    EXPECT_EQ(at, doc->parseBuffer + 10);
    EXPECT_EQ(doc->bufferCapacity, 131070);
    at = XmlBufferReserve(doc.get(), 200000);
    EXPECT_EQ(at, doc->parseBuffer + 10);
    EXPECT_EQ(doc->bufferCapacity, 131070 + 4 * 65535);
    EXPECT_EQ(std::string(doc->parseBuffer, 10), "0123456789");
    EXPECT_EQ(XmlBufferCommit(doc.get(), doc->bufferCapacity), -1);
    EXPECT_EQ(doc->pendingCount, 10);
    EXPECT_EQ(XmlBufferCommit(doc.get(), -1), -1);
    EXPECT_EQ(XmlBufferReserve(doc.get(), -1), nullptr);
    EXPECT_EQ(XmlBufferReserve(nullptr, 1), nullptr);
    EXPECT_EQ(XmlBufferCommit(nullptr, 1), -1);
    // A capacity beyond the 32-bit count is refused and leaves the buffer as it was.
    int32_t capacity = doc->bufferCapacity;
    EXPECT_EQ(XmlBufferReserve(doc.get(), INT32_MAX), nullptr);
    EXPECT_EQ(doc->bufferCapacity, capacity);
}

}  // namespace

namespace {

// Feeds `text` in two calls, the second starting at `cut`.
Feed FeedInTwo(const std::string &text, size_t cut) {
    Feed f{DocumentPtr(XmlNewDefaultDocument())};
    for (const std::string &part : {text.substr(0, cut), text.substr(cut)}) {
        char *at = XmlBufferReserve(f.doc.get(), static_cast<int32_t>(part.size()));
        EXPECT_NE(at, nullptr);
        std::memcpy(at, part.data(), part.size());
        f.result = XmlParseChunk(f.doc.get(), static_cast<int32_t>(part.size()));
        if (f.result < 0) break;
    }
    return f;
}

// Only the first bytes of a document are a byte-order mark: the bytes EF BB BF further on,
// even at the very start of a piece of input, are characters like any other.
TEST(XmlParseChunk, ByteOrderMarkOnlyAtTheStart) {
    const std::string mark = "\xEF\xBB\xBF";
    struct Case {
        XmlEncoding output;
        std::string before, after;  // the mark stands between them, and a piece starts at it
        std::string tree;
    };
    const std::vector<Case> cases = {
        // Declared ISO-8859-1: the three bytes are the letters they stand for, and the rest stays
        // ISO-8859-1 (read as UTF-8, "\xE9t" would be malformed).
        {XML_ENCODING_ISO_8859_1, "<?xml version='1.0' encoding='ISO-8859-1'?><a>caf\xE9 ", "\xE9t\xE9</a>",
         "1 a\n  3 #text [caf\xE9 \xEF\xBB\xBF\xE9t\xE9]\n"},
        // UTF-8 held as UTF-8: the character U+FEFF is kept.
        {XML_ENCODING_UTF8, "<?xml version='1.0'?><a>x", "y</a>", "1 a\n  3 #text [x\xEF\xBB\xBFy]\n"},
        // In an attribute value and between elements.
        {XML_ENCODING_UTF8, "<?xml version='1.0'?><a b='", "'/>", "1 a b=[\xEF\xBB\xBF]\n"},
    };
    for (const auto &t : cases) {
        DefaultEncoding held(t.output);
        std::string text = t.before + mark + t.after;
        Feed whole = FeedInPieces(text);
        EXPECT_EQ(whole.result, 0) << text;
        EXPECT_EQ(Dump(whole.doc.get()), t.tree) << text;
        Feed cut = FeedInTwo(text, t.before.size());
        EXPECT_EQ(cut.result, 0) << text;
        EXPECT_FALSE(cut.doc->error) << text;
        EXPECT_EQ(cut.doc->inputEncoding, whole.doc->inputEncoding) << text;
        ExpectSameTree(whole.doc.get(), cut.doc.get());
    }
    // At the start, the mark is one even when it comes a byte at a time.
    const std::string text = mark + "<?xml version='1.0'?><a>\xC3\xA9</a>";
    for (size_t piece : {size_t{1}, size_t{2}}) {
        Feed f = FeedInPieces(text, piece);
        EXPECT_EQ(f.result, 0);
        EXPECT_FALSE(f.doc->error);
        EXPECT_EQ(Dump(f.doc.get()), "1 a\n  3 #text [\xE9]\n") << "piece " << piece;
    }
    Feed two = FeedInTwo(text, 2);
    EXPECT_EQ(Dump(two.doc.get()), "1 a\n  3 #text [\xE9]\n");
}

}  // namespace
