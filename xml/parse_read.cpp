// The readers that copy tag names and attributes into the library's scratch buffers.
#include <array>
#include <cstring>
#include <string_view>

#include "xml/parse.h"
#include "xml/parse_state.h"

namespace {

XmlParserState g_parser;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

const char *SkipSpace(const char *p, const char *end) {
    while (p < end && IsSpace(*p)) ++p;
    return p;
}

// The bytes that end a tag name, an attribute name and an unquoted attribute value, as
// tables: one look per byte.
using StopTable = std::array<bool, 256>;
constexpr StopTable MakeStops(std::string_view stops) {
    StopTable t{};
    for (char c : stops) t[static_cast<unsigned char>(c)] = true;
    return t;
}
constexpr StopTable kTagNameStops = MakeStops(" \t\n\r>/=?");
constexpr StopTable kAttributeNameStops = MakeStops(" \t\n\r=>/");
constexpr StopTable kUnquotedValueStops = MakeStops(" \t\n\r>/");

// Copies the bytes of [p, stop) into out, keeping at most capacity-1 of them, and terminates
// the copy. The scanners refuse names and values longer than the buffers, so nothing is cut
// in practice.
const char *CopySpan(const char *p, const char *stop, char *out, int32_t capacity) {
    auto n = static_cast<size_t>(stop - p);
    if (n > static_cast<size_t>(capacity - 1)) n = static_cast<size_t>(capacity - 1);
    std::memcpy(out, p, n);
    out[n] = '\0';
    return stop;
}

// Copies bytes from p up to `end` or the first stop byte as CopySpan does; returns the
// position where it stopped.
const char *CopyUntil(const char *p, const char *end, char *out, int32_t capacity, const StopTable &stops) {
    const char *stop = p;
    while (stop < end && !stops[static_cast<unsigned char>(*stop)]) ++stop;
    return CopySpan(p, stop, out, capacity);
}

}  // namespace

XmlParserState &XmlParser() { return g_parser; }

const char *XmlReadTagName(const char *position, const char *end, const char **stop) {
    char *out = XmlParser().tagName;
    *stop = CopyUntil(position, end, out, XML_TAG_NAME_CAPACITY, kTagNameStops);
    return out;
}

const char *XmlReadAttribute(const char *position, const char *end, const char **name, const char **value) {
    XmlParserState &s = XmlParser();
    *name = s.attributeName;
    *value = s.attributeValue;
    const char *p = SkipSpace(position, end);
    p = CopyUntil(p, end, s.attributeName, XML_ATTRIBUTE_NAME_CAPACITY, kAttributeNameStops);
    p = SkipSpace(p, end);
    if (p < end && *p == '=') p = SkipSpace(p + 1, end);
    if (p < end && (*p == '\'' || *p == '"')) {
        const char *closing = static_cast<const char *>(std::memchr(p + 1, *p, static_cast<size_t>(end - p - 1)));
        p = CopySpan(p + 1, closing != nullptr ? closing : end, s.attributeValue, XML_ATTRIBUTE_VALUE_CAPACITY);
        if (p < end) ++p;  // the closing quote
    } else {
        p = CopyUntil(p, end, s.attributeValue, XML_ATTRIBUTE_VALUE_CAPACITY, kUnquotedValueStops);
    }
    p = SkipSpace(p, end);
    // No further attribute, or no progress at all: the caller's loop ends here.
    if (p >= end || *p == '/' || *p == '>' || p == position) return end;
    return p;
}
