// Bounded texts: every copy into a fixed field or buffer goes through these, so that a value
// too long for its place is cut at the capacity and always terminated, never written past it.
#pragma once

#include <cstdarg>
#include <cstddef>

// Copies src (null counts as empty) into dst of the given capacity in bytes, cutting it to
// capacity-1 characters. Returns true when the whole text fitted. A capacity of 0 writes nothing.
bool BoundedCopy(char *dst, size_t capacity, const char *src);
// The same for the first length bytes of src.
bool BoundedCopyN(char *dst, size_t capacity, const char *src, size_t length);
// Appends src to the text already in dst.
bool BoundedAppend(char *dst, size_t capacity, const char *src);
// printf into dst, cut to fit. Returns true when the whole result fitted.
bool BoundedFormat(char *dst, size_t capacity, const char *format, ...) __attribute__((format(printf, 3, 4)));
bool BoundedFormatV(char *dst, size_t capacity, const char *format, va_list args) __attribute__((format(printf, 3, 0)));
// printf appended to the text already in dst.
bool BoundedAppendFormat(char *dst, size_t capacity, const char *format, ...) __attribute__((format(printf, 3, 4)));

template <size_t N>
inline bool BoundedCopy(char (&dst)[N], const char *src) { return BoundedCopy(dst, N, src); }
template <size_t N>
inline bool BoundedAppend(char (&dst)[N], const char *src) { return BoundedAppend(dst, N, src); }
