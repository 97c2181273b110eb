// The loaders: a file or a text in memory, fed to the parser piece by piece.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "xml/load.h"
#include "xml/parse.h"
#include "xml/parse_state.h"
#include "xml/xml_tree.h"

namespace {

// A new document with its first parse buffer, or null (nothing left allocated) with the step
// that failed: 1 the document, 2 the buffer.
XmlDocument *NewLoadingDocument(int *failedStep) {
    XmlDocument *doc = XmlNewDefaultDocument();
    if (doc == nullptr) {
        *failedStep = 1;
        return nullptr;
    }
    doc->parseBuffer = static_cast<char *>(std::malloc(XML_LOAD_PIECE));
    if (doc->parseBuffer == nullptr) {
        XmlFreeDocument(doc);
        *failedStep = 2;
        return nullptr;
    }
    doc->bufferCapacity = XML_LOAD_PIECE;
    doc->pendingCount = 0;
    doc->parsePosition = doc->parseBuffer;
    return doc;
}

// Loading is over: the buffer goes, and the last parse result says whether the input ended
// between items.
void FinishLoading(XmlDocument *doc, int32_t lastResult) {
    std::free(doc->parseBuffer);
    doc->parseBuffer = nullptr;
    doc->parsePosition = nullptr;
    doc->bufferCapacity = 0;
    doc->pendingCount = 0;
    doc->loaded = 1;
    doc->wellFormed = lastResult == 0 && doc->declarationSeen ? 1 : 0;
}

long AddressNumber(const XmlDocument *doc) { return static_cast<long>(reinterpret_cast<intptr_t>(doc)); }

}  // namespace

XmlDocument *XmlParserFileAux(const char *path, int32_t *status) {
    XML_PARSER_LOG(LOG_TRAZA, "XmlParserFileAux -> '%s'", path != nullptr ? path : "(null)");
    int32_t ignored;
    if (status == nullptr) status = &ignored;
    *status = 0;
    int fd = path != nullptr ? PlatOpenRead(path) : -1;
    if (fd < 0) {
        *status = 1;
        XML_PARSER_LOG(LOG_FATAL, "XmlParserFileAux <- (1)");
        return nullptr;
    }
    int failedStep = 0;
    XmlDocument *doc = NewLoadingDocument(&failedStep);
    if (doc == nullptr) {
        PlatClose(fd);
        *status = failedStep == 1 ? 2 : 3;
        if (failedStep == 1) XML_PARSER_LOG(LOG_FATAL, "XmlParserFileAux <- (2)");
        else XML_PARSER_LOG(LOG_FATAL, "XmlParserFileAux <- (3)");
        return nullptr;
    }
    int32_t last = 0;
    bool cannotGrow = false;
    for (;;) {
        char *at = XmlBufferReserve(doc, XML_LOAD_PIECE);
        if (at == nullptr) {
            cannotGrow = true;
            break;
        }
        int got = PlatRead(fd, at, XML_LOAD_PIECE);
        if (got < 1) break;
        last = XmlParseChunk(doc, got);
        if (last < 0) break;
    }
    PlatClose(fd);
    if (cannotGrow) {
        XmlFreeDocument(doc);
        *status = 4;
        XML_PARSER_LOG(LOG_FATAL, "XmlParserFileAux <- (4)");
        return nullptr;
    }
    if (last == -2) {
        XmlFreeDocument(doc);
        *status = 5;
        XML_PARSER_LOG(LOG_TRAZA, "XmlParserFileAux <- (5)");
        return nullptr;
    }
    FinishLoading(doc, last);
    XML_PARSER_LOG(LOG_TRAZA, "XmlParserFileAux <- ");
    return doc;
}

XmlDocument *XmlParserFile(const char *path) { return XmlParserFileAux(path, nullptr); }

XmlDocument *XmlParserCorrectFile(const char *path) {
    XML_PARSER_LOG(LOG_TRAZA, "XmlParserCorrectFile ->");
    XmlDocument *doc = XmlParserFile(path);
    if (doc != nullptr && doc->wellFormed && !doc->error) {
        XML_PARSER_LOG(LOG_TRAZA, "XmlParserCorrectFile <- '%ld'", AddressNumber(doc));
        return doc;
    }
    if (doc != nullptr) {
        XML_PARSER_LOG(LOG_TRAZA, "XmlParserCorrectFile '%s' failed", path);
        XmlFreeDocument(doc);
    }
    XML_PARSER_LOG(LOG_TRAZA, "XmlParserCorrectFile <- '%ld'", 0L);
    return nullptr;
}

XmlDocument *XmlParserLargeBuffer(const char *text) {
    XmlParserState &s = XmlParser();
    XML_PARSER_LOG(LOG_TRAZA, "XmlParserLargeBuffer ->");
    LogEscribirLargo(LOG_TRAZA, s.moduleName, &s.moduleSlot, text != nullptr ? text : "(null)");
    if (text == nullptr) {
        XML_PARSER_LOG(LOG_TRAZA, "XmlParserLargeBuffer <- (1)");
        return nullptr;
    }
    // The text's length is found piece by piece, just before each piece is copied: one pass
    // over a large text instead of two.
    if (text[0] == '\0' || text[1] == '\0') {
        XML_PARSER_LOG(LOG_TRAZA, "XmlParserLargeBuffer <- (2)");
        return nullptr;
    }
    int failedStep = 0;
    XmlDocument *doc = NewLoadingDocument(&failedStep);
    if (doc == nullptr) {
        if (failedStep == 1) XML_PARSER_LOG(LOG_TRAZA, "XmlParserLargeBuffer <- (3)");
        else XML_PARSER_LOG(LOG_TRAZA, "XmlParserLargeBuffer <- (4)");
        return nullptr;
    }
    int32_t last = 0;
    for (;;) {
        size_t piece = strnlen(text, XML_LOAD_PIECE);
        if (piece == 0) break;
        // Room for the piece itself: the whole text is at hand, so a short text needs no more
        // than the first buffer.
        char *at = XmlBufferReserve(doc, static_cast<int32_t>(piece));
        if (at == nullptr) {  // the buffer cannot grow: give up as the file loader does
            XmlFreeDocument(doc);
            XML_PARSER_LOG(LOG_TRAZA, "XmlParserLargeBuffer <- (4)");
            return nullptr;
        }
        std::memcpy(at, text, piece);
        text += piece;
        last = XmlParseChunk(doc, static_cast<int32_t>(piece));
        if (last < 0) break;
    }
    if (last == -2) {
        XmlFreeDocument(doc);
        XML_PARSER_LOG(LOG_TRAZA, "XmlParserLargeBuffer <- (5)");
        return nullptr;
    }
    FinishLoading(doc, last);
    XML_PARSER_LOG(LOG_TRAZA, "XmlParserLargeBuffer <- '%ld'", AddressNumber(doc));
    return doc;
}
