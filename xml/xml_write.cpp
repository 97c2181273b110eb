// The writers: one writing scheme over four kinds of destination.
//
// The tree is written by one walk (without recursion, so depth is no limit) that hands
// pieces of text to a sink: a stream, a caller's buffer, a heap string, an output function,
// or a counter that measures what a buffer needs.
#include "xml/xml_write.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/growable.h"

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
    bool escapeMarkup;        // names and values written with "&", "<", ">" and '"' as entities
};

constexpr Style kStreamStyle = {
    "\n", "  ", "<", ">", "/>", "</", "<![CDATA[", "]]>", "\n<?", "?>", "\n<!-- ", " -->",
    "\n<!DOCTYPE ", "<?xml version=\"", "\" encoding=\"", "\" ?>", false,
};

constexpr Style kTextStyle = {
    "\n", "    ", "<", ">", "/>", "</", "<![CDATA[", "]]>", "\n<?", "?>", "\n<!-- ", " -->",
    "\n<!DOCTYPE ", "<?xml version=\"", "\" encoding=\"", "\" ?>", false,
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
    true,
};

const Style &StyleOfMode(int32_t mode) { return mode == XML_HTML_MODE ? kHtmlStyle : kTextStyle; }

// ---- Sinks: each takes NUL-terminated pieces (a null piece is skipped) and runs of bytes ---

struct StreamSink {
    FILE *stream;
    void Put(const char *text) {
        if (text != nullptr) fputs(text, stream);
    }
    void Put(const char *bytes, size_t length) { fwrite(bytes, 1, length, stream); }
};

struct BufferSink {
    char *end;
    void Put(const char *text) {
        if (text != nullptr) Put(text, strlen(text));
    }
    void Put(const char *bytes, size_t length) {
        memcpy(end, bytes, length);
        end += length;
    }
};

struct MeasureSink {
    size_t length = 0;
    void Put(const char *text) { length += text != nullptr ? strlen(text) : 0; }
    void Put(const char *, size_t bytes) { length += bytes; }
};

struct CallbackSink {
    XmlOutputFunction output;
    void Put(const char *text) {
        if (text != nullptr) output(text);
    }
    void Put(const char *bytes, size_t length) { output(std::string(bytes, length).c_str()); }
};

// Appends to a malloc'd string through the library's growable buffer; after a failed growth
// nothing more is appended and the string holds the text appended so far.
struct HeapSink {
    GrowableBuffer string;
    void Put(const char *text) {
        if (text != nullptr) string.Append(std::string_view(text));
    }
    void Put(const char *bytes, size_t length) { string.Append(bytes, length); }
};

// ---- The writing scheme ----------------------------------------------------------------

template <class Sink>
void WriteSubtree(const XmlNode *top, int32_t level, const Style &style, Sink &sink);

template <class Sink>
void PutIndent(int32_t level, const Style &style, Sink &sink) {
    for (int32_t i = 0; i < level; ++i) sink.Put(style.indent);
}

// A name or value. In HTML display mode the text is shown on the page, never read as markup:
// the characters that would open or close markup there go out as entities.
template <class Sink>
void PutText(const char *text, const Style &style, Sink &sink) {
    if (text == nullptr) return;
    if (!style.escapeMarkup) {
        sink.Put(text);
        return;
    }
    for (;;) {
        size_t plain = strcspn(text, "&<>\"");
        if (plain != 0) sink.Put(text, plain);
        text += plain;
        switch (*text) {
        case '&': sink.Put("&amp;"); break;
        case '<': sink.Put("&lt;"); break;
        case '>': sink.Put("&gt;"); break;
        case '"': sink.Put("&quot;"); break;
        default: return;  // the NUL
        }
        ++text;
    }
}

// Everything a node writes before its children.
template <class Sink>
void WriteOpening(const XmlNode *node, int32_t level, const Style &style, Sink &sink) {
    switch (node->kind) {
    case XML_ELEMENT_NODE:
        sink.Put(style.lineEnd);
        PutIndent(level, style, sink);
        sink.Put(style.open);
        PutText(node->name, style, sink);
        for (const XmlNode *attribute = node->firstAttribute; attribute != nullptr;
             attribute = attribute->nextSibling) {
            WriteSubtree(attribute, level + 1, style, sink);
        }
        if (node->firstAttribute != nullptr) sink.Put(" ");
        sink.Put(node->firstChild != nullptr ? style.close : style.emptyClose);
        break;
    case XML_ATTRIBUTE_NODE:
        sink.Put(" ");
        PutText(node->name, style, sink);
        sink.Put("=\"");
        PutText(node->value, style, sink);
        sink.Put("\"");
        break;
    case XML_TEXT_NODE:
        PutText(node->value, style, sink);
        break;
    case XML_CDATA_SECTION_NODE:
        if (node->value == nullptr) break;
        sink.Put(style.cdataOpen);
        PutText(node->value, style, sink);
        sink.Put(style.cdataClose);
        break;
    case XML_PI_NODE:
        if (node->value == nullptr) break;
        sink.Put(style.piOpen);
        PutText(node->value, style, sink);
        sink.Put(style.piClose);
        break;
    case XML_COMMENT_NODE:
        if (node->value == nullptr) break;
        sink.Put(style.commentOpen);
        PutText(node->value, style, sink);
        sink.Put(style.commentClose);
        break;
    case XML_DOCTYPE_NODE:
        if (node->value == nullptr) break;
        sink.Put(style.doctypeOpen);
        PutText(node->value, style, sink);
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
    PutText(node->name, style, sink);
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
    PutText(doc->version, style, sink);
    sink.Put(style.declMiddle);
    PutText(XmlEncodingName(doc->outputEncoding), style, sink);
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
    HeapSink sink;
    sink.string.Adopt(*heapString);
    sink.Put("");  // a null string starts as an empty one
    WriteSubtree(node, level, StyleOfMode(mode), sink);
    bool failed = sink.string.Failed();
    *heapString = sink.string.Release();
    return failed ? nullptr : *heapString;
}

void XmlDocumentToString(const XmlDocument *doc, int32_t mode, char **heapString) {
    if (doc == nullptr || heapString == nullptr) return;
    HeapSink sink;
    sink.string.Adopt(*heapString);
    sink.Put("");
    WriteDocument(doc, StyleOfMode(mode), sink);
    *heapString = sink.string.Release();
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
