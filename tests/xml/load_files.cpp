// The loaders: files and texts in memory, their statuses, flags and failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/xml/parse_support.h"

using namespace xmltest;

namespace {

// Cases without this declaration show how the loaders react to text that lacks it.
const std::string kDecl = "<?xml version='1.0'?>";

// One loader case: the text written to a file, and what each of the three loaders is expected to
// return for it.
struct LoadCase {
    const char *what;
    std::string text;
    int32_t status;   // of XmlParserFileAux; 5 means no document
    // This flag and the next are expected on the document from XmlParserFileAux and are checked
    // only when status is 0; for example, "mismatched end tag" expects both to be true.
    bool wellFormed;
    bool error;
    bool correct;     // XmlParserCorrectFile gives a document
};

std::vector<LoadCase> LoadCases() {
    // At 200000 bytes the comment spans several 65535-byte pieces, so it must be carried across
    // piece boundaries.
    std::string longComment = kDecl + "<a><!--" + std::string(200000, 'c') + "--><b/></a>";
    // One byte under the capacity still loads with status 0, while the next case, at exactly the
    // capacity, must fail with status 5.
    std::string longValue = kDecl + "<a v='" + std::string(XML_ATTRIBUTE_VALUE_CAPACITY - 1, 'v') + "'/>";
    std::string tooLongValue = kDecl + "<a v='" + std::string(XML_ATTRIBUTE_VALUE_CAPACITY, 'v') + "'/>";
    // A tag name of exactly the capacity fails, like the attribute value in the case above.
    std::string tooLongName = kDecl + "<" + std::string(XML_TAG_NAME_CAPACITY, 'n') + "/>";
    std::string endlessComment = kDecl + "<a><!--";
    // Repeating "x-" gives about 1,000,000 bytes that never contain "--", so the comment neither
    // closes nor hits an error; the load ends with status 0 and a document that is not well
    // formed.
    for (int i = 0; i < 500000; ++i) endlessComment += "x-";
    return {
        {"declaration only", kDecl, 0, true, false, true},
        {"simple", kDecl + "\r\n<a b='1'>x</a>\r\n", 0, true, false, true},
        {"no declaration", "<a>x</a>", 0, false, true, false},
        {"ends inside a start tag", kDecl + "<a><b c='1", 0, false, false, false},
        {"ends inside a character", kDecl + "<a>x\xC3", 0, false, false, false},
        {"ends inside a reference", kDecl + "<a>x&am", 0, false, false, false},
        {"ends inside a keyword", kDecl + "<a><![CDA", 0, false, false, false},
        {"elements left open", kDecl + "<a><b>", 0, true, false, true},
        {"byte-order mark", "\xEF\xBB\xBF" + kDecl + "<a/>", 0, true, false, true},
        {"empty", "", 0, false, false, false},
        {"mismatched end tag", kDecl + "<a></b>", 0, true, true, false},
        {"parse error", kDecl + "<a>&nbsp;</a>", 5, false, true, false},
        {"comment longer than a piece", longComment, 0, true, false, true},
        {"value as long as the buffer allows", longValue, 0, true, false, true},
        {"value too long", tooLongValue, 5, false, true, false},
        {"name too long", tooLongName, 5, false, true, false},
        {"endless comment", endlessComment, 0, false, false, false},
        {"truncated UTF-8 inside text", kDecl + "<a>\xE2\x82</a>", 5, false, true, false},
    };
}

// Each case is loaded by the status-reporting file loader, the text loader and the correcting file
// loader. When the status is nonzero, the first two must both return null; otherwise the text
// loader must build the same tree as the file loader.
TEST(XmlLoad, FilesAndTexts) {
    TempDir dir;
    for (const auto &t : LoadCases()) {
        SCOPED_TRACE(t.what);
        std::string path = dir.Write("doc.xml", t.text);
        // No case expects -1, so a loader that never writes the status fails the comparison.
        int32_t status = -1;
        DocumentPtr doc(XmlParserFileAux(path.c_str(), &status));
        EXPECT_EQ(status, t.status);
        DocumentPtr fromText(XmlParserLargeBuffer(t.text.c_str()));
        DocumentPtr correct(XmlParserCorrectFile(path.c_str()));
        EXPECT_EQ(correct != nullptr, t.correct);
        if (t.status != 0) {
            EXPECT_EQ(doc, nullptr);
            EXPECT_EQ(fromText, nullptr);
            continue;
        }
        ASSERT_NE(doc, nullptr);
        EXPECT_TRUE(doc->loaded);
        EXPECT_EQ(doc->wellFormed, t.wellFormed);
        EXPECT_EQ(doc->error, t.error);
        // A finished load must leave no parse buffer or position behind in the document.
        EXPECT_EQ(doc->parseBuffer, nullptr);
        EXPECT_EQ(doc->parsePosition, nullptr);
        if (t.text.size() < 2) {  // too short for the text loader
            EXPECT_EQ(fromText, nullptr);
            continue;
        }
        ASSERT_NE(fromText, nullptr);
        EXPECT_TRUE(fromText->loaded);
        EXPECT_EQ(fromText->wellFormed, t.wellFormed);
        EXPECT_EQ(fromText->parseBuffer, nullptr);
        ExpectSameTree(doc.get(), fromText.get());
    }
}

TEST(XmlLoad, TreesOfLoadedDocuments) {
    TempDir dir;
    // The UTF-8 bytes C3 A9 appear in the expected dump as the single byte E9, which matches the
    // ISO-8859-1 output encoding checked below.
    std::string path = dir.Write("c.xml", "\xEF\xBB\xBF" + kDecl + "<cfg><item id='1'>caf\xC3\xA9</item><!--n--></cfg>");
    DocumentPtr doc(XmlParserCorrectFile(path.c_str()));
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(Dump(doc.get()), "1 cfg\n  1 item id=[1]\n    3 #text [caf\xE9]\n  8 #comment [n]\n");
    EXPECT_EQ(doc->inputEncoding, XML_ENCODING_UTF8);
    EXPECT_EQ(doc->outputEncoding, XML_ENCODING_ISO_8859_1);

    // A declaration with nothing after it is well formed and yields a document with no nodes.
    DocumentPtr declOnly(XmlParserFile(dir.Write("d.xml", kDecl).c_str()));
    ASSERT_NE(declOnly, nullptr);
    EXPECT_TRUE(declOnly->wellFormed);
    EXPECT_EQ(declOnly->firstNode, nullptr);
}

TEST(XmlLoad, Failures) {
    TempDir dir;
    int32_t status = -1;
    // A missing file and a null path both report status 1, which differs from the 5 given for
    // parse errors.
    EXPECT_EQ(XmlParserFileAux((dir.path() + "/missing.xml").c_str(), &status), nullptr);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(XmlParserFileAux(nullptr, &status), nullptr);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(XmlParserFile((dir.path() + "/missing.xml").c_str()), nullptr);
    EXPECT_EQ(XmlParserCorrectFile((dir.path() + "/missing.xml").c_str()), nullptr);
    // Null, empty and one-byte texts all return null from the text loader.
    EXPECT_EQ(XmlParserLargeBuffer(nullptr), nullptr);
    EXPECT_EQ(XmlParserLargeBuffer(""), nullptr);
    EXPECT_EQ(XmlParserLargeBuffer("<"), nullptr);
    // Two bytes are enough to be parsed: an incomplete item, returned as not well formed.
    DocumentPtr two(XmlParserLargeBuffer("<a"));
    ASSERT_NE(two, nullptr);
    EXPECT_FALSE(two->wellFormed);
}

// A large document goes through the file loader, the text loader and a single parse call with
// the same tree, up to the text runs cut at the 65535-byte piece boundaries.
TEST(XmlLoad, LargeDocumentAcrossPieces) {
    std::string text = kDecl + "<export>\n";
    // Each record mixes multibyte UTF-8 in an attribute and in text, an entity, a comment, CDATA
    // and an empty element, so that piece boundaries fall inside varied constructs.
    for (int i = 0; i < 4000; ++i) {
        std::string n = std::to_string(i);
        text += " <r id='" + n + "' t=\"Espa\xC3\xB1" "a &amp; " + n + "\"><t>Caf\xC3\xA9 n\xC2\xBA" + n +
                " and a longer text run</t><!-- c" + n + " --><![CDATA[<" + n + ">]]><e/></r>\n";
    }
    text += "</export>\n";
    // More than four full pieces guarantee that several boundaries are crossed.
    ASSERT_GT(text.size(), 4u * 65535u);
    TempDir dir;
    std::string path = dir.Write("big.xml", text);
    DocumentPtr fromFile(XmlParserCorrectFile(path.c_str()));
    DocumentPtr fromText(XmlParserLargeBuffer(text.c_str()));
    Feed whole = FeedInPieces(text);
    ASSERT_NE(fromFile, nullptr);
    ASSERT_NE(fromText, nullptr);
    EXPECT_EQ(whole.result, 0);
    ExpectSameTree(whole.doc.get(), fromFile.get());
    ExpectSameTree(whole.doc.get(), fromText.get());
    // Flatten compares exactly, so the file and text loaders must cut text runs at the same
    // places.
    EXPECT_EQ(Flatten(fromFile.get()), Flatten(fromText.get()));
}

}  // namespace
