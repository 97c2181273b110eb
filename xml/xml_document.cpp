// The encoding table, the library-wide default output encoding, and document records.
#include <array>
#include <cstdlib>

#include "platform/bounded.h"
#include "xml/xml_link.h"
#include "xml/xml_tree.h"

namespace {

struct EncodingEntry {
    const char *name;
    const char *bom; // as a NUL-terminated text, so a mark with a 00 byte is cut there
};

// Indexed by the XmlEncoding value, and XmlEncodingByName casts the matching index back to a code,
// so the rows must stay in the enum's order and number XML_ENCODING_COUNT.
constexpr std::array<EncodingEntry, XML_ENCODING_COUNT> kEncodings = {{
    {"UTF-8", "\xEF\xBB\xBF"},
    {"UTF-16", ""},
    {"UTF-16BE", "\xFE\xFF"},
    {"UTF-16LE", "\xFF\xFE"},
    {"ISO-8859-1", ""},
    {"US-ASCII", ""},
    {"UCS-4", ""},
    {"UCS-4BE", ""},           // 00 00 FE FF: empty as a text
    {"UCS-4LE", "\xFF\xFE"},   // FF FE 00 00: FF FE as a text
    {"ISO-10646-UCS-2", ""},
    {"ISO-10646-UCS-4", ""},
}};

struct XmlLibraryState {
    XmlEncoding defaultEncoding = XML_ENCODING_ISO_8859_1;
};

// The one library-wide state, built on first call; its default output encoding starts as
// ISO-8859-1 and is what XmlNewDefaultDocument uses.
XmlLibraryState &State() {
    static XmlLibraryState state;
    return state;
}

bool InTable(XmlEncoding code) { return code >= 0 && code < XML_ENCODING_COUNT; }

} // namespace

// Codes outside the table give the empty text rather than reading past it.
const char *XmlEncodingName(XmlEncoding code) { return InTable(code) ? kEncodings[code].name : ""; }

const char *XmlEncodingBom(XmlEncoding code) { return InTable(code) ? kEncodings[code].bom : ""; }

// A null name counts as UTF-8; a name matching no row, such as "UTF-32", gives
// XML_ENCODING_UNKNOWN.
XmlEncoding XmlEncodingByName(const char *name) {
    if (name == nullptr) return XML_ENCODING_UTF8;
    for (int32_t code = 0; code < XML_ENCODING_COUNT; ++code) {
        if (XmlStrCmp(name, kEncodings[code].name) == 0) return static_cast<XmlEncoding>(code);
    }
    return XML_ENCODING_UNKNOWN;
}

XmlEncoding XmlSetDefaultEncoding(XmlEncoding code) { return State().defaultEncoding = code; }

XmlEncoding XmlGetDefaultEncoding() { return State().defaultEncoding; }

XmlDocument *XmlNewDocument(XmlEncoding outputEncoding) {
    // calloc leaves every other field zero, so the node list, open element and parse buffer start
    // null.
    auto *doc = static_cast<XmlDocument *>(calloc(1, sizeof(XmlDocument)));
    if (doc == nullptr) return nullptr;
    BoundedCopy(doc->version, "1.0");
    doc->outputEncoding = outputEncoding;
    doc->inputEncoding = XML_ENCODING_UTF8;
    return doc;
}

XmlDocument *XmlNewDefaultDocument() { return XmlNewDocument(XmlGetDefaultEncoding()); }

void XmlFreeDocument(XmlDocument *doc) {
    if (doc == nullptr) return;
    // Clears the shared top-level tail in the linking code first, so that a later document
    // allocated at this address does not append after a freed node.
    XmlForgetDocument(doc);
    free(doc->parseBuffer);
    XmlNode *node = doc->firstNode;
    doc->firstNode = nullptr;
    doc->openElement = nullptr;
    while (node != nullptr) {
        // Read before XmlFreeNode releases the node.
        XmlNode *next = node->nextSibling;
        // The list is going away as a whole: no need to rejoin the neighbours.
        node->prevSibling = nullptr;
        node->nextSibling = nullptr;
        XmlFreeNode(node);
        node = next;
    }
    free(doc);
}

XmlEncoding XmlGetOutputEncoding(const XmlDocument *doc) {
    // A null document reports ISO-8859-1, not the library default.
    return doc ? doc->outputEncoding : XML_ENCODING_ISO_8859_1;
}

XmlEncoding XmlGetInputEncoding(const XmlDocument *doc) {
    return doc ? doc->inputEncoding : XML_ENCODING_ISO_8859_1;
}

void XmlSetOutputEncoding(XmlDocument *doc, XmlEncoding code) {
    if (doc) doc->outputEncoding = code;
}

void XmlSetInputEncoding(XmlDocument *doc, XmlEncoding code) {
    if (doc) doc->inputEncoding = code;
}
