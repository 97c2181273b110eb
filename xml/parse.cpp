// The parse call: consume every complete item of the pending data, keep the incomplete one.
#include <cstring>

#include "xml/load.h"
#include "xml/parse.h"
#include "xml/parse_state.h"
#include "xml/token_inline.h"
#include "xml/xml_tree.h"

namespace {

// Builds the item [start, itemEnd); `end` is the end of the pending data. Returns 0, or -2 for
// a parse error.
int32_t BuildItem(XmlDocument *doc, int32_t kind, const char *start, const char *itemEnd, const char *end) {
    switch (kind) {
    case ITEM_START_TAG:
    case ITEM_START_TAG_ATTRS:
    case ITEM_EMPTY_TAG_ATTRS:
    case ITEM_EMPTY_TAG: {
        bool hasAttributes = kind == ITEM_START_TAG_ATTRS || kind == ITEM_EMPTY_TAG_ATTRS;
        bool empty = kind == ITEM_EMPTY_TAG || kind == ITEM_EMPTY_TAG_ATTRS;
        // The scanner has read the tag; only when its list of attributes could not grow is the
        // tag read again.
        const XmlStartTag &tag = XmlParser().startTag;
        if (tag.attributes.Failed()) XmlAddElement(doc, start, itemEnd, hasAttributes, empty);
        else XmlBuildElement(doc, tag, hasAttributes, empty);
        break;
    }
    case ITEM_END_TAG:
        XmlCloseElement(doc, start, end, XmlParser().endTagName);
        break;
    case ITEM_COMMENT:
        XmlAddComment(doc, start, itemEnd);
        break;
    case ITEM_CDATA:
        XmlAddCData(doc, start, itemEnd);
        break;
    case ITEM_TEXT:
        XmlAddText(doc, start, itemEnd);
        break;
    case ITEM_DOCTYPE:
        if (!doc->declarationSeen) return -2;
        XmlAddDocType(doc, start, itemEnd);
        break;
    case ITEM_PI:
        if (doc->declarationSeen) XmlAddPI(doc, start, itemEnd);
        else if (XmlAddDeclaration(doc, start, itemEnd) != 0) return -2;
        break;
    default:  // ITEM_NONE: whitespace between markup
        break;
    }
    return 0;
}

void ConsumedAll(XmlDocument *doc) {
    doc->parsePosition = doc->parseBuffer;
    doc->pendingCount = 0;
}

// The pending data is left at the item in error, so that a further call reports the same error
// rather than building again the items before it.
int32_t ParseError(XmlDocument *doc, const char *item, const char *end) {
    doc->error = 1;
    doc->parsePosition = doc->parseBuffer + (item - doc->parseBuffer);
    doc->pendingCount = static_cast<int32_t>(end - item);
    return -2;
}

// The first item of a call: when it is the incomplete item the previous call kept for this
// document, its scan goes on where it stopped; otherwise it is scanned from its start.
const char *FirstItem(const XmlDocument *doc, int32_t keptBefore, const char *p, const char *end, int32_t *kind) {
    XmlResumePoint r = XmlParser().resume;
    XmlParser().resume = XmlResumePoint{};
    int32_t encoding = doc->inputEncoding;
    if (r.doc != doc || r.buffer != doc->parseBuffer || r.kept != keptBefore || p != doc->parseBuffer ||
        r.scanned > end - p) {
        return XmlNextItem(encoding, p, end, kind);
    }
    const char *from = p + r.scanned;
    switch (r.scanner) {
    case XmlScanner::Comment:
        return XmlScanCommentBody(encoding, from, end, kind, r.counter);
    case XmlScanner::CData:
        return XmlScanCDataBody(encoding, from, end, kind, r.counter);
    case XmlScanner::DocType:
        return XmlScanDocTypeBody(encoding, from, end, kind, r.counter);
    case XmlScanner::PI:
        return XmlScanPIBody(encoding, from, end, kind);
    default:
        return XmlNextItem(encoding, p, end, kind);
    }
}

}  // namespace

int32_t XmlParseChunk(XmlDocument *doc, int32_t count) {
    if (doc == nullptr) return -1;
    int32_t keptBefore = doc->pendingCount;
    if (XmlBufferCommit(doc, count) != 0) return -1;
    const char *p = doc->parsePosition;
    const char *end = p + doc->pendingCount;
    // A UTF-8 byte-order mark counts only as the very first bytes of the document: until three
    // bytes have come, or bytes that cannot begin one, they wait.
    if (!doc->started) {
        const char *bom = XmlEncodingBom(XML_ENCODING_UTF8);
        size_t bomLength = std::strlen(bom), have = static_cast<size_t>(end - p);
        if (have == 0) {
            ConsumedAll(doc);
            return 0;
        }
        bool prefix = std::memcmp(p, bom, have < bomLength ? have : bomLength) == 0;
        if (prefix && have < bomLength) return 1;
        doc->started = true;
        if (prefix) {
            p += bomLength;
            doc->inputEncoding = XML_ENCODING_UTF8;
        }
    }
    if (p >= end) {
        ConsumedAll(doc);
        return 0;
    }
    XmlScanStop &partial = XmlParser().partial;
    for (bool first = true;; first = false) {
        int32_t kind;
        partial = XmlScanStop{};
        const char *itemEnd = first ? FirstItem(doc, keptBefore, p, end, &kind)
                                    : XmlNextItem(doc->inputEncoding, p, end, &kind);
        if (kind == ITEM_ERROR) return ParseError(doc, p, end);
        if (kind == ITEM_PARTIAL) {
            // Keep the item's bytes at the buffer start; the loader appends behind them.
            int32_t kept = static_cast<int32_t>(end - p);
            if (partial.scanner != XmlScanner::None) {
                XmlParser().resume = {doc, doc->parseBuffer, kept, partial.scanner, partial.counter,
                                      static_cast<int32_t>(partial.stop - p)};
            }
            if (p != doc->parseBuffer) std::memmove(doc->parseBuffer, p, static_cast<size_t>(kept));
            doc->parsePosition = doc->parseBuffer;
            doc->pendingCount = kept;
            return 1;
        }
        if (BuildItem(doc, kind, p, itemEnd, end) != 0) return ParseError(doc, p, end);
        // Whitespace between markup is an item that builds nothing: passed over here.
        while (itemEnd < end && xmltok::kClass[static_cast<unsigned char>(*itemEnd)] == CH_SPACE) ++itemEnd;
        if (itemEnd >= end) {
            ConsumedAll(doc);
            return 0;
        }
        p = itemEnd;
    }
}
