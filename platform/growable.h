// One growable buffer for every text or array that is built by appending: the log's record
// lines, the XML library's heap strings and writers, the parser's list of attributes. It grows
// geometrically, keeps a NUL after its bytes so that it can always be read as a text, and never
// writes past its allocation. When memory runs out it is marked failed: it keeps what it held
// and every later append does nothing, so the caller can tell and drop the result.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <string_view>

class GrowableBuffer {
public:
    GrowableBuffer() = default;
    // Starts empty with room for `capacity` bytes, the terminating NUL included.
    explicit GrowableBuffer(size_t capacity);
    ~GrowableBuffer();
    GrowableBuffer(const GrowableBuffer &) = delete;
    GrowableBuffer &operator=(const GrowableBuffer &) = delete;

    // Takes over a malloc'd NUL-terminated text (null counts as empty), to append to it.
    void Adopt(char *text);
    // Hands the malloc'd text (null when nothing was ever allocated) to the caller and leaves
    // the buffer empty. After a failure it is the text as it was before the failed append.
    char *Release();

    // Makes room for `capacity` bytes in all. False (and failed) when that cannot be had.
    bool Reserve(size_t capacity);
    bool Append(const void *bytes, size_t length) {
        if (failed_ || length >= capacity_ - length_) return AppendGrowing(bytes, length);
        std::memcpy(data_ + length_, bytes, length);  // room for the bytes and the NUL
        length_ += length;
        data_[length_] = '\0';
        return true;
    }
    bool Append(std::string_view text) { return Append(text.data(), text.size()); }
    // Appends printf output, growing once to the exact size when it does not fit.
    bool AppendFormatV(const char *format, va_list args) __attribute__((format(printf, 2, 0)));
    // Forgets the bytes and a failure, keeping the allocation.
    void Clear();

    bool Failed() const { return failed_; }
    const char *Data() const { return data_ != nullptr ? data_ : ""; }
    size_t Length() const { return length_; }
    std::string_view View() const { return {Data(), length_}; }

private:
    bool Fail();
    bool AppendGrowing(const void *bytes, size_t length);

    char *data_ = nullptr;
    size_t length_ = 0;
    size_t capacity_ = 0;
    bool failed_ = false;
};
