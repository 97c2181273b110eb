// Inside the XML library only: what the linking operations remember between calls.
#pragma once

#include <cstdint>

struct XmlDocument;
struct XmlNode;

// XmlDocAddNode remembers the last top-level node it linked; a node being unlinked or freed,
// and a document being freed, must be forgotten.
void XmlForgetNode(const XmlNode *node);
void XmlForgetDocument(const XmlDocument *doc);

// XmlDocAddNode for a node the parser has just made (linked nowhere, without children).
int32_t XmlDocAddParsedNode(XmlDocument *doc, XmlNode *node);
