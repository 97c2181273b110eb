// The readers that copy tag names and attributes into the library's scratch buffers.
#include "xml/parse.h"
#include "xml/parse_state.h"

namespace {

XmlParserState g_parser;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

const char *SkipSpace(const char *p, const char *end) {
    while (p < end && IsSpace(*p)) ++p;
    return p;
}

// Copies bytes from p up to `end` or the first byte for which stop() holds, keeping at most
// capacity-1 of them, and terminates the copy. Returns the position where it stopped. The
// scanners refuse names and values longer than the buffers, so nothing is cut in practice.
template <typename Stop>
const char *CopyUntil(const char *p, const char *end, char *out, int32_t capacity, Stop stop) {
    int32_t n = 0;
    for (; p < end && !stop(*p); ++p) {
        if (n < capacity - 1) out[n++] = *p;
    }
    out[n] = '\0';
    return p;
}

}  // namespace

XmlParserState &XmlParser() { return g_parser; }

const char *XmlReadTagName(const char *position, const char *end, const char **stop) {
    char *out = XmlParser().tagName;
    *stop = CopyUntil(position, end, out, XML_TAG_NAME_CAPACITY,
                      [](char c) { return IsSpace(c) || c == '>' || c == '/' || c == '=' || c == '?'; });
    return out;
}

const char *XmlReadAttribute(const char *position, const char *end, const char **name, const char **value) {
    XmlParserState &s = XmlParser();
    *name = s.attributeName;
    *value = s.attributeValue;
    const char *p = SkipSpace(position, end);
    p = CopyUntil(p, end, s.attributeName, XML_ATTRIBUTE_NAME_CAPACITY,
                  [](char c) { return IsSpace(c) || c == '=' || c == '>' || c == '/'; });
    p = SkipSpace(p, end);
    if (p < end && *p == '=') p = SkipSpace(p + 1, end);
    if (p < end && (*p == '\'' || *p == '"')) {
        char quote = *p;
        p = CopyUntil(p + 1, end, s.attributeValue, XML_ATTRIBUTE_VALUE_CAPACITY, [quote](char c) { return c == quote; });
        if (p < end) ++p;  // the closing quote
    } else {
        p = CopyUntil(p, end, s.attributeValue, XML_ATTRIBUTE_VALUE_CAPACITY,
                      [](char c) { return IsSpace(c) || c == '>' || c == '/'; });
    }
    p = SkipSpace(p, end);
    // No further attribute, or no progress at all: the caller's loop ends here.
    if (p >= end || *p == '/' || *p == '>' || p == position) return end;
    return p;
}
