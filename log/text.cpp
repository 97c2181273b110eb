/*
 * A record's text: a growable buffer started with a given capacity.
 */
#include "log/text.h"

LogTexto::LogTexto(size_t capacity) : GrowableBuffer(capacity) {}
