// Small helpers for building trees in tests through the public linking operations.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>

#include "xml/xml_tree.h"
#include "xml/xml_write.h"

namespace xmltest {

inline XmlNode *Leaf(XmlNodeKind kind, const char *name, const char *value) {
    XmlNode *node = XmlNewNode(kind, name, value, value ? strlen(value) : 0);
    EXPECT_NE(node, nullptr);
    return node;
}

inline XmlNode *Text(const char *value) { return Leaf(XML_TEXT_NODE, "#text", value); }
inline XmlNode *Comment(const char *value) { return Leaf(XML_COMMENT_NODE, "#comment", value); }
inline XmlNode *CData(const char *value) { return Leaf(XML_CDATA_SECTION_NODE, "#cdata-section", value); }
inline XmlNode *Pi(const char *value) { return Leaf(XML_PI_NODE, "xml", value); }

// An element with attributes given as name/value pairs and the given children.
inline XmlNode *Element(const char *name, std::initializer_list<std::pair<const char *, const char *>> attributes,
                        std::initializer_list<XmlNode *> children = {}) {
    XmlNode *element = XmlNewNode(XML_ELEMENT_NODE, name, nullptr, 0);
    EXPECT_NE(element, nullptr);
    for (const auto &[attributeName, value] : attributes) {
        EXPECT_NE(XmlAddAttribute(element, attributeName, value), nullptr);
    }
    for (XmlNode *child : children) EXPECT_EQ(XmlAppendChild(nullptr, element, child), 0);
    return element;
}

inline XmlNode *Element(const char *name, std::initializer_list<XmlNode *> children = {}) {
    return Element(name, {}, children);
}

struct DocumentDeleter {
    void operator()(XmlDocument *doc) const { XmlFreeDocument(doc); }
};
using DocumentPtr = std::unique_ptr<XmlDocument, DocumentDeleter>;

struct NodeDeleter {
    void operator()(XmlNode *node) const { XmlFreeNode(node); }
};
using NodePtr = std::unique_ptr<XmlNode, NodeDeleter>;

// A document whose top-level nodes are the given ones, in order, added as the parser does.
inline DocumentPtr Document(std::initializer_list<XmlNode *> topLevel,
                            XmlEncoding output = XML_ENCODING_ISO_8859_1) {
    DocumentPtr doc(XmlNewDocument(output));
    EXPECT_NE(doc, nullptr);
    for (XmlNode *node : topLevel) EXPECT_EQ(XmlDocAddNode(doc.get(), node), 0);
    return doc;
}

// The buffer writer's text for a node, in a buffer sized by the measuring writer.
inline std::string Printed(const XmlNode *node, int32_t level = 0, int32_t mode = XML_TEXT_MODE) {
    std::string buffer(XmlMeasureNode(node, level, mode) + 1, '?');
    char *end = XmlPrintNode(node, level, mode, buffer.data());
    EXPECT_EQ(*end, '\0');
    buffer.resize(static_cast<size_t>(end - buffer.data()));
    return buffer;
}

} // namespace xmltest
