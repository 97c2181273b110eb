// Linking nodes into a document: children, siblings, top-level nodes and attributes.
#include <cstdlib>
#include <cstring>

#include "xml/xml_link.h"
#include "xml/xml_tree.h"

namespace {

// The last top-level node that XmlDocAddNode linked, and its document: the next top-level node
// goes after it at once instead of after a walk along the whole list (a document of many
// top-level nodes would otherwise take quadratic time to build). Whatever unlinks or frees that
// node forgets it (Detach, XmlUnlinkNode), so when it is set it is still a top-level node of
// that document; nodes linked after it since are passed over from it.
struct TopLevelTail {
    const XmlDocument *doc = nullptr;
    XmlNode *last = nullptr;
};
TopLevelTail g_tail;

void ForgetTail(const XmlNode *node) {
    if (node == g_tail.last) g_tail = TopLevelTail{};
}

// True when linking `node` under or beside `target` would make it its own ancestor.
bool WouldEncloseItself(const XmlNode *node, const XmlNode *target) {
    if (node == target) return true;
    if (node->firstChild == nullptr) return false; // a leaf cannot be anyone's ancestor
    for (const XmlNode *up = target->parent; up != nullptr; up = up->parent) {
        if (up == node) return true;
    }
    return false;
}

// Takes the node out of wherever it is linked, including the head of a document's list.
void Detach(XmlDocument *doc, XmlNode *node) {
    ForgetTail(node);
    if (doc != nullptr && doc->firstNode == node) doc->firstNode = node->nextSibling;
    if (node->parent != nullptr || node->prevSibling != nullptr || node->nextSibling != nullptr) {
        XmlUnlinkNode(node);
    }
}

int32_t LinkAsOnlyTopLevel(XmlDocument *doc, XmlNode *node) {
    if (doc == nullptr || doc->firstNode != nullptr) return -1;
    Detach(nullptr, node);
    node->root = node;
    doc->firstNode = node;
    return 0;
}

// Links node between prev and next (either may be null) under parent (may be null); at an
// end of the list the parent's first or last child moves to it.
void Splice(XmlNode *node, XmlNode *parent, XmlNode *root, XmlNode *prev, XmlNode *next) {
    node->parent = parent;
    node->root = root;
    node->prevSibling = prev;
    node->nextSibling = next;
    if (prev != nullptr) {
        prev->nextSibling = node;
    } else if (parent != nullptr) {
        parent->firstChild = node;
    }
    if (next != nullptr) {
        next->prevSibling = node;
    } else if (parent != nullptr) {
        parent->lastChild = node;
    }
}

XmlNode *LastTopLevel(const XmlDocument *doc) {
    XmlNode *last = g_tail.doc == doc && g_tail.last != nullptr ? g_tail.last : doc->firstNode;
    while (last != nullptr && last->nextSibling != nullptr) last = last->nextSibling;
    return last;
}

} // namespace

void XmlForgetNode(const XmlNode *node) { ForgetTail(node); }

void XmlDocUnlinkNode(XmlDocument *doc, XmlNode *node) {
    if (node != nullptr) Detach(doc, node);
}

int32_t XmlAppendChild(XmlDocument *doc, XmlNode *parent, XmlNode *node) {
    if (node == nullptr) return -1;
    if (parent == nullptr) return LinkAsOnlyTopLevel(doc, node);
    if (WouldEncloseItself(node, parent)) return -1;
    Detach(doc, node);
    Splice(node, parent, parent->root, parent->lastChild, nullptr);
    return 0;
}

int32_t XmlPrependChild(XmlDocument *doc, XmlNode *parent, XmlNode *node) {
    if (node == nullptr) return -1;
    if (parent == nullptr) return LinkAsOnlyTopLevel(doc, node);
    if (WouldEncloseItself(node, parent)) return -1;
    Detach(doc, node);
    Splice(node, parent, parent->root, nullptr, parent->firstChild);
    return 0;
}

int32_t XmlInsertBefore(XmlDocument *doc, XmlNode *reference, XmlNode *node) {
    if (reference == nullptr || node == nullptr || WouldEncloseItself(node, reference)) return -1;
    Detach(doc, node);
    bool headsDocument = reference->parent == nullptr && reference->prevSibling == nullptr &&
                         doc != nullptr && doc->firstNode == reference;
    Splice(node, reference->parent, reference->root, reference->prevSibling, reference);
    if (headsDocument) doc->firstNode = node;
    return 0;
}

int32_t XmlInsertAfter(XmlNode *reference, XmlNode *node) {
    if (reference == nullptr || node == nullptr || WouldEncloseItself(node, reference)) return -1;
    Detach(nullptr, node);
    Splice(node, reference->parent, reference->root, reference, reference->nextSibling);
    return 0;
}

int32_t XmlDocAddParsedNode(XmlDocument *doc, XmlNode *node) {
    XmlNode *parent = doc->openElement;
    if (parent == nullptr) return XmlDocAddNode(doc, node);
    // A node just made is linked nowhere and has no children: nothing to check or detach.
    Splice(node, parent, parent->root, parent->lastChild, nullptr);
    return 0;
}

int32_t XmlDocAddNode(XmlDocument *doc, XmlNode *node) {
    if (doc == nullptr || node == nullptr) return -1;
    if (doc->openElement != nullptr) return XmlAppendChild(doc, doc->openElement, node);
    int32_t linked = doc->firstNode == nullptr ? XmlAppendChild(doc, nullptr, node)
                                               : XmlInsertAfter(LastTopLevel(doc), node);
    if (linked == 0) g_tail = TopLevelTail{doc, node};
    return linked;
}

void XmlForgetDocument(const XmlDocument *doc) {
    if (g_tail.doc == doc) g_tail = TopLevelTail{};
}

int32_t XmlAppendAttribute(XmlNode *element, XmlNode *attribute) {
    if (element == nullptr || attribute == nullptr || attribute->kind != XML_ATTRIBUTE_NODE ||
        WouldEncloseItself(attribute, element)) {
        return -1;
    }
    Detach(nullptr, attribute);
    attribute->parent = nullptr;
    attribute->root = nullptr;
    attribute->nextSibling = nullptr;
    XmlNode *last = element->firstAttribute;
    while (last != nullptr && last->nextSibling != nullptr) last = last->nextSibling;
    attribute->prevSibling = last;
    if (last != nullptr) {
        last->nextSibling = attribute;
    } else {
        element->firstAttribute = attribute;
    }
    return 0;
}

XmlNode *XmlAddAttribute(XmlNode *element, const char *name, const char *value) {
    if (element == nullptr || value == nullptr) return nullptr;
    XmlNode *attribute = XmlNewNode(XML_ATTRIBUTE_NODE, name, value, strlen(value));
    if (attribute == nullptr) return nullptr;
    if ((name != nullptr && attribute->name == nullptr) || attribute->value == nullptr) {
        XmlFreeNode(attribute);
        return nullptr;
    }
    XmlAppendAttribute(element, attribute);
    return attribute;
}

int32_t XmlSetAttribute(XmlNode *element, const char *name, const char *value) {
    if (element == nullptr || value == nullptr) return -1;
    XmlNode *attribute = XmlFindAttribute(element, name);
    if (attribute == nullptr) return XmlAddAttribute(element, name, value) != nullptr ? 0 : -1;
    size_t length = strlen(value);
    char *copy = XmlStrNCpy(static_cast<char *>(malloc(length + 1)), value, length + 1);
    if (copy == nullptr) return -1;
    XmlFreeNodeText(attribute, attribute->value);
    attribute->value = copy;
    attribute->valueSize = length + 1;
    return 0;
}

int32_t XmlRemoveAttribute(XmlNode *element, const char *name) {
    XmlNode *attribute = XmlFindAttribute(element, name);
    if (attribute == nullptr) return -1;
    if (element->firstAttribute == attribute) element->firstAttribute = attribute->nextSibling;
    XmlFreeNode(attribute); // rejoins the neighbouring attributes
    return 0;
}
