// The tokenizer: byte classes, UTF-8 sequences and references.
#include <cstddef>
#include <cstring>

#include "xml/token.h"
#include "xml/token_inline.h"

namespace xmltok {

const char *Utf8Sequence(const char *position, const char *end, int32_t *tokenClass) {
    const auto *p = reinterpret_cast<const unsigned char *>(position);
    unsigned char lead = p[0];
    // Allowed range of the first continuation byte; the others are always 80 to BF.
    unsigned char low = 0x80, high = 0xBF;
    int length;
    if (lead <= 0xDF) {
        length = 2;
    } else if (lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
    } else {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    }
    if (end - position < length) {
        *tokenClass = CH_PARTIAL;
        return position;
    }
    if (p[1] < low || p[1] > high) {
        *tokenClass = CH_INVALID;
        return position;
    }
    for (int i = 2; i < length; ++i) {
        if (p[i] < 0x80 || p[i] > 0xBF) {
            *tokenClass = CH_INVALID;
            return position;
        }
    }
    *tokenClass = CH_OTHER;
    return position + length;
}

}  // namespace xmltok

bool XmlIsNameStart(int32_t tokenClass) { return xmltok::IsNameStart(tokenClass); }

const char *XmlNextToken(int32_t encoding, const char *position, const char *end, int32_t *tokenClass) {
    return xmltok::NextToken(encoding, position, end, tokenClass);
}

namespace {

int DigitValue(char c, bool hex) {
    if (c >= '0' && c <= '9') return c - '0';
    if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

struct NamedEntity {
    const char *text;  // after the "&", ";" included
    int32_t character;
};
constexpr NamedEntity kNamedEntities[] = {{"lt;", '<'}, {"gt;", '>'}, {"amp;", '&'}, {"quot;", '"'}};

}  // namespace

// Reads up to the ";" but never past `end`: a reference cut by the end of the data is
// CH_PARTIAL, so that it is read whole once the rest has arrived. A numeric value is known
// to be out of range as soon as it passes 255, and is refused then, without waiting for more.
const char *XmlDecodeReference(const char *position, const char *end, int32_t *tokenClass, int32_t *character) {
    *character = 0;
    std::ptrdiff_t available = end - position;
    if (available < 4) {
        *tokenClass = CH_PARTIAL;
        return position;
    }
    const char *invalidEnd = position + 1;
    if (position[1] == '#') {
        const char *q = position + 2;
        bool hex = *q == 'x' || *q == 'X';
        if (hex) ++q;
        int32_t value = 0;
        int digits = 0;
        for (;; ++q) {
            if (q >= end) {
                *tokenClass = CH_PARTIAL;
                return position;
            }
            if (*q == ';') break;
            int d = DigitValue(*q, hex);
            if (d < 0) {
                *tokenClass = CH_INVALID;
                return invalidEnd;
            }
            value = value * (hex ? 16 : 10) + d;
            if (value > 255) {
                *tokenClass = CH_INVALID;
                return invalidEnd;
            }
            ++digits;
        }
        if (digits == 0 || value < 1) {
            *tokenClass = CH_INVALID;
            return invalidEnd;
        }
        *tokenClass = CH_REFERENCE;
        *character = value;
        return q + 1;
    }
    for (const auto &entity : kNamedEntities) {
        size_t length = std::strlen(entity.text);
        size_t have = static_cast<size_t>(available - 1);
        size_t compare = have < length ? have : length;
        if (std::memcmp(position + 1, entity.text, compare) != 0) continue;
        if (have < length) {
            *tokenClass = CH_PARTIAL;
            return position;
        }
        *tokenClass = CH_REFERENCE;
        *character = entity.character;
        return position + 1 + length;
    }
    *tokenClass = CH_INVALID;
    return invalidEnd;
}
