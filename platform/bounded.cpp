/*
 * Copies and printf output into fixed-size char buffers, always leaving a NUL inside the capacity
 * and returning whether the whole text fitted. Appends find the current end with strnlen and hand
 * the remaining room to BoundedCopy or BoundedFormatV.
 */
#include "platform/bounded.h"

#include <cstdio>
#include <cstring>

bool BoundedCopyN(char *dst, size_t capacity, const char *src, size_t length) {
    if (capacity == 0) return length == 0;
    if (src == nullptr) length = 0;
    bool fits = length < capacity;
    // Example: with capacity 4 and length 6, 3 bytes are copied, dst[3] becomes the NUL, and the
    // result is false.
    size_t n = fits ? length : capacity - 1;
    if (n) std::memmove(dst, src, n);
    dst[n] = '\0';
    return fits;
}

bool BoundedCopy(char *dst, size_t capacity, const char *src) {
    return BoundedCopyN(dst, capacity, src, src ? std::strlen(src) : 0);
}

bool BoundedAppend(char *dst, size_t capacity, const char *src) {
    if (capacity == 0) return false;
    size_t used = strnlen(dst, capacity);
    if (used == capacity) {  // not terminated: terminate at the capacity, nothing appended
        dst[capacity - 1] = '\0';
        return false;
    }
    return BoundedCopy(dst + used, capacity - used, src);
}

bool BoundedFormatV(char *dst, size_t capacity, const char *format, va_list args) {
    if (capacity == 0) return false;
    int n = std::vsnprintf(dst, capacity, format, args);
    if (n < 0) {
        dst[0] = '\0';
        return false;
    }
    // vsnprintf returns the full length it wanted, so capacity 8 with a 10-character result keeps
    // 7 characters and returns false.
    return static_cast<size_t>(n) < capacity;
}

bool BoundedFormat(char *dst, size_t capacity, const char *format, ...) {
    va_list args;
    va_start(args, format);
    bool fits = BoundedFormatV(dst, capacity, format, args);
    va_end(args);
    return fits;
}

bool BoundedAppendFormat(char *dst, size_t capacity, const char *format, ...) {
    if (capacity == 0) return false;
    size_t used = strnlen(dst, capacity);
    if (used == capacity) {
        dst[capacity - 1] = '\0';
        return false;
    }
    va_list args;
    va_start(args, format);
    bool fits = BoundedFormatV(dst + used, capacity - used, format, args);
    va_end(args);
    return fits;
}
