// The parse buffer: room behind the pending data, and bytes written into it.
#include <cstdlib>
#include <cstring>

#include "xml/load.h"
#include "xml/parse_state.h"
#include "xml/xml_tree.h"

namespace {

// Bytes from the buffer start to the end of the pending data.
int64_t UsedBytes(const XmlDocument *doc) {
    int64_t before = doc->parseBuffer != nullptr ? doc->parsePosition - doc->parseBuffer : 0;
    return before + doc->pendingCount;
}

}  // namespace

char *XmlBufferReserve(XmlDocument *doc, int32_t n) {
    if (doc == nullptr || n < 0) return nullptr;
    int64_t used = UsedBytes(doc);
    if (doc->bufferCapacity > used + n) return doc->parseBuffer + used;
    // Grow by n rounded up to whole pieces; a capacity beyond the 32-bit count is refused.
    int64_t capacity = static_cast<int64_t>(doc->bufferCapacity) + (static_cast<int64_t>(n) - 1) / XML_LOAD_PIECE * XML_LOAD_PIECE +
                       XML_LOAD_PIECE;
    if (capacity > INT32_MAX) return nullptr;
    int64_t offset = doc->parseBuffer != nullptr ? doc->parsePosition - doc->parseBuffer : 0;
    // Only the bytes in use have to move. realloc would copy the whole old buffer where it
    // cannot grow in place, and the file loader's first reserve always grows a buffer that
    // holds nothing yet: a fresh buffer and a copy of what is used cost less.
    char *grown;
    if (used <= XML_LOAD_PIECE) {
        grown = static_cast<char *>(std::malloc(static_cast<size_t>(capacity)));
        if (grown == nullptr) return nullptr;
        if (used > 0) std::memcpy(grown, doc->parseBuffer, static_cast<size_t>(used));
        std::free(doc->parseBuffer);
    } else {
        grown = static_cast<char *>(std::realloc(doc->parseBuffer, static_cast<size_t>(capacity)));
        if (grown == nullptr) return nullptr;
    }
    XmlResumePoint &resume = XmlParser().resume;
    if (resume.doc == doc) resume.buffer = grown;  // the kept item moved with the buffer
    doc->parseBuffer = grown;
    doc->parsePosition = grown + offset;
    doc->bufferCapacity = static_cast<int32_t>(capacity);
    return grown + used;
}

int32_t XmlBufferCommit(XmlDocument *doc, int32_t n) {
    if (doc == nullptr || n < 0) return -1;
    if (UsedBytes(doc) + n > doc->bufferCapacity) return -1;
    doc->pendingCount += n;
    return 0;
}
