#include "platform/numbers.h"

#include <cstdlib>
#include <cstring>

int64_t TextToNumber(const char *text, int64_t lowest, int64_t highest, const char **end) {
    if (text == nullptr) {
        if (end) *end = text;
        return 0;
    }
    const char *p = text;
    while (TextIsBlank(*p)) ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    if (*p < '0' || *p > '9') {
        if (end) *end = text;
        return 0;
    }
    // The magnitude saturates just past the 64-bit range rather than overflowing; the digits
    // past it are still consumed, so that *end lands after the whole number.
    constexpr uint64_t kCap = uint64_t{1} << 63;
    uint64_t magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        magnitude = magnitude > (kCap - static_cast<uint64_t>(*p - '0')) / 10 ? kCap : magnitude * 10 + static_cast<uint64_t>(*p - '0');
    int64_t value;
    if (negative) value = magnitude >= kCap ? INT64_MIN : -static_cast<int64_t>(magnitude);
    else value = magnitude >= kCap ? INT64_MAX : static_cast<int64_t>(magnitude);
    value = value < lowest ? lowest : value > highest ? highest : value;
    if (end) *end = p;
    return value;
}

int32_t TextToInt(const char *text) { return static_cast<int32_t>(TextToNumber(text, INT32_MIN, INT32_MAX)); }

int64_t TextToLong(const char *text) { return TextToNumber(text, INT64_MIN, INT64_MAX); }

double TextToDouble(const char *text) {
    // strtod is atof with a defined result for every input (infinity beyond range).
    return text == nullptr ? 0.0 : std::strtod(text, nullptr);
}

void TextCutTrailingBlanks(char *text) {
    if (text == nullptr) return;
    size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t' || text[n - 1] == '\r' || text[n - 1] == '\n')) --n;
    text[n] = '\0';
}
