// Transport core: starting the socket library, connecting to a server, name and address
// look-ups, closing, the network-error handlers and the time-stamp text of the data records.
//
// The transport works on bare socket handles (signed 32-bit, -1 for none or failure). What its
// operations share lives in one process-wide transport state. Every operation writes its
// records to the diagnostics log under the module name "tcp".
#pragma once

#include <cstddef>
#include <cstdint>

// Network-error handler: (socket on which a call failed, place text, handler context).
typedef void (*TcpipGestorError)(int32_t socket, const char *lugar, int32_t contexto);

// Size of the buffer that holds a time-stamp text ("2024-03-05 07:08:09|2" and its terminator).
constexpr size_t TCPIP_TAMANO_SELLO = 24;

// Starts the socket library at version 1.1. 1 on success, 0 otherwise.
int TcpipInicializar();
void TcpipFinalizar();

// Connects to host (a dotted address or a host name) at port (its low 16 bits).
// The connected socket, or -1; the reason of a failure is in the log.
int32_t TcpipConectarServer(const char *host, int port);

// Looks name up and writes the dotted text of its first address into salida, or the name itself
// when it is not found. salida must hold 16 bytes, or the name and its terminator if longer.
void TcpipGetNameIpAddress(const char *nombre, char *salida);
// The same into a buffer of the given capacity: an answer that doesn't fit is cut.
void TcpipGetNameIpAddress(const char *nombre, char *salida, size_t capacidad);
// The dotted local address of the socket into salida (16 bytes); empty when it can't be read.
void TcpipGetLocalIpAddress(int32_t socket, char *salida);

// Shuts both directions down and closes the socket; -1 is ignored.
void TcpipCerrarSocket(int32_t socket);

// Installs the handler that send and receive failures are reported to, with its context.
void TcpipAsignarGestorError(TcpipGestorError gestor, int32_t contexto);
// Installs TcpipAvisoErrorRed (the start value) or TcpipAbortarErrorRed, with context 0.
void TcpipModoErrorAviso();
void TcpipModoErrorAbortar();
// Writes the network-error text as a trace record and returns.
void TcpipAvisoErrorRed(int32_t socket, const char *lugar, int32_t contexto);
// Writes the network-error text as a failure record, closes the socket and ends the process
// with exit status 0.
[[noreturn]] void TcpipAbortarErrorRed(int32_t socket, const char *lugar, int32_t contexto);

// Writes the local time as "YYYY-MM-DD HH:MM:SS|weekday" into salida (TCPIP_TAMANO_SELLO
// bytes); salida is left unchanged when the time can't be read, and may be null.
void aux_getlocaltime(char *salida);

// For tests: returns the transport state to its values at process start (library not started,
// default handler with context 0, no local host name, empty peer address, module name "tcp"
// with an empty module slot). Call it after the log's configuration has been replaced.
void TcpipReiniciarEstado();
