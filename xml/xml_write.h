// XML writers: a document or a subtree back to text, onto a stream, into a caller's buffer,
// onto a growing heap string, or through an output function.
//
// Names and values are written exactly as the tree holds them, except in the HTML display mode
// of the buffer and heap-string writers, where "&", "<", ">" and the double quote in them are
// written as entities so that the page shows them instead of reading them as markup. Each
// element, comment, processing instruction and document type starts on a new line, indented
// by its level; an element whose children are all text is written on one line.
#pragma once

#include <cstdint>
#include <cstdio>

#include "xml/xml_tree.h"

// Print modes of the buffer and heap-string writers. Any mode other than XML_HTML_MODE is
// written as XML_TEXT_MODE.
enum XmlPrintMode : int32_t {
    XML_TEXT_MODE = 0, // "<", ">", four spaces per level, "\n"
    XML_HTML_MODE = 1, // "&lt;", "&gt;", four "&nbsp;" per level, "<br/>\n"
};

// Receives the text one piece at a time, in order.
typedef void (*XmlOutputFunction)(const char *text);

// Stream: "<", ">", two spaces per level, "\n".
void XmlWriteNode(const XmlNode *node, int32_t level, FILE *stream);
void XmlWriteDocument(const XmlDocument *doc, FILE *stream);

// Caller's buffer, which must be large enough for the whole text (XmlMeasureNode and
// XmlMeasureDocument tell how large). XmlPrintNode returns the address of the NUL written
// after its text (the buffer unchanged for a null node).
char *XmlPrintNode(const XmlNode *node, int32_t level, int32_t mode, char *buffer);
void XmlPrintDocument(const XmlDocument *doc, int32_t mode, char *buffer);
// Bytes XmlPrintNode / XmlPrintDocument would write, not counting the final NUL.
size_t XmlMeasureNode(const XmlNode *node, int32_t level, int32_t mode);
size_t XmlMeasureDocument(const XmlDocument *doc, int32_t mode);

// Heap string: appends to the malloc'd *heapString (a null one is started). Returns the
// string, or null when memory ran out; *heapString then still holds a valid string with
// the text appended so far, which the caller frees.
char *XmlAppendNode(const XmlNode *node, int32_t level, int32_t mode, char **heapString);
void XmlDocumentToString(const XmlDocument *doc, int32_t mode, char **heapString);

// Output function: the same text as the stream writer, one call per piece of markup, name
// and value.
void XmlWriteNodeCallback(const XmlNode *node, int32_t level, XmlOutputFunction output);
void XmlWriteDocumentCallback(const XmlDocument *doc, XmlOutputFunction output);
