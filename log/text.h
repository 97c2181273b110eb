// The growable text of one record (its formatted text, or its line): the library's one
// growable buffer. It grows to fit whatever is appended, so a record is never cut and nothing
// is written past the allocation. When an allocation fails the text is marked failed and later
// appends do nothing: the caller then drops the record instead of writing a partial one.
#pragma once

#include <cstddef>

#include "platform/growable.h"

class LogTexto : public GrowableBuffer {
public:
    // Starts empty with room for capacity bytes (terminator included).
    explicit LogTexto(size_t capacity);
};
