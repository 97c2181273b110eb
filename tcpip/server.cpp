// Listening, accepting, waiting for data, relaying, and the standard output handle.
#include "tcpip/server.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "platform/bounded.h"
#include "platform/platform.h"
#include "tcpip/core.h"
#include "tcpip/state.h"

namespace {

// The most one TcpipTraspasarBloque step receives and passes on. It is a stack buffer, so a larger
// relay step costs stack in each caller of TcpipEnlazarSockets.
constexpr size_t TAMANO_BLOQUE_TRASPASO = 2048;

// The local host's name and, when the name can be looked up, its official name and first
// address. A name that can't be read stays empty and one that can't be looked up stands for its
// own official name, with an empty address: the listening socket doesn't depend on either.
struct HostLocal {
    // Holds up to 255 characters plus the terminator. It is filled by the lookup or copied from
    // the host name, and stays empty when the name can't be read.
    char oficial[256] = "";
    // Sixteen bytes hold the longest dotted IPv4 text, 15 characters, plus its terminator.
    char direccion[16] = "";
    HostLocal() {
        char nombre[256];
        // A failed read empties the name. The lookup is then skipped and the else branch copies
        // the empty name into oficial.
        if (PlatGetHostName(nombre, sizeof nombre) != 0) nombre[0] = '\0';
        uint32_t primera = 0;
        // The lookup fills oficial and the first address together. When it fails, the else branch
        // overwrites oficial with the plain host name, so no partial lookup result is kept.
        if (nombre[0] != '\0' && PlatGetHostByName(nombre, &primera, oficial, sizeof oficial)) {
            PlatInetNtoa(primera, direccion);
        } else {
            BoundedCopy(oficial, nombre);
        }
    }
};

}  // namespace

int32_t TcpipCreaSocketEscuchaIP(int port, int backlog, int *fallaBind, const char *direccion) {
    TCP_LOG(8, "TcpipCreaSocketEscuchaIP -> '%d' '%d' '%s'", port, backlog, direccion ? direccion : "(null)");
    if (fallaBind) *fallaBind = 0;
    if (!TcpipIniciado() && !TcpipInicializar()) {
        TCP_LOG(8, "TcpipCreaSocketEscuchaIP <- (1)");
        return -1;
    }

    // The host is looked up on every call, before the socket exists. The failure record below
    // shows its name, and on success the name becomes the transport's local name.
    HostLocal host;
    PlatSocket s = PlatSocketStream();
    if (s == PLAT_INVALID_SOCKET) {
        TCP_LOG(1, "Unable to open listen socket in : %s, hostname", host.oficial);
        TCP_LOG(8, "TcpipCreaSocketEscuchaIP <- (2)");
        return -1;
    }
    // The shared local name is set here and read back through TcpipNombreLocal, for example by the
    // refusal record in TcpipAceptarConexion.
    TcpipAsignarNombreLocal(host.oficial);
    TCP_LOG(8, "SERVER: %d:%s, ADDRESS: %s, PORT: <%d>", s, host.oficial, host.direccion, port);

    uint32_t enlace = 0;  // any local address
    bool rechazada = false;
    if (direccion && direccion[0] != '\0') {
        uint32_t convertida = PlatInetAddr(direccion);
        if (convertida == 0) {
            TCP_LOG(1, "IP '%s'", direccion);
        } else if (convertida == PLAT_INADDR_NONE) {
            // A text the conversion rejects is no local address: it fails as a bind would,
            // rather than being tried as the broadcast address.
            rechazada = true;
        } else {
            enlace = convertida;
        }
    }
    // Only the low 16 bits of port are kept. For example, 65616 becomes 80, which is then put in
    // network order.
    uint16_t puerto = PlatHtons(static_cast<uint16_t>(port & 0xFFFF));

    int resultado;
    if (rechazada) {
        // A rejected text sets a socket error code. The branch below then records that code and
        // sets *fallaBind exactly as after a failed bind.
        PlatSetLastSocketError(PLAT_WSAEADDRNOTAVAIL);
        resultado = PLAT_SOCKET_ERROR;
    } else {
        resultado = PlatBind(s, enlace, puerto);
    }
    if (resultado != 0) {
        // The code is taken before closing, which sets an error of its own.
        int error = PlatLastSocketError();
        TcpipCerrarSocket(s);
        if (fallaBind) *fallaBind = 1;
        TCP_LOG(8, "TcpipCreaSocketEscuchaIP <- (3) '%d'", error);
        return -1;
    }
    // A listen failure leaves *fallaBind at the 0 stored on entry: only binding sets it to 1.
    if (PlatListen(s, backlog) != 0) {
        TcpipCerrarSocket(s);
        TCP_LOG(8, "TcpipCreaSocketEscuchaIP <- (4)");
        return -1;
    }
    TCP_LOG(8, "TcpipCreaSocketEscuchaIP <-");
    return s;
}

int32_t TcpipCreaSocketEscucha(int port, int backlog, int *fallaBind) {
    return TcpipCreaSocketEscuchaIP(port, backlog, fallaBind, nullptr);
}

int32_t TcpipAceptarConexion(int32_t escucha, char *direccion) {
    {
        // The entry record copies at most 16 characters of the caller's buffer. This keeps the
        // read inside the 16 bytes the caller provides, even when the buffer holds no terminator.
        char actual[17] = "";
        if (direccion) BoundedCopyN(actual, sizeof actual, direccion, strnlen(direccion, 16));
        TCP_LOG(8, "TcpipAceptarConexion -> '%s'", direccion ? actual : "(null)");
    }
    char sello[TCPIP_TAMANO_SELLO];
    sello[0] = '\0';
    // The refusal record (level 4) shows the stamp too, not only the trace records.
    if (LogMascara() & (LOG_AVISO | LOG_TRAZA)) aux_getlocaltime(sello);
    if (!TcpipIniciado() && !TcpipInicializar()) {
        TCP_LOG(8, "TcpipAceptarConexion <- (1)");
        return -1;
    }

    // The buffer is emptied before accept, so after a failure the caller finds an empty address
    // rather than old text.
    if (direccion) direccion[0] = '\0';
    TcpipDireccionAceptar *aceptar = TcpipDireccionAceptacion();
    // accept writes the peer's address and port into the shared accept record, in network order.
    // They are then turned into dotted text below.
    PlatSocket nuevo = PlatAccept(escucha, &aceptar->direccion, &aceptar->puerto);
    if (nuevo == PLAT_INVALID_SOCKET) {
        TCP_LOG(4, "Conection ( %s - %s ) refused in accept with socket %d, accept = %d, errno = %d at %s",
                TcpipDireccionPeer(), TcpipNombreLocal(), escucha, -1, PlatLastSocketError(), sello);
        TCP_LOG(8, "TcpipAceptarConexion <- (2)");
        return -1;
    }
    char punteada[16];
    PlatInetNtoa(aceptar->direccion, punteada);
    // The shared peer buffer is only updated after a successful accept. Later records show this
    // address.
    BoundedCopy(TcpipDireccionPeer(), TCPIP_TAMANO_PEER, punteada);
    if (direccion) BoundedCopy(direccion, 16, punteada);
    TCP_LOG(8, "Conection from %s accepted and handle by socket %d at %s", punteada, nuevo, sello);
    TCP_LOG(8, "TcpipAceptarConexion <-");
    return nuevo;
}

int TcpipEsperarEventoSocket(int32_t socket, int segundos) {
    // The seconds are converted to microseconds in 64 bits, because 2,147,483,647 seconds times
    // 1,000,000 would overflow 32 bits. For example, 3 gives 3,000,000, while 0 or less gives -1,
    // meaning no limit.
    int64_t espera = segundos > 0 ? static_cast<int64_t>(segundos) * 1000000 : -1;
    for (;;) {
        errno = 0;
        bool legible = false;
        if (PlatSelectRead(&socket, 1, &legible, espera) == PLAT_SOCKET_ERROR) {
            int codigo = PlatLastSocketError();
            // An interrupted wait starts over with the full espera. The total time spent can
            // therefore go beyond segundos.
            if (codigo == PLAT_WSAEINTR) continue;
            TCP_LOG(8, "TcpipEsperarEventoSocket errno %d", codigo);
            errno = codigo;
            return -1;
        }
        if (legible) return 0;
        errno = 0;
        // The select returned without the socket being readable, which is the time-out case. errno
        // is set to 0 so callers can tell a time-out from a failure.
        return -1;
    }
}

int TcpipTraspasarBloque(int32_t desde, int32_t hacia) {
    char bloque[TAMANO_BLOQUE_TRASPASO];
    int recibidos = PlatRecv(desde, bloque, static_cast<int>(sizeof bloque));
    // A receive of 0 (the peer closed) and one below 0 (a failure) give the same result, and
    // nothing is sent.
    if (recibidos <= 0) return TCPIP_TRASPASO_SIN_DATOS;
    for (int enviados = 0; enviados < recibidos;) {
        int n = PlatSend(hacia, bloque + enviados, recibidos - enviados);
        // A send that takes 0 bytes counts as failed. Without this, the loop would never advance.
        if (n <= 0) return TCPIP_TRASPASO_ENVIO_FALLIDO;
        enviados += n;
    }
    return TCPIP_TRASPASO_HECHO;
}

void TcpipEnlazarSockets(int32_t a, int32_t b) {
    const PlatSocket pareja[2] = {a, b};
    int resultadoA = TCPIP_TRASPASO_HECHO;
    int resultadoB = TCPIP_TRASPASO_HECHO;
    for (;;) {
        bool legible[2] = {false, false};
        bool excepcion[2] = {false, false};
        // The wait has no time-out, so the relay runs until one of the break conditions below is
        // met.
        if (PlatSelect(pareja, 2, legible, excepcion, -1) == PLAT_SOCKET_ERROR) {
            errno = PlatLastSocketError();
            // errno keeps the socket layer's code after any other select failure ends the relay.
            if (errno == PLAT_WSAEINTR) continue;
            break;
        }
        // Data waiting on b is relayed to a before data waiting on a is relayed to b.
        if (legible[1]) resultadoB = TcpipTraspasarBloque(b, a);
        if (legible[0]) resultadoA = TcpipTraspasarBloque(a, b);
        // An exceptional condition on b ends the relay through the result check below. One on a
        // ends it at once.
        if (excepcion[1]) resultadoB = TCPIP_TRASPASO_SIN_DATOS;
        if (excepcion[0]) break;
        if (resultadoA != TCPIP_TRASPASO_HECHO || resultadoB != TCPIP_TRASPASO_HECHO) break;
    }
    // Both sockets are closed on every way out of the loop, so callers must not close them again.
    TcpipCerrarSocket(a);
    TcpipCerrarSocket(b);
}

void TcpipAsignarInputOutput(intptr_t *primero, intptr_t *segundo) {
    TCP_LOG(8, "TcpipAsignarInputOutput ->");
    // The initialisation result is not checked: the handle is fetched either way.
    TcpipInicializar();
    for (intptr_t *destino : {primero, segundo}) {
        if (destino == nullptr) continue;
        intptr_t salida = PlatStdOutputHandle();
        // An invalid handle is reported on stderr but still stored. Callers must compare the
        // stored value with PLAT_INVALID_HANDLE.
        if (salida == PLAT_INVALID_HANDLE) std::fputs("unable to SetStdHandle\n", stderr);
        *destino = salida;
    }
    TCP_LOG(8, "TcpipAsignarInputOutput <-");
}
