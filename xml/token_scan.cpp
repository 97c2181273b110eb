// The item scanners: what kind of item starts at a position and where it ends.
//
// Every loop here stops at `end`. A token that cannot be classified yet (CH_PARTIAL) or the
// end of the data inside an item gives ITEM_PARTIAL, so the caller keeps the item's bytes and
// scans it again once more input has arrived; a keyword cut by the end is treated the same way.
#include <array>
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
    //                   kName  kSpace  kAttr   kAttrSpace kEq    kEqSpace kApos   kQuot   kValue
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
    (void)kName;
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

// For each state, the bytes that are one-byte tokens keeping that state and meaning the same
// to the reader: runs of them (names, values, spaces) are passed over without the
// token-by-token steps. NUL is left out: the reader notes where a name or value holds one. In
// input other than UTF-8 the bytes C2 to F4 are one-byte tokens like any other letter.
using RunTable = std::array<std::array<bool, 256>, kStartTagStates>;
constexpr RunTable MakeRunTable(bool utf8) {
    RunTable t{};
    for (int s = 0; s < kStartTagStates; ++s) {
        for (int b = 1; b < 256; ++b) {
            int k = xmltok::kClass[b];
            if (k == xmltok::kLead && !utf8) k = CH_OTHER;
            t[s][b] = k < xmltok::kAmpersand && kStartTag[k][s] == s && ReaderAgrees(k, s);
        }
    }
    return t;
}
constexpr RunTable kRunUtf8 = MakeRunTable(true);
constexpr RunTable kRunOther = MakeRunTable(false);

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

// One pass over the tag: the state machine decides whether it is well formed, and the tag
// reader, fed the bytes whose meaning to it is not plain from the state, takes the element
// name and the attributes as it goes. While every token that keeps the state means the same
// to both, the reader's part follows from the state and runs pass unseen; after a token on
// which they part (malformed input of a kind the table lets through, such as "<a b ! ='1'>"),
// the reader sees every byte to the end of the tag. The names and values found go to the
// parser's start-tag record for XmlAddElement's builder, and a name or value longer than its
// scratch buffer would hold is malformed markup.
const char *XmlScanStartTag(int32_t encoding, const char *position, const char *end, int32_t *kind) {
    XmlStartTag &tag = XmlParser().startTag;
    tag.Clear();
    XmlTagReader reader;
    reader.StartAtTagName(position);
    bool inStep = true;
    int state = kElementName;
    int32_t attributes = 0;
    const char *p = position;
    const RunTable &runs = encoding == 0 ? kRunUtf8 : kRunOther;
    auto feed = [&](const char *from, const char *to) {
        for (const char *b = from; b < to; ++b)
            if (reader.Feed(b)) tag.Add(reader);
    };
    for (;;) {
        if (inStep) {
            const auto &stays = runs[state];
            const char *runEnd = p;
            while (runEnd < end && stays[static_cast<unsigned char>(*runEnd)]) ++runEnd;
            p = runEnd;
        }
        int32_t c;
        const char *q = NextToken(encoding, p, end, &c);
        if (c == CH_PARTIAL || reader.TooLong(p)) {
            *kind = c == CH_PARTIAL && !reader.TooLong(p) ? ITEM_PARTIAL : ITEM_ERROR;
            return p;
        }
        if (q == p) q = p + 1;  // a token that does not advance is stepped over
        int next = kStartTag[c][state];
        if (next == kErr) {
            *kind = ITEM_ERROR;
            return p;
        }
        if (next == state && !ReaderAgrees(c, state)) inStep = false;
        if (!inStep || next != state || *p == '\0') feed(p, q);
        if (c == CH_EQUALS && (state == kAttributeName || state == kAfterAttributeName)) ++attributes;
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
            if (reader.Finish(itemEnd)) tag.Add(reader);
            if (reader.TooLong(itemEnd)) {
                *kind = ITEM_ERROR;
                return p;
            }
            tag.name = reader.TagNameSpan().Held();
            if (next == kEnd) *kind = attributes == 0 ? ITEM_START_TAG : ITEM_START_TAG_ATTRS;
            else *kind = attributes == 0 ? ITEM_EMPTY_TAG : ITEM_EMPTY_TAG_ATTRS;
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
        case CH_GT:
            *kind = ITEM_END_TAG;
            return q;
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
