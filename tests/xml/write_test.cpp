// The four writers and their two print modes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/xml/tree_build.h"

using namespace xmltest;

namespace {

// Captures what XmlWriteNode writes at the given level through an open_memstream stream. The bytes
// are complete only after fclose flushes them, so the text is copied out before the buffer is
// freed.
std::string Streamed(const XmlNode *node, int32_t level = 0) {
    char *out = nullptr;
    size_t size = 0;
    FILE *stream = open_memstream(&out, &size);
    EXPECT_NE(stream, nullptr);
    XmlWriteNode(node, level, stream);
    fclose(stream);
    std::string text(out, size);
    free(out);
    return text;
}

// The same capture for XmlWriteDocument; the other document writers are compared against it.
std::string StreamedDocument(const XmlDocument *doc) {
    char *out = nullptr;
    size_t size = 0;
    FILE *stream = open_memstream(&out, &size);
    EXPECT_NE(stream, nullptr);
    XmlWriteDocument(doc, stream);
    fclose(stream);
    std::string text(out, size);
    free(out);
    return text;
}

// Collect only appends and the vector outlives each test, so every test that drives a callback
// writer clears it first.
std::vector<std::string> pieces;
void Collect(const char *text) { pieces.emplace_back(text); }

// Concatenates the collected pieces so callback output can be compared with stream output.
std::string Joined() {
    std::string all;
    for (const std::string &piece : pieces) all += piece;
    return all;
}

// XmlAppendNode grows the heap string through the pointer it is given, and its return value must
// equal the updated string. A result still null becomes the empty text.
std::string HeapText(const XmlNode *node, int32_t level, int32_t mode) {
    char *heap = nullptr;
    EXPECT_EQ(XmlAppendNode(node, level, mode, &heap), heap);
    std::string text = heap ? heap : "";
    free(heap);
    return text;
}

// Writes a whole document into a fresh heap string in the given mode and copies it out; a null
// result stays empty.
std::string HeapDocument(const XmlDocument *doc, int32_t mode) {
    char *heap = nullptr;
    XmlDocumentToString(doc, mode, &heap);
    std::string text = heap ? heap : "";
    free(heap);
    return text;
}

// The buffer is the measured length plus one for the terminator, filled with '?'. Finding NUL in
// the last byte confirms that printing ended exactly where XmlMeasureDocument said it would.
std::string PrintedDocument(const XmlDocument *doc, int32_t mode) {
    std::string buffer(XmlMeasureDocument(doc, mode) + 1, '?');
    XmlPrintDocument(doc, mode, buffer.data());
    EXPECT_EQ(buffer.back(), '\0');
    buffer.pop_back();
    return buffer;
}

// One tree goes through three writers. The stream writer indents a nested element by two spaces
// and text-mode printing by four. HTML mode writes '<' and '>' as entities, each line end as
// "<br/>" plus a line feed, and each indent space as "&nbsp;".
TEST(XmlWriteDocument, NestedElementsAndText) {
    DocumentPtr doc = Document({Element("a", {Element("b", {Text("x")})})});
    EXPECT_EQ(StreamedDocument(doc.get()),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<a>\n  <b>x</b>\n</a>\n");
    EXPECT_EQ(PrintedDocument(doc.get(), XML_TEXT_MODE),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<a>\n    <b>x</b>\n</a>\n");
    EXPECT_EQ(PrintedDocument(doc.get(), XML_HTML_MODE),
              "&lt;?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?&gt;<br/>\n&lt;a&gt;<br/>\n"
              "&nbsp;&nbsp;&nbsp;&nbsp;&lt;b&gt;x&lt;/b&gt;<br/>\n&lt;/a&gt;<br/>\n");
}

TEST(XmlWriteNode, EveryKind) {
    struct Case {
        XmlNode *node;
        int32_t level;
        const char *stream;
    };
    // A node kind outside the known ones. The last case shows that its name and value are not
    // written, only its child.
    XmlNode *unknown = XmlNewNode(static_cast<XmlNodeKind>(9), "n", "ignored", 7);
    // The text child is attached to this node so that its output can be checked; the call must
    // return 0.
    ASSERT_EQ(XmlAppendChild(nullptr, unknown, Text("kept")), 0);
    // A node at level L starts on a new line indented by 2·L spaces, but comments and PIs are not
    // indented, as the PI at level 3 shows. Attributes are followed by a space before "/>" or ">".
    // An element whose children are all text stays on one line. A null text, CDATA, comment, PI or
    // doctype writes nothing.
    const Case cases[] = {
        {Element("e", {{"k", "v"}}), 0, "\n<e k=\"v\" />"},
        {Element("e", {{"k", "v"}, {"l", ""}}), 1, "\n  <e k=\"v\" l=\"\" />"},
        {Element("e"), 2, "\n    <e/>"},
        {Element("e", {{"k", "a<b&c"}}, {Text("1 < 2 & 3")}), 0, "\n<e k=\"a<b&c\" >1 < 2 & 3</e>"},
        {Element("e", {Comment(" c ")}), 0, "\n<e>\n<!--  c  -->\n</e>"},
        {Element("e", {Text("a"), CData("x]y"), Text("b")}), 1, "\n  <e>a<![CDATA[x]y]]>b\n  </e>"},
        {Element("e", {Element("f", {Text("t")}), Text("tail")}), 0, "\n<e>\n  <f>t</f>tail\n</e>"},
        {Pi("version=\"1.0\""), 3, "\n<?version=\"1.0\"?>"},
        {Leaf(XML_DOCTYPE_NODE, "#DocType", " html"), 0, "\n<!DOCTYPE  html>"},
        {Leaf(XML_ATTRIBUTE_NODE, "k", nullptr), 0, " k=\"\""},
        {Text(nullptr), 0, ""},
        {CData(nullptr), 0, ""},
        {Comment(nullptr), 0, ""},
        {Pi(nullptr), 0, ""},
        {Leaf(XML_DOCTYPE_NODE, "#DocType", nullptr), 0, ""},
        {unknown, 0, "kept"},
    };
    for (const Case &c : cases) {
        // The NodePtr frees each case's tree at the end of its iteration, after every writer has
        // run on it.
        NodePtr owned(c.node);
        EXPECT_EQ(Streamed(c.node, c.level), c.stream);
        pieces.clear();
        // The callback writer must yield the same bytes as the stream writer, only split into
        // pieces.
        XmlWriteNodeCallback(c.node, c.level, Collect);
        EXPECT_EQ(Joined(), c.stream);
        // The buffer and heap writers in text mode differ only by their indentation unit.
        std::string text = c.stream;
        // Doubles every run of spaces that follows a line feed, so "\n    <e/>" (4 spaces) becomes
        // "\n        <e/>" (8). Lines at level 0 are not touched. Advancing by 1 + 2·spaces skips
        // past the widened run.
        for (size_t at = 0; (at = text.find("\n  ", at)) != std::string::npos;) {
            size_t spaces = text.find_first_not_of(' ', at + 1) - (at + 1);
            text.insert(at + 1, spaces, ' ');
            at += 1 + 2 * spaces;
        }
        // The text-mode measure must equal the printed length exactly, which keeps XmlMeasureNode
        // in step with the printer.
        EXPECT_EQ(Printed(c.node, c.level), text);
        EXPECT_EQ(HeapText(c.node, c.level, XML_TEXT_MODE), text);
        EXPECT_EQ(XmlMeasureNode(c.node, c.level, XML_TEXT_MODE), text.size());
    }
}

TEST(XmlPrintNode, HtmlModeWritesTheDelimitersAsEntities) {
    NodePtr tree(Element("e", {{"k", "v"}}, {Element("f"), Comment("c"), CData("d"), Pi("p"), Text("ab")}));
    // Each indent level is four "&nbsp;" entities. As in the stream layout, the comment and the PI
    // start a line without indent, and the CDATA and text follow inline.
    std::string expected =
        "<br/>\n&nbsp;&nbsp;&nbsp;&nbsp;&lt;e k=\"v\" &gt;"
        "<br/>\n&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&lt;f/&gt;"
        "<br/>\n&lt;!-- c --&gt;&lt;![CDATA[d]]&gt;<br/>\n&lt;?p?&gt;ab"
        "<br/>\n&nbsp;&nbsp;&nbsp;&nbsp;&lt;/e&gt;";
    EXPECT_EQ(Printed(tree.get(), 1, XML_HTML_MODE), expected);
    EXPECT_EQ(HeapText(tree.get(), 1, XML_HTML_MODE), expected);
    // Any mode but HTML writes text.
    EXPECT_EQ(Printed(tree.get(), 1, 5), Printed(tree.get(), 1, XML_TEXT_MODE));
}

// A page that shows a document must not run what the document holds: in HTML mode the markup
// characters of names and values are entities; text mode and the stream and output-function
// writers write them as the tree holds them.
TEST(XmlPrintNode, HtmlModeWritesMarkupInNamesAndValuesAsEntities) {
    struct Case {
        XmlNode *node;
        const char *text;  // mode 0, the stream writer and the output-function writer
        const char *html;  // mode 1
    };
    // In HTML mode, '&', '<', '>' and '"' become entities inside names, values and content, while
    // the quotes the writer places around attribute values stay literal. For example, the
    // comment's "&amp;" becomes "&amp;amp;". The text-mode strings keep every byte as the tree
    // holds it.
    const Case cases[] = {
        {Element("e", {Text("<script>alert(1)</script>")}), "\n<e><script>alert(1)</script></e>",
         "<br/>\n&lt;e&gt;&lt;script&gt;alert(1)&lt;/script&gt;&lt;/e&gt;"},
        {CData("<img src=x onerror=\"go()\">"), "<![CDATA[<img src=x onerror=\"go()\">]]>",
         "&lt;![CDATA[&lt;img src=x onerror=&quot;go()&quot;&gt;]]&gt;"},
        {Comment("<b>&amp;</b>"), "\n<!-- <b>&amp;</b> -->", "<br/>\n&lt;!-- &lt;b&gt;&amp;amp;&lt;/b&gt; --&gt;"},
        {Element("e", {{"k", "say \"hi\" & <go>"}}), "\n<e k=\"say \"hi\" & <go>\" />",
         "<br/>\n&lt;e k=\"say &quot;hi&quot; &amp; &lt;go&gt;\" /&gt;"},
        {Element("a<b\">", {{"c&d", ">"}}, {Text("x")}), "\n<a<b\"> c&d=\">\" >x</a<b\">>",
         "<br/>\n&lt;a&lt;b&quot;&gt; c&amp;d=\"&gt;\" &gt;x&lt;/a&lt;b&quot;&gt;&gt;"},
        {Pi("x <y>"), "\n<?x <y>?>", "<br/>\n&lt;?x &lt;y&gt;?&gt;"},
        {Leaf(XML_DOCTYPE_NODE, "#DocType", " r [<!ENTITY e \"&\">]"), "\n<!DOCTYPE  r [<!ENTITY e \"&\">]>",
         "<br/>\n&lt;!DOCTYPE  r [&lt;!ENTITY e &quot;&amp;&quot;&gt;]&gt;"},
        {Text("&&<<>>\"\""), "&&<<>>\"\"", "&amp;&amp;&lt;&lt;&gt;&gt;&quot;&quot;"},
        {Text("plain"), "plain", "plain"},
    };
    for (const Case &c : cases) {
        NodePtr owned(c.node);
        EXPECT_EQ(Printed(c.node, 0, XML_TEXT_MODE), c.text);
        EXPECT_EQ(HeapText(c.node, 0, XML_TEXT_MODE), c.text);
        EXPECT_EQ(Printed(c.node, 0, XML_HTML_MODE), c.html);
        EXPECT_EQ(HeapText(c.node, 0, XML_HTML_MODE), c.html);
        // The HTML measure must count each entity at its full length, "&lt;" as four bytes rather
        // than the one byte it replaces.
        EXPECT_EQ(XmlMeasureNode(c.node, 0, XML_HTML_MODE), std::string(c.html).size());
        // The stream and output-function writers indent by two spaces; these cases are at level 0.
        EXPECT_EQ(Streamed(c.node), c.text);
        pieces.clear();
        XmlWriteNodeCallback(c.node, 0, Collect);
        EXPECT_EQ(Joined(), c.text);
    }

    // A whole document, the version from its declaration included.
    DocumentPtr doc = Document({Element("r", {CData("</r><script>x()</script>")})});
    // Overwriting the declaration's version shows that the document writers escape it in HTML mode
    // as well.
    strcpy(doc->version, "<i>1");
    EXPECT_EQ(HeapDocument(doc.get(), XML_HTML_MODE),
              "&lt;?xml version=\"&lt;i&gt;1\" encoding=\"ISO-8859-1\" ?&gt;<br/>\n&lt;r&gt;"
              "&lt;![CDATA[&lt;/r&gt;&lt;script&gt;x()&lt;/script&gt;]]&gt;<br/>\n&lt;/r&gt;<br/>\n");
    // The buffer printer must match the heap writer byte for byte in HTML mode too.
    EXPECT_EQ(PrintedDocument(doc.get(), XML_HTML_MODE), HeapDocument(doc.get(), XML_HTML_MODE));
    EXPECT_EQ(HeapDocument(doc.get(), XML_TEXT_MODE),
              "<?xml version=\"<i>1\" encoding=\"ISO-8859-1\" ?>\n<r><![CDATA[</r><script>x()</script>]]>\n</r>\n");
}

TEST(XmlWriteNodeCallback, OnePiecePerMarkupNameAndValue) {
    NodePtr tree(Element("e", {{"k", "v"}}, {Element("f"), Comment("c"), Text("t")}));
    pieces.clear();
    // At level 1 the element opens with "\n" and one "  " piece, and its child with "\n" and two.
    // Each delimiter, name and value arrives separately, except the comment opener, which carries
    // its line feed.
    XmlWriteNodeCallback(tree.get(), 1, Collect);
    EXPECT_EQ(pieces, (std::vector<std::string>{"\n", "  ", "<", "e", " ", "k", "=\"", "v", "\"", " ", ">",
                                                "\n", "  ", "  ", "<", "f", "/>", "\n<!-- ", "c", " -->", "t",
                                                "\n", "  ", "</", "e", ">"}));

    DocumentPtr doc = Document({Element("r")});
    strcpy(doc->version, "1.1");
    pieces.clear();
    XmlWriteDocumentCallback(doc.get(), Collect);
    // The version and the encoding name arrive as pieces of their own, and the document ends with
    // a line feed after the root.
    EXPECT_EQ(pieces, (std::vector<std::string>{"<?xml version=\"", "1.1", "\" encoding=\"", "ISO-8859-1", "\" ?>",
                                                "\n", "<", "r", "/>", "\n"}));
    EXPECT_EQ(Joined(), StreamedDocument(doc.get()));
}

TEST(XmlWriteDocument, AllWritersAgreeOnAFullDocument) {
    // Content both before and after the root, mixed children and a UTF-8 declaration cover every
    // top-level path.
    DocumentPtr doc = Document({Comment(" lead "), Leaf(XML_DOCTYPE_NODE, "#DocType", " r"),
                                Element("r", {{"id", "1"}},
                                        {Element("a", {Text("x"), Text("y")}), CData("<raw>"),
                                         Element("b", {Element("c", {{"k", "&amp;"}}), Comment("in")})}),
                                Pi("tail")},
                               XML_ENCODING_UTF8);
    std::string streamed = StreamedDocument(doc.get());
    // Adjacent texts "x" and "y" join as "xy", and the nested comment sits at a line start between
    // indented siblings.
    EXPECT_EQ(streamed,
              "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<!--  lead  -->\n<!DOCTYPE  r>\n<r id=\"1\" >"
              "\n  <a>xy</a><![CDATA[<raw>]]>\n  <b>\n    <c k=\"&amp;\" />\n<!-- in -->\n  </b>\n</r>"
              "\n<?tail?>\n");
    pieces.clear();
    XmlWriteDocumentCallback(doc.get(), Collect);
    EXPECT_EQ(Joined(), streamed);
    std::string printed = PrintedDocument(doc.get(), XML_TEXT_MODE);
    EXPECT_EQ(HeapDocument(doc.get(), XML_TEXT_MODE), printed);
    EXPECT_EQ(HeapDocument(doc.get(), XML_HTML_MODE), PrintedDocument(doc.get(), XML_HTML_MODE));
    // Both the printer and the heap writer use four spaces per level, as the b and c lines show.
    EXPECT_NE(printed.find("\n    <b>\n        <c k="), std::string::npos);

    // An encoding code outside the table is named by the empty text.
    doc->outputEncoding = static_cast<XmlEncoding>(42);
    // rfind with position 0 checks only that the output begins with a declaration whose encoding
    // is empty.
    EXPECT_EQ(StreamedDocument(doc.get()).rfind("<?xml version=\"1.0\" encoding=\"\" ?>\n", 0), 0u);
}

TEST(XmlAppendNode, AppendsToAnExistingStringAndKeepsLongPiecesWhole) {
    std::string longValue(20000, 'v');
    NodePtr tree(Element("e", {{"k", longValue.c_str()}}, {Text(longValue.c_str())}));
    // The heap string already holds "head:", so the node must be appended after it, with both
    // 20000-byte pieces arriving whole.
    char *heap = strdup("head:");
    char *result = XmlAppendNode(tree.get(), 0, XML_TEXT_MODE, &heap);
    ASSERT_EQ(result, heap);
    EXPECT_EQ(std::string(heap), "head:\n<e k=\"" + longValue + "\" >" + longValue + "</e>");
    free(heap);
}

TEST(XmlWriters, NullNodesAndDocumentsWriteNothing) {
    // Null inputs must leave the buffer untouched and a null heap pointer null, write nothing to
    // streams or callbacks, and measure as 0.
    char buffer[4] = "xyz";
    EXPECT_EQ(XmlPrintNode(nullptr, 0, XML_TEXT_MODE, buffer), buffer);
    XmlPrintDocument(nullptr, XML_TEXT_MODE, buffer);
    EXPECT_STREQ(buffer, "xyz");
    char *heap = nullptr;
    EXPECT_EQ(XmlAppendNode(nullptr, 0, XML_TEXT_MODE, &heap), nullptr);
    XmlDocumentToString(nullptr, XML_TEXT_MODE, &heap);
    EXPECT_EQ(heap, nullptr);
    EXPECT_EQ(Streamed(nullptr), "");
    EXPECT_EQ(StreamedDocument(nullptr), "");
    pieces.clear();
    XmlWriteNodeCallback(nullptr, 0, Collect);
    XmlWriteDocumentCallback(nullptr, Collect);
    EXPECT_TRUE(pieces.empty());
    EXPECT_EQ(XmlMeasureNode(nullptr, 0, XML_TEXT_MODE), 0u);
    EXPECT_EQ(XmlMeasureDocument(nullptr, XML_TEXT_MODE), 0u);
}

} // namespace
