// Node records: creation with encoding conversion, freeing, unlinking and deep copies.
//
// Whole subtrees are freed and copied without recursion, so a document nested as deeply as
// its input cares to be cannot exhaust the stack.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "log/log.h"
#include "xml/xml_tree.h"

namespace {

// This source module's identity in the diagnostics log.
struct XmlNodeLog {
    char moduleName[8] = "xml";
    LogEntrada *slot = nullptr;
};

XmlNodeLog &Log() {
    static XmlNodeLog log;
    return log;
}

enum class Conversion { None, Latin1ToUtf8, Utf8ToLatin1 };

Conversion ChooseConversion(XmlEncoding input, XmlEncoding output) {
    if (output == XML_ENCODING_UTF8 && input == XML_ENCODING_ISO_8859_1) return Conversion::Latin1ToUtf8;
    if (input == XML_ENCODING_UTF8 && output == XML_ENCODING_ISO_8859_1) return Conversion::Utf8ToLatin1;
    return Conversion::None;
}

// A NUL-terminated copy of `length` bytes, converted as asked, straight into the buffer the
// node keeps. Conversions read up to the first NUL within the bytes. Returns null when
// memory runs out; *outLength receives the length of the result.
char *ConvertedCopy(const char *bytes, size_t length, Conversion conversion, size_t *outLength) {
    char *copy = nullptr;
    switch (conversion) {
    case Conversion::None:
        if (length == SIZE_MAX) return nullptr;
        copy = static_cast<char *>(malloc(length + 1));
        if (copy == nullptr) return nullptr;
        memcpy(copy, bytes, length);
        copy[length] = '\0';
        *outLength = length;
        return copy;
    case Conversion::Utf8ToLatin1:
        // The result is never longer than its source.
        if (length == SIZE_MAX) return nullptr;
        copy = static_cast<char *>(malloc(length + 1));
        if (copy == nullptr) return nullptr;
        *outLength = static_cast<size_t>(XmlUtf8ToLatin1(bytes, copy, length) - copy);
        return copy;
    case Conversion::Latin1ToUtf8: {
        // Each byte above 0x7F takes two: size the buffer exactly.
        size_t needed = 0;
        for (size_t i = 0; i < length && bytes[i] != '\0'; ++i) {
            needed += static_cast<unsigned char>(bytes[i]) < 0x80 ? 1 : 2;
        }
        copy = static_cast<char *>(malloc(needed + 1));
        if (copy == nullptr) return nullptr;
        *outLength = static_cast<size_t>(XmlLatin1ToUtf8(bytes, copy, length) - copy);
        return copy;
    }
    }
    return nullptr;
}

// Splices the list starting at `first` (chained through nextSibling) onto the front of the
// stack of nodes still to be freed.
XmlNode *PushList(XmlNode *first, XmlNode *stack) {
    if (first == nullptr) return stack;
    XmlNode *last = first;
    while (last->nextSibling != nullptr) last = last->nextSibling;
    last->nextSibling = stack;
    return first;
}

// Frees a detached node with its attributes and whole subtree. The sibling links of the
// nodes being freed serve as the work stack.
void DestroyDetached(XmlNode *top) {
    top->nextSibling = nullptr;
    XmlNode *stack = top;
    while (stack != nullptr) {
        XmlNode *node = stack;
        stack = PushList(node->firstChild, node->nextSibling);
        stack = PushList(node->firstAttribute, stack);
        free(node->name);
        free(node->value);
        free(node);
    }
}

// Kind, name, value and user value; attributes are copied by the caller.
XmlNode *CopyFields(const XmlNode *node) {
    size_t valueLength = 0;
    if (node->value != nullptr) {
        valueLength = node->valueSize > 0 ? node->valueSize - 1 : strlen(node->value);
    }
    XmlNode *copy = XmlNewNode(node->kind, node->name, node->value, valueLength);
    if (copy == nullptr) return nullptr;
    if ((node->name != nullptr && copy->name == nullptr) ||
        (node->value != nullptr && copy->value == nullptr)) {
        XmlFreeNode(copy);
        return nullptr;
    }
    copy->userValue = node->userValue;
    return copy;
}

// Copy of one node with its attributes (each a deep copy), without its children.
XmlNode *CopyWithAttributes(const XmlNode *node) {
    XmlNode *copy = CopyFields(node);
    if (copy == nullptr) return nullptr;
    for (const XmlNode *attribute = node->firstAttribute; attribute != nullptr;
         attribute = attribute->nextSibling) {
        XmlNode *attributeCopy = XmlCopyNode(attribute);
        if (attributeCopy == nullptr || XmlAppendAttribute(copy, attributeCopy) != 0) {
            XmlFreeNode(attributeCopy);
            XmlFreeNode(copy);
            return nullptr;
        }
    }
    return copy;
}

} // namespace

XmlNode *XmlNewNode(XmlNodeKind kind, const char *name, const char *valueBytes, size_t valueLength) {
    auto *node = static_cast<XmlNode *>(calloc(1, sizeof(XmlNode)));
    if (node == nullptr) return nullptr;
    node->kind = kind;
    size_t length = 0;
    if (name != nullptr) node->name = ConvertedCopy(name, strlen(name), Conversion::None, &length);
    if (valueBytes != nullptr) {
        node->value = ConvertedCopy(valueBytes, valueLength, Conversion::None, &length);
        if (node->value != nullptr) node->valueSize = length + 1;
    }
    return node;
}

XmlNode *XmlNewNodeTypeEncoded(XmlNodeKind kind, const char *name, const char *valueBytes,
                               size_t valueLength, XmlEncoding inputEncoding,
                               XmlEncoding outputEncoding) {
    XmlNodeLog &log = Log();
    LogEscribir(LOG_TRAZA, log.moduleName, &log.slot, "XmlNewNodeTypeEncoded -> '%d' '%d'",
                static_cast<int>(inputEncoding), static_cast<int>(outputEncoding));
    auto *node = static_cast<XmlNode *>(calloc(1, sizeof(XmlNode)));
    if (node == nullptr) {
        LogEscribir(LOG_TRAZA, log.moduleName, &log.slot, "XmlNewNodeTypeEncoded <- (1)");
        return nullptr;
    }
    node->kind = kind;
    Conversion conversion = ChooseConversion(inputEncoding, outputEncoding);
    size_t length = 0;
    if (name != nullptr) node->name = ConvertedCopy(name, strlen(name), conversion, &length);
    if (valueBytes != nullptr) {
        node->value = ConvertedCopy(valueBytes, valueLength, conversion, &length);
        if (node->value != nullptr) node->valueSize = length + 1;
    }
    LogEscribir(LOG_TRAZA, log.moduleName, &log.slot, "XmlNewNodeTypeEncoded <-");
    return node;
}

void XmlUnlinkNode(XmlNode *node) {
    if (node == nullptr) return;
    XmlNode *parent = node->parent;
    XmlNode *prev = node->prevSibling;
    XmlNode *next = node->nextSibling;
    if (prev != nullptr) prev->nextSibling = next;
    if (next != nullptr) next->prevSibling = prev;
    if (parent != nullptr) {
        if (parent->firstChild == node) parent->firstChild = next;
        if (parent->lastChild == node) parent->lastChild = prev;
    }
    // A detached node must not keep pointers into the tree it left: unlinking or freeing it
    // later would otherwise rewrite neighbours that may have moved or been freed since.
    node->parent = nullptr;
    node->prevSibling = nullptr;
    node->nextSibling = nullptr;
}

void XmlFreeNode(XmlNode *node) {
    if (node == nullptr) return;
    XmlUnlinkNode(node);
    DestroyDetached(node);
}

XmlNode *XmlCopyNode(const XmlNode *node) {
    if (node == nullptr) return nullptr;
    XmlNode *top = CopyWithAttributes(node);
    if (top == nullptr) return nullptr;
    // Walk the source subtree in document order, keeping `copy` at the copy of `source`.
    const XmlNode *source = node;
    XmlNode *copy = top;
    for (;;) {
        const XmlNode *nextSource = nullptr;
        XmlNode *copyParent = nullptr;
        if (source->firstChild != nullptr) {
            nextSource = source->firstChild;
            copyParent = copy;
        } else {
            while (source != node && source->nextSibling == nullptr) {
                source = source->parent;
                copy = copy->parent;
            }
            if (source == node) return top;
            nextSource = source->nextSibling;
            copyParent = copy->parent;
        }
        XmlNode *child = CopyWithAttributes(nextSource);
        if (child == nullptr || XmlAppendChild(nullptr, copyParent, child) != 0) {
            XmlFreeNode(child);
            XmlFreeNode(top);
            return nullptr;
        }
        source = nextSource;
        copy = child;
    }
}
