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
// tables: one look per byte. In the second table of each pair NUL ends the scan as well: a
// copy read as a C string ends there.
using StopTable = std::array<bool, 256>;
constexpr StopTable MakeStops(std::string_view stops, bool nul) {
    StopTable t{};
    for (char c : stops) t[static_cast<unsigned char>(c)] = true;
    t[0] = t[0] || nul;
    return t;
}
constexpr StopTable kTagNameStops = MakeStops(" \t\n\r>/=?", false);
constexpr StopTable kAttributeNameStops = MakeStops(" \t\n\r=>/", false);
constexpr StopTable kUnquotedValueStops = MakeStops(" \t\n\r>/", false);
constexpr StopTable kTagNameOrNul = MakeStops(" \t\n\r>/=?", true);
constexpr StopTable kAttributeNameOrNul = MakeStops(" \t\n\r=>/", true);
constexpr StopTable kUnquotedValueOrNul = MakeStops(" \t\n\r>/", true);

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

// The first position from p on (end at most) holding a stop byte.
const char *FindStop(const char *p, const char *end, const StopTable &stops) {
    while (p < end && !stops[static_cast<unsigned char>(*p)]) ++p;
    return p;
}

// The text that CopySpan would leave in a buffer of `capacity` bytes, read as a C string:
// the bytes of [p, stop), at most capacity-1 of them, up to `nul` (the first NUL among them,
// or stop when there is none).
XmlTextSpan HeldSpan(const char *p, const char *nul, int32_t capacity) {
    auto n = static_cast<size_t>(nul - p);
    if (n > static_cast<size_t>(capacity - 1)) n = static_cast<size_t>(capacity - 1);
    return {p, n};
}

// Finds the first stop byte from p on as FindStop does, setting *nul to the first NUL before
// it (or to the stop when there is none). orNul is the stop table with NUL added.
const char *FindStopAndNul(const char *p, const char *end, const StopTable &stops, const StopTable &orNul,
                           const char **nul) {
    p = FindStop(p, end, orNul);
    *nul = p;
    return p < end && *p == '\0' ? FindStop(p, end, stops) : p;
}

// Where the next attribute's name and value lie: [*nameBegin, *nameStop) and
// [*valueBegin, *valueStop), with *nameNul and *valueNul as FindStopAndNul sets them.
// Returns what XmlReadAttribute returns.
const char *FindAttribute(const char *position, const char *end, const char **nameBegin, const char **nameStop,
                          const char **nameNul, const char **valueBegin, const char **valueStop,
                          const char **valueNul) {
    const char *p = SkipSpace(position, end);
    *nameBegin = p;
    p = FindStopAndNul(p, end, kAttributeNameStops, kAttributeNameOrNul, nameNul);
    *nameStop = p;
    p = SkipSpace(p, end);
    if (p < end && *p == '=') p = SkipSpace(p + 1, end);
    if (p < end && (*p == '\'' || *p == '"')) {
        char quote = *p++;
        *valueBegin = p;
        while (p < end && *p != quote && *p != '\0') ++p;
        *valueNul = p;
        if (p < end && *p == '\0') {
            const char *closing = static_cast<const char *>(std::memchr(p, quote, static_cast<size_t>(end - p)));
            p = closing != nullptr ? closing : end;
        }
        *valueStop = p;
        if (p < end) ++p;  // the closing quote
    } else {
        *valueBegin = p;
        p = FindStopAndNul(p, end, kUnquotedValueStops, kUnquotedValueOrNul, valueNul);
        *valueStop = p;
    }
    p = SkipSpace(p, end);
    // No further attribute, or no progress at all: the caller's loop ends here.
    if (p >= end || *p == '/' || *p == '>' || p == position) return end;
    return p;
}

}  // namespace

XmlParserState &XmlParser() { return g_parser; }

const char *XmlReadTagName(const char *position, const char *end, const char **stop) {
    char *out = XmlParser().tagName;
    *stop = CopySpan(position, FindStop(position, end, kTagNameStops), out, XML_TAG_NAME_CAPACITY);
    return out;
}

const char *XmlReadAttribute(const char *position, const char *end, const char **name, const char **value) {
    XmlParserState &s = XmlParser();
    *name = s.attributeName;
    *value = s.attributeValue;
    const char *nameBegin, *nameStop, *nameNul, *valueBegin, *valueStop, *valueNul;
    const char *next = FindAttribute(position, end, &nameBegin, &nameStop, &nameNul, &valueBegin, &valueStop, &valueNul);
    CopySpan(nameBegin, nameStop, s.attributeName, XML_ATTRIBUTE_NAME_CAPACITY);
    CopySpan(valueBegin, valueStop, s.attributeValue, XML_ATTRIBUTE_VALUE_CAPACITY);
    return next;
}

XmlTextSpan XmlTagNameSpan(const char *position, const char *end, const char **stop) {
    const char *nul;
    *stop = FindStopAndNul(position, end, kTagNameStops, kTagNameOrNul, &nul);
    return HeldSpan(position, nul, XML_TAG_NAME_CAPACITY);
}

const char *XmlAttributeSpans(const char *position, const char *end, XmlTextSpan *name, XmlTextSpan *value) {
    const char *nameBegin, *nameStop, *nameNul, *valueBegin, *valueStop, *valueNul;
    const char *next = FindAttribute(position, end, &nameBegin, &nameStop, &nameNul, &valueBegin, &valueStop, &valueNul);
    *name = HeldSpan(nameBegin, nameNul, XML_ATTRIBUTE_NAME_CAPACITY);
    *value = HeldSpan(valueBegin, valueNul, XML_ATTRIBUTE_VALUE_CAPACITY);
    return next;
}
