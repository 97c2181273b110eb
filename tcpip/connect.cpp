// Client connections, name and address look-ups, and closing a socket.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/bounded.h"
#include "platform/platform.h"
#include "tcpip/core.h"
#include "tcpip/state.h"

namespace {

// A dotted address is a non-empty text of digits and dots with exactly three dots.
bool EsDireccionPunteada(std::string_view texto) {
    if (texto.empty()) return false;
    if (texto.find_first_not_of("0123456789.") != std::string_view::npos) return false;
    return std::count(texto.begin(), texto.end(), '.') == 3;
}

// The address of host in network order; false when it is not found. A dotted text that converts
// to 0, or that the conversion rejects (a part above 255: all ones), is not found either, rather
// than being tried as the broadcast address.
bool BuscarDireccion(const char *host, uint32_t *direccion) {
    if (EsDireccionPunteada(host)) {
        *direccion = PlatInetAddr(host);
        return *direccion != 0 && *direccion != PLAT_INADDR_NONE;
    }
    return PlatGetHostByName(host, direccion, nullptr, 0);
}

}  // namespace

int32_t TcpipConectarServer(const char *host, int port) {
    if (host == nullptr) host = "";
    TCP_LOG(8, "TcpipConectarServer -> '%s'. '%d'", host, port);
    if (!TcpipIniciado() && !TcpipInicializar()) {
        TCP_LOG(1, "TcpipConectarServer <- (1) 'TCPIPNOINIT'");
        return -1;
    }

    char mensaje[256];
    uint32_t direccion = 0;
    if (!BuscarDireccion(host, &direccion)) {
        BoundedFormat(mensaje, sizeof mensaje, "Server:%s IP address not found", host);
        TCP_LOG(1, "TcpipConectarServer <- (2) '%s' 'SOCKET_ERROR'", mensaje);
        return -1;
    }
    uint16_t puerto = PlatHtons(static_cast<uint16_t>(port & 0xFFFF));

    PlatSocket s = PlatSocketStream();
    if (s == PLAT_INVALID_SOCKET) {
        BoundedFormat(mensaje, sizeof mensaje, "Error trying to open client socket: %s\n", host);
        TCP_LOG(1, "TcpipConectarServer <- (2) '%s' 'SOCKET_ERROR'", mensaje);
        return -1;
    }
    PlatSetReuseAddress(s, 1);  // the result doesn't matter
    if (PlatConnect(s, direccion, puerto) != 0) {
        BoundedFormat(mensaje, sizeof mensaje, "There is no server answering in '%s' at:%d", host, port);
        TcpipCerrarSocket(s);
        TCP_LOG(1, "TcpipConectarServer <- (3) '%s' 'SOCKET_ERROR'", mensaje);
        return -1;
    }
    TCP_LOG(8, "TcpipConectarServer <-");
    return s;
}

void TcpipGetNameIpAddress(const char *nombre, char *salida, size_t capacidad) {
    if (nombre == nullptr) nombre = "";
    uint32_t direccion = 0;
    int error = 0;
    if (PlatGetHostByName(nombre, &direccion, nullptr, 0)) {
        char punteada[16];
        PlatInetNtoa(direccion, punteada);
        BoundedCopy(salida, capacidad, punteada);
    } else {
        error = PlatLastSocketError();
        BoundedCopy(salida, capacidad, nombre);
    }
    TCP_LOG(8, "TcpipGetNameIpAddress serv '%s' IP '%s' nError '%d'", nombre,
            capacidad ? salida : "", error);
}

void TcpipGetNameIpAddress(const char *nombre, char *salida) {
    // The caller's buffer holds 16 bytes, or the name and its terminator if that is longer.
    size_t largo = nombre ? std::strlen(nombre) + 1 : 1;
    TcpipGetNameIpAddress(nombre, salida, std::max<size_t>(16, largo));
}

void TcpipGetLocalIpAddress(int32_t socket, char *salida) {
    salida[0] = '\0';
    uint32_t direccion = 0;
    if (PlatGetSockName(socket, &direccion, nullptr) != 0) return;
    PlatInetNtoa(direccion, salida);
}

void TcpipCerrarSocket(int32_t socket) {
    if (socket == PLAT_INVALID_SOCKET) return;
    PlatShutdown(socket, 2);
    PlatCloseSocket(socket);
}
