// XML node tree: the document and node records, node kinds, encoding codes, and the
// operations that create, link, unlink, copy, free, read and search trees.
//
// Memory: documents, nodes and the parse buffer come from malloc/calloc and go back with
// free. A node owns its name, its value, its attribute list and its children; a document owns
// its parse buffer and every top-level node. Strings returned by the accessors and lookups
// belong to the tree: never free them. A node created by this library keeps its name and
// value in the same allocation as its record, and the parser takes its nodes from blocks
// that hold many of them (which is what makes loading large documents fast), so never free()
// a node, its name or its value yourself: free nodes with XmlFreeNode, change an attribute's
// value with XmlSetAttribute. A name or value that a caller stores into a node must come from
// malloc; the node then frees it (release the old one with XmlFreeNodeText). A record that a
// caller allocates zero-filled with calloc and links into a tree is freed with free().
//
// Every operation tolerates null pointers: readers return null (4 for the encoding
// getters), linking returns -1, freeing does nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "xml/xml_text.h"

// Node kinds, numbered as the node types of the W3C DOM. 5, 6 and 9 are never created.
enum XmlNodeKind : uint32_t {
    XML_ELEMENT_NODE = 1,
    XML_ATTRIBUTE_NODE = 2,
    XML_TEXT_NODE = 3,
    XML_CDATA_SECTION_NODE = 4,
    XML_PI_NODE = 7,
    XML_COMMENT_NODE = 8,
    XML_DOCTYPE_NODE = 10,
};

// Encoding codes: the index into the library's encoding table. Conversion happens only
// between UTF-8 (0) and ISO-8859-1 (4); -1 stands for a name that is not in the table.
enum XmlEncoding : int32_t {
    XML_ENCODING_UNKNOWN = -1,
    XML_ENCODING_UTF8 = 0,
    XML_ENCODING_UTF16 = 1,
    XML_ENCODING_UTF16BE = 2,
    XML_ENCODING_UTF16LE = 3,
    XML_ENCODING_ISO_8859_1 = 4,
    XML_ENCODING_US_ASCII = 5,
    XML_ENCODING_UCS4 = 6,
    XML_ENCODING_UCS4BE = 7,
    XML_ENCODING_UCS4LE = 8,
    XML_ENCODING_UCS2 = 9,
    XML_ENCODING_ISO_10646_UCS4 = 10,
};
constexpr int32_t XML_ENCODING_COUNT = 11;

struct XmlNodeBlock;

// One element, attribute, text run, CDATA section, processing instruction, comment or
// document type. Allocated zero-filled; the field order is part of the interface.
struct XmlNode {
    XmlNodeKind kind;
    char *name;              // owned; null when created without one
    char *value;             // owned; null for elements and when created without one
    uint32_t userValue;      // the caller's own word; copied, never interpreted
    size_t valueSize;        // length of value plus one; 0 when there is no value
    XmlNode *firstAttribute; // attribute list, chained through next/prevSibling
    XmlNode *root;           // first top-level node of the tree it was linked into
    XmlNode *firstChild;
    XmlNode *lastChild;
    XmlNode *parent;         // null for top-level nodes and for attributes
    XmlNode *nextSibling;
    XmlNode *prevSibling;
    size_t textBlock;        // private: bytes of name and value kept inside this allocation
    XmlNodeBlock *block;     // private: the parser's block holding this node, else null
};

// One document. Allocated zero-filled; the field order is part of the interface.
struct XmlDocument {
    char *parseBuffer;       // owned (malloc); input not yet parsed; null once loaded
    char *parsePosition;     // first byte not yet parsed, inside parseBuffer
    int32_t bufferCapacity;  // bytes allocated for parseBuffer
    int32_t pendingCount;    // bytes from parsePosition waiting to be parsed
    XmlNode *firstNode;      // top-level node list, chained as siblings
    XmlNode *openElement;    // element that parsed content goes into; null at top level
    int32_t declarationSeen; // 1 once the XML declaration has been parsed
    bool loaded;             // a loader has finished
    bool error;              // the parser met an error
    char errorMessage[512];
    bool wellFormed;         // set by the loaders
    char version[64];        // "1.0" on creation, then the declaration's version
    XmlEncoding outputEncoding; // encoding in which names and values are held
    XmlEncoding inputEncoding;  // encoding of the input text; UTF-8 on creation
    int32_t standalone;      // 1 when the declaration says "yes"
    bool started;            // private: the parser has passed the first bytes, where a
                             // byte-order mark may stand
};

// ---- Encodings -------------------------------------------------------------------------

// Name of an encoding code, or "" for a code outside the table.
const char *XmlEncodingName(XmlEncoding code);
// Byte-order mark of an encoding as a NUL-terminated text ("" when it has none or the code
// is outside the table). Only the UTF-8 mark, EF BB BF, is ever used.
const char *XmlEncodingBom(XmlEncoding code);
// Code whose name equals name byte for byte (case-sensitive); -1 when none does, 0 for null.
XmlEncoding XmlEncodingByName(const char *name);
// Library-wide default output encoding for XmlNewDefaultDocument; initially ISO-8859-1.
XmlEncoding XmlSetDefaultEncoding(XmlEncoding code);
XmlEncoding XmlGetDefaultEncoding();

// ---- Documents -------------------------------------------------------------------------

XmlDocument *XmlNewDocument(XmlEncoding outputEncoding);
XmlDocument *XmlNewDefaultDocument();
// Frees the parse buffer, every top-level node with its tree, and the record.
void XmlFreeDocument(XmlDocument *doc);
XmlEncoding XmlGetOutputEncoding(const XmlDocument *doc);
XmlEncoding XmlGetInputEncoding(const XmlDocument *doc);
void XmlSetOutputEncoding(XmlDocument *doc, XmlEncoding code);
void XmlSetInputEncoding(XmlDocument *doc, XmlEncoding code);

// ---- Node creation and freeing ---------------------------------------------------------

// New unlinked node. name (if not null) is copied; valueLength bytes of valueBytes (if not
// null) are copied and NUL-terminated. Null only when the record cannot be allocated; when
// memory suffices for the record but not for its texts, they are left null.
XmlNode *XmlNewNode(XmlNodeKind kind, const char *name, const char *valueBytes, size_t valueLength);
// As XmlNewNode, converting name and value from inputEncoding to outputEncoding (UTF-8 to
// ISO-8859-1 with combining marks composed, or ISO-8859-1 to UTF-8; else copied as is).
XmlNode *XmlNewNodeTypeEncoded(XmlNodeKind kind, const char *name, const char *valueBytes,
                               size_t valueLength, XmlEncoding inputEncoding,
                               XmlEncoding outputEncoding);
// Unlinks the node, then frees it with its name, value, attributes and whole subtree.
// A top-level node of a document must be taken out of the document's list first, with
// XmlDocUnlinkNode: a node does not know its document.
void XmlFreeNode(XmlNode *node);
// Releases a name or value of the node before the caller replaces it: frees it unless it
// lives inside the node's own allocation. The caller then stores a malloc'd text or null.
void XmlFreeNodeText(XmlNode *node, char *text);
// Detaches the node from its parent and siblings and clears its parent and sibling links,
// so that a detached node can be linked again or freed safely.
void XmlUnlinkNode(XmlNode *node);
// As XmlUnlinkNode, and when the node heads the document's top-level list the next
// top-level node takes its place.
void XmlDocUnlinkNode(XmlDocument *doc, XmlNode *node);
// Deep copy (kind, name, value, user value, attributes, children), not linked anywhere.
// Null when any part cannot be allocated (nothing is leaked).
XmlNode *XmlCopyNode(const XmlNode *node);

// ---- Linking (0 for success, -1 for refusal) -------------------------------------------
// A node that is still linked under a parent or among siblings is unlinked first. Linking a
// node under itself or under one of its own descendants is refused.

// Last child of parent; with a null parent, the document's first top-level node (refused
// when the document already has one).
int32_t XmlAppendChild(XmlDocument *doc, XmlNode *parent, XmlNode *node);
// First child of parent; with a null parent, as XmlAppendChild.
int32_t XmlPrependChild(XmlDocument *doc, XmlNode *parent, XmlNode *node);
// Immediately before reference (may become the document's first top-level node).
int32_t XmlInsertBefore(XmlDocument *doc, XmlNode *reference, XmlNode *node);
// Immediately after reference.
int32_t XmlInsertAfter(XmlNode *reference, XmlNode *node);
// Adds a parsed node: under the open element, else as the first top-level node, else after
// the last top-level node.
int32_t XmlDocAddNode(XmlDocument *doc, XmlNode *node);
// New attribute with copies of name and value, at the end of the element's attribute list.
// Null when element or value is null or memory runs out.
XmlNode *XmlAddAttribute(XmlNode *element, const char *name, const char *value);
// Puts an attribute node (kind XML_ATTRIBUTE_NODE, not in another element's list) at the end
// of the element's attribute list; -1 for any other kind.
int32_t XmlAppendAttribute(XmlNode *element, XmlNode *attribute);
// Replaces the value of the attribute of that name, or adds one. 0, or -1 on failure.
int32_t XmlSetAttribute(XmlNode *element, const char *name, const char *value);
// Takes the attribute of that name out of the element's list and frees it; 0, or -1 when
// there is none.
int32_t XmlRemoveAttribute(XmlNode *element, const char *name);

// ---- Accessors -------------------------------------------------------------------------

XmlNode *XmlGetFirstChild(const XmlNode *node);
XmlNode *XmlGetLastChild(const XmlNode *node);
XmlNode *XmlGetPrevSibling(const XmlNode *node);
XmlNode *XmlGetNextSibling(const XmlNode *node);
XmlNode *XmlGetParent(const XmlNode *node);
const char *XmlGetName(const XmlNode *node);
const char *XmlGetValue(const XmlNode *node);
XmlNode *XmlGetFirstAttribute(const XmlNode *node);
uint32_t XmlGetUserValue(const XmlNode *node);
void XmlSetUserValue(XmlNode *node, uint32_t value);
// The name after its first ":", or the whole name when it has none.
const char *XmlGetLocalName(const XmlNode *node);
// The top-most ancestor (the node itself when it has no parent).
XmlNode *XmlGetTopAncestor(const XmlNode *node);

// ---- Navigation by kind ----------------------------------------------------------------

XmlNode *XmlNextSiblingOfKind(const XmlNode *node, XmlNodeKind kind);
XmlNode *XmlFirstChildOfKind(const XmlNode *node, XmlNodeKind kind);
XmlNode *XmlParentOfKind(const XmlNode *node, XmlNodeKind kind);
XmlNode *XmlNextElement(const XmlNode *node);
XmlNode *XmlFirstElement(const XmlNode *node);
XmlNode *XmlParentElement(const XmlNode *node);
XmlNode *XmlNextCData(const XmlNode *node);
XmlNode *XmlFirstCData(const XmlNode *node);
XmlNode *XmlNextAttribute(const XmlNode *node);
XmlNode *XmlFirstText(const XmlNode *node);
XmlNode *XmlFirstComment(const XmlNode *node);
// Value of the first comment child of the node's top-most ancestor.
const char *XmlGetTopComment(const XmlNode *node);
// First element reached from the first top-level node (next sibling, else first child).
XmlNode *XmlGetRootElement(const XmlDocument *doc);

// ---- Lookups ---------------------------------------------------------------------------
// Names are compared byte for byte (case-sensitive); a null name matches nothing.

// Search modes of XmlFindElement.
enum XmlFindMode : int32_t {
    XML_FIND_SELF = 0,     // the node itself only
    XML_FIND_SUBTREE = 1,  // the node and its whole subtree, depth-first in document order
    XML_FIND_CHILDREN = 2, // the node, then its direct children
    XML_FIND_SIBLINGS = 3, // the node, then its following siblings
};

XmlNode *XmlFindElement(const XmlNode *node, const char *name, int32_t mode);
// As XmlFindElement, stepping only over element candidates.
XmlNode *XmlFindElementOnly(const XmlNode *node, const char *name, int32_t mode);
XmlNode *XmlFindAttribute(const XmlNode *element, const char *name);
const char *XmlGetAttributeValue(const XmlNode *element, const char *name);
XmlNode *XmlFindElementAttribute(const XmlNode *node, const char *elementName,
                                 const char *attributeName, int32_t mode);
const char *XmlFindElementAttributeValue(const XmlNode *node, const char *elementName,
                                         const char *attributeName, int32_t mode);
// XmlFindElement(XmlFindElement(node, name1, 1), name2, 1).
XmlNode *XmlFindElementPath(const XmlNode *node, const char *name1, const char *name2);
// First descendant (depth-first, not the node itself) with an attribute "ID" equal to id.
XmlNode *XmlFindElementById(const XmlNode *node, const char *id);
// First direct child with an attribute "ID" equal to id.
XmlNode *XmlFindChildById(const XmlNode *node, const char *id);
const char *XmlGetAttributeById(const XmlNode *node, const char *attributeName, const char *id);

// ---- Traversal -------------------------------------------------------------------------

// Called with phase 0 when an element is entered and phase 1 after its children; returning
// -1 from phase 0 skips the element's children and its phase-1 call.
typedef int32_t (*XmlWalkCallback)(XmlNode *node, int32_t phase);
constexpr int32_t XML_WALK_SKIP = -1;

void XmlWalkElement(XmlNode *node, XmlWalkCallback callback);
void XmlWalkDocument(XmlDocument *doc, XmlWalkCallback callback);
