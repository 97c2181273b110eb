// Node blocks: the parser's nodes, allocated one after another from blocks (see node_block.h).
#include "xml/node_block.h"

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define XML_BLOCK_POISON(address, bytes) ASAN_POISON_MEMORY_REGION((address), (bytes))
#define XML_BLOCK_UNPOISON(address, bytes) ASAN_UNPOISON_MEMORY_REGION((address), (bytes))
#else
#define XML_BLOCK_POISON(address, bytes) ((void)(address), (void)(bytes))
#define XML_BLOCK_UNPOISON(address, bytes) ((void)(address), (void)(bytes))
#endif

// The references of a block: its live nodes, plus kReserved while it is the block being filled.
// Holding that fixed reserve instead of counting up at every allocation keeps atomic
// operations off the parser's path: when the block is retired, the reserve less the nodes
// handed out is given back in one step.
struct alignas(16) XmlNodeBlock {
    std::atomic<uint32_t> references;
};

namespace {

constexpr size_t kBlockBytes = 32 * 1024 - 64;  // stays well below malloc's mmap threshold
constexpr size_t kStorageBytes = kBlockBytes - sizeof(XmlNodeBlock);
constexpr uint32_t kReserved = 1u << 24;  // far more nodes than a block can hold
static_assert(kStorageBytes / sizeof(XmlNode) < kReserved);
static_assert(XML_LARGEST_BLOCK_NODE <= kStorageBytes);

struct NodeBlocks {
    XmlNodeBlock *current = nullptr;  // the block being filled
    size_t used = 0;                  // bytes of its storage handed out
    uint32_t handedOut = 0;           // nodes handed out from it
    // One emptied block kept for the next one needed, so that loading and freeing small
    // documents one after another does not go to the heap for every block.
    std::atomic<XmlNodeBlock *> spare{nullptr};
};

NodeBlocks &Blocks() {
    static NodeBlocks blocks;
    return blocks;
}

char *Storage(XmlNodeBlock *block) { return reinterpret_cast<char *>(block + 1); }

XmlNodeBlock *NewBlock() {
    XmlNodeBlock *block = Blocks().spare.exchange(nullptr, std::memory_order_acquire);
    if (block == nullptr) {
        void *memory = std::malloc(kBlockBytes);
        if (memory == nullptr) return nullptr;
        block = new (memory) XmlNodeBlock;
        XML_BLOCK_POISON(Storage(block), kStorageBytes);
    }
    block->references.store(kReserved, std::memory_order_relaxed);
    return block;
}

// The last node of the block is gone: keep it as the spare, freeing the one kept before.
void Recycle(XmlNodeBlock *block) {
    XML_BLOCK_POISON(Storage(block), kStorageBytes);
    XmlNodeBlock *previous = Blocks().spare.exchange(block, std::memory_order_acq_rel);
    if (previous != nullptr) {
        previous->~XmlNodeBlock();
        std::free(previous);
    }
}

}  // namespace

void *XmlBlockAllocate(size_t bytes, XmlNodeBlock **block) {
    *block = nullptr;
    bytes = (bytes + alignof(XmlNode) - 1) / alignof(XmlNode) * alignof(XmlNode);
    if (bytes > XML_LARGEST_BLOCK_NODE) return nullptr;
    NodeBlocks &b = Blocks();
    if (b.current == nullptr || kStorageBytes - b.used < bytes) {
        XmlNodeBlock *fresh = NewBlock();
        if (fresh == nullptr) return nullptr;
        if (b.current != nullptr) XmlBlockRelease(b.current, kReserved - b.handedOut);
        b.current = fresh;
        b.used = 0;
        b.handedOut = 0;
    }
    char *at = Storage(b.current) + b.used;
    b.used += bytes;
    ++b.handedOut;
    XML_BLOCK_UNPOISON(at, bytes);
    *block = b.current;
    return at;
}

void XmlBlockRelease(XmlNodeBlock *block, uint32_t count) {
    if (block->references.fetch_sub(count, std::memory_order_acq_rel) == count) Recycle(block);
}

void XmlBlockForget(void *node, size_t bytes) { XML_BLOCK_POISON(node, bytes); }
