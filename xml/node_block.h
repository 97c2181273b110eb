// Inside the XML library only: the blocks that hold the nodes the parser creates.
//
// A large document has a node for every element, attribute and text run. Allocating each one
// with malloc and freeing each one with free costs more than parsing it, and scatters the tree
// over the heap. The parser therefore takes its nodes from blocks of a few dozen kilobytes,
// one after another. A node in a block behaves as any other: it can be freed on its own,
// unlinked and linked into another document, copied; its texts can be replaced. Each block
// counts its live nodes and goes back to the heap when the last of them is freed, so a node
// that outlives the rest of its document keeps its whole block allocated (a few dozen
// kilobytes at most). The library is single-threaded: the counts are plain numbers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "xml/xml_tree.h"

// A block's header: its live nodes, plus one while it is the block being filled.
struct alignas(16) XmlNodeBlock {
    uint32_t references;
};

// Nodes larger than this get an allocation of their own.
constexpr size_t XML_LARGEST_BLOCK_NODE = 4096;

// Whether the address sanitizer watches this build: GCC says so with __SANITIZE_ADDRESS__, clang
// (the fuzz targets' compiler) only through __has_feature. Freed nodes are then marked unusable
// inside their block.
#if XML_BLOCK_SANITIZED
#define XML_BLOCK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define XML_BLOCK_SANITIZED 1
#endif
#endif
#ifndef XML_BLOCK_SANITIZED
#define XML_BLOCK_SANITIZED 0
#endif

// The block being filled.
struct XmlNodeBlockCursor {
    XmlNodeBlock *current = nullptr;
    char *next = nullptr;   // first free byte of its storage
    char *limit = nullptr;  // end of its storage
};
extern XmlNodeBlockCursor g_xmlNodeBlocks;

// The slow paths: a new block when the current one is full; a block whose last node is gone.
void *XmlBlockAllocateInNewBlock(size_t bytes, XmlNodeBlock **block);
void XmlBlockRecycle(XmlNodeBlock *block);
// Marks the bytes of a node handed out as usable for the address sanitizer (no-op otherwise).
void XmlBlockUnpoison(void *node, size_t bytes);

// Room for `bytes` (a node with its texts) in the current block, which then has one more live
// node; *block receives the block. Null (and *block null) when the node is larger than
// XML_LARGEST_BLOCK_NODE or no block can be allocated: the caller then mallocs it.
inline void *XmlBlockAllocate(size_t bytes, XmlNodeBlock **block) {
    bytes = (bytes + alignof(XmlNode) - 1) / alignof(XmlNode) * alignof(XmlNode);
    XmlNodeBlockCursor &b = g_xmlNodeBlocks;
    if (bytes > XML_LARGEST_BLOCK_NODE || b.current == nullptr || static_cast<size_t>(b.limit - b.next) < bytes)
        return XmlBlockAllocateInNewBlock(bytes, block);
    char *at = b.next;
    b.next += bytes;
    ++b.current->references;
    *block = b.current;
#if XML_BLOCK_SANITIZED
    XmlBlockUnpoison(at, bytes);
#endif
    return at;
}

// A node of the block has been freed (the caller has released its own texts).
inline void XmlBlockRelease(XmlNodeBlock *block) {
    if (--block->references == 0) XmlBlockRecycle(block);
}

// Marks the bytes of a freed node as unusable for the address sanitizer (no-op otherwise).
void XmlBlockPoison(void *node, size_t bytes);
inline void XmlBlockForget([[maybe_unused]] void *node, [[maybe_unused]] size_t bytes) {
#if XML_BLOCK_SANITIZED
    XmlBlockPoison(node, bytes);
#endif
}

// As XmlNewNodeTypeEncoded, with the same log records, the node taken from a block.
XmlNode *XmlNewParsedNode(XmlNodeKind kind, const char *name, const char *valueBytes, size_t valueLength,
                          XmlEncoding inputEncoding, XmlEncoding outputEncoding);
// The same with a name given as its first nameLength bytes, which need no terminating NUL.
XmlNode *XmlNewParsedNodeN(XmlNodeKind kind, const char *name, size_t nameLength, const char *valueBytes,
                           size_t valueLength, XmlEncoding inputEncoding, XmlEncoding outputEncoding);
