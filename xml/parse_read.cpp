// The readers: the rules by which tag names and attributes are taken from the input, and the
// public readers that copy them into the library's scratch buffers.
#include <array>
#include <cstring>
#include <string_view>

#include "xml/parse.h"
#include "xml/parse_state.h"

namespace {

XmlParserState g_parser;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The bytes that end a tag name, an attribute name and an unquoted attribute value.
using StopTable = std::array<bool, 256>;
constexpr StopTable MakeStops(std::string_view stops) {
    StopTable t{};
    for (char c : stops) t[static_cast<unsigned char>(c)] = true;
    return t;
}
constexpr StopTable kTagNameStops = MakeStops(" \t\n\r>/=?");
constexpr StopTable kAttributeNameStops = MakeStops(" \t\n\r=>/");
constexpr StopTable kUnquotedValueStops = MakeStops(" \t\n\r>/");

bool Stops(const StopTable &table, char c) { return table[static_cast<unsigned char>(c)]; }

void NoteNul(XmlTagSpan &span, const char *at) {
    if (*at == '\0' && span.nul == nullptr) span.nul = at;
}

bool Longer(const XmlTagSpan &span, const char *at, int32_t capacity) { return at - span.begin >= capacity; }

// Copies a span into a scratch buffer as a text, cut to the buffer.
const char *CopyHeld(XmlTextSpan span, char *out, int32_t capacity) {
    size_t n = span.length < static_cast<size_t>(capacity - 1) ? span.length : static_cast<size_t>(capacity - 1);
    std::memcpy(out, span.begin, n);
    out[n] = '\0';
    return out;
}

}  // namespace

XmlParserState &XmlParser() { return g_parser; }

void XmlTagReader::StartAtTagName(const char *name) {
    *this = XmlTagReader{};
    phase_ = TagName;
    tagName_.begin = name;
}

void XmlTagReader::StartAtAttribute(const char *position) {
    *this = XmlTagReader{};
    phase_ = BeforeName;
    callStart_ = position;
}

void XmlTagReader::Close(XmlTagSpan &span, const char *at, int32_t capacity) {
    span.end = at;
    if (Longer(span, at, capacity)) tooLong_ = true;
}

void XmlTagReader::Complete(const char *next) {
    doneName_ = name_;
    doneValue_ = value_;
    next_ = next;
}

bool XmlTagReader::Feed(const char *at) {
    char c = *at;
    bool completed = false;
    for (;;) {  // a byte that ends one part is taken again by the next
        switch (phase_) {
        case TagName:
            if (!Stops(kTagNameStops, c)) {
                NoteNul(tagName_, at);
                return completed;
            }
            Close(tagName_, at, XML_TAG_NAME_CAPACITY);
            callStart_ = at;
            phase_ = BeforeName;
            continue;
        case BeforeName:
            if (IsSpace(c)) return completed;
            name_ = XmlTagSpan{at, nullptr, nullptr};
            phase_ = Name;
            continue;
        case Name:
            if (!Stops(kAttributeNameStops, c)) {
                NoteNul(name_, at);
                return completed;
            }
            Close(name_, at, XML_ATTRIBUTE_NAME_CAPACITY);
            phase_ = AfterName;
            continue;
        case AfterName:
        case AfterEquals:
            if (IsSpace(c)) return completed;
            if (c == '=' && phase_ == AfterName) {
                phase_ = AfterEquals;
                return completed;
            }
            if (c == '\'' || c == '"') {
                quote_ = c;
                value_ = XmlTagSpan{at + 1, nullptr, nullptr};
                phase_ = Quoted;
                return completed;
            }
            value_ = XmlTagSpan{at, nullptr, nullptr};
            phase_ = Unquoted;
            continue;
        case Quoted:
            if (c != quote_) {
                NoteNul(value_, at);
                return completed;
            }
            Close(value_, at, XML_ATTRIBUTE_VALUE_CAPACITY);
            phase_ = AfterValue;
            return completed;
        case Unquoted:
            if (!Stops(kUnquotedValueStops, c)) {
                NoteNul(value_, at);
                return completed;
            }
            Close(value_, at, XML_ATTRIBUTE_VALUE_CAPACITY);
            phase_ = AfterValue;
            continue;
        case AfterValue:
            if (IsSpace(c)) return completed;
            // The attribute is complete. At "/" or ">" no other follows; any other byte starts
            // the next one (a byte that makes no progress at all would end the list as well).
            completed = true;
            if (c == '/' || c == '>' || at == callStart_) {
                Complete(nullptr);
                phase_ = Done;
                return completed;
            }
            Complete(at);
            callStart_ = at;
            phase_ = BeforeName;
            continue;
        case Done:
            return completed;
        }
    }
}

bool XmlTagReader::Finish(const char *end) {
    switch (phase_) {
    case Done:
        return false;
    case TagName:  // no byte is left for an attribute
        Close(tagName_, end, XML_TAG_NAME_CAPACITY);
        phase_ = Done;
        return false;
    case BeforeName:
        name_ = XmlTagSpan{end, end, nullptr};
        value_ = name_;
        break;
    case Name:
        Close(name_, end, XML_ATTRIBUTE_NAME_CAPACITY);
        value_ = XmlTagSpan{end, end, nullptr};
        break;
    case AfterName:
    case AfterEquals:
        value_ = XmlTagSpan{end, end, nullptr};
        break;
    case Quoted:
    case Unquoted:
        Close(value_, end, XML_ATTRIBUTE_VALUE_CAPACITY);
        break;
    case AfterValue:
        break;
    }
    Complete(nullptr);
    phase_ = Done;
    return true;
}

bool XmlTagReader::TooLong(const char *at) const {
    switch (phase_) {
    case TagName:
        return tooLong_ || Longer(tagName_, at, XML_TAG_NAME_CAPACITY);
    case Name:
        return tooLong_ || Longer(name_, at, XML_ATTRIBUTE_NAME_CAPACITY);
    case Quoted:
    case Unquoted:
        return tooLong_ || Longer(value_, at, XML_ATTRIBUTE_VALUE_CAPACITY);
    default:
        return tooLong_;
    }
}

void XmlReadStartTag(const char *name, const char *end, bool withAttributes, XmlStartTag *tag) {
    tag->Clear();
    XmlTagReader reader;
    reader.StartAtTagName(name);
    const char *p = name;
    for (; p < end; ++p) {
        if (!withAttributes && reader.CurrentPhase() != XmlTagReader::TagName) break;
        if (reader.Feed(p)) tag->Add(reader);
    }
    if ((withAttributes || reader.CurrentPhase() == XmlTagReader::TagName) && reader.Finish(end)) tag->Add(reader);
    tag->name = reader.TagNameSpan().Held();
    tag->tooLong = reader.TooLong(p);
}

XmlTextSpan XmlTagNameSpan(const char *position, const char *end, const char **stop) {
    XmlTagSpan span{position, position, nullptr};
    while (span.end < end && !Stops(kTagNameStops, *span.end)) {
        NoteNul(span, span.end);
        ++span.end;
    }
    *stop = span.end;
    XmlTextSpan held = span.Held();
    if (held.length > XML_TAG_NAME_CAPACITY - 1) held.length = XML_TAG_NAME_CAPACITY - 1;
    return held;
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
