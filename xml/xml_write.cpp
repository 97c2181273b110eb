// The writers: one writing scheme over four kinds of destination.
//
// The tree is written by one walk (without recursion, so depth is no limit) that hands
// pieces of text to a sink: a stream, a caller's buffer, a heap string, an output function,
// or a counter that measures what a buffer needs.
#include "xml/xml_write.h"

#include <cstdlib>
#include <cstring>

namespace {

// The fixed texts of one way of writing. Pieces that always go together (the line end and
// "<?" of a processing instruction, say) are single texts, so that an output function sees
// them as one piece.
struct Style {
    const char *lineEnd;
    const char *indent;
    const char *open;
    const char *close;
    const char *emptyClose;   // "/" and the close delimiter
    const char *endOpen;      // the open delimiter and "/"
    const char *cdataOpen;
    const char *cdataClose;
    const char *piOpen;       // line end, open delimiter, "?"
    const char *piClose;
    const char *commentOpen;  // line end, open delimiter, "!-- "
    const char *commentClose;
    const char *doctypeOpen;  // line end, open delimiter, "!DOCTYPE "
    const char *declOpen;     // the declaration up to the quote that opens the version
    const char *declMiddle;   // from the quote after the version to the one before the encoding
    const char *declClose;    // the rest of the declaration
};

constexpr Style kStreamStyle = {
    "\n", "  ", "<", ">", "/>", "</", "<![CDATA[", "]]>", "\n<?", "?>", "\n<!-- ", " -->",
    "\n<!DOCTYPE ", "<?xml version=\"", "\" encoding=\"", "\" ?>",
};

constexpr Style kTextStyle = {
    "\n", "    ", "<", ">", "/>", "</", "<![CDATA[", "]]>", "\n<?", "?>", "\n<!-- ", " -->",
    "\n<!DOCTYPE ", "<?xml version=\"", "\" encoding=\"", "\" ?>",
};

constexpr Style kHtmlStyle = {
    "<br/>\n",
    "&nbsp;&nbsp;&nbsp;&nbsp;",
    "&lt;",
    "&gt;",
    "/&gt;",
    "&lt;/",
    "&lt;![CDATA[",
    "]]&gt;",
    "<br/>\n&lt;?",
    "?&gt;",
    "<br/>\n&lt;!-- ",
    " --&gt;",
    "<br/>\n&lt;!DOCTYPE ",
    "&lt;?xml version=\"",
    "\" encoding=\"",
    "\" ?&gt;",
};

const Style &StyleOfMode(int32_t mode) { return mode == XML_HTML_MODE ? kHtmlStyle : kTextStyle; }

// ---- Sinks: each takes NUL-terminated pieces; a null piece is skipped ------------------

struct StreamSink {
    FILE *stream;
    void Put(const char *text) {
        if (text != nullptr) fputs(text, stream);
    }
};

struct BufferSink {
    char *end;
    void Put(const char *text) {
        if (text == nullptr) return;
        size_t length = strlen(text);
        memcpy(end, text, length);
        end += length;
    }
};

struct MeasureSink {
    size_t length = 0;
    void Put(const char *text) { length += text != nullptr ? strlen(text) : 0; }
};

struct CallbackSink {
    XmlOutputFunction output;
    void Put(const char *text) {
        if (text != nullptr) output(text);
    }
};

// Appends to a malloc'd string, growing it geometrically; the string stays valid and
// terminated after every piece, and after a failed growth nothing more is appended.
struct HeapSink {
    char **string;
    size_t length;
    size_t capacity;
    bool failed = false;

    explicit HeapSink(char **heapString) : string(heapString) {
        length = strlen(*string);
        capacity = length + 1;
    }
    void Put(const char *text) {
        if (text == nullptr || failed) return;
        size_t add = strlen(text);
        if (length + add + 1 > capacity) {
            size_t wanted = capacity * 2 > length + add + 1 ? capacity * 2 : length + add + 1;
            char *grown = static_cast<char *>(realloc(*string, wanted));
            if (grown == nullptr) {
                failed = true;
                return;
            }
            *string = grown;
            capacity = wanted;
        }
        memcpy(*string + length, text, add + 1);
        length += add;
    }
};

// ---- The writing scheme ----------------------------------------------------------------

template <class Sink>
void WriteSubtree(const XmlNode *top, int32_t level, const Style &style, Sink &sink);

template <class Sink>
void PutIndent(int32_t level, const Style &style, Sink &sink) {
    for (int32_t i = 0; i < level; ++i) sink.Put(style.indent);
}

// Everything a node writes before its children.
template <class Sink>
void WriteOpening(const XmlNode *node, int32_t level, const Style &style, Sink &sink) {
    switch (node->kind) {
    case XML_ELEMENT_NODE:
        sink.Put(style.lineEnd);
        PutIndent(level, style, sink);
        sink.Put(style.open);
        sink.Put(node->name);
        for (const XmlNode *attribute = node->firstAttribute; attribute != nullptr;
             attribute = attribute->nextSibling) {
            WriteSubtree(attribute, level + 1, style, sink);
        }
        if (node->firstAttribute != nullptr) sink.Put(" ");
        sink.Put(node->firstChild != nullptr ? style.close : style.emptyClose);
        break;
    case XML_ATTRIBUTE_NODE:
        sink.Put(" ");
        sink.Put(node->name);
        sink.Put("=\"");
        sink.Put(node->value);
        sink.Put("\"");
        break;
    case XML_TEXT_NODE:
        sink.Put(node->value);
        break;
    case XML_CDATA_SECTION_NODE:
        if (node->value == nullptr) break;
        sink.Put(style.cdataOpen);
        sink.Put(node->value);
        sink.Put(style.cdataClose);
        break;
    case XML_PI_NODE:
        if (node->value == nullptr) break;
        sink.Put(style.piOpen);
        sink.Put(node->value);
        sink.Put(style.piClose);
        break;
    case XML_COMMENT_NODE:
        if (node->value == nullptr) break;
        sink.Put(style.commentOpen);
        sink.Put(node->value);
        sink.Put(style.commentClose);
        break;
    case XML_DOCTYPE_NODE:
        if (node->value == nullptr) break;
        sink.Put(style.doctypeOpen);
        sink.Put(node->value);
        sink.Put(style.close);
        break;
    default:
        break; // kinds the library never creates: nothing of their own, only their children
    }
}

// The end tag of an element with children, on a line of its own unless all its children
// are text.
template <class Sink>
void WriteClosing(const XmlNode *node, int32_t level, const Style &style, Sink &sink) {
    if (node->kind != XML_ELEMENT_NODE || node->firstChild == nullptr) return;
    bool onlyText = true;
    for (const XmlNode *child = node->firstChild; child != nullptr; child = child->nextSibling) {
        if (child->kind != XML_TEXT_NODE) {
            onlyText = false;
            break;
        }
    }
    if (!onlyText) {
        sink.Put(style.lineEnd);
        PutIndent(level, style, sink);
    }
    sink.Put(style.endOpen);
    sink.Put(node->name);
    sink.Put(style.close);
}

template <class Sink>
void WriteSubtree(const XmlNode *top, int32_t level, const Style &style, Sink &sink) {
    if (top == nullptr) return;
    const XmlNode *current = top;
    int32_t depth = level;
    for (;;) {
        WriteOpening(current, depth, style, sink);
        if (current->firstChild != nullptr) {
            current = current->firstChild;
            ++depth;
            continue;
        }
        while (current != top && current->nextSibling == nullptr) {
            current = current->parent;
            --depth;
            WriteClosing(current, depth, style, sink);
        }
        if (current == top) return;
        current = current->nextSibling;
    }
}

template <class Sink>
void WriteDocument(const XmlDocument *doc, const Style &style, Sink &sink) {
    sink.Put(style.declOpen);
    sink.Put(doc->version);
    sink.Put(style.declMiddle);
    sink.Put(XmlEncodingName(doc->outputEncoding));
    sink.Put(style.declClose);
    for (const XmlNode *node = doc->firstNode; node != nullptr; node = node->nextSibling) {
        WriteSubtree(node, 0, style, sink);
    }
    sink.Put(style.lineEnd);
}

} // namespace

void XmlWriteNode(const XmlNode *node, int32_t level, FILE *stream) {
    if (node == nullptr || stream == nullptr) return;
    StreamSink sink{stream};
    WriteSubtree(node, level, kStreamStyle, sink);
}

void XmlWriteDocument(const XmlDocument *doc, FILE *stream) {
    if (doc == nullptr || stream == nullptr) return;
    StreamSink sink{stream};
    WriteDocument(doc, kStreamStyle, sink);
}

char *XmlPrintNode(const XmlNode *node, int32_t level, int32_t mode, char *buffer) {
    if (node == nullptr || buffer == nullptr) return buffer;
    BufferSink sink{buffer};
    WriteSubtree(node, level, StyleOfMode(mode), sink);
    *sink.end = '\0';
    return sink.end;
}

void XmlPrintDocument(const XmlDocument *doc, int32_t mode, char *buffer) {
    if (doc == nullptr || buffer == nullptr) return;
    BufferSink sink{buffer};
    WriteDocument(doc, StyleOfMode(mode), sink);
    *sink.end = '\0';
}

size_t XmlMeasureNode(const XmlNode *node, int32_t level, int32_t mode) {
    MeasureSink sink;
    WriteSubtree(node, level, StyleOfMode(mode), sink);
    return sink.length;
}

size_t XmlMeasureDocument(const XmlDocument *doc, int32_t mode) {
    if (doc == nullptr) return 0;
    MeasureSink sink;
    WriteDocument(doc, StyleOfMode(mode), sink);
    return sink.length;
}

char *XmlAppendNode(const XmlNode *node, int32_t level, int32_t mode, char **heapString) {
    if (heapString == nullptr) return nullptr;
    if (node == nullptr) return *heapString;
    if (*heapString == nullptr && XmlStrAppend(heapString, "") == nullptr) return nullptr;
    HeapSink sink(heapString);
    WriteSubtree(node, level, StyleOfMode(mode), sink);
    return sink.failed ? nullptr : *heapString;
}

void XmlDocumentToString(const XmlDocument *doc, int32_t mode, char **heapString) {
    if (doc == nullptr || heapString == nullptr) return;
    if (*heapString == nullptr && XmlStrAppend(heapString, "") == nullptr) return;
    HeapSink sink(heapString);
    WriteDocument(doc, StyleOfMode(mode), sink);
}

void XmlWriteNodeCallback(const XmlNode *node, int32_t level, XmlOutputFunction output) {
    if (node == nullptr || output == nullptr) return;
    CallbackSink sink{output};
    WriteSubtree(node, level, kStreamStyle, sink);
}

void XmlWriteDocumentCallback(const XmlDocument *doc, XmlOutputFunction output) {
    if (doc == nullptr || output == nullptr) return;
    CallbackSink sink{output};
    WriteDocument(doc, kStreamStyle, sink);
}
