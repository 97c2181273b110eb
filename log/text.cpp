#include "log/text.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

LogTexto::LogTexto(size_t capacity) {
    if (Reserve(capacity < 1 ? 1 : capacity)) data_[0] = '\0';
}

LogTexto::~LogTexto() { std::free(data_); }

bool LogTexto::Reserve(size_t capacity) {
    if (failed_) return false;
    if (capacity <= capacity_) return true;
    auto *grown = static_cast<char *>(std::realloc(data_, capacity));
    if (grown == nullptr) {
        failed_ = true;
        return false;
    }
    data_ = grown;
    capacity_ = capacity;
    return true;
}

void LogTexto::Append(std::string_view text) {
    if (failed_) return;
    size_t needed = length_ + text.size() + 1;
    if (needed <= length_) {  // the size itself overflowed
        failed_ = true;
        return;
    }
    if (needed > capacity_) {
        // Grow by doubling so that a line built from many pieces is copied only a few times.
        size_t want = needed;
        if (capacity_ <= SIZE_MAX / 2 && 2 * capacity_ > want) want = 2 * capacity_;
        if (!Reserve(want)) return;
    }
    if (!text.empty()) std::memcpy(data_ + length_, text.data(), text.size());
    length_ += text.size();
    data_[length_] = '\0';
}

void LogTexto::AppendFormatV(const char *format, va_list args) {
    if (failed_) return;
    va_list again;
    va_copy(again, args);
    size_t room = capacity_ - length_;
    int n = std::vsnprintf(data_ + length_, room, format, args);
    if (n >= 0 && static_cast<size_t>(n) >= room) {
        if (Reserve(length_ + static_cast<size_t>(n) + 1)) {
            n = std::vsnprintf(data_ + length_, capacity_ - length_, format, again);
        } else {
            n = -1;
        }
    }
    va_end(again);
    if (n < 0) {
        // A formatting error or no memory: the record is not written.
        failed_ = true;
        if (data_) data_[length_] = '\0';
        return;
    }
    length_ += static_cast<size_t>(n);
}
