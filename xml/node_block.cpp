// Node blocks: the parser's nodes, allocated one after another from blocks (see node_block.h).
#include "xml/node_block.h"

#include <cstdlib>
#include <new>

#if XML_BLOCK_SANITIZED
#include <sanitizer/asan_interface.h>
#define XML_BLOCK_POISON(address, bytes) ASAN_POISON_MEMORY_REGION((address), (bytes))
#define XML_BLOCK_UNPOISON(address, bytes) ASAN_UNPOISON_MEMORY_REGION((address), (bytes))
#else
#define XML_BLOCK_POISON(address, bytes) ((void)(address), (void)(bytes))
#define XML_BLOCK_UNPOISON(address, bytes) ((void)(address), (void)(bytes))
#endif

XmlNodeBlockCursor g_xmlNodeBlocks;

namespace {

constexpr size_t kBlockBytes = 32 * 1024 - 64;  // stays well below malloc's mmap threshold
constexpr size_t kStorageBytes = kBlockBytes - sizeof(XmlNodeBlock);
static_assert(XML_LARGEST_BLOCK_NODE <= kStorageBytes);

// One emptied block kept for the next one needed, so that loading and freeing small documents
// one after another does not go to the heap for every block.
XmlNodeBlock *g_spare = nullptr;

char *Storage(XmlNodeBlock *block) { return reinterpret_cast<char *>(block + 1); }

XmlNodeBlock *NewBlock() {
    XmlNodeBlock *block = g_spare;
    g_spare = nullptr;
    if (block == nullptr) {
        void *memory = std::malloc(kBlockBytes);
        if (memory == nullptr) return nullptr;
        block = new (memory) XmlNodeBlock;
        XML_BLOCK_POISON(Storage(block), kStorageBytes);
    }
    block->references = 1;  // the block being filled
    return block;
}

}  // namespace

void XmlBlockUnpoison(void *address, size_t bytes) { XML_BLOCK_UNPOISON(address, bytes); }

void *XmlBlockAllocateInNewBlock(size_t bytes, XmlNodeBlock **block) {
    *block = nullptr;
    if (bytes > XML_LARGEST_BLOCK_NODE) return nullptr;
    XmlNodeBlock *fresh = NewBlock();
    if (fresh == nullptr) return nullptr;
    XmlNodeBlockCursor &b = g_xmlNodeBlocks;
    if (b.current != nullptr) XmlBlockRelease(b.current);  // no longer being filled
    b.current = fresh;
    b.next = Storage(fresh);
    b.limit = b.next + kStorageBytes;
    return XmlBlockAllocate(bytes, block);
}

// The last node of the block is gone: keep it as the spare, freeing the one kept before.
void XmlBlockRecycle(XmlNodeBlock *block) {
    XML_BLOCK_POISON(Storage(block), kStorageBytes);
    XmlNodeBlock *previous = g_spare;
    g_spare = block;
    if (previous != nullptr) {
        previous->~XmlNodeBlock();
        std::free(previous);
    }
}

void XmlBlockPoison(void *node, size_t bytes) { XML_BLOCK_POISON(node, bytes); }
