// The one exchange with the application server: connect (with the port handshake in
// single-port mode), send the request head, the payload and the end marker, and copy the
// reply to standard output until the server closes.
#pragma once

#include <cstdint>

// Returns only after a completed exchange. When no usable connection can be had it writes
// the fallback page and ends the process with status 1.
void ConectarServerWeb(const char *servidor, int32_t puerto, int *traza);
