// Inside the XML library only: the byte-class table and the inlined tokenizer step that the
// scanners run in their loops. XmlNextToken is the same step behind a function call.
#pragma once

#include <array>
#include <cstdint>

#include "xml/token.h"

namespace xmltok {

// Table entries beyond the token classes: bytes that need more than one look.
constexpr uint8_t kAmpersand = 30;  // "&": a reference
constexpr uint8_t kLead = 31;       // C2 to F4: a multi-byte lead in UTF-8, CH_OTHER otherwise

constexpr std::array<uint8_t, 256> MakeClassTable() {
    std::array<uint8_t, 256> t{};
    for (auto &c : t) c = CH_OTHER;
    t['\t'] = t['\n'] = t['\r'] = t[' '] = CH_SPACE;
    t['>'] = CH_GT;
    t['<'] = CH_LT;
    t['/'] = CH_SLASH;
    t['\''] = CH_APOS;
    t['"'] = CH_QUOT;
    t['!'] = CH_EXCL;
    t['?'] = CH_QUEST;
    t['['] = CH_LSQB;
    t[']'] = CH_RSQB;
    t['-'] = CH_MINUS;
    t['='] = CH_EQUALS;
    t['_'] = CH_UNDERSCORE;
    t[':'] = CH_COLON;
    t['.'] = CH_PERIOD;
    t['*'] = CH_STAR;
    for (int c = '0'; c <= '9'; ++c) t[c] = CH_DIGIT;
    t['&'] = kAmpersand;
    for (int c = 0xC2; c <= 0xF4; ++c) t[c] = kLead;
    return t;
}

inline constexpr std::array<uint8_t, 256> kClass = MakeClassTable();

// The multi-byte part of the tokenizer (UTF-8 input, lead byte C2 to F4).
const char *Utf8Sequence(const char *position, const char *end, int32_t *tokenClass);

inline const char *NextToken(int32_t encoding, const char *p, const char *end, int32_t *tokenClass) {
    if (p >= end) {
        *tokenClass = CH_PARTIAL;
        return p;
    }
    uint8_t k = kClass[static_cast<unsigned char>(*p)];
    if (k < kAmpersand) {
        *tokenClass = k;
        return p + 1;
    }
    if (k == kAmpersand) {
        int32_t character;
        return XmlDecodeReference(p, end, tokenClass, &character);
    }
    if (encoding != 0) {
        *tokenClass = CH_OTHER;
        return p + 1;
    }
    return Utf8Sequence(p, end, tokenClass);
}

inline bool IsNameStart(int32_t c) { return c == CH_UNDERSCORE || c == CH_COLON || c == CH_OTHER; }

}  // namespace xmltok
