// The transport state shared by the transport's source files; not part of the public interface.
#pragma once

#include <cstddef>
#include <cstdint>

#include "log/log.h"

// The module identity that every record of the transport carries.
char *TcpipNombreModulo();
LogEntrada **TcpipRanuraModulo();

#define TCP_LOG(nivel, ...) LogEscribir((nivel), TcpipNombreModulo(), TcpipRanuraModulo(), __VA_ARGS__)

// Whether the log can take trace records (level 8) at all. The time stamps and the data copies
// that only trace records show are prepared just when it can: in the gateway, which never
// opens the log, a transfer then costs no clock read and no scan of its data.
inline bool TcpipTrazaPosible() { return (LogMascara() & LOG_TRAZA) != 0; }

bool TcpipIniciado();

// The local host name (empty while there is none) and its replacement.
const char *TcpipNombreLocal();
void TcpipAsignarNombreLocal(const char *nombre);

// The dotted address of the last accepted peer, in a buffer of TCPIP_TAMANO_PEER bytes.
constexpr size_t TCPIP_TAMANO_PEER = 48;
char *TcpipDireccionPeer();

// The accept address that TcpipAceptarConexion hands to accept (network order).
struct TcpipDireccionAceptar {
    uint32_t direccion;
    uint16_t puerto;
};
TcpipDireccionAceptar *TcpipDireccionAceptacion();

// Calls the installed network-error handler with its context.
void TcpipLlamarGestor(int32_t socket, const char *lugar);
