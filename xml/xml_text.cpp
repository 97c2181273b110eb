// String utilities of the XML library.
#include "xml/xml_text.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/growable.h"

namespace {

// Lets the copy and append helpers treat a null source as an empty string.
const char *OrEmpty(const char *text) { return text ? text : ""; }

// Turns strcmp's result of any size into -1, 0 or 1.
int32_t Sign(int value) { return value < 0 ? -1 : (value > 0 ? 1 : 0); }

} // namespace

size_t XmlStrLen(const char *text) { return text ? strlen(text) : 0; }

int32_t XmlStrCmp(const char *a, const char *b) {
    // Two nulls compare equal, and a null sorts before any text: XmlStrCmp(nullptr, "") is -1.
    if (a == nullptr || b == nullptr) return a == b ? 0 : (a == nullptr ? -1 : 1);
    // strcmp compares as unsigned char, which is the byte order we want.
    return Sign(strcmp(a, b));
}

int32_t XmlStrNCmp(const char *a, const char *b, size_t count) {
    if (a == nullptr || b == nullptr) return a == b ? 0 : (a == nullptr ? -1 : 1);
    return Sign(strncmp(a, b, count));
}

char *XmlStrCpy(char *target, const char *source) {
    if (target == nullptr) return nullptr;
    return strcpy(target, OrEmpty(source));
}

char *XmlStrNCpy(char *target, const char *source, size_t capacity) {
    // With capacity 0 nothing is written, and a null target is returned as it is.
    if (target == nullptr || capacity == 0) return target;
    const char *text = OrEmpty(source);
    // The length is capped at capacity-1 so the NUL fits: capacity 4 with "hello" gives "hel".
    size_t length = strnlen(text, capacity - 1);
    memcpy(target, text, length);
    target[length] = '\0';
    return target;
}

const char *XmlStrStr(const char *text, const char *pattern) {
    if (text == nullptr || pattern == nullptr) return nullptr;
    return strstr(text, pattern);
}

const char *XmlStrFindMarkup(const char *text) {
    if (text == nullptr) return nullptr;
    return strpbrk(text, "<>");
}

char *XmlStrAppend(char **heapString, const char *text) {
    // A null pointer-to-string returns null and changes nothing.
    if (heapString == nullptr) return nullptr;
    GrowableBuffer string;
    string.Adopt(*heapString);
    bool appended = string.Append(std::string_view(OrEmpty(text)));
    // After a failure the buffer still holds the old string, which is still the caller's.
    *heapString = string.Release();
    return appended ? *heapString : nullptr;
}

const char *XmlWriteLine(FILE *stream, const char *text) {
    if (text == nullptr) return nullptr;
    // Stops at CR, LF or NUL. For "ab\r\ncd" it writes "ab" and returns a pointer to the "\r". A
    // null stream only measures.
    size_t length = strcspn(text, "\r\n");
    if (stream != nullptr && length > 0) fwrite(text, 1, length, stream);
    return text + length;
}
