// Sending and receiving buffers, texts, lines and length-prefixed messages.
#include "tcpip/sendrecv.h"

#include <climits>
#include <cstring>

#include "platform/bounded.h"
#include "platform/platform.h"
#include "tcpip/core.h"
#include "tcpip/state.h"

namespace {

// Data records show at most this many characters of data; above it, only the length.
constexpr size_t MAXIMO_DATOS_REGISTRO = 512;
// A send that keeps accepting nothing for a positive length is given up after this many tries.
constexpr int MAXIMO_ENVIOS_VACIOS = 64;

enum class Operacion { EnviarBuffer, RecibirBloque, RecibirBuffer };

// A zero-terminated copy of the start of a caller's buffer, for the records: the text up to its
// first zero byte, never past maximo bytes, and at most MAXIMO_DATOS_REGISTRO characters.
struct TextoRegistro {
    char texto[MAXIMO_DATOS_REGISTRO + 1];
    TextoRegistro(const char *datos, size_t maximo) {
        size_t largo = datos ? strnlen(datos, maximo < MAXIMO_DATOS_REGISTRO ? maximo : MAXIMO_DATOS_REGISTRO) : 0;
        BoundedCopyN(texto, sizeof texto, datos, largo);
    }
};

// The data record of a transfer that did not fail: the peer address text, the local host name,
// the data as text or, above 512 characters, its length, and the time stamp.
void RegistroDatos(Operacion operacion, const char *datos, int movidos, const char *sello) {
    if (!TcpipTrazaPosible()) return;
    const char *peer = TcpipDireccionPeer();
    const char *local = TcpipNombreLocal();
    size_t largo = datos && movidos > 0 ? strnlen(datos, static_cast<size_t>(movidos)) : 0;
    if (largo > MAXIMO_DATOS_REGISTRO) {
        long l = static_cast<long>(largo);
        switch (operacion) {
        case Operacion::EnviarBuffer: TCP_LOG(8, "TcpipEnviarBuffer from %s - %s (%ld) at %s", peer, local, l, sello); break;
        case Operacion::RecibirBloque: TCP_LOG(8, "TcpipRecibirBloque from '%s' - '%s' ( %ld ) at '%s'", peer, local, l, sello); break;
        case Operacion::RecibirBuffer: TCP_LOG(8, "TcpipRecibirBuffer from %s - %s ( %ld ) at %s", peer, local, l, sello); break;
        }
        return;
    }
    TextoRegistro t(datos, largo);
    switch (operacion) {
    case Operacion::EnviarBuffer: TCP_LOG(8, "TcpipEnviarBuffer from %s - %s: %s at %s", peer, local, t.texto, sello); break;
    case Operacion::RecibirBloque: TCP_LOG(8, "TcpipRecibirBloque from '%s' - '%s': '%s' at '%s'", peer, local, t.texto, sello); break;
    case Operacion::RecibirBuffer: TCP_LOG(8, "TcpipRecibirBuffer from %s - %s: %s at %s", peer, local, t.texto, sello); break;
    }
}

// The time stamp that an operation takes once, at its entry.
struct Sello {
    char texto[TCPIP_TAMANO_SELLO];
    Sello() {
        texto[0] = '\0';
        if (TcpipTrazaPosible()) aux_getlocaltime(texto);
    }
};

// One send of what is left. With a watcher, the send waits for room itself, and whenever the
// socket has bytes to be received meanwhile the watcher takes them; it is dropped once it says
// there is nothing more to watch for. What the socket can take at once goes without a wait.
int EnviarUnaVez(int32_t socket, const char *datos, int largo, TcpipAlRecibir &vigilante, void *contexto) {
    if (vigilante == nullptr) return PlatSend(socket, datos, largo);
    int enviados = PlatSendNoWait(socket, datos, largo);
    if (enviados != PLAT_SOCKET_ERROR || PlatLastSocketError() != PLAT_WSAEWOULDBLOCK) return enviados;
    for (;;) {
        bool legible = false, escribible = false;
        if (PlatSelectReadWrite(socket, &legible, &escribible, -1) == PLAT_SOCKET_ERROR) return PLAT_SOCKET_ERROR;
        if (legible && !vigilante(socket, contexto)) {
            vigilante = nullptr;
            return PlatSend(socket, datos, largo);
        }
        if (!escribible) continue;
        int n = PlatSendNoWait(socket, datos, largo);
        if (n != PLAT_SOCKET_ERROR || PlatLastSocketError() != PLAT_WSAEWOULDBLOCK) return n;
    }
}

int Enviar(int32_t socket, const char *buffer, int longitud, TcpipAlRecibir vigilante, void *contexto) {
    TCP_LOG(8, "TcpipEnviarBuffer -> '%d'", longitud);
    if (socket == PLAT_INVALID_SOCKET) TCP_LOG(1, "TcpipEnviarBuffer socket SOCKET_ERROR");
    Sello sello;
    int enviados = 0;
    int vacios = 0;
    while (enviados < longitud) {
        int n = EnviarUnaVez(socket, buffer + enviados, longitud - enviados, vigilante, contexto);
        if (n == 0) {
            TCP_LOG(1, "send bytes_enviados 0, '%d'", longitud - enviados);
            if (++vacios < MAXIMO_ENVIOS_VACIOS) continue;
            // A connection that takes nothing, time after time, is treated as a failed one.
            PlatSetLastSocketError(PLAT_WSAENOBUFS);
            n = PLAT_SOCKET_ERROR;
        }
        if (n == PLAT_SOCKET_ERROR) {
            TcpipLlamarGestor(socket, "into TcpipEnviarBuffer() 2");
            TCP_LOG(1, "TcpipEnviarBuffer <- (1) '%d'", longitud - enviados);
            return -1;
        }
        vacios = 0;
        enviados += n;
    }
    RegistroDatos(Operacion::EnviarBuffer, buffer, enviados, sello.texto);
    TCP_LOG(8, "TcpipEnviarBuffer <- '%d'", enviados);
    return enviados;
}

}  // namespace

int TcpipEnviarBuffer(int32_t socket, const char *buffer, int longitud) {
    return Enviar(socket, buffer, longitud, nullptr, nullptr);
}

int TcpipEnviarBufferVigilando(int32_t socket, const char *buffer, int longitud, TcpipAlRecibir vigilante,
                               void *contexto) {
    return Enviar(socket, buffer, longitud, vigilante, contexto);
}

int TcpipEnviarCadena(int32_t socket, const char *texto) {
    TCP_LOG(8, "TcpipEnviarCadena ->");
    size_t largo = texto ? std::strlen(texto) : 0;
    int resultado = TcpipEnviarBuffer(socket, texto, largo > INT_MAX ? INT_MAX : static_cast<int>(largo));
    TCP_LOG(8, "TcpipEnviarCadena <- '%d'", resultado);
    return resultado;
}

int TcpipEnviarMensaje(int32_t socket, char *buffer, int longitud, int tipo) {
    if (buffer == nullptr || longitud < TCPIP_TAMANO_CABECERA || longitud > TCPIP_MAXIMO_MENSAJE) {
        // The header can't state the length, or the receiver couldn't tell it from an empty message.
        TCP_LOG(1, "TcpipEnviarMensaje <- (1) '%d'", longitud);
        return -1;
    }
    buffer[0] = static_cast<char>(longitud / 256);
    buffer[1] = static_cast<char>(longitud & 0xFF);
    buffer[2] = static_cast<char>((tipo >> 8) & 0xFF);
    buffer[3] = static_cast<char>(tipo & 0xFF);
    return TcpipEnviarBuffer(socket, buffer, longitud);
}

int TcpipRecibirBloque(char *buffer, int longitud, int32_t socket) {
    // The buffer's whole current content, up to its first zero byte and never past the given
    // length: the precision bounds the text without copying it (an entry record, not a data
    // record, so the 512-character cut doesn't apply), and nothing is prepared for it.
    TCP_LOG(8, "TcpipRecibirBloque -> '%.*s','%d','%d'", buffer ? (longitud > 0 ? longitud : 0) : 6,
            buffer ? buffer : "(null)", longitud, socket);
    Sello sello;
    if (longitud <= 0) longitud = 4096;
    int n = PlatRecv(socket, buffer, longitud);
    if (n > 0) {
        TCP_LOG(8, "TcpipRecibirBloque Bytes received: %d", n);
        RegistroDatos(Operacion::RecibirBloque, buffer, n, sello.texto);
        TCP_LOG(8, "TcpipRecibirBloque <- '%d'", n);
        return n;
    }
    if (n == 0) {
        TCP_LOG(8, "TcpipRecibirBloque Connection closed: %d", n);
        TCP_LOG(8, "TcpipRecibirBloque <- (1)");
        return 0;
    }
    TCP_LOG(8, "TcpipRecibirBloque recv failed: %d", PlatLastSocketError());
    TCP_LOG(8, "TcpipRecibirBloque <- (2)");
    return -1;
}

char *TcpipRecibirBuffer(char *buffer, int longitud, int32_t socket) {
    TCP_LOG(8, "TcpipRecibirBuffer ->");
    Sello sello;
    if (longitud <= 0) longitud = 4096;
    int recibidos = 0;
    int n = 0;
    while (recibidos < longitud) {
        n = PlatRecv(socket, buffer + recibidos, longitud - recibidos);
        if (n <= 0) break;
        recibidos += n;
    }
    if (n < 0) {
        TcpipLlamarGestor(socket, "en TcpipRecibirBuffer()");
        TCP_LOG(8, "TcpipRecibirBuffer <- (1)");
        return nullptr;
    }
    buffer[recibidos] = '\0';
    RegistroDatos(Operacion::RecibirBuffer, buffer, recibidos, sello.texto);
    if (recibidos == 0) {
        TCP_LOG(8, "TcpipRecibirBuffer <- (2)");
        return nullptr;
    }
    return buffer;
}

char *TcpipLeerLinea(char *buffer, int tamano, int32_t socket) {
    TCP_LOG(8, "TcpipLeerLinea ->");
    Sello sello;
    int limite = tamano > 1 ? tamano - 1 : INT_MAX;
    int guardados = 0;
    // One byte per call, so that nothing past the line feed is taken from the socket.
    while (buffer && guardados < limite && PlatRecv(socket, buffer + guardados, 1) == 1) {
        if (buffer[guardados++] == '\n') break;
    }
    if (buffer) buffer[guardados] = '\0';
    if (guardados == 0) {
        TCP_LOG(8, "TcpipLeerLinea <- (1)");
        return nullptr;
    }
    TCP_LOG(8, "TcpipLeerLinea <-");
    return buffer;
}

int TcpipRecibirMensaje(int32_t socket, char *buffer, int *longitud, uint16_t *tipo) {
    int longitudLocal = 0;
    uint16_t tipoLocal = 0;
    if (longitud == nullptr) longitud = &longitudLocal;
    if (tipo == nullptr) tipo = &tipoLocal;

    TCP_LOG(8, "TcpipRecibirMensaje ->");
    Sello sello;
    // The header can come in pieces like any other bytes of a stream: it is read in full, and
    // only a peer that closes before it is whole counts as closed.
    int n = 0;
    int cabeceraLeida = 0;
    while (cabeceraLeida < TCPIP_TAMANO_CABECERA) {
        n = PlatRecv(socket, buffer + cabeceraLeida, TCPIP_TAMANO_CABECERA - cabeceraLeida);
        if (n <= 0) break;
        cabeceraLeida += n;
    }
    if (n < 0) {
        *tipo = TCPIP_TIPO_SIN_MENSAJE;
        TcpipLlamarGestor(socket, "into TcpipRecibirMensaje() 1");
        TCP_LOG(8, "TcpipRecibirMensaje <- (1)");
        return -1;
    }
    if (cabeceraLeida != TCPIP_TAMANO_CABECERA) {
        TCP_LOG(8, "TcpipRecibirMensaje: conection has been closed %s - %s", TcpipDireccionPeer(), TcpipNombreLocal());
        *tipo = TCPIP_TIPO_SIN_MENSAJE;
        *longitud = 0;
        TCP_LOG(8, "TcpipRecibirMensaje <- (2)");
        return 0;
    }
    const auto *cabecera = reinterpret_cast<const unsigned char *>(buffer);
    int total = cabecera[0] * 256 + cabecera[1];
    *longitud = total;
    *tipo = static_cast<uint16_t>(cabecera[2] * 256 + cabecera[3]);

    int recibidos = TCPIP_TAMANO_CABECERA;
    while (total - recibidos > 0 && n > 0) {
        n = PlatRecv(socket, buffer + recibidos, total - recibidos);
        if (n < 0) {
            TcpipLlamarGestor(socket, "into TcpipRecibirMensaje() 2");
            TCP_LOG(8, "TcpipRecibirMensaje <- (3)");
            return -1;
        }
        recibidos += n;
    }
    RegistroDatos(Operacion::RecibirBuffer, buffer, recibidos, sello.texto);
    TCP_LOG(8, "TcpipRecibirMensaje <- (4)");
    return recibidos;
}
