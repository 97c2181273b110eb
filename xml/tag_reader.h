// Inside the XML library only: the tag reader, the rules by which a start tag's names and
// values are taken, used by the start-tag scanner and by the public readers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "xml/token.h"

// A name or value as it lies in the input.
struct XmlTextSpan {
    const char *begin;
    size_t length;
};

// A name or value of a start tag: the bytes [begin, end), of which a node holds those before
// the first NUL (nul; null when there is none).
struct XmlTagSpan {
    const char *begin = nullptr;
    const char *end = nullptr;
    const char *nul = nullptr;
    XmlTextSpan Held() const {
        const char *stop = nul != nullptr ? nul : end;
        return {begin, static_cast<size_t>(stop - begin)};
    }
};

// The rules by which a start tag's element name and attributes are taken from its bytes, as
// one automaton fed a byte at a time. The element name runs from the byte after "<" to
// whitespace or one of ">", "/", "=", "?". Then, attribute after attribute: whitespace is
// skipped; the name runs to whitespace or one of "=", ">", "/"; whitespace, one "=" if present
// and whitespace are skipped; a value that starts with a quote runs to the same quote byte
// (quotes not kept), any other to whitespace, ">" or "/"; whitespace after it is skipped. At "/"
// or ">" no attribute follows; any other byte starts the next one. XmlAddElement (on its own)
// and XmlReadAttribute feed it every byte. The start-tag scanner takes a well-formed tag's
// names and values at its own changes of state, where this automaton's steps are known in
// advance (kSyncActions in token_scan.cpp; a test holds the two to the same trees), and hands
// it every byte from the first token on which the two would part.
class XmlTagReader {
public:
    enum Phase : uint8_t { TagName, BeforeName, Name, AfterName, AfterEquals, Quoted, Unquoted, AfterValue, Done };

    // Reading a whole tag from the first byte of its element name.
    void StartAtTagName(const char *name);
    // Reading attributes from `position`, as XmlReadAttribute does.
    void StartAtAttribute(const char *position);
    // Goes on from a point the caller reached by other means: in `phase`, with the spans read
    // so far, the current attribute's call begun at `callStart`, and `quote` for Quoted.
    void ResumeAt(Phase phase, const XmlTagSpan &tagName, const XmlTagSpan &name, const XmlTagSpan &value,
                  const char *callStart, char quote) {
        phase_ = phase;
        tagName_ = tagName;
        name_ = name;
        value_ = value;
        callStart_ = callStart;
        quote_ = quote;
        tooLong_ = false;
        next_ = nullptr;
    }
    // Takes the byte at `at`. True when that completes an attribute (Attribute(), Value()).
    bool Feed(const char *at);
    // The bytes end at `end`: true when that completes an attribute.
    bool Finish(const char *end);
    // True when the bytes up to `at` (not included) make the open name or value, or made a
    // name or value already taken, longer than the scratch buffers hold with their NUL.
    bool TooLong(const char *at) const;

    Phase CurrentPhase() const { return phase_; }
    const XmlTagSpan &TagNameSpan() const { return tagName_; }
    const XmlTagSpan &Attribute() const { return doneName_; }
    const XmlTagSpan &Value() const { return doneValue_; }
    // After a completed attribute: where the next one starts, or null when none follows.
    const char *Next() const { return next_; }

private:
    void Complete(const char *next);
    void Close(XmlTagSpan &span, const char *at, int32_t capacity);

    Phase phase_ = Done;
    char quote_ = 0;
    bool tooLong_ = false;
    const char *callStart_ = nullptr;
    const char *next_ = nullptr;
    XmlTagSpan tagName_, name_, value_, doneName_, doneValue_;
};

namespace xmltag {

inline bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The bytes that end a tag name, an attribute name and an unquoted attribute value.
using StopTable = std::array<bool, 256>;
constexpr StopTable MakeStops(std::string_view stops) {
    StopTable t{};
    for (char c : stops) t[static_cast<unsigned char>(c)] = true;
    return t;
}
inline constexpr StopTable kTagNameStops = MakeStops(" \t\n\r>/=?");
inline constexpr StopTable kAttributeNameStops = MakeStops(" \t\n\r=>/");
inline constexpr StopTable kUnquotedValueStops = MakeStops(" \t\n\r>/");

inline bool Stops(const StopTable &table, char c) { return table[static_cast<unsigned char>(c)]; }

inline void NoteNul(XmlTagSpan &span, const char *at) {
    if (*at == '\0' && span.nul == nullptr) span.nul = at;
}

inline bool Longer(const XmlTagSpan &span, const char *at, int32_t capacity) { return at - span.begin >= capacity; }

}  // namespace xmltag

inline void XmlTagReader::StartAtTagName(const char *name) {
    phase_ = TagName;
    tooLong_ = false;
    next_ = nullptr;
    tagName_ = XmlTagSpan{name, nullptr, nullptr};
}

inline void XmlTagReader::StartAtAttribute(const char *position) {
    phase_ = BeforeName;
    tooLong_ = false;
    next_ = nullptr;
    callStart_ = position;
    name_ = value_ = XmlTagSpan{position, position, nullptr};
}

inline void XmlTagReader::Close(XmlTagSpan &span, const char *at, int32_t capacity) {
    span.end = at;
    if (xmltag::Longer(span, at, capacity)) tooLong_ = true;
}

inline void XmlTagReader::Complete(const char *next) {
    doneName_ = name_;
    doneValue_ = value_;
    next_ = next;
}

inline bool XmlTagReader::Feed(const char *at) {
    char c = *at;
    bool completed = false;
    for (;;) {  // a byte that ends one part is taken again by the next
        switch (phase_) {
        case TagName:
            if (!xmltag::Stops(xmltag::kTagNameStops, c)) {
                xmltag::NoteNul(tagName_, at);
                return completed;
            }
            Close(tagName_, at, XML_TAG_NAME_CAPACITY);
            callStart_ = at;
            phase_ = BeforeName;
            continue;
        case BeforeName:
            if (xmltag::IsSpace(c)) return completed;
            name_ = XmlTagSpan{at, nullptr, nullptr};
            phase_ = Name;
            continue;
        case Name:
            if (!xmltag::Stops(xmltag::kAttributeNameStops, c)) {
                xmltag::NoteNul(name_, at);
                return completed;
            }
            Close(name_, at, XML_ATTRIBUTE_NAME_CAPACITY);
            phase_ = AfterName;
            continue;
        case AfterName:
        case AfterEquals:
            if (xmltag::IsSpace(c)) return completed;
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
                xmltag::NoteNul(value_, at);
                return completed;
            }
            Close(value_, at, XML_ATTRIBUTE_VALUE_CAPACITY);
            phase_ = AfterValue;
            return completed;
        case Unquoted:
            if (!xmltag::Stops(xmltag::kUnquotedValueStops, c)) {
                xmltag::NoteNul(value_, at);
                return completed;
            }
            Close(value_, at, XML_ATTRIBUTE_VALUE_CAPACITY);
            phase_ = AfterValue;
            continue;
        case AfterValue:
            if (xmltag::IsSpace(c)) return completed;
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

inline bool XmlTagReader::Finish(const char *end) {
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

inline bool XmlTagReader::TooLong(const char *at) const {
    switch (phase_) {
    case TagName:
        return tooLong_ || xmltag::Longer(tagName_, at, XML_TAG_NAME_CAPACITY);
    case Name:
        return tooLong_ || xmltag::Longer(name_, at, XML_ATTRIBUTE_NAME_CAPACITY);
    case Quoted:
    case Unquoted:
        return tooLong_ || xmltag::Longer(value_, at, XML_ATTRIBUTE_VALUE_CAPACITY);
    default:
        return tooLong_;
    }
}

