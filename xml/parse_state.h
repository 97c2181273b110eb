// Inside the XML library only: the parser's module-wide state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "log/log.h"
#include "xml/token.h"

struct XmlDocument;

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

// The log identity of the parser and loaders, the scratch buffers that the readers fill (they
// hold nothing between calls: the builders copy a name or value into its node at once), and
// the resume point of the one document being parsed.
struct XmlParserState {
    char moduleName[4] = "xml";
    LogEntrada *moduleSlot = nullptr;
    XmlScanStop partial{};
    XmlResumePoint resume{};
    char tagName[XML_TAG_NAME_CAPACITY];
    char attributeName[XML_ATTRIBUTE_NAME_CAPACITY];
    char attributeValue[XML_ATTRIBUTE_VALUE_CAPACITY];
};

XmlParserState &XmlParser();

// A name or value as it lies in the input.
struct XmlTextSpan {
    const char *begin;
    size_t length;
};

// What XmlReadTagName and XmlReadAttribute would leave in the scratch buffers, read as C
// strings (cut at the buffer's capacity and at the first NUL), given as the bytes in the
// input instead of copies. The builder makes its nodes straight from these.
XmlTextSpan XmlTagNameSpan(const char *position, const char *end, const char **stop);
const char *XmlAttributeSpans(const char *position, const char *end, XmlTextSpan *name, XmlTextSpan *value);

// LogEscribir under module "xml" with the parser's slot.
#define XML_PARSER_LOG(level, ...) \
    LogEscribir((level), XmlParser().moduleName, &XmlParser().moduleSlot, __VA_ARGS__)

// The body loops of the long items, from a position inside the body with the given state.
const char *XmlScanCommentBody(int32_t encoding, const char *p, const char *end, int32_t *kind, int32_t dashes);
const char *XmlScanCDataBody(int32_t encoding, const char *p, const char *end, int32_t *kind, int32_t brackets);
const char *XmlScanDocTypeBody(int32_t encoding, const char *p, const char *end, int32_t *kind, int32_t internalSubset);
const char *XmlScanPIBody(int32_t encoding, const char *p, const char *end, int32_t *kind);
