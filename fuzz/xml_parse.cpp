// Fuzzes the XML parser: the input is parsed whole and again in pieces whose size comes from
// its first byte. Both runs must stay inside their buffers (the sanitizers watch), free
// everything, and agree on the outcome: a parse error fed whole is a parse error in pieces.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "xml/load.h"
#include "xml/parse.h"
#include "xml/xml_tree.h"

namespace {

int32_t Feed(const uint8_t *data, size_t size, size_t piece) {
    XmlDocument *doc = XmlNewDefaultDocument();
    if (doc == nullptr) return 0;
    int32_t result = 0;
    size_t done = 0;
    while (done < size && result >= 0) {
        size_t n = size - done < piece ? size - done : piece;
        char *at = XmlBufferReserve(doc, static_cast<int32_t>(n));
        if (at == nullptr) break;
        std::memcpy(at, data + done, n);
        done += n;
        result = XmlParseChunk(doc, static_cast<int32_t>(n));
    }
    XmlFreeDocument(doc);
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0 || size > 1000000) return 0;
    size_t piece = 1 + data[0] % 64;
    int32_t whole = Feed(data, size, size);
    int32_t pieces = Feed(data, size, piece);
    if ((whole == -2) != (pieces == -2)) std::abort();

    std::string text(reinterpret_cast<const char *>(data), size);  // NUL-terminated copy
    XmlFreeDocument(XmlParserLargeBuffer(text.c_str()));
    return 0;
}
