// Inside the XML library only: the blocks that hold the nodes the parser creates.
//
// A large document has a node for every element, attribute and text run. Allocating each one
// with malloc and freeing each one with free costs more than parsing it, and scatters the tree
// over the heap. The parser therefore takes its nodes from blocks of a few dozen kilobytes,
// one after another. A node in a block behaves as any other: it can be freed on its own,
// unlinked and linked into another document, copied; its texts can be replaced. Each block
// counts its live nodes and goes back to the heap when the last of them is freed, so a node
// that outlives the rest of its document keeps its whole block allocated (a few dozen
// kilobytes at most).
//
// Allocation is the parser's (one load at a time); freeing may happen on any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "xml/xml_tree.h"

struct XmlNodeBlock;

// Nodes larger than this get an allocation of their own.
constexpr size_t XML_LARGEST_BLOCK_NODE = 4096;

// Room for `bytes` (a node with its texts) in the current block, which then has one more live
// node; *block receives the block. Null (and *block null) when the node is larger than
// XML_LARGEST_BLOCK_NODE or no block can be allocated: the caller then mallocs it.
void *XmlBlockAllocate(size_t bytes, XmlNodeBlock **block);
// `count` nodes of the block have been freed (the caller has released their own texts).
void XmlBlockRelease(XmlNodeBlock *block, uint32_t count);
// Marks the bytes of a freed node as unusable for the address sanitizer (no-op otherwise).
void XmlBlockForget(void *node, size_t bytes);

// As XmlNewNodeTypeEncoded, with the same log records, the node taken from a block.
XmlNode *XmlNewParsedNode(XmlNodeKind kind, const char *name, const char *valueBytes, size_t valueLength,
                          XmlEncoding inputEncoding, XmlEncoding outputEncoding);
// The same with a name given as its first nameLength bytes, which need no terminating NUL.
XmlNode *XmlNewParsedNodeN(XmlNodeKind kind, const char *name, size_t nameLength, const char *valueBytes,
                           size_t valueLength, XmlEncoding inputEncoding, XmlEncoding outputEncoding);
