// The readers: the rules by which tag names and attributes are taken from the input, and the
// public readers that copy them into the library's scratch buffers.
#include <cstring>

#include "xml/parse.h"
#include "xml/parse_state.h"

namespace {

// Constant-initialised: a program that links the parser but never parses pays nothing at start.
constinit XmlParserState g_parser;

// Copies a span into a scratch buffer as a text, cut to the buffer.
const char *CopyHeld(XmlTextSpan span, char *out, int32_t capacity) {
    size_t n = span.length < static_cast<size_t>(capacity - 1) ? span.length : static_cast<size_t>(capacity - 1);
    std::memcpy(out, span.begin, n);
    out[n] = '\0';
    return out;
}

}  // namespace

XmlParserState &XmlParser() { return g_parser; }

void XmlReadStartTag(const char *name, const char *end, bool withAttributes, XmlStartTag *tag) {
    tag->Clear();
    XmlTagReader reader;
    reader.StartAtTagName(name);
    const char *p = name;
    for (; p < end; ++p) {
        if (!withAttributes && reader.CurrentPhase() != XmlTagReader::TagName) break;
        if (reader.Feed(p)) tag->Add(reader.Attribute(), reader.Value());
    }
    if ((withAttributes || reader.CurrentPhase() == XmlTagReader::TagName) && reader.Finish(end)) tag->Add(reader.Attribute(), reader.Value());
    tag->name = reader.TagNameSpan().Held();
    tag->tooLong = reader.TooLong(p);
}

XmlTextSpan XmlTagNameSpan(const char *position, const char *end, const char **stop) {
    const char *p = position;
    while (p < end && !xmltag::Stops(xmltag::kTagNameStops, *p)) ++p;
    *stop = p;
    // The node holds the name up to its first NUL, cut to the buffer.
    const void *nul = std::memchr(position, '\0', static_cast<size_t>(p - position));
    size_t length = static_cast<size_t>((nul != nullptr ? static_cast<const char *>(nul) : p) - position);
    return {position, length < XML_TAG_NAME_CAPACITY - 1 ? length : XML_TAG_NAME_CAPACITY - 1};
}

const char *XmlReadTagName(const char *position, const char *end, const char **stop) {
    return CopyHeld(XmlTagNameSpan(position, end, stop), XmlParser().tagName, XML_TAG_NAME_CAPACITY);
}

const char *XmlReadAttribute(const char *position, const char *end, const char **name, const char **value) {
    XmlParserState &s = XmlParser();
    XmlTagReader reader;
    reader.StartAtAttribute(position);
    bool complete = false;
    for (const char *p = position; p < end && !complete; ++p) complete = reader.Feed(p);
    if (!complete) reader.Finish(end);
    *name = CopyHeld(reader.Attribute().Held(), s.attributeName, XML_ATTRIBUTE_NAME_CAPACITY);
    *value = CopyHeld(reader.Value().Held(), s.attributeValue, XML_ATTRIBUTE_VALUE_CAPACITY);
    return reader.Next() != nullptr ? reader.Next() : end;
}
