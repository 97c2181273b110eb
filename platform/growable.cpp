/*
 * Heap text buffer that keeps a NUL after its bytes, grows with Reserve's realloc and latches a
 * failure flag. Appends that outgrow the room go through AppendGrowing, which doubles the
 * capacity. AppendFormatV formats once into the spare room; when vsnprintf reports a longer
 * result, it reserves exactly that much and formats again. Once failed_ is set, Reserve and the
 * appends return false until Clear, Adopt or Release resets it.
 */
#include "platform/growable.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

GrowableBuffer::GrowableBuffer(size_t capacity) {
    // A capacity of 0 is raised to 1, so the buffer always owns room for its NUL.
    if (Reserve(capacity < 1 ? 1 : capacity)) data_[0] = '\0';
}

GrowableBuffer::~GrowableBuffer() { std::free(data_); }

void GrowableBuffer::Adopt(char *text) {
    std::free(data_);
    data_ = text;
    length_ = text != nullptr ? std::strlen(text) : 0;
    capacity_ = text != nullptr ? length_ + 1 : 0;
    failed_ = false;
}

char *GrowableBuffer::Release() {
    char *text = data_;
    data_ = nullptr;
    length_ = capacity_ = 0;
    failed_ = false;
    return text;
}

bool GrowableBuffer::Fail() {
    failed_ = true;
    return false;
}

bool GrowableBuffer::Reserve(size_t capacity) {
    if (failed_) return false;
    if (capacity <= capacity_) return true;
    auto *grown = static_cast<char *>(std::realloc(data_, capacity));
    if (grown == nullptr) return Fail();
    if (data_ == nullptr) grown[0] = '\0';
    data_ = grown;
    capacity_ = capacity;
    return true;
}

bool GrowableBuffer::AppendGrowing(const void *bytes, size_t length) {
    if (failed_) return false;
    size_t needed = length_ + length + 1;
    if (needed <= length_) return Fail();  // the size itself overflowed
    if (needed > capacity_) {
        // Doubling: a text built from many pieces is copied only a few times.
        size_t want = capacity_ <= SIZE_MAX / 2 && 2 * capacity_ > needed ? 2 * capacity_ : needed;
        if (!Reserve(want)) return false;
    }
    if (length != 0) std::memcpy(data_ + length_, bytes, length);
    length_ += length;
    data_[length_] = '\0';
    return true;
}

bool GrowableBuffer::AppendFormatV(const char *format, va_list args) {
    if (failed_ || !Reserve(length_ + 1)) return false;
    va_list again;
    // The first vsnprintf consumes args, so the second attempt needs its own copy.
    va_copy(again, args);
    size_t room = capacity_ - length_;
    int n = std::vsnprintf(data_ + length_, room, format, args);
    if (n >= 0 && static_cast<size_t>(n) >= room) {
        n = Reserve(length_ + static_cast<size_t>(n) + 1) ? std::vsnprintf(data_ + length_, capacity_ - length_, format, again)
                                                           : -1;
    }
    va_end(again);
    if (n < 0) {  // a formatting error or no memory: what was there stays, terminated
        data_[length_] = '\0';
        return Fail();
    }
    length_ += static_cast<size_t>(n);
    return true;
}

void GrowableBuffer::Clear() {
    length_ = 0;
    failed_ = false;
    if (data_ != nullptr) data_[0] = '\0';
}
