// Inside the XML library only: the parser's module-wide state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "log/log.h"
#include "platform/growable.h"
#include "xml/tag_reader.h"
#include "xml/token.h"

struct XmlDocument;
struct XmlNode;

// The scanners whose items can be as long as the input, and that can go on from where they
// stopped.
enum class XmlScanner : int32_t { None, Comment, CData, DocType, PI };

// Where a body scanner stopped at the end of the data, and its state there.
struct XmlScanStop {
    XmlScanner scanner;
    int32_t counter;
    const char *stop;
};

// An incomplete item that the parse call has kept at the start of a document's buffer, with
// how far its scan got. It applies only to the next call for the same document with the same
// buffer and exactly the bytes kept (XmlBufferReserve follows the buffer when it moves).
struct XmlResumePoint {
    const XmlDocument *doc;
    const char *buffer;
    int32_t kept;
    XmlScanner scanner;
    int32_t counter;
    int32_t scanned;  // bytes of the item already scanned
};

// One attribute as a node will hold it.
struct XmlAttributeSpans {
    XmlTextSpan name;
    XmlTextSpan value;
};

// A start tag read: the element name and the attributes in order, as spans of the input.
struct XmlStartTag {
    XmlTextSpan name{};
    GrowableBuffer attributes;  // XmlAttributeSpans one after another
    bool tooLong = false;       // a name or value does not fit its scratch buffer

    void Clear() {
        name = {};
        attributes.Clear();
        tooLong = false;
    }
    void Add(const XmlTagSpan &attribute, const XmlTagSpan &value) {
        XmlAttributeSpans a{attribute.Held(), value.Held()};
        attributes.Append(&a, sizeof a);
    }
    size_t Count() const { return attributes.Length() / sizeof(XmlAttributeSpans); }
    const XmlAttributeSpans *Begin() const { return reinterpret_cast<const XmlAttributeSpans *>(attributes.Data()); }
};

// Reads the start tag whose element name starts at `name` and whose item ends at `end` into
// *tag; without `withAttributes` only the element name.
void XmlReadStartTag(const char *name, const char *end, bool withAttributes, XmlStartTag *tag);
// XmlEndTag with the end tag's name already found (by the scanner, in the parse call).
XmlNode *XmlCloseElement(XmlDocument *doc, const char *start, const char *end, XmlTextSpan name);
// XmlAddElement with the tag already read (by the scanner, in the parse call).
XmlNode *XmlBuildElement(XmlDocument *doc, const XmlStartTag &tag, bool hasAttributes, bool empty);

// The log identity of the parser and loaders, the scratch buffers that the readers fill (they
// hold nothing between calls), the resume point of the one document being parsed, and the
// start tag that the scanner accepted last, for its builder.
struct XmlParserState {
    char moduleName[4] = "xml";
    LogEntrada *moduleSlot = nullptr;
    XmlScanStop partial{};
    XmlResumePoint resume{};
    XmlStartTag startTag;
    XmlTextSpan endTagName{};  // the name of the end tag the scanner accepted last, as held
    char tagName[XML_TAG_NAME_CAPACITY]{};
    char attributeName[XML_ATTRIBUTE_NAME_CAPACITY]{};
    char attributeValue[XML_ATTRIBUTE_VALUE_CAPACITY]{};
};

XmlParserState &XmlParser();

// The element name of an end tag at `position` (up to whitespace or one of ">", "/", "=", "?",
// and never past `end`), as a node would hold it; *stop receives the byte after it.
XmlTextSpan XmlTagNameSpan(const char *position, const char *end, const char **stop);

// LogEscribir under module "xml" with the parser's slot.
#define XML_PARSER_LOG(level, ...) \
    LogEscribir((level), XmlParser().moduleName, &XmlParser().moduleSlot, __VA_ARGS__)

// The body loops of the long items, from a position inside the body with the given state.
const char *XmlScanCommentBody(int32_t encoding, const char *p, const char *end, int32_t *kind, int32_t dashes);
const char *XmlScanCDataBody(int32_t encoding, const char *p, const char *end, int32_t *kind, int32_t brackets);
const char *XmlScanDocTypeBody(int32_t encoding, const char *p, const char *end, int32_t *kind, int32_t internalSubset);
const char *XmlScanPIBody(int32_t encoding, const char *p, const char *end, int32_t *kind);
