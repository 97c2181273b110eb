// The one exchange with the application server: connect (with the port handshake in
// single-port mode), send the request head, the payload and the end marker, and pass the
// reply on as the request's answer until the server closes.
#pragma once

#include <cstddef>
#include <cstdint>

// Room for the request head, its terminator included: the head is at most 32,799 bytes.
constexpr size_t CABECERA_WEB_CAPACIDAD = 32800;

// Builds the request head that the exchange sends, from the settings, the request prepared by the
// process entry (PATH_INFO and the preamble) and the CGI environment: the method digit with the
// multipart boundary, PATH=, OAI= (OPAC mode), CLIP=, PROG= and the preamble. Writes it,
// terminated, into cabecera (CABECERA_WEB_CAPACIDAD bytes), gives the method digit ('0', '1' or
// '2') in *digito and returns the head's length. Touches no socket and no file.
int ConstruirCabeceraWeb(char *cabecera, char *digito);

// The exit status of a CGI program after the exchange: 0 after a completed exchange (whatever
// the server answered, and also when the web server gave the request up on the way), 1 when no
// usable connection could be had and the fallback page was written instead (the trace log is
// then closed).
int ConectarServerWeb(const char *servidor, int32_t puerto, int *traza);
