// Sending and receiving over a connected socket: whole buffers and texts, single receive calls,
// exact byte counts, single lines, and length-prefixed messages. Every operation blocks; none has
// a time-out of its own (TcpipEsperarEventoSocket waits with one).
//
// The senders and TcpipRecibirMensaje take the socket first; TcpipRecibirBloque,
// TcpipRecibirBuffer and TcpipLeerLinea take the buffer first, then the count, then the socket.
#pragma once

#include <cstdint>

// A message leads with a 4-byte header: total length (header included) and type, both 16-bit
// big-endian. The type reported when no header arrives:
constexpr uint16_t TCPIP_TIPO_SIN_MENSAJE = 31333;
constexpr int TCPIP_TAMANO_CABECERA = 4;
constexpr int TCPIP_MAXIMO_MENSAJE = 65535;

// Sends all longitud bytes. The bytes sent (0 when longitud is 0 or less), or -1 after calling
// the network-error handler.
int TcpipEnviarBuffer(int32_t socket, const char *buffer, int longitud);
// Called while TcpipEnviarBufferVigilando waits for room, each time the socket has bytes to be
// received: it receives them (one TcpipRecibirBloque, say). It returns false once there is nothing
// more to watch for (the peer has closed its side, or receiving failed).
typedef bool (*TcpipAlRecibir)(int32_t socket, void *contexto);
// TcpipEnviarBuffer for a peer that may answer before it has read everything: while the bytes
// wait for room in the socket, whatever the peer sends is handed to vigilante as it arrives, so
// that neither side waits for ever on the other. The same bytes, result and records as
// TcpipEnviarBuffer; without a vigilante it is TcpipEnviarBuffer.
int TcpipEnviarBufferVigilando(int32_t socket, const char *buffer, int longitud, TcpipAlRecibir vigilante,
                               void *contexto);
// Sends the text without its terminator (a null text sends nothing), as TcpipEnviarBuffer.
int TcpipEnviarCadena(int32_t socket, const char *texto);
// Writes the header into the first 4 bytes of buffer and sends longitud bytes from its start.
// A length the header can't state (below 4 or above 65,535) is refused with -1, nothing sent.
int TcpipEnviarMensaje(int32_t socket, char *buffer, int longitud, int tipo);

// One receive of up to longitud bytes (4,096 when 0 or less). The bytes received, 0 when the peer
// has closed, -1 on failure. The buffer is not zero-terminated.
int TcpipRecibirBloque(char *buffer, int longitud, int32_t socket);
// Receives until longitud bytes (4,096 when 0 or less) have arrived or the peer closes, and
// zero-terminates them: the buffer must hold longitud + 1 bytes. Null when nothing arrived or a
// receive failed (after calling the network-error handler).
char *TcpipRecibirBuffer(char *buffer, int longitud, int32_t socket);
// Reads one byte at a time up to and including a line feed, storing at most tamano - 1 bytes
// (no limit when tamano is 1 or less: the caller guarantees room), and zero-terminates. Null when
// no byte was read.
char *TcpipLeerLinea(char *buffer, int tamano, int32_t socket);
// Receives one message into buffer (which must hold 65,535 bytes). The header is read in full,
// however it arrives. The bytes received, header included; 0 when the peer closed before a whole
// header (type TCPIP_TIPO_SIN_MENSAJE, length 0); -1 on failure. A result below *longitud means the peer closed in mid-message.
int TcpipRecibirMensaje(int32_t socket, char *buffer, int *longitud, uint16_t *tipo);
