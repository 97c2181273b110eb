// Reading trees: accessors, navigation by kind, element and attribute lookups, and walks.
//
// Subtree searches and walks run without recursion, following parent and sibling links.
#include <cstring>

#include "xml/xml_tree.h"

namespace {

// The library's records are never const: the const parameters only promise not to write.
XmlNode *Mutable(const XmlNode *node) { return const_cast<XmlNode *>(node); }

// Only element nodes match, and only when they have a name, so an attribute or text node with the
// same name is never returned.
bool IsElementNamed(const XmlNode *node, const char *name) {
    return node->kind == XML_ELEMENT_NODE && node->name != nullptr && XmlStrCmp(node->name, name) == 0;
}

// The node after `current` in document order, staying inside the subtree of `top`.
const XmlNode *NextInSubtree(const XmlNode *current, const XmlNode *top) {
    // Gives the pre-order successor: first child first, otherwise the nearest following sibling of
    // `current` or one of its ancestors. The climb stops at `top`, so siblings of `top` are never
    // reached. For T with children A(B) and C, the order is T, A, B, C, then null. Attributes are
    // not followed.
    if (current->firstChild != nullptr) return current->firstChild;
    while (current != top) {
        if (current->nextSibling != nullptr) return current->nextSibling;
        current = current->parent;
    }
    return nullptr;
}

// Matches an attribute named exactly "ID", case-sensitive, whatever the node's kind.
bool HasId(const XmlNode *node, const char *id) {
    const char *value = XmlGetAttributeValue(node, "ID");
    return value != nullptr && XmlStrCmp(value, id) == 0;
}

} // namespace

// ---- Accessors -------------------------------------------------------------------------

XmlNode *XmlGetFirstChild(const XmlNode *node) { return node ? node->firstChild : nullptr; }
// Each accessor returns null, or 0 for the user value, when given a null node.
XmlNode *XmlGetLastChild(const XmlNode *node) { return node ? node->lastChild : nullptr; }
XmlNode *XmlGetPrevSibling(const XmlNode *node) { return node ? node->prevSibling : nullptr; }
XmlNode *XmlGetNextSibling(const XmlNode *node) { return node ? node->nextSibling : nullptr; }
XmlNode *XmlGetParent(const XmlNode *node) { return node ? node->parent : nullptr; }
const char *XmlGetName(const XmlNode *node) { return node ? node->name : nullptr; }
const char *XmlGetValue(const XmlNode *node) { return node ? node->value : nullptr; }
XmlNode *XmlGetFirstAttribute(const XmlNode *node) { return node ? node->firstAttribute : nullptr; }
uint32_t XmlGetUserValue(const XmlNode *node) { return node ? node->userValue : 0; }

void XmlSetUserValue(XmlNode *node, uint32_t value) {
    if (node) node->userValue = value;
}

// Returns a pointer into the node's own name, past the first colon: "soap:Body" gives "Body",
// "a:b:c" gives "b:c", and a name without a colon is returned whole.
const char *XmlGetLocalName(const XmlNode *node) {
    if (node == nullptr || node->name == nullptr) return nullptr;
    const char *colon = strchr(node->name, ':');
    return colon ? colon + 1 : node->name;
}

// A node with no parent is its own top ancestor.
XmlNode *XmlGetTopAncestor(const XmlNode *node) {
    if (node == nullptr) return nullptr;
    while (node->parent != nullptr) node = node->parent;
    return Mutable(node);
}

// ---- Navigation by kind ----------------------------------------------------------------

XmlNode *XmlNextSiblingOfKind(const XmlNode *node, XmlNodeKind kind) {
    if (node == nullptr) return nullptr;
    // The scan starts after `node`, so `node` itself is never returned.
    for (XmlNode *next = node->nextSibling; next != nullptr; next = next->nextSibling) {
        if (next->kind == kind) return next;
    }
    return nullptr;
}

XmlNode *XmlFirstChildOfKind(const XmlNode *node, XmlNodeKind kind) {
    if (node == nullptr || node->firstChild == nullptr) return nullptr;
    // The first child is tested here because XmlNextSiblingOfKind skips its starting node.
    if (node->firstChild->kind == kind) return node->firstChild;
    return XmlNextSiblingOfKind(node->firstChild, kind);
}

XmlNode *XmlParentOfKind(const XmlNode *node, XmlNodeKind kind) {
    // Only the immediate parent is checked; no further ancestor is searched.
    if (node == nullptr || node->parent == nullptr || node->parent->kind != kind) return nullptr;
    return node->parent;
}

XmlNode *XmlNextElement(const XmlNode *node) { return XmlNextSiblingOfKind(node, XML_ELEMENT_NODE); }
XmlNode *XmlFirstElement(const XmlNode *node) { return XmlFirstChildOfKind(node, XML_ELEMENT_NODE); }
XmlNode *XmlParentElement(const XmlNode *node) { return XmlParentOfKind(node, XML_ELEMENT_NODE); }
XmlNode *XmlNextCData(const XmlNode *node) { return XmlNextSiblingOfKind(node, XML_CDATA_SECTION_NODE); }
XmlNode *XmlFirstCData(const XmlNode *node) { return XmlFirstChildOfKind(node, XML_CDATA_SECTION_NODE); }
// Attributes are chained through nextSibling, as XmlFindAttribute walks them, so this gives the
// next attribute of the same element.
XmlNode *XmlNextAttribute(const XmlNode *node) { return XmlNextSiblingOfKind(node, XML_ATTRIBUTE_NODE); }
XmlNode *XmlFirstText(const XmlNode *node) { return XmlFirstChildOfKind(node, XML_TEXT_NODE); }
XmlNode *XmlFirstComment(const XmlNode *node) { return XmlFirstChildOfKind(node, XML_COMMENT_NODE); }

const char *XmlGetTopComment(const XmlNode *node) {
    // A null at any step falls through, since every helper here accepts null.
    return XmlGetValue(XmlFirstComment(XmlGetTopAncestor(node)));
}

XmlNode *XmlGetRootElement(const XmlDocument *doc) {
    if (doc == nullptr) return nullptr;
    XmlNode *current = doc->firstNode;
    while (current != nullptr && current->kind != XML_ELEMENT_NODE) {
        // A top-level node's children are entered only when it has no next sibling. For [comment,
        // element], the element is found; a last non-element node with children is searched
        // through its first child.
        current = current->nextSibling != nullptr ? current->nextSibling : current->firstChild;
    }
    return current;
}

// ---- Lookups ---------------------------------------------------------------------------

XmlNode *XmlFindElement(const XmlNode *node, const char *name, int32_t mode) {
    if (node == nullptr || name == nullptr) return nullptr;
    // The start node is tested in every mode, so a match on it wins over its children or siblings.
    if (IsElementNamed(node, name)) return Mutable(node);
    switch (mode) {
    case XML_FIND_SELF:
        return nullptr;
    case XML_FIND_CHILDREN:
        for (const XmlNode *child = node->firstChild; child != nullptr; child = child->nextSibling) {
            if (IsElementNamed(child, name)) return Mutable(child);
        }
        return nullptr;
    case XML_FIND_SIBLINGS:
        for (const XmlNode *next = node->nextSibling; next != nullptr; next = next->nextSibling) {
            if (IsElementNamed(next, name)) return Mutable(next);
        }
        return nullptr;
    // Any other mode, XML_FIND_SUBTREE among them, searches the subtree in document order and
    // never leaves it.
    default:
        for (const XmlNode *current = NextInSubtree(node, node); current != nullptr;
             current = NextInSubtree(current, node)) {
            if (IsElementNamed(current, name)) return Mutable(current);
        }
        return nullptr;
    }
}

XmlNode *XmlFindElementOnly(const XmlNode *node, const char *name, int32_t mode) {
    if (node == nullptr || name == nullptr) return nullptr;
    if (IsElementNamed(node, name)) return Mutable(node);
    if (mode == XML_FIND_SELF) return nullptr;
    // Only element nodes are candidates, so the subtrees of non-element children are never
    // searched.
    XmlNode *candidate = mode == XML_FIND_SIBLINGS ? XmlNextElement(node) : XmlFirstElement(node);
    // For children and siblings, each candidate is tested only itself; in subtree mode each one is
    // searched through its own subtree, in order.
    int32_t candidateMode = (mode == XML_FIND_CHILDREN || mode == XML_FIND_SIBLINGS) ? XML_FIND_SELF : mode;
    for (; candidate != nullptr; candidate = XmlNextElement(candidate)) {
        XmlNode *found = XmlFindElement(candidate, name, candidateMode);
        if (found != nullptr) return found;
    }
    return nullptr;
}

XmlNode *XmlFindAttribute(const XmlNode *element, const char *name) {
    if (element == nullptr || name == nullptr) return nullptr;
    for (XmlNode *attribute = element->firstAttribute; attribute != nullptr;
         attribute = attribute->nextSibling) {
        // The name must match exactly and case-sensitively, and the first match wins when a name
        // repeats.
        if (attribute->name != nullptr && XmlStrCmp(attribute->name, name) == 0) return attribute;
    }
    return nullptr;
}

const char *XmlGetAttributeValue(const XmlNode *element, const char *name) {
    return XmlGetValue(XmlFindAttribute(element, name));
}

XmlNode *XmlFindElementAttribute(const XmlNode *node, const char *elementName,
                                 const char *attributeName, int32_t mode) {
    return XmlFindAttribute(XmlFindElement(node, elementName, mode), attributeName);
}

const char *XmlFindElementAttributeValue(const XmlNode *node, const char *elementName,
                                         const char *attributeName, int32_t mode) {
    return XmlGetValue(XmlFindElementAttribute(node, elementName, attributeName, mode));
}

XmlNode *XmlFindElementPath(const XmlNode *node, const char *name1, const char *name2) {
    // The search for name2 starts at the name1 match itself, so equal names return that same
    // element.
    return XmlFindElement(XmlFindElement(node, name1, XML_FIND_SUBTREE), name2, XML_FIND_SUBTREE);
}

XmlNode *XmlFindElementById(const XmlNode *node, const char *id) {
    if (node == nullptr || id == nullptr) return nullptr;
    // The start node is never tested, unlike XmlFindElement, but every node below it is, whatever
    // its kind.
    for (const XmlNode *current = NextInSubtree(node, node); current != nullptr;
         current = NextInSubtree(current, node)) {
        if (HasId(current, id)) return Mutable(current);
    }
    return nullptr;
}

XmlNode *XmlFindChildById(const XmlNode *node, const char *id) {
    if (node == nullptr || id == nullptr) return nullptr;
    // Only direct children are tested, not `node` itself.
    for (const XmlNode *child = node->firstChild; child != nullptr; child = child->nextSibling) {
        if (HasId(child, id)) return Mutable(child);
    }
    return nullptr;
}

const char *XmlGetAttributeById(const XmlNode *node, const char *attributeName, const char *id) {
    return XmlGetAttributeValue(XmlFindElementById(node, id), attributeName);
}

// ---- Traversal -------------------------------------------------------------------------

void XmlWalkElement(XmlNode *node, XmlWalkCallback callback) {
    if (node == nullptr || callback == nullptr) return;
    XmlNode *current = node;
    for (;;) {
        // An element is entered unless its callback refuses; other kinds that the library
        // creates are passed over without calls; unknown kinds are walked through silently.
        bool entered;
        // An element gets a call with 0 on entry and, once entered, a call with 1 on leaving. For
        // E holding leaf elements A and B the calls are E0, A0, A1, B0, B1, E1. An element refused
        // with XML_WALK_SKIP gets no closing call, and its children are not visited.
        if (current->kind == XML_ELEMENT_NODE) {
            entered = callback(current, 0) != XML_WALK_SKIP;
        } else {
            entered = current->kind < 2 || current->kind > 12;
        }
        if (entered && current->firstChild != nullptr) {
            current = current->firstChild;
            continue;
        }
        // An entered node without children is closed at once. This includes an entered node of an
        // unknown kind, which gets a 1 without ever having had a 0.
        if (entered) callback(current, 1);
        // Climbing closes each ancestor whose last child is done, and stops at `node`, so its
        // siblings are never walked.
        while (current != node && current->nextSibling == nullptr) {
            current = current->parent;
            callback(current, 1);
        }
        if (current == node) return;
        current = current->nextSibling;
    }
}

void XmlWalkDocument(XmlDocument *doc, XmlWalkCallback callback) {
    if (doc == nullptr) return;
    // Each top-level node is walked in turn; XmlWalkElement stays inside that node's subtree.
    for (XmlNode *node = doc->firstNode; node != nullptr; node = node->nextSibling) {
        XmlWalkElement(node, callback);
    }
}
