// The one exchange with the application server: connect (with the port handshake in
// single-port mode), send the request head, the payload and the end marker, and pass the
// reply on as the request's answer until the server closes.
#pragma once

#include <cstdint>

// The exit status of a CGI program after the exchange: 0 after a completed exchange (whatever
// the server answered, and also when the web server gave the request up on the way), 1 when no
// usable connection could be had and the fallback page was written instead (the trace log is
// then closed).
int ConectarServerWeb(const char *servidor, int32_t puerto, int *traza);
