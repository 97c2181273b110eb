// The growable text of one record (its formatted text, or its line). It grows to fit whatever
// is appended, so a record is never cut and nothing is written past the allocation. When an
// allocation fails the text is marked failed and later appends do nothing: the caller then
// drops the record instead of writing a partial one.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string_view>

class LogTexto {
public:
    // Starts empty with room for capacity bytes (terminator included).
    explicit LogTexto(size_t capacity);
    ~LogTexto();
    LogTexto(const LogTexto &) = delete;
    LogTexto &operator=(const LogTexto &) = delete;

    void Append(std::string_view text);
    // Appends printf output, growing once to the exact size when it does not fit.
    void AppendFormatV(const char *format, va_list args) __attribute__((format(printf, 2, 0)));

    bool Failed() const { return failed_; }
    const char *Data() const { return data_ ? data_ : ""; }
    size_t Length() const { return length_; }
    std::string_view View() const { return {Data(), length_}; }

private:
    bool Reserve(size_t capacity);

    char *data_ = nullptr;
    size_t length_ = 0;
    size_t capacity_ = 0;
    bool failed_ = false;
};
