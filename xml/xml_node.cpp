// Node records: creation with encoding conversion, freeing, unlinking and deep copies.
//
// Whole subtrees are freed and copied without recursion, so a document nested as deeply as
// its input cares to be cannot exhaust the stack.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "log/log.h"
#include "xml/node_block.h"
#include "xml/xml_link.h"
#include "xml/xml_tree.h"

namespace {

// This source module's identity in the diagnostics log.
struct XmlNodeLog {
    char moduleName[8] = "xml";
    LogEntrada *slot = nullptr;
};

XmlNodeLog g_log;

XmlNodeLog &Log() { return g_log; }

enum class Conversion { None, Latin1ToUtf8, Utf8ToLatin1 };

Conversion ChooseConversion(XmlEncoding input, XmlEncoding output) {
    if (output == XML_ENCODING_UTF8 && input == XML_ENCODING_ISO_8859_1) return Conversion::Latin1ToUtf8;
    if (input == XML_ENCODING_UTF8 && output == XML_ENCODING_ISO_8859_1) return Conversion::Utf8ToLatin1;
    return Conversion::None;
}

// Bytes that `length` bytes of text take once converted, with their NUL; SIZE_MAX when that
// cannot be represented. Conversions read up to the first NUL within the bytes.
size_t ConvertedCapacity(const char *bytes, size_t length, Conversion conversion) {
    if (length >= SIZE_MAX / 2) return SIZE_MAX;
    if (conversion != Conversion::Latin1ToUtf8) return length + 1; // UTF-8 to Latin-1 never grows
    size_t needed = 1;
    for (size_t i = 0; i < length && bytes[i] != '\0'; ++i) {
        needed += static_cast<unsigned char>(bytes[i]) < 0x80 ? 1 : 2;
    }
    return needed;
}

// Writes the converted, NUL-terminated text to target (sized by ConvertedCapacity) and
// returns its length.
size_t WriteConverted(char *target, const char *bytes, size_t length, Conversion conversion) {
    switch (conversion) {
    case Conversion::Utf8ToLatin1:
        return static_cast<size_t>(XmlUtf8ToLatin1Bytes(bytes, length, target) - target);
    case Conversion::Latin1ToUtf8:
        return static_cast<size_t>(XmlLatin1ToUtf8(bytes, target, length) - target);
    case Conversion::None:
        break;
    }
    memcpy(target, bytes, length);
    target[length] = '\0';
    return length;
}

size_t NameLength(const char *name) { return name != nullptr ? strlen(name) : 0; }

// Where a new node's memory comes from.
enum class Source { Heap, Block };

// One allocation holds the record and, behind it, the converted name and value; for the
// parser it is taken from a node block when it fits in one. When that much memory cannot be
// had, the record alone is tried, and the texts are left null.
// The name is its first nameLength bytes (when not null).
// Inlined into its few callers: with the source and conversion known there, most of its tests
// fold away on the parser's path.
__attribute__((always_inline)) inline XmlNode *CreateNode(XmlNodeKind kind, const char *name, size_t nameLength,
                                                          const char *valueBytes, size_t valueLength,
                                                          Conversion conversion, Source source) {
    size_t nameCapacity = name != nullptr ? ConvertedCapacity(name, nameLength, conversion) : 0;
    size_t valueCapacity = valueBytes != nullptr ? ConvertedCapacity(valueBytes, valueLength, conversion) : 0;
    bool fits = nameCapacity < SIZE_MAX / 4 && valueCapacity < SIZE_MAX / 4;
    size_t bytes = sizeof(XmlNode) + nameCapacity + valueCapacity;
    XmlNodeBlock *owner = nullptr;
    void *block = fits && source == Source::Block ? XmlBlockAllocate(bytes, &owner) : nullptr;
    if (block == nullptr && fits) block = malloc(bytes);
    if (block == nullptr) {
        auto *bare = static_cast<XmlNode *>(calloc(1, sizeof(XmlNode)));
        if (bare != nullptr) bare->kind = kind;
        return bare;
    }
    char *texts = static_cast<char *>(block) + sizeof(XmlNode);
    char *nameText = name != nullptr ? texts : nullptr;
    char *valueText = valueBytes != nullptr ? texts + nameCapacity : nullptr;
    size_t valueSize = 0;
    if (nameText != nullptr) WriteConverted(nameText, name, nameLength, conversion);
    if (valueText != nullptr) valueSize = WriteConverted(valueText, valueBytes, valueLength, conversion) + 1;
    // Every field at once: kind, name, value, user value, value size, the links, the private part.
    return new (block) XmlNode{kind,    nameText, valueText, 0,       valueSize, nullptr, nullptr,
                               nullptr, nullptr,  nullptr,   nullptr, nullptr,   nameCapacity + valueCapacity,
                               owner};
}

// A name or value that a caller stored in place of the node's own is freed on its own.
bool OwnText(const XmlNode *node, const char *text) {
    auto address = reinterpret_cast<uintptr_t>(text);
    auto inlineStart = reinterpret_cast<uintptr_t>(node + 1);
    return text == nullptr || (address >= inlineStart && address < inlineStart + node->textBlock);
}

void FreeRecord(XmlNode *node) {
    if (!OwnText(node, node->name)) free(node->name);
    if (!OwnText(node, node->value)) free(node->value);
    XmlNodeBlock *block = node->block;
    if (block == nullptr) {
        free(node);
        return;
    }
    XmlBlockForget(node, sizeof(XmlNode) + node->textBlock);
    XmlBlockRelease(block);
}

void DestroyDetached(XmlNode *top);

void FreeAttributes(XmlNode *node) {
    XmlNode *attribute = node->firstAttribute;
    while (attribute != nullptr) {
        XmlNode *next = attribute->nextSibling;
        if (attribute->firstChild != nullptr || attribute->firstAttribute != nullptr) {
            attribute->prevSibling = attribute->nextSibling = nullptr;
            DestroyDetached(attribute);
        } else {
            FreeRecord(attribute);
        }
        attribute = next;
    }
}

// Frees a detached node with its attributes and whole subtree, children before parents and
// first children first. For a parsed tree that goes through the node blocks in the order in
// which the parser filled them, the order in which memory is read fastest.
void DestroyDetached(XmlNode *top) {
    XmlNode *node = top;
    for (;;) {
        while (node->firstChild != nullptr) node = node->firstChild;
        // The walk is a chain of dependent loads, each likely a cache miss on a large tree.
        // Parsed nodes lie in the order in which they are visited here, so asking early
        // for the memory a few dozen nodes ahead hides much of that wait (a prefetch never
        // faults, wherever the address falls).
        __builtin_prefetch(reinterpret_cast<const char *>(node) + 4096);
        XmlNode *next = node->nextSibling;
        XmlNode *parent = node->parent;
        bool done = node == top;
        FreeAttributes(node);
        FreeRecord(node);
        if (done) return;
        if (next != nullptr) {
            node = next;
        } else {
            parent->firstChild = nullptr;
            node = parent;
        }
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

// XmlNewNodeTypeEncoded, the node taken from the given source.
XmlNode *NewEncoded(XmlNodeKind kind, const char *name, size_t nameLength, const char *valueBytes,
                    size_t valueLength, XmlEncoding inputEncoding, XmlEncoding outputEncoding, Source source) {
    // The parser creates every node through here. LogEscribir drops a record whose level is
    // not in the log's mask at its first test, so testing the mask first writes exactly the
    // same records while sparing two variadic calls per node when tracing is off.
    bool trace = (LogMascara() & LOG_TRAZA) != 0;
    XmlNodeLog &log = Log();
    if (trace) {
        LogEscribir(LOG_TRAZA, log.moduleName, &log.slot, "XmlNewNodeTypeEncoded -> '%d' '%d'",
                    static_cast<int>(inputEncoding), static_cast<int>(outputEncoding));
    }
    XmlNode *node = CreateNode(kind, name, nameLength, valueBytes, valueLength,
                               ChooseConversion(inputEncoding, outputEncoding), source);
    if (trace) {
        LogEscribir(LOG_TRAZA, log.moduleName, &log.slot,
                    node != nullptr ? "XmlNewNodeTypeEncoded <-" : "XmlNewNodeTypeEncoded <- (1)");
    }
    return node;
}

} // namespace

XmlNode *XmlNewNode(XmlNodeKind kind, const char *name, const char *valueBytes, size_t valueLength) {
    return CreateNode(kind, name, NameLength(name), valueBytes, valueLength, Conversion::None, Source::Heap);
}

XmlNode *XmlNewNodeTypeEncoded(XmlNodeKind kind, const char *name, const char *valueBytes,
                               size_t valueLength, XmlEncoding inputEncoding,
                               XmlEncoding outputEncoding) {
    return NewEncoded(kind, name, NameLength(name), valueBytes, valueLength, inputEncoding, outputEncoding,
                      Source::Heap);
}

XmlNode *XmlNewParsedNode(XmlNodeKind kind, const char *name, const char *valueBytes, size_t valueLength,
                          XmlEncoding inputEncoding, XmlEncoding outputEncoding) {
    return NewEncoded(kind, name, NameLength(name), valueBytes, valueLength, inputEncoding, outputEncoding,
                      Source::Block);
}

XmlNode *XmlNewParsedNodeN(XmlNodeKind kind, const char *name, size_t nameLength, const char *valueBytes,
                           size_t valueLength, XmlEncoding inputEncoding, XmlEncoding outputEncoding) {
    return NewEncoded(kind, name, nameLength, valueBytes, valueLength, inputEncoding, outputEncoding,
                      Source::Block);
}

void XmlFreeNodeText(XmlNode *node, char *text) {
    if (node != nullptr && !OwnText(node, text)) free(text);
}

void XmlUnlinkNode(XmlNode *node) {
    if (node == nullptr) return;
    XmlForgetNode(node);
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
