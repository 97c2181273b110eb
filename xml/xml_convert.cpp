// Conversion between ISO-8859-1, in which the tree holds its text by default, and UTF-8.
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "xml/xml_text.h"

namespace {

// The 16 letters that combining marks are composed with, and for each the letter itself
// followed by its composition with grave, acute, circumflex, tilde, diaeresis, ring above
// and cedilla; where ISO-8859-1 has no such letter the base letter stands in its place.
constexpr int kComposeColumns = 8;
struct ComposeRow {
    unsigned char letter;
    std::array<unsigned char, kComposeColumns> forms;
};
constexpr std::array<ComposeRow, 16> kCompose = {{
    {'a', {'a', 0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 'a'}},
    {'e', {'e', 0xE8, 0xE9, 0xEA, 'e', 0xEB, 'e', 'e'}},
    {'i', {'i', 0xEC, 0xED, 0xEE, 'i', 0xEF, 'i', 'i'}},
    {'o', {'o', 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 'o', 'o'}},
    {'u', {'u', 0xF9, 0xFA, 0xFB, 'u', 0xFC, 'u', 'u'}},
    {'A', {'A', 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 'A'}},
    {'E', {'E', 0xC8, 0xC9, 0xCA, 'E', 0xCB, 'E', 'E'}},
    {'I', {'I', 0xCC, 0xCD, 0xCE, 'I', 0xCF, 'I', 'I'}},
    {'O', {'O', 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 'O', 'O'}},
    {'U', {'U', 0xD9, 0xDA, 0xDB, 'U', 0xDC, 'U', 'U'}},
    {'n', {'n', 'n', 'n', 'n', 0xF1, 'n', 'n', 'n'}},
    {'c', {'c', 'c', 'c', 'c', 'c', 'c', 'c', 0xE7}},
    {'y', {'y', 'y', 0xFD, 'y', 'y', 0xFF, 'y', 'y'}},
    {'N', {'N', 'N', 'N', 'N', 0xD1, 'N', 'N', 'N'}},
    {'C', {'C', 'C', 'C', 'C', 'C', 'C', 'C', 0xC7}},
    {'Y', {'Y', 'Y', 0xDD, 'Y', 'Y', 'Y', 'Y', 'Y'}},
}};

// Column of a combining mark U+0300 + (second byte - 0x80), for second bytes 0x80 to 0xA7:
// 1 to 7 compose, 8 to 12 are known marks that leave the letter as it is, 0 does nothing.
constexpr std::array<unsigned char, 0x28> kMarkColumn = [] {
    std::array<unsigned char, 0x28> columns{};
    columns[0x00] = 1;  // U+0300 grave
    columns[0x01] = 2;  // U+0301 acute
    columns[0x02] = 3;  // U+0302 circumflex
    columns[0x03] = 4;  // U+0303 tilde
    columns[0x08] = 5;  // U+0308 diaeresis
    columns[0x0A] = 6;  // U+030A ring above
    columns[0x27] = 7;  // U+0327 cedilla
    columns[0x04] = 8;  // U+0304 macron
    columns[0x06] = 9;  // U+0306 breve
    columns[0x07] = 10; // U+0307 dot above
    columns[0x09] = 11; // U+0309 hook above
    columns[0x0C] = 12; // U+030C caron
    return columns;
}();

// UTF-8 form of every ISO-8859-1 byte; the empty text for 0.
struct Utf8Form {
    std::array<char, 3> bytes; // NUL-terminated
};
constexpr std::array<Utf8Form, 256> kUtf8Forms = [] {
    std::array<Utf8Form, 256> forms{};
    for (int byte = 1; byte < 256; ++byte) {
        auto &form = forms[byte].bytes;
        if (byte < 0x80) {
            form[0] = static_cast<char>(byte);
        } else {
            form[0] = static_cast<char>(0xC0 | (byte >> 6));
            form[1] = static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return forms;
}();

bool IsContinuation(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

} // namespace

unsigned char XmlComposeLatin1(int32_t column, unsigned char letter) {
    if (column < 0 || column >= kComposeColumns) return letter;
    for (const ComposeRow &row : kCompose) {
        if (row.letter == letter) return row.forms[column];
    }
    return letter;
}

char *XmlLatin1ToUtf8(const char *source, char *target, size_t count) {
    if (target == nullptr) return nullptr;
    auto *in = reinterpret_cast<const unsigned char *>(source);
    char *out = target;
    for (size_t i = 0; in != nullptr && i < count && in[i] != 0; ++i) {
        unsigned char byte = in[i];
        if (byte < 0x80) {
            *out++ = static_cast<char>(byte);
        } else if (byte < 0xC0) {
            *out++ = static_cast<char>(0xC2);
            *out++ = static_cast<char>(byte);
        } else {
            *out++ = static_cast<char>(0xC3);
            *out++ = static_cast<char>(byte - 0x40);
        }
    }
    *out = '\0';
    return out;
}

namespace {

// Converts UTF-8 to ISO-8859-1. With kAllReadable the caller guarantees that all `count`
// source bytes may be read, which lets runs of plain ASCII be copied eight bytes at a time;
// otherwise nothing past the first NUL is read.
template <bool kAllReadable>
char *Utf8ToLatin1(const unsigned char *in, char *target, size_t count) {
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHighBits = 0x8080808080808080ULL;
    char *out = target;
    size_t i = 0;
    // A sequence of `length` bytes starting at i is usable only when all of it lies within
    // the count and none of its bytes is the terminating NUL; otherwise the text ends there.
    auto complete = [&](size_t length) {
        if (count - i < length) return false;
        for (size_t k = 1; k < length; ++k) {
            if (in[i + k] == 0) return false;
        }
        return true;
    };
    while (i < count) {
        if constexpr (kAllReadable && std::endian::native == std::endian::little) {
            // The output never runs ahead of the input, so eight bytes fit wherever eight
            // are read. The whole word is stored; only its plain ASCII prefix is kept.
            while (count - i >= 8) {
                uint64_t word;
                memcpy(&word, in + i, 8);
                memcpy(out, &word, 8);
                uint64_t stops = (word | (word - kOnes)) & kHighBits; // bytes above 0x7F, or NUL
                if (stops == 0) {
                    out += 8;
                    i += 8;
                    continue;
                }
                size_t plain = static_cast<size_t>(std::countr_zero(stops)) / 8;
                out += plain;
                i += plain;
                break;
            }
            if (i >= count) break;
            // Fewer than eight bytes left: the text's last eight bytes (all readable) say
            // whether the rest is plain ASCII, to be copied as it is. Only a NUL borrows in
            // the subtraction, and the bytes already converted hold none, so the bits of the
            // bytes from i on are exact.
            if (count - i < 8 && count >= 8) {
                uint64_t word;
                memcpy(&word, in + count - 8, 8);
                uint64_t stops = ((word | (word - kOnes)) & kHighBits) >> (8 * (8 - (count - i)));
                if (stops == 0) {
                    memcpy(out, in + i, count - i);
                    out += count - i;
                    break;
                }
            }
        }
        unsigned char lead = in[i];
        if (lead == 0) break;
        if (lead < 0x80) {
            // A run of plain ASCII bytes; a NUL ends the text.
            do {
                *out++ = static_cast<char>(in[i++]);
            } while (i < count && static_cast<unsigned char>(in[i] - 1) < 0x7F);
        } else if (lead == 0xC2 || lead == 0xC3) {
            if (!complete(2)) break;
            unsigned char second = in[i + 1];
            if (IsContinuation(second)) {
                *out++ = static_cast<char>(lead == 0xC2 ? second : second + 0x40);
            }
            i += 2;
        } else if (lead == 0xCC) {
            if (!complete(2)) break;
            unsigned char second = in[i + 1];
            if (out > target && second >= 0x80 && second <= 0xA7) {
                int column = kMarkColumn[second - 0x80];
                if (column != 0) {
                    out[-1] = static_cast<char>(XmlComposeLatin1(column, static_cast<unsigned char>(out[-1])));
                }
            }
            i += 2;
        } else if (lead >= 0xC4 && lead <= 0xDF) {
            if (!complete(2)) break;
            i += 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            if (!complete(3)) break;
            i += 3;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            if (!complete(4)) break;
            i += 4;
        } else {
            i += 1; // a stray continuation byte, C0, C1 or F5 to FF
        }
    }
    *out = '\0';
    return out;
}

} // namespace

char *XmlUtf8ToLatin1(const char *source, char *target, size_t count) {
    if (target == nullptr) return nullptr;
    if (source == nullptr) count = 0;
    return Utf8ToLatin1<false>(reinterpret_cast<const unsigned char *>(source), target, count);
}

char *XmlUtf8ToLatin1Bytes(const char *source, size_t length, char *target) {
    if (target == nullptr) return nullptr;
    if (source == nullptr) length = 0;
    auto *in = reinterpret_cast<const unsigned char *>(source);
    // Names and short values are mostly plain ASCII: a text shorter than a word is looked at
    // whole (a byte above 0x7F or a NUL sets bit 7 of (b - 1) | b), and copied as it is when
    // it has neither.
    if (length < 8) {
        unsigned char any = 0;
        for (size_t i = 0; i < length; ++i) any |= static_cast<unsigned char>((in[i] - 1) | in[i]);
        if ((any & 0x80) == 0) {
            for (size_t i = 0; i < length; ++i) target[i] = static_cast<char>(in[i]);
            target[length] = '\0';
            return target + length;
        }
    }
    return Utf8ToLatin1<true>(in, target, length);
}

char *XmlLatin1ToUtf8Table(const char *source, char *target) {
    if (target == nullptr) return nullptr;
    char *out = target;
    for (auto *in = reinterpret_cast<const unsigned char *>(source); in != nullptr && *in != 0; ++in) {
        for (const char *form = kUtf8Forms[*in].bytes.data(); *form != '\0'; ++form) *out++ = *form;
    }
    *out = '\0';
    return out;
}

void XmlWriteLatin1AsUtf8(const char *text, FILE *stream) {
    if (text == nullptr || stream == nullptr) return;
    for (auto *in = reinterpret_cast<const unsigned char *>(text); *in != 0; ++in) {
        fputs(kUtf8Forms[*in].bytes.data(), stream);
    }
}

void XmlPutLatin1AsUtf8(const char *text, FILE *stream) {
    if (text == nullptr || stream == nullptr) return;
    for (auto *in = reinterpret_cast<const unsigned char *>(text); *in != 0; ++in) {
        if (*in < 0x80) {
            fputc(*in, stream);
        } else if (*in < 0xC0) {
            fputc(0xC2, stream);
            fputc(*in, stream);
        } else {
            fputc(0xC3, stream);
            fputc(*in - 0x40, stream);
        }
    }
}
