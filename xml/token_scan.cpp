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

// Start-tag states: 0 element name, 1 space after it, 2 attribute name, 3 space after an
// attribute name, 4 after "=", 5 space after "=", 6 in a single-quoted value, 7 in a
// double-quoted value, 8 after a closing quote. Table cells hold the next state or an action.
constexpr int8_t kErr = -1, kEnd = -2, kEmpty = -3;
constexpr int kStates = 9;
using StartTagRow = std::array<int8_t, kStates>;

constexpr std::array<StartTagRow, 21> MakeStartTagTable() {
    std::array<StartTagRow, 21> t{};
    for (auto &row : t)  // any class not listed below keeps the state
        for (int s = 0; s < kStates; ++s) row[s] = static_cast<int8_t>(s);
    t[CH_REFERENCE] = {kErr, kErr, kErr, kErr, kErr, kErr, 6, 7, kErr};
    t[CH_SPACE] = {1, 1, 3, 3, 5, 5, 6, 7, 8};
    t[CH_GT] = {kEnd, kEnd, kErr, kErr, kErr, kErr, 6, 7, kEnd};
    t[CH_LT] = {kErr, kErr, kErr, kErr, kErr, kErr, kErr, kErr, kErr};
    t[CH_SLASH] = {kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, 6, 7, kEmpty};
    t[CH_APOS] = {kErr, kErr, kErr, kErr, 6, 6, 8, 7, kErr};
    t[CH_QUOT] = {kErr, kErr, kErr, kErr, 7, 7, 6, 8, kErr};
    t[CH_EQUALS] = {kErr, kErr, 4, 4, kErr, 5, 6, 7, kErr};
    constexpr StartTagRow nameCharacter = {0, 2, 2, kErr, kErr, kErr, 6, 7, 2};
    t[CH_UNDERSCORE] = t[CH_COLON] = t[CH_DIGIT] = t[CH_OTHER] = nameCharacter;
    return t;
}
constexpr auto kStartTag = MakeStartTagTable();

// For each state, the bytes that are one-byte tokens keeping that state: runs of them (names,
// values, spaces) are passed over without the token-by-token steps. "?" is left out of state
// 0 because it ends the part of the element name that is counted. In input other than UTF-8
// the bytes C2 to F4 are one-byte tokens like any other letter.
using RunTable = std::array<std::array<bool, 256>, kStates>;
constexpr RunTable MakeRunTable(bool utf8) {
    RunTable t{};
    for (int s = 0; s < kStates; ++s) {
        for (int b = 0; b < 256; ++b) {
            int k = xmltok::kClass[b];
            if (k == xmltok::kLead && !utf8) k = CH_OTHER;
            t[s][b] = k < xmltok::kAmpersand && kStartTag[k][s] == s && !(s == 0 && k == CH_QUEST);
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

const char *XmlScanStartTag(int32_t encoding, const char *position, const char *end, int32_t *kind) {
    int state = 0;
    int32_t attributes = 0;
    // Lengths of what the readers will copy into the scratch buffers: the element name (up to
    // the first "?" or the end of state 0), the current attribute name and value.
    int32_t tagName = 0, attributeName = 0, attributeValue = 0;
    bool tagNameOpen = true;
    const char *p = position;
    const RunTable &runs = encoding == 0 ? kRunUtf8 : kRunOther;
    for (;;) {
        const auto &stays = runs[state];
        const char *runEnd = p;
        while (runEnd < end && stays[static_cast<unsigned char>(*runEnd)]) ++runEnd;
        if (runEnd != p) {
            auto n = static_cast<int32_t>(runEnd - p);
            if (state == 0 && tagNameOpen) tagName += n;
            else if (state == 2) attributeName += n;
            else if (state == 6 || state == 7) attributeValue += n;
            if (tagName >= XML_TAG_NAME_CAPACITY || attributeName >= XML_ATTRIBUTE_NAME_CAPACITY ||
                attributeValue >= XML_ATTRIBUTE_VALUE_CAPACITY) {
                *kind = ITEM_ERROR;
                return p;
            }
            p = runEnd;
        }
        int32_t c;
        const char *q = NextToken(encoding, p, end, &c);
        if (c == CH_PARTIAL) {
            *kind = ITEM_PARTIAL;
            return p;
        }
        if (q == p) q = p + 1;  // a token that does not advance is stepped over
        int32_t length = static_cast<int32_t>(q - p);
        int next = kStartTag[c][state];
        if (next == kErr) {
            *kind = ITEM_ERROR;
            return p;
        }
        if (next == kEnd) {
            *kind = attributes == 0 ? ITEM_START_TAG : ITEM_START_TAG_ATTRS;
            return q;
        }
        if (next == kEmpty) {
            const char *r = NextToken(encoding, q, end, &c);
            if (c == CH_GT) {
                *kind = attributes == 0 ? ITEM_EMPTY_TAG : ITEM_EMPTY_TAG_ATTRS;
                return r;
            }
            *kind = c == CH_PARTIAL ? ITEM_PARTIAL : ITEM_ERROR;
            return q;
        }
        if (c == CH_EQUALS && (state == 2 || state == 3)) ++attributes;
        if (state == 0 && tagNameOpen) {
            if (c == CH_QUEST) tagNameOpen = false;
            else if (next == 0) tagName += length;
        }
        if (next == 2) attributeName = state == 2 ? attributeName + length : length;
        if (next == 6 || next == 7) attributeValue = state == next ? attributeValue + length : 0;
        if (tagName >= XML_TAG_NAME_CAPACITY || attributeName >= XML_ATTRIBUTE_NAME_CAPACITY ||
            attributeValue >= XML_ATTRIBUTE_VALUE_CAPACITY) {
            *kind = ITEM_ERROR;
            return p;
        }
        state = next;
        p = q;
        // "=" followed straight by a quote, as in nearly every attribute: the quote's step is
        // taken here, with the effect the next round would give it (the value opens, empty).
        if (state == 4 && p < end && (*p == '"' || *p == '\'')) {
            state = *p == '"' ? 7 : 6;
            attributeValue = 0;
            ++p;
        }
        // After the element name or a closing quote: one space and the first byte of the next
        // attribute name are likewise taken here. A space keeps these states and counts
        // nothing; a one-byte name character opens the attribute name, one byte long.
        if (state == 1 || state == 8) {
            const char *r = p < end && *p == ' ' ? p + 1 : p;
            if (r < end) {
                uint8_t k = xmltok::kClass[static_cast<unsigned char>(*r)];
                if (k < xmltok::kAmpersand && kStartTag[k][state] == 2) {
                    state = 2;
                    attributeName = 1;
                    p = r + 1;
                }
            }
        }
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
