// XML parser: turns the pending bytes of an XmlDocument into nodes.
//
// A loader appends bytes behind the pending data of the document's parse buffer and calls
// XmlParseChunk, which builds every complete item at once and keeps an incomplete one at the
// buffer start for the next call. Text, attribute values and the contents of comments and
// CDATA sections are stored as they stand in the input: references are checked, not replaced.
//
// Not reentrant: the tag-name, attribute-name and attribute-value scratch buffers are shared
// by the whole library, so one document is parsed at a time.
#pragma once

#include <cstdint>

#include "xml/token.h"

struct XmlDocument;
struct XmlNode;

// Capacity of the buffers that hold the values of the XML declaration, NUL included. A longer
// value makes the declaration invalid.
constexpr int32_t XML_DECLARATION_VALUE_CAPACITY = 64;

// The loader has written `count` new bytes behind the pending data. Returns 0 when everything
// pending was consumed, 1 when an incomplete item waits at the buffer start, -1 when `count`
// does not fit in the buffer, -2 on a parse error (the document's error flag is then set, the
// nodes built so far stay, and the pending data starts at the item in error).
int32_t XmlParseChunk(XmlDocument *doc, int32_t count);

// Reads the XML declaration from after "<?xml" to the item end. versionOut receives the
// version (XML_DECLARATION_VALUE_CAPACITY bytes), encodingOut the code of the declared encoding
// (left as it is when none is declared, -1 for a name not in the table), standaloneOut 1 for
// "yes" and 0 for "no". Returns 0, or -1 when the declaration is malformed.
int32_t XmlParseDeclaration(int32_t encoding, const char *position, const char *end, char *versionOut,
                            int32_t *encodingOut, int32_t *standaloneOut);

// Copies the name at `position` (up to whitespace or one of ">", "/", "=", "?", and never past
// `end`) into the tag-name buffer, sets *stop to the byte after it and returns the buffer.
const char *XmlReadTagName(const char *position, const char *end, const char **stop);

// Reads one attribute of a start tag from `position` into the attribute-name and
// attribute-value buffers, by the same rules as the builders (a name or value longer than its
// buffer is cut here; the parser refuses such tags). Returns `end` (the item end) when no
// attribute follows, else the position of the next one.
const char *XmlReadAttribute(const char *position, const char *end, const char **name, const char **value);

// Builders, given the document and an item's first byte and end. Each links and returns the
// node it made (XmlEndTag: the element it closed), or sets the document's error flag and
// returns null. XmlAddDeclaration returns 0, or -1 for a malformed declaration.
int32_t XmlAddDeclaration(XmlDocument *doc, const char *start, const char *end);
XmlNode *XmlAddPI(XmlDocument *doc, const char *start, const char *end);
XmlNode *XmlAddComment(XmlDocument *doc, const char *start, const char *end);
XmlNode *XmlAddDocType(XmlDocument *doc, const char *start, const char *end);
XmlNode *XmlAddCData(XmlDocument *doc, const char *start, const char *end);
XmlNode *XmlAddText(XmlDocument *doc, const char *start, const char *end);
// Reads the tag itself when called on its own (the parse call hands over the names and values
// its scanner found); a name or value longer than its scratch buffer is refused (error flag,
// null), never cut.
XmlNode *XmlAddElement(XmlDocument *doc, const char *start, const char *end, bool hasAttributes, bool empty);
// `end` is the end of the readable data: the error message quotes up to 15 bytes from `start`,
// never beyond it.
XmlNode *XmlEndTag(XmlDocument *doc, const char *start, const char *end);
