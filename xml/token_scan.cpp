// The item scanners: what kind of item starts at a position and where it ends.
//
// Every loop here stops at `end`. A token that cannot be classified yet (CH_PARTIAL) or the
// end of the data inside an item gives ITEM_PARTIAL, so the caller keeps the item's bytes and
// scans it again once more input has arrived; a keyword cut by the end is treated the same way.
#include <array>
#include <cstdint>
#include <cstring>

#include "xml/parse_state.h"
#include "xml/token.h"
#include "xml/token_inline.h"

using xmltok::IsNameStart;
using xmltok::NextToken;

namespace {

// Compares the bytes at p with the keyword without reading past end: 1 when they match,
// 0 when the data ends inside a matching prefix, -1 when they differ.
int MatchKeyword(const char *p, const char *end, const char *keyword) {
    size_t length = std::strlen(keyword);
    size_t have = static_cast<size_t>(end - p);
    size_t compare = have < length ? have : length;
    if (std::memcmp(p, keyword, compare) != 0) return -1;
    return have < length ? 0 : 1;
}

// The start-tag states, and what each class of token does in each: the next state, or an
// action (kErr malformed markup, kEnd the tag ends after ">", kEmpty "/" that must be followed
// by ">"). The attribute counter counts the "=" met in the two attribute-name states.
enum StartTagState : int8_t {
    kElementName,
    kAfterElementName,    // whitespace after the element name
    kAttributeName,
    kAfterAttributeName,  // whitespace after an attribute name
    kAfterEquals,
    kBeforeValue,         // whitespace after "="
    kSingleQuoted,        // inside a value in '
    kDoubleQuoted,        // inside a value in "
    kAfterValue,          // after a value's closing quote
    kStartTagStates,
};
constexpr int8_t kErr = -1, kEnd = -2, kEmpty = -3;
using StartTagRow = std::array<int8_t, kStartTagStates>;

constexpr std::array<StartTagRow, 21> MakeStartTagTable() {
    std::array<StartTagRow, 21> t{};
    for (auto &row : t)  // any class not listed below keeps the state
        for (int s = 0; s < kStartTagStates; ++s) row[s] = static_cast<int8_t>(s);
    constexpr int8_t kName = kElementName, kSpace = kAfterElementName, kAttr = kAttributeName,
                     kAttrSpace = kAfterAttributeName, kEq = kAfterEquals, kEqSpace = kBeforeValue,
                     kApos = kSingleQuoted, kQuot = kDoubleQuoted, kValue = kAfterValue;
    // Columns in state order: kName, kSpace, kAttr, kAttrSpace, kEq, kEqSpace, kApos, kQuot, kValue.
    t[CH_REFERENCE] = {kErr, kErr, kErr, kErr, kErr, kErr, kApos, kQuot, kErr};
    t[CH_SPACE] = {kSpace, kSpace, kAttrSpace, kAttrSpace, kEqSpace, kEqSpace, kApos, kQuot, kValue};
    t[CH_GT] = {kEnd, kEnd, kErr, kErr, kErr, kErr, kApos, kQuot, kEnd};
    t[CH_LT] = {kErr, kErr, kErr, kErr, kErr, kErr, kErr, kErr, kErr};
    t[CH_SLASH] = {kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kApos, kQuot, kEmpty};
    t[CH_APOS] = {kErr, kErr, kErr, kErr, kApos, kApos, kValue, kQuot, kErr};
    t[CH_QUOT] = {kErr, kErr, kErr, kErr, kQuot, kQuot, kApos, kValue, kErr};
    t[CH_EQUALS] = {kErr, kErr, kEq, kEq, kErr, kEqSpace, kApos, kQuot, kErr};
    constexpr StartTagRow nameCharacter = {kName, kAttr, kAttr, kErr, kErr, kErr, kApos, kQuot, kAttr};
    t[CH_UNDERSCORE] = t[CH_COLON] = t[CH_DIGIT] = t[CH_OTHER] = nameCharacter;
    return t;
}
constexpr auto kStartTag = MakeStartTagTable();

// Whether a token that keeps the state means the same to the tag reader (XmlTagReader), whose
// rules the builders follow: then the reader need not see it. In a name or a value every
// such token is more of it, except "?", which ends the element name the reader takes; in the
// whitespace states only whitespace is (a stray "!" there starts a name or an unquoted value
// for the reader).
constexpr bool ReaderAgrees(int tokenClass, int state) {
    switch (state) {
    case kElementName:
        return tokenClass != CH_QUEST;
    case kAttributeName:
    case kSingleQuoted:
    case kDoubleQuoted:
        return true;
    default:
        return tokenClass == CH_SPACE;
    }
}

using AgreeTable = std::array<std::array<bool, kStartTagStates>, 21>;
constexpr AgreeTable MakeAgreeTable() {
    AgreeTable t{};
    for (int c = 0; c < 21; ++c)
        for (int s = 0; s < kStartTagStates; ++s) t[c][s] = ReaderAgrees(c, s);
    return t;
}
constexpr AgreeTable kReaderAgrees = MakeAgreeTable();

// The start-tag table by byte, for the scanner's loop: for each state and byte, what the
// class table says for that byte's one-byte token, with two more codes. kToken: the byte
// starts a token of more than one byte ("&", and in UTF-8 the lead bytes C2 to F4), which the
// tokenizer reads. kLook: a token that keeps the state but needs a look, because the reader
// takes it otherwise (see ReaderAgrees) or because it is a NUL, which ends what a node holds of
// a name or value. Every other byte that keeps the state is more of the same: runs of them
// (names, values, spaces) are passed over one table look per byte.
constexpr int8_t kToken = 100, kLook = 101;
using StepTable = std::array<std::array<int8_t, 256>, kStartTagStates>;
constexpr StepTable MakeStepTable(bool utf8) {
    StepTable t{};
    for (int s = 0; s < kStartTagStates; ++s) {
        for (int b = 0; b < 256; ++b) {
            int k = xmltok::kClass[b];
            if (k == xmltok::kLead && !utf8) k = CH_OTHER;
            if (k >= xmltok::kAmpersand) {
                t[s][b] = kToken;
                continue;
            }
            int8_t next = kStartTag[k][s];
            t[s][b] = next == s && (b == 0 || !ReaderAgrees(k, s)) ? kLook : next;
        }
    }
    return t;
}
constexpr StepTable kStepUtf8 = MakeStepTable(true);
constexpr StepTable kStepOther = MakeStepTable(false);

// The bytes that are one-byte tokens of the classes an end-tag name is made of.
using ByteSet = std::array<bool, 256>;
constexpr ByteSet MakeEndTagNameBytes(bool utf8) {
    ByteSet t{};
    for (int b = 0; b < 256; ++b) {
        int k = xmltok::kClass[b];
        if (k == xmltok::kLead && !utf8) k = CH_OTHER;
        t[b] = k == CH_MINUS || k == CH_UNDERSCORE || k == CH_COLON || k == CH_DIGIT || k == CH_OTHER;
    }
    return t;
}
constexpr ByteSet kEndTagNameUtf8 = MakeEndTagNameBytes(true);
constexpr ByteSet kEndTagNameOther = MakeEndTagNameBytes(false);

// The bytes of text that are one-byte tokens other than "<": all but "<", "&" and, in UTF-8,
// the lead bytes of multi-byte sequences.
constexpr ByteSet MakeTextBytes(bool utf8) {
    ByteSet t{};
    for (int b = 0; b < 256; ++b) {
        int k = xmltok::kClass[b];
        t[b] = k != CH_LT && k != xmltok::kAmpersand && !(k == xmltok::kLead && utf8);
    }
    return t;
}
constexpr ByteSet kTextUtf8 = MakeTextBytes(true);
constexpr ByteSet kTextOther = MakeTextBytes(false);

// A complete two-byte UTF-8 sequence (C2-DF, 80-BF) at p: what the tokenizer takes as one
// CH_OTHER token. Accented letters are such sequences.
bool IsTwoByteLetter(const char *p, const char *end) {
    if (end - p < 2) return false;
    auto lead = static_cast<unsigned char>(p[0]), next = static_cast<unsigned char>(p[1]);
    return lead >= 0xC2 && lead <= 0xDF && (next & 0xC0) == 0x80;
}

}  // namespace

const char *XmlNextItem(int32_t encoding, const char *position, const char *end, int32_t *kind) {
    const char *p = position;
    if (p >= end) {
        *kind = ITEM_NONE;
        return p;
    }
    int32_t c;
    const char *q = NextToken(encoding, p, end, &c);
    if (c == CH_SPACE) {  // whitespace before anything else is no item at all
        while (q < end && xmltok::kClass[static_cast<unsigned char>(*q)] == CH_SPACE) ++q;  // one-byte tokens
        *kind = ITEM_NONE;
        return q;
    }
    if (c == CH_LT) {
        if (q >= end) {
            *kind = ITEM_PARTIAL;
            return p;
        }
        return XmlScanMarkup(encoding, q, end, kind);
    }
    // Text: everything up to the next "<" or the end of the data.
    const ByteSet &plain = encoding == 0 ? kTextUtf8 : kTextOther;
    for (;;) {
        if (c == CH_INVALID) {
            *kind = ITEM_ERROR;
            return p;
        }
        if (c == CH_PARTIAL) {
            *kind = ITEM_PARTIAL;
            return p;
        }
        p = q;
        // Plain bytes need no look beyond their class, nor two-byte letters beyond their bytes.
        for (;;) {
            while (p < end && plain[static_cast<unsigned char>(*p)]) ++p;
            if (encoding != 0 || !IsTwoByteLetter(p, end)) break;
            p += 2;
        }
        if (p >= end) {
            *kind = ITEM_TEXT;
            return p;
        }
        q = NextToken(encoding, p, end, &c);
        if (c == CH_LT) {
            *kind = ITEM_TEXT;
            return p;
        }
    }
}

const char *XmlScanMarkup(int32_t encoding, const char *position, const char *end, int32_t *kind) {
    int32_t c;
    const char *q = NextToken(encoding, position, end, &c);
    if (c == CH_PARTIAL) {
        *kind = ITEM_PARTIAL;
        return position;
    }
    if (c == CH_SLASH) return XmlScanEndTag(encoding, q, end, kind);
    if (c == CH_QUEST) return XmlCheckTokenPI(encoding, q, end, kind);
    if (IsNameStart(c)) return XmlScanStartTag(encoding, position, end, kind);
    if (c == CH_EXCL) {
        const char *r = NextToken(encoding, q, end, &c);
        if (c == CH_PARTIAL) {
            *kind = ITEM_PARTIAL;
            return q;
        }
        if (c == CH_LSQB) return XmlCheckTokenCData(encoding, r, end, kind);
        if (c == CH_MINUS) return XmlCheckTokenComment(encoding, r, end, kind);
        if (*q == 'D') return XmlCheckTokenDocType(encoding, r, end, kind);
    }
    *kind = ITEM_ERROR;
    return position;
}

namespace {

// What the tag reader does at each change of state while every token so far has meant the
// same to it as to the state machine (see ReaderAgrees): the reader's phase then follows from
// the state, and its work at a change of state is one of these, applied straight to the spans
// instead of through its byte-by-byte steps.
enum SyncAction : uint8_t {
    kNoAction,
    kTagNameEnds,        // the element name ends here (whitespace, ">" or "/")
    kNameBegins,         // an attribute name starts with this token
    kNameEnds,           // an attribute name ends here
    kNameEndsNoValue,    // "/" right after a name: the attribute is complete, its value empty
    kNoValue,            // "/" after "=" or whitespace: the attribute is complete, its value empty
    kValueBegins,        // a quoted value starts after this quote
    kValueEnds,          // a quoted value ends at this quote: the attribute is complete
};

constexpr SyncAction MakeSyncAction(int state, int next) {
    switch (state) {
    case kElementName:
        return next == kAfterElementName || next == kEnd || next == kEmpty ? kTagNameEnds : kNoAction;
    case kAfterElementName:
    case kAfterValue:
        return next == kAttributeName ? kNameBegins : kNoAction;
    case kAttributeName:
        if (next == kAfterAttributeName || next == kAfterEquals) return kNameEnds;
        return next == kEmpty ? kNameEndsNoValue : kNoAction;
    case kAfterAttributeName:
        return next == kEmpty ? kNoValue : kNoAction;
    case kAfterEquals:
    case kBeforeValue:
        if (next == kSingleQuoted || next == kDoubleQuoted) return kValueBegins;
        return next == kEmpty ? kNoValue : kNoAction;
    case kSingleQuoted:
    case kDoubleQuoted:
        return next == kAfterValue ? kValueEnds : kNoAction;
    default:
        return kNoAction;
    }
}

// Indexed by state and next state or action (offset by 3, kEmpty being -3).
using SyncTable = std::array<std::array<SyncAction, kStartTagStates + 3>, kStartTagStates>;
constexpr SyncTable MakeSyncTable() {
    SyncTable t{};
    for (int s = 0; s < kStartTagStates; ++s)
        for (int n = -3; n < kStartTagStates; ++n) t[s][n + 3] = MakeSyncAction(s, n);
    return t;
}
constexpr SyncTable kSyncActions = MakeSyncTable();

// The reader's phase for each state, to go on from when the two part. After a closing quote
// the attribute has been taken already (kValueEnds), and the byte that parts them starts the
// next one.
constexpr XmlTagReader::Phase kPhaseOfState[kStartTagStates] = {
    XmlTagReader::TagName,     XmlTagReader::BeforeName,  XmlTagReader::Name,
    XmlTagReader::AfterName,   XmlTagReader::AfterEquals, XmlTagReader::AfterEquals,
    XmlTagReader::Quoted,      XmlTagReader::Quoted,      XmlTagReader::BeforeName,
};

// The span a state is inside of, if any.
struct SyncSpans {
    XmlTagSpan tagName, name, value;
    const char *callStart;
    XmlTagSpan *Open(int state) {
        switch (state) {
        case kElementName: return &tagName;
        case kAttributeName: return &name;
        case kSingleQuoted:
        case kDoubleQuoted: return &value;
        default: return nullptr;
        }
    }
};


}  // namespace

namespace {

// The first byte from p on that is not more of the same in this state: names, values and
// spaces are passed over four bytes to a round while that many are left.
const char *SkipRun(const std::array<int8_t, 256> &step, int state, const char *p, const char *end) {
    auto same = [&](const char *at) { return step[static_cast<unsigned char>(*at)] == state; };
    while (end - p >= 4) {
        if (!same(p)) return p;
        if (!same(p + 1)) return p + 1;
        if (!same(p + 2)) return p + 2;
        if (!same(p + 3)) return p + 3;
        p += 4;
    }
    while (p < end && same(p)) ++p;
    return p;
}

// The kind of a start tag that ends with ">" (kEnd) or "/>" (kEmpty), by its attribute counter.
int32_t StartTagKind(int next, int32_t attributes) {
    if (next == kEnd) return attributes == 0 ? ITEM_START_TAG : ITEM_START_TAG_ATTRS;
    return attributes == 0 ? ITEM_EMPTY_TAG : ITEM_EMPTY_TAG_ATTRS;
}

// The rest of a start tag once the reader has parted from the state machine: token by token,
// the state machine deciding and the reader taking every byte.
const char *ScanWithReader(int32_t encoding, const char *p, const char *end, int state, int32_t attributes,
                           XmlTagReader &reader, XmlStartTag &tag, int32_t *kind) {
    auto feed = [&](const char *from, const char *to) {
        for (const char *b = from; b < to; ++b)
            if (reader.Feed(b)) tag.Add(reader.Attribute(), reader.Value());
    };
    for (;;) {
        int32_t c;
        const char *q = NextToken(encoding, p, end, &c);
        if (c == CH_PARTIAL) {
            *kind = reader.TooLong(p) ? ITEM_ERROR : ITEM_PARTIAL;
            return p;
        }
        if (q == p) q = p + 1;  // a token that does not advance is stepped over
        int next = kStartTag[c][state];
        if (next == kErr) {
            *kind = ITEM_ERROR;
            return p;
        }
        feed(p, q);
        if (reader.TooLong(q)) {
            *kind = ITEM_ERROR;
            return p;
        }
        if (next == kAfterEquals) ++attributes;  // only the attribute-name states go on at "="
        if (next == kEnd || next == kEmpty) {
            const char *itemEnd = q;
            if (next == kEmpty) {
                itemEnd = NextToken(encoding, q, end, &c);
                if (c != CH_GT) {
                    *kind = c == CH_PARTIAL ? ITEM_PARTIAL : ITEM_ERROR;
                    return q;
                }
                feed(q, itemEnd);
            }
            if (reader.Finish(itemEnd)) tag.Add(reader.Attribute(), reader.Value());
            if (reader.TooLong(itemEnd)) {
                *kind = ITEM_ERROR;
                return p;
            }
            tag.name = reader.TagNameSpan().Held();
            *kind = StartTagKind(next, attributes);
            return itemEnd;
        }
        state = next;
        p = q;
    }
}

}  // namespace

// One pass over the tag: the state machine decides whether it is well formed, and the names
// and values are taken by the tag reader's rules as it goes. While every token that keeps the
// state means the same to the reader (always, in a well-formed tag), the reader's work
// follows from the changes of state (kSyncActions) and runs of bytes pass unseen. After a
// token on which the two part (malformed input of a kind the table lets through, such as
// "<a b ! ='1'>"), the reader takes every byte to the end of the tag itself (ScanWithReader).
// The names and values go to the parser's start-tag record for XmlAddElement's builder, and
// one longer than its scratch buffer would hold is malformed markup.
const char *XmlScanStartTag(int32_t encoding, const char *position, const char *end, int32_t *kind) {
    XmlStartTag &tag = XmlParser().startTag;
    tag.Clear();
    SyncSpans spans{{position, nullptr, nullptr}, {}, {}, nullptr};
    // Where the name or value being read would no longer fit its scratch buffer.
    auto limitOf = [](const char *begin, int32_t capacity) { return reinterpret_cast<uintptr_t>(begin) + capacity; };
    constexpr uintptr_t kNoLimit = UINTPTR_MAX;
    uintptr_t limit = limitOf(position, XML_TAG_NAME_CAPACITY);
    int state = kElementName;
    int32_t attributes = 0;
    const char *p = position;
    const StepTable &steps = encoding == 0 ? kStepUtf8 : kStepOther;
    for (;;) {
        const auto &step = steps[state];
        p = SkipRun(step, state, p, end);
        bool tooLong = reinterpret_cast<uintptr_t>(p) >= limit;
        if (p >= end || tooLong) {  // refused as soon as it is too long
            *kind = tooLong ? ITEM_ERROR : ITEM_PARTIAL;
            return p;
        }
        int next = step[static_cast<unsigned char>(*p)];
        const char *q = p + 1;
        if (next < 0 || next >= kStartTagStates) {  // not a plain change of state
            if (next == kToken) {
                int32_t c;
                q = NextToken(encoding, p, end, &c);
                if (c == CH_PARTIAL) {
                    *kind = ITEM_PARTIAL;
                    return p;
                }
                if (q == p) q = p + 1;  // a token that does not advance is stepped over
                next = kStartTag[c][state];
                if (next == state && kReaderAgrees[c][state]) {  // more of the same
                    p = q;
                    continue;
                }
                if (next == state) next = kLook;
            }
            if (next == kErr) {
                *kind = ITEM_ERROR;
                return p;
            }
            if (next == kLook) {
                if (*p == '\0') {  // a NUL ends what the node holds of the name or value
                    XmlTagSpan *open = spans.Open(state);
                    if (open != nullptr && open->nul == nullptr) open->nul = p;
                    p = q;
                    continue;
                }
                // The reader parts from the state machine here and takes the rest. After a
                // closing quote the attribute has been taken already (kValueEnds), and this
                // byte starts the next one.
                XmlTagReader reader;
                reader.ResumeAt(kPhaseOfState[state], spans.tagName, spans.name, spans.value,
                                state == kAfterValue ? p : spans.callStart, state == kSingleQuoted ? '\'' : '"');
                return ScanWithReader(encoding, p, end, state, attributes, reader, tag, kind);
            }
        }
        switch (kSyncActions[state][next + 3]) {
        case kNoAction:
            break;
        case kTagNameEnds:
            spans.tagName.end = p;
            spans.callStart = p;
            limit = kNoLimit;
            break;
        case kNameBegins:
            spans.name = {p, nullptr, *p == '\0' ? p : nullptr};
            spans.callStart = p;
            limit = limitOf(p, XML_ATTRIBUTE_NAME_CAPACITY);
            break;
        case kNameEnds:
            spans.name.end = p;
            limit = kNoLimit;
            break;
        case kNameEndsNoValue:
            spans.name.end = p;
            [[fallthrough]];
        case kNoValue:
            spans.value = {p, p, nullptr};
            tag.Add(spans.name, spans.value);
            limit = kNoLimit;
            break;
        case kValueBegins:
            spans.value = {q, nullptr, nullptr};
            limit = limitOf(q, XML_ATTRIBUTE_VALUE_CAPACITY);
            break;
        case kValueEnds:
            spans.value.end = p;
            tag.Add(spans.name, spans.value);
            limit = kNoLimit;
            break;
        }
        if (next == kAfterEquals) ++attributes;  // only the attribute-name states go on at "="
        if (next == kEnd || next == kEmpty) {
            const char *itemEnd = q;
            if (next == kEmpty) {
                int32_t c;
                itemEnd = NextToken(encoding, q, end, &c);
                if (c != CH_GT) {
                    *kind = c == CH_PARTIAL ? ITEM_PARTIAL : ITEM_ERROR;
                    return q;
                }
            }
            tag.name = spans.tagName.Held();
            *kind = StartTagKind(next, attributes);
            return itemEnd;
        }
        state = next;
        p = q;
    }
}

const char *XmlScanEndTag(int32_t encoding, const char *position, const char *end, int32_t *kind) {
    int32_t c;
    const char *p = NextToken(encoding, position, end, &c);
    if (c == CH_PARTIAL) {
        *kind = ITEM_PARTIAL;
        return position;
    }
    if (!IsNameStart(c)) {
        *kind = ITEM_ERROR;
        return position;
    }
    int spaces = 0;
    bool nameOpen = true;
    int32_t name = static_cast<int32_t>(p - position);
    const ByteSet &nameBytes = encoding == 0 ? kEndTagNameUtf8 : kEndTagNameOther;
    for (;;) {
        if (spaces == 0) {
            // A run of one-byte name characters at once, with the same result as stepping
            // through them: the one that brings the name to the buffer's capacity is refused.
            const char *runEnd = p;
            while (runEnd < end && nameBytes[static_cast<unsigned char>(*runEnd)]) ++runEnd;
            if (nameOpen && runEnd - p > XML_TAG_NAME_CAPACITY - 1 - name) {
                *kind = ITEM_ERROR;
                return p + (XML_TAG_NAME_CAPACITY - 1 - name);
            }
            if (nameOpen) name += static_cast<int32_t>(runEnd - p);
            p = runEnd;
        }
        const char *q = NextToken(encoding, p, end, &c);
        switch (c) {
        case CH_PARTIAL:
            *kind = ITEM_PARTIAL;
            return p;
        case CH_GT: {
            // The name as its node would hold it: up to a NUL in it, if any.
            const void *nul = std::memchr(position, '\0', static_cast<size_t>(name));
            size_t held = nul != nullptr ? static_cast<size_t>(static_cast<const char *>(nul) - position) : name;
            XmlParser().endTagName = {position, held};
            *kind = ITEM_END_TAG;
            return q;
        }
        case CH_SPACE:
            ++spaces;
            nameOpen = false;
            break;
        case CH_EQUALS:
            nameOpen = false;
            break;
        case CH_MINUS:
        case CH_UNDERSCORE:
        case CH_COLON:
        case CH_DIGIT:
        case CH_OTHER:
            if (spaces != 0) {
                *kind = ITEM_ERROR;
                return p;
            }
            if (nameOpen) name += static_cast<int32_t>(q - p);
            if (name >= XML_TAG_NAME_CAPACITY) {
                *kind = ITEM_ERROR;
                return p;
            }
            break;
        default:
            *kind = ITEM_ERROR;
            return p;
        }
        p = q;
    }
}

// The bodies of comments, CDATA sections, document types and processing instructions can be
// as long as the input. Their loops carry a small state (a counter) and say, when the data
// ends inside the item, where they stopped and in which state (XmlParser().partial), so that
// the parse call can go on from there once more data has come instead of scanning the item
// from its start again at every call.
namespace {

// The bytes at `position` do not start the item expected: ITEM_PARTIAL when the data ended
// (`c` is CH_PARTIAL), else ITEM_ERROR.
const char *NotThisItem(int32_t c, const char *position, int32_t *kind) {
    *kind = c == CH_PARTIAL ? ITEM_PARTIAL : ITEM_ERROR;
    return position;
}

const char *Partial(XmlScanner scanner, int32_t counter, const char *stop, int32_t *kind) {
    XmlParser().partial = {scanner, counter, stop};
    *kind = ITEM_PARTIAL;
    return stop;
}

}  // namespace

const char *XmlScanCommentBody(int32_t encoding, const char *p, const char *end, int32_t *kind, int32_t dashes) {
    for (;;) {
        int32_t c;
        const char *q = NextToken(encoding, p, end, &c);
        if (c == CH_PARTIAL) return Partial(XmlScanner::Comment, dashes, p, kind);
        if (q == p) q = p + 1;
        if (c == CH_MINUS) {
            if (++dashes == 3) {
                *kind = ITEM_ERROR;
                return p;
            }
        } else if (c == CH_GT) {
            if (dashes == 2) {
                *kind = ITEM_COMMENT;
                return q;
            }
        } else {
            if (dashes == 2) {
                *kind = ITEM_ERROR;
                return p;
            }
            dashes = 0;
        }
        p = q;
    }
}

const char *XmlScanCDataBody(int32_t encoding, const char *p, const char *end, int32_t *kind, int32_t brackets) {
    for (;;) {
        int32_t c;
        const char *q = NextToken(encoding, p, end, &c);
        if (c == CH_PARTIAL) return Partial(XmlScanner::CData, brackets, p, kind);
        if (c == CH_RSQB) {
            ++brackets;
        } else if (c == CH_GT) {
            if (brackets >= 2) {
                *kind = ITEM_CDATA;
                return q;
            }
        } else {
            if (c == CH_INVALID) XML_PARSER_LOG(LOG_TRAZA, "XmlCheckTokenCData CH_INVALID");
            brackets = 0;
        }
        if (q == p) {
            XML_PARSER_LOG(LOG_TRAZA, "XmlCheckTokenCData saltando caracter");
            q = p + 1;
        }
        p = q;
    }
}

const char *XmlScanDocTypeBody(int32_t encoding, const char *p, const char *end, int32_t *kind, int32_t internalSubset) {
    for (;;) {
        int32_t c;
        const char *q = NextToken(encoding, p, end, &c);
        if (c == CH_PARTIAL) return Partial(XmlScanner::DocType, internalSubset, p, kind);
        if (q == p) q = p + 1;
        if (c == CH_LSQB) {
            internalSubset = 1;
        } else if (c == CH_GT && !internalSubset) {
            *kind = ITEM_DOCTYPE;
            return q;
        } else if (c == CH_RSQB) {
            // "]" ends the scan: the next token must be ">" closing a marked internal subset.
            // Cut between the two, the scan resumes at the "]".
            const char *r = NextToken(encoding, q, end, &c);
            if (c == CH_PARTIAL) return Partial(XmlScanner::DocType, internalSubset, p, kind);
            *kind = c == CH_GT && internalSubset ? ITEM_DOCTYPE : ITEM_ERROR;
            return *kind == ITEM_DOCTYPE ? r : q;
        }
        p = q;
    }
}

const char *XmlScanPIBody(int32_t encoding, const char *p, const char *end, int32_t *kind) {
    for (;;) {
        int32_t c;
        const char *q = NextToken(encoding, p, end, &c);
        if (c == CH_PARTIAL) return Partial(XmlScanner::PI, 0, p, kind);
        if (q == p) q = p + 1;
        if (c == CH_GT) {
            *kind = ITEM_ERROR;
            return p;
        }
        if (c == CH_QUEST) {  // must be followed at once by ">"; cut between them, resume at "?"
            const char *r = NextToken(encoding, q, end, &c);
            if (c == CH_PARTIAL) return Partial(XmlScanner::PI, 0, p, kind);
            *kind = c == CH_GT ? ITEM_PI : ITEM_ERROR;
            return c == CH_GT ? r : q;
        }
        p = q;
    }
}

const char *XmlCheckTokenComment(int32_t encoding, const char *position, const char *end, int32_t *kind) {
    int32_t c;
    const char *p = NextToken(encoding, position, end, &c);
    if (c != CH_MINUS) return NotThisItem(c, position, kind);
    return XmlScanCommentBody(encoding, p, end, kind, 0);
}

const char *XmlCheckTokenCData(int32_t encoding, const char *position, const char *end, int32_t *kind) {
    int match = MatchKeyword(position, end, "CDATA");
    if (match <= 0) return NotThisItem(match == 0 ? CH_PARTIAL : CH_INVALID, position, kind);
    int32_t c;
    const char *p = NextToken(encoding, position + 5, end, &c);
    if (c != CH_LSQB) return NotThisItem(c, position, kind);
    return XmlScanCDataBody(encoding, p, end, kind, 0);
}

const char *XmlCheckTokenDocType(int32_t encoding, const char *position, const char *end, int32_t *kind) {
    int match = MatchKeyword(position, end, "OCTYPE");
    if (match <= 0) return NotThisItem(match == 0 ? CH_PARTIAL : CH_INVALID, position, kind);
    return XmlScanDocTypeBody(encoding, position + 6, end, kind, 0);
}

const char *XmlCheckTokenPI(int32_t encoding, const char *position, const char *end, int32_t *kind) {
    int32_t c;
    const char *p = NextToken(encoding, position, end, &c);
    if (!IsNameStart(c)) return NotThisItem(c, position, kind);
    return XmlScanPIBody(encoding, p, end, kind);
}
