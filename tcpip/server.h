// Server-side transport: listening sockets, accepting connections, waiting for data with a
// time-out, relaying two connected sockets to each other, and the standard output handle.
#pragma once

#include <cstdint>

// A listening socket on port (backlog as given to listen), bound to the dotted local address
// direccion, or to any local address when it is null, empty or 0.0.0.0. -1 on failure;
// *fallaBind (may be null) is 1 when the failure was in binding the port, else 0.
int32_t TcpipCreaSocketEscuchaIP(int port, int backlog, int *fallaBind, const char *direccion);
int32_t TcpipCreaSocketEscucha(int port, int backlog, int *fallaBind);

// Accepts one connection. The peer's dotted address goes into direccion (16 bytes) and into the
// transport state for later records. The new socket, or -1.
int32_t TcpipAceptarConexion(int32_t escucha, char *direccion);

// Waits until the socket is readable (a closed peer counts), at most segundos seconds (no limit
// when 0 or less). 0 when readable; -1 on time-out (errno 0) or failure (errno holds the socket
// layer's error code).
int TcpipEsperarEventoSocket(int32_t socket, int segundos);

// Relay results of TcpipTraspasarBloque.
enum : int {
    TCPIP_TRASPASO_HECHO = 0,        // a block was passed on in full
    TCPIP_TRASPASO_SIN_DATOS = 1,    // the receive gave nothing: the peer closed, or it failed
    TCPIP_TRASPASO_ENVIO_FALLIDO = 2 // a send failed or accepted nothing
};
// Receives one block (up to 2,048 bytes) from desde and sends all of it to hacia.
int TcpipTraspasarBloque(int32_t desde, int32_t hacia);
// Relays a and b to each other until either peer closes, a send fails or either socket has an
// exceptional condition; then closes a and b.
void TcpipEnlazarSockets(int32_t a, int32_t b);

// Stores the standard output handle in each pointer that is not null (both get it).
void TcpipAsignarInputOutput(intptr_t *primero, intptr_t *segundo);
