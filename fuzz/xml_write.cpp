// The XML writers over every tree the parser builds from the input (fed whole, so no text run is
// cut). The four destinations must agree with one another, the caller's buffer must receive
// exactly the bytes XmlMeasureDocument announced (it is allocated to that size, so the address
// sanitizer sees one byte more), and the text-mode output and the stream output must each parse
// back to the same tree:
//   - with the writers' own blanks set aside: the line ends and indentation they put after a text
//     that markup follows (the parser keeps a text's trailing whitespace), and the blank they put
//     on either side of a comment's value (see TextRule::Trimmed for the rest);
//   - for the trees the writers can hold. Names and values are written as they are, so a version
//     (see PlainVersion) or an attribute value holding a double quote (possible from single-quoted
//     input) cannot be written inside the double quotes the writers use, nor can a name that no
//     name may be (see Writable). Nor can an input that holds a NUL byte (never part of XML) be
//     written back whole: a value keeps it, or the conversion from UTF-8 stops there; nor one read
//     as UTF-8 that is not well-formed UTF-8 (see ValidUtf8), nor a document type whose keyword
//     is not followed by a blank (see BlankAfterEveryDocType). Those are only written.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/support.h"
#include "fuzz/xml_tree_text.h"
#include "xml/load.h"
#include "xml/parse.h"
#include "xml/xml_tree.h"
#include "xml/xml_write.h"

using namespace fuzzsupport;

namespace {

XmlDocument *ParseWhole(const char *data, size_t size) {
    XmlDocument *doc = XmlNewDefaultDocument();
    if (doc == nullptr) Fail("no document");
    if (size == 0) return doc;
    char *at = XmlBufferReserve(doc, static_cast<int32_t>(size));
    if (at == nullptr) Fail("the parse buffer did not grow");
    std::memcpy(at, data, size);
    XmlParseChunk(doc, static_cast<int32_t>(size));
    return doc;
}

// The parser's byte classes: a name starts with '_', ':' or a byte of no class of its own (letters
// among them), and an attribute's name may also start with a digit.
bool IsPlainByte(char c) { return c != '\0' && std::strchr("\t\n\r ><'/\"!?[]-=_:.*0123456789&", c) == nullptr; }
bool IsElementNameStart(char c) { return c == '_' || c == ':' || IsPlainByte(c); }
bool IsAttributeNameStart(char c) { return IsElementNameStart(c) || (c >= '0' && c <= '9'); }
// A name that a start tag holds: it starts as names do and has none of the bytes that end a name
// or a tag, or open a value, in it.
bool IsName(const char *name, bool attribute) {
    if (name == nullptr || !(attribute ? IsAttributeNameStart(name[0]) : IsElementNameStart(name[0]))) return false;
    return std::strpbrk(name, "\t\n\r ><'/\"=") == nullptr;
}

// Is the text well-formed UTF-8 (as the tokenizer checks sequences)? The conversion of a malformed
// sequence to ISO-8859-1 drops as many bytes as its lead byte announces, whatever they are: a '['
// of a document type or a quote may go with them, and the value is then written differently.
bool ValidUtf8(const uint8_t *p, size_t n) {
    for (size_t i = 0; i < n;) {
        const uint8_t c = p[i];
        size_t more = 0;
        uint8_t low = 0x80, high = 0xBF;
        if (c < 0x80) more = 0;
        else if (c >= 0xC2 && c <= 0xDF) more = 1;
        else if (c == 0xE0) more = 2, low = 0xA0;
        else if (c >= 0xE1 && c <= 0xEF) more = 2;
        else if (c == 0xF0) more = 3, low = 0x90;
        else if (c >= 0xF1 && c <= 0xF3) more = 3;
        else if (c == 0xF4) more = 3, high = 0x8F;
        else return false;
        if (i + more >= n && more > 0) return false;
        for (size_t k = 1; k <= more; ++k) {
            const uint8_t b = p[i + k];
            if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return false;
        }
        i += 1 + more;
    }
    return true;
}

// A document type's value is what follows "<!DOCTYPE" and the one byte after it, which is taken
// for the blank the writers put there: a '[' in its place would not be written back.
bool BlankAfterEveryDocType(const uint8_t *data, size_t size) {
    static constexpr char kDocType[] = "<!DOCTYPE";
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    for (size_t at = text.find(kDocType); at != std::string_view::npos; at = text.find(kDocType, at + 1)) {
        const size_t next = at + sizeof kDocType - 1;
        if (next < text.size() && !IsXmlSpace(text[next])) return false;
    }
    return true;
}

// The declaration's version is written as the tree holds it and read again before the
// declared encoding applies (as UTF-8, of whose sequences the reader keeps only the first byte):
// it reads back when it holds no double quote and no byte above 0x7F.
bool PlainVersion(const char *version) {
    for (const char *p = version; *p; ++p)
        if (*p == '"' || static_cast<unsigned char>(*p) > 0x7F) return false;
    return true;
}

// Can the writers hold the tree? Not when an attribute value holds a double quote, nor when an
// element's or an attribute's name is not a name (IsName): the conversion from UTF-8 drops the
// bytes of a malformed sequence, which may leave nothing or a digit in front, and the attribute
// reader takes what follows an unquoted value or a stray byte of a start tag ("<a b='1'?>") for
// the name of an attribute without a value, quotes and all.
bool Writable(const XmlNode *node) {
    for (; node != nullptr; node = node->nextSibling) {
        if (node->kind == XML_ELEMENT_NODE && !IsName(node->name, false)) return false;
        for (const XmlNode *a = node->firstAttribute; a != nullptr; a = a->nextSibling) {
            if (!IsName(a->name, true)) return false;
            if (a->value != nullptr && std::strchr(a->value, '"') != nullptr) return false;
        }
        if (!Writable(node->firstChild)) return false;
    }
    return true;
}

std::string callbackText;
void CollectPiece(const char *text) {
    if (text == nullptr) Fail("the output function was given no text");
    callbackText += text;
}

std::string StreamText(const XmlDocument *doc) {
    char *buffer = nullptr;
    size_t length = 0;
    FILE *stream = open_memstream(&buffer, &length);
    if (stream == nullptr) Fail("open_memstream");
    XmlWriteDocument(doc, stream);
    std::fclose(stream);
    std::string text(buffer, length);
    std::free(buffer);
    return text;
}

// Every buffer form of one mode: measured, printed into a buffer of exactly that size, and
// appended to a heap string; all three must agree. Returns the text.
std::string PrintedText(const XmlDocument *doc, int32_t mode) {
    size_t measured = XmlMeasureDocument(doc, mode);
    char *buffer = static_cast<char *>(std::malloc(measured + 1));
    if (buffer == nullptr) Fail("no memory for the buffer writer");
    XmlPrintDocument(doc, mode, buffer);
    std::string printed(buffer, strnlen(buffer, measured + 1));
    std::free(buffer);
    if (printed.size() != measured) Fail("XmlPrintDocument wrote other than XmlMeasureDocument measured");

    char *heap = nullptr;
    XmlDocumentToString(doc, mode, &heap);
    std::string appended = heap != nullptr ? heap : "";
    std::free(heap);
    if (appended != printed) Fail("the heap-string writer and the buffer writer differ", appended + "\n---\n" + printed);
    return printed;
}

void ExpectReadsBack(const XmlDocument *original, const std::string &written, const char *which) {
    XmlDocument *again = ParseWhole(written.data(), written.size());
    TreeTextOptions before{TextRule::Trimmed, true};
    TreeTextOptions after{TextRule::Trimmed, false};
    std::string want = TreeText(original, before);
    std::string got = TreeText(again, after);
    if (want != got) Fail(which, "written:\n" + written + "\ntree before: " + want + "\ntree after:  " + got);
    if (std::strcmp(again->version, original->version) != 0) Fail("the version did not read back", written);
    XmlFreeDocument(again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 200000) return 0;
    XmlDocument *doc = ParseWhole(reinterpret_cast<const char *>(data), size);

    std::string text = PrintedText(doc, XML_TEXT_MODE);
    PrintedText(doc, XML_HTML_MODE);
    std::string stream = StreamText(doc);
    callbackText.clear();
    XmlWriteDocumentCallback(doc, CollectPiece);
    if (callbackText != stream) Fail("the output-function writer and the stream writer differ");

    const bool converted = doc->inputEncoding == XML_ENCODING_UTF8 && doc->outputEncoding == XML_ENCODING_ISO_8859_1;
    const bool writable = std::memchr(data, '\0', size) == nullptr && PlainVersion(doc->version) &&
                          (!converted || ValidUtf8(data, size)) && BlankAfterEveryDocType(data, size) &&
                          Writable(doc->firstNode);
    if (writable) {
        ExpectReadsBack(doc, text, "the text-mode output reads back as another tree");
        ExpectReadsBack(doc, stream, "the stream output reads back as another tree");
    }
    XmlFreeDocument(doc);
    return 0;
}
