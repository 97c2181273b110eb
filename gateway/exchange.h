// The one exchange with the application server: connect (with the port handshake in
// single-port mode), send the request head, the payload and the end marker, and copy the
// reply to standard output until the server closes.
#pragma once

#include <cstddef>
#include <cstdint>

// Returns only after a completed exchange. When no usable connection can be had it writes
// the fallback page and ends the process with status 1.
void ConectarServerWeb(const char *servidor, int32_t puerto, int *traza);

// Room for the request head, its terminator included: the head is at most 32,799 bytes.
constexpr size_t CABECERA_WEB_CAPACIDAD = 32800;

// Builds the request head that the exchange sends, from the settings, the request prepared by the
// process entry (PATH_INFO and the preamble) and the CGI environment: the method digit with the
// multipart boundary, PATH=, OAI= (OPAC mode), CLIP=, PROG= and the preamble. Writes it,
// terminated, into cabecera (CABECERA_WEB_CAPACIDAD bytes), gives the method digit ('0', '1' or
// '2') in *digito and returns the head's length. Touches no socket and no file.
int ConstruirCabeceraWeb(char *cabecera, char *digito);
