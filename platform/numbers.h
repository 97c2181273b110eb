// Numbers and blanks in text, read the way the C runtime's atoi, atol and atof read them
// (optional white space, an optional sign, decimal digits up to the first other character; no
// digits give 0), but defined for every input: a value beyond its type's range stops at the
// limit instead of overflowing, and a null text reads as 0. Every reader of settings files and
// request texts in the library goes through these.
#pragma once

#include <cstdint>

// The blanks of the C locale: space, tab, line feed, vertical tab, form feed, carriage return.
inline bool TextIsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The number at the text, held between lowest and highest. *end, when given, points after the
// last digit, or at the text itself when no digit was read (as strtol leaves it).
int64_t TextToNumber(const char *text, int64_t lowest, int64_t highest, const char **end = nullptr);

// atoi, atol (64-bit, as long is on the platforms that matter here) and atof.
int32_t TextToInt(const char *text);
int64_t TextToLong(const char *text);
double TextToDouble(const char *text);

// Cuts trailing spaces, tabs, carriage returns and line feeds off the text in place; a null
// text is left alone.
void TextCutTrailingBlanks(char *text);
