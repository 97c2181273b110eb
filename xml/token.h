// XML tokenizer and item scanners.
//
// The parser works on bytes. XmlNextToken puts the character at a position into one of 21
// token classes; the scanners recognise each kind of markup from those classes and say which
// item they found and where it ends. Nothing here allocates or builds nodes, and nothing reads
// at or beyond the `end` it is given: whatever would need a byte beyond `end` is reported as
// CH_PARTIAL / ITEM_PARTIAL so that the caller can wait for more input.
#pragma once

#include <cstdint>

// Token classes: the first byte of a token decides its class.
enum XmlTokenClass : int32_t {
    CH_INVALID = 0,     // malformed UTF-8 (UTF-8 input only), unknown or out-of-range reference
    CH_PARTIAL = 1,     // the data ends before the character or reference is complete
    CH_REFERENCE = 2,   // a valid reference starting with "&"
    CH_SPACE = 3,       // tab, line feed, carriage return, space
    CH_GT = 4,
    CH_LT = 5,
    CH_SLASH = 6,
    CH_APOS = 7,
    CH_QUOT = 8,
    CH_EXCL = 9,
    CH_QUEST = 10,
    CH_LSQB = 11,
    CH_RSQB = 12,
    CH_MINUS = 13,
    CH_EQUALS = 14,
    CH_UNDERSCORE = 15,
    CH_COLON = 16,
    CH_PERIOD = 17,
    CH_STAR = 18,
    CH_DIGIT = 19,
    CH_OTHER = 20,      // every other byte, and every complete valid multi-byte UTF-8 sequence
};

// What the item scanners found.
enum XmlItemKind : int32_t {
    ITEM_ERROR = -1,
    ITEM_NONE = 0,             // whitespace only
    ITEM_PARTIAL = 1,          // the item does not end within the data
    ITEM_START_TAG = 2,
    ITEM_START_TAG_ATTRS = 3,
    ITEM_EMPTY_TAG_ATTRS = 4,
    ITEM_EMPTY_TAG = 5,
    ITEM_END_TAG = 6,
    ITEM_COMMENT = 7,
    ITEM_CDATA = 9,
    ITEM_TEXT = 11,
    ITEM_DOCTYPE = 13,
    ITEM_PI = 14,
};

// Capacities of the library-wide scratch buffers, terminating NUL included. A tag name,
// attribute name or attribute value that does not fit is refused by the scanners as
// malformed markup, so the readers never have to cut one.
constexpr int32_t XML_TAG_NAME_CAPACITY = 8192;
constexpr int32_t XML_ATTRIBUTE_NAME_CAPACITY = 8192;
constexpr int32_t XML_ATTRIBUTE_VALUE_CAPACITY = 65536;

// True for the classes that may start a name: "_", ":" and CH_OTHER (letters among them).
bool XmlIsNameStart(int32_t tokenClass);

// Returns the position after the token at `position` and sets its class. At or past `end` it
// returns `position` with CH_PARTIAL. Multi-byte sequences are checked only when `encoding`
// is 0 (UTF-8); a truncated sequence is CH_PARTIAL and a bad one CH_INVALID, both without
// advancing.
const char *XmlNextToken(int32_t encoding, const char *position, const char *end, int32_t *tokenClass);

// Reads the reference at `position` (an "&"). A valid one gives CH_REFERENCE, the position
// after its ";" and the character it stands for; an invalid one CH_INVALID and the position
// one byte past the "&"; one cut by `end` CH_PARTIAL and `position`.
const char *XmlDecodeReference(const char *position, const char *end, int32_t *tokenClass, int32_t *character);

// Returns the position after the next item (or where the scan stopped) and its kind.
const char *XmlNextItem(int32_t encoding, const char *position, const char *end, int32_t *kind);

// The scanners. Each starts after the bytes that selected it and returns the position after
// the item, or where it stopped, with the item kind.
const char *XmlScanMarkup(int32_t encoding, const char *position, const char *end, int32_t *kind);   // after "<"
// Starts AT the first character of the element name, so that the name's length can be held
// to the tag-name buffer.
const char *XmlScanStartTag(int32_t encoding, const char *position, const char *end, int32_t *kind);
const char *XmlScanEndTag(int32_t encoding, const char *position, const char *end, int32_t *kind);  // after "</"
const char *XmlCheckTokenComment(int32_t encoding, const char *position, const char *end, int32_t *kind);  // after "<!-"
const char *XmlCheckTokenCData(int32_t encoding, const char *position, const char *end, int32_t *kind);    // after "<!["
const char *XmlCheckTokenDocType(int32_t encoding, const char *position, const char *end, int32_t *kind);  // after "<!D"
const char *XmlCheckTokenPI(int32_t encoding, const char *position, const char *end, int32_t *kind);       // after "<?"
