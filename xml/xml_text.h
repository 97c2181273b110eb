// XML library text helpers: the small string utilities the library rests on, and the
// conversions between ISO-8859-1 and UTF-8.
//
// Strings are NUL-terminated byte strings. Every utility accepts a null text as empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---- String utilities ------------------------------------------------------------------

size_t XmlStrLen(const char *text);
// Byte-wise unsigned comparison: -1, 0 or 1. A null text sorts before every other text.
int32_t XmlStrCmp(const char *a, const char *b);
// As XmlStrCmp over at most count bytes.
int32_t XmlStrNCmp(const char *a, const char *b, size_t count);
// Copies source (null counts as empty) with its NUL to target; target must be large enough.
char *XmlStrCpy(char *target, const char *source);
// Copies at most capacity-1 bytes of source and always terminates (nothing when capacity is
// 0). Returns target.
char *XmlStrNCpy(char *target, const char *source, size_t capacity);
// First occurrence of pattern in text, or null.
const char *XmlStrStr(const char *text, const char *pattern);
// First "<" or ">" in text, or null.
const char *XmlStrFindMarkup(const char *text);
// Appends text to the malloc'd *heapString, duplicating text when *heapString is null.
// Returns the new string (also stored in *heapString), or null when memory runs out, in
// which case *heapString is left as it was. The caller frees the string with free().
char *XmlStrAppend(char **heapString, const char *text);
// True for tab, line feed, carriage return and space; false for null.
inline bool XmlIsSpace(const char *p) {
    return p != nullptr && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r');
}
// Writes text to the stream up to, not including, its first NUL, carriage return or line
// feed, and returns the address of the byte where it stopped (null for a null text).
const char *XmlWriteLine(FILE *stream, const char *text);

// ---- ISO-8859-1 and UTF-8 ------------------------------------------------------------------

// Reading stops at a NUL or after count source bytes, whichever comes first.
constexpr size_t XML_WHOLE_STRING = 2000000000;

// ISO-8859-1 to UTF-8. target needs room for 2 bytes per source byte plus the NUL.
// Returns the address of the NUL written after the output.
char *XmlLatin1ToUtf8(const char *source, char *target, size_t count = XML_WHOLE_STRING);
// UTF-8 to ISO-8859-1: U+0000 to U+00FF are kept, combining marks U+0300 to U+0327 are
// composed with the preceding letter where ISO-8859-1 has the composed letter, other
// characters and malformed bytes are dropped. A sequence cut by a NUL or by the end of count
// ends the conversion. target needs as many bytes as the source plus the NUL.
// Returns the address of the NUL written after the output.
char *XmlUtf8ToLatin1(const char *source, char *target, size_t count = XML_WHOLE_STRING);
// As XmlUtf8ToLatin1 over a source of which all `length` bytes may be read (it need not be
// NUL-terminated; a NUL within it still ends the text), converting plain ASCII runs faster.
char *XmlUtf8ToLatin1Bytes(const char *source, size_t length, char *target);
// The ISO-8859-1 letter composed of letter and the mark of column (1 grave, 2 acute,
// 3 circumflex, 4 tilde, 5 diaeresis, 6 ring above, 7 cedilla). The letter itself when
// column is 0 or above 7, when letter is not one of aeiouAEIOUncyNCY, or when ISO-8859-1 has
// no such composed letter.
unsigned char XmlComposeLatin1(int32_t column, unsigned char letter);
// ISO-8859-1 to UTF-8 through a table of the UTF-8 form of every byte. Returns the address
// of the NUL written after the output.
char *XmlLatin1ToUtf8Table(const char *source, char *target);
// Writes an ISO-8859-1 text to a stream as UTF-8, through the same table.
void XmlWriteLatin1AsUtf8(const char *text, FILE *stream);
// Writes an ISO-8859-1 text to a stream as UTF-8, byte by byte, without the table.
void XmlPutLatin1AsUtf8(const char *text, FILE *stream);
