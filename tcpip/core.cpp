// Transport state, start-up and clean-up, the network-error handlers and the time stamp.
#include "tcpip/core.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "platform/bounded.h"
#include "platform/platform.h"
#include "tcpip/state.h"

namespace {

// The single process-wide transport state: the accessors below hand out pointers into it, so every
// caller reads and changes the same fields, and these initial values are what TcpipReiniciarEstado
// restores.
struct Estado {
    int iniciado = 0;
    TcpipGestorError gestor = TcpipAvisoErrorRed;
    int32_t contexto = 0;
    // Left empty until a name is assigned, in which case TcpipNombreLocal gives "".
    std::unique_ptr<char[]> nombreLocal;
    char direccionPeer[TCPIP_TAMANO_PEER] = {};
    TcpipDireccionAceptar aceptar = {};
    char modulo[4] = "tcp";
    LogEntrada *ranura = nullptr;
};

Estado estado;

// "%s\nFatal Network Error nº: %d\n", with the ordinal sign as the single byte 0xBA.
void EscribirErrorRed(uint32_t nivel, const char *lugar) {
    char texto[1024];
    BoundedFormat(texto, sizeof texto, "%s\nFatal Network Error n\xBA: %d\n", lugar ? lugar : "",
                  PlatLastSocketError());
    TCP_LOG(nivel, "%s", texto);
}

}  // namespace

char *TcpipNombreModulo() { return estado.modulo; }
LogEntrada **TcpipRanuraModulo() { return &estado.ranura; }
bool TcpipIniciado() { return estado.iniciado != 0; }
const char *TcpipNombreLocal() { return estado.nombreLocal ? estado.nombreLocal.get() : ""; }

void TcpipAsignarNombreLocal(const char *nombre) {
    // nombre must not be null; its length plus the terminator sizes the new copy (for example
    // "host" takes 5 bytes), and the previous copy is freed on replacement.
    size_t n = std::strlen(nombre) + 1;
    estado.nombreLocal = std::make_unique<char[]>(n);
    BoundedCopy(estado.nombreLocal.get(), n, nombre);
}

char *TcpipDireccionPeer() { return estado.direccionPeer; }
TcpipDireccionAceptar *TcpipDireccionAceptacion() { return &estado.aceptar; }

// The handler is called with the context stored beside it by TcpipAsignarGestorError.
void TcpipLlamarGestor(int32_t socket, const char *lugar) { estado.gestor(socket, lugar, estado.contexto); }

int TcpipInicializar() {
    // A library that fails without filling in its reply leaves these at 0: the record says 0.0.
    int mayor = 0, menor = 0;
    char texto[100];
    if (PlatSocketsStartup(1, 1, &mayor, &menor) != 0) {
        BoundedFormat(texto, sizeof texto, "\nError (1) winsock.dll :%d.%d", mayor, menor);
        TCP_LOG(1, "%s", texto);
        return 0;
    }
    // The library started but offers a version other than 1.1, so it is cleaned up again before
    // reporting failure, and iniciado stays 0.
    if (mayor != 1 || menor != 1) {
        BoundedFormat(texto, sizeof texto, "\nError (2) winsock.dll :%d.%d", mayor, menor);
        TCP_LOG(1, "%s", texto);
        TcpipFinalizar();
        return 0;
    }
    estado.iniciado = 1;
    return 1;
}

void TcpipFinalizar() {
    PlatSocketsCleanup();
    estado.iniciado = 0;
}

void TcpipAsignarGestorError(TcpipGestorError gestor, int32_t contexto) {
    // A null handler would crash the first failed send; it stands for the default one.
    estado.gestor = gestor ? gestor : TcpipAvisoErrorRed;
    estado.contexto = contexto;
}

void TcpipModoErrorAviso() { TcpipAsignarGestorError(TcpipAvisoErrorRed, 0); }
void TcpipModoErrorAbortar() { TcpipAsignarGestorError(TcpipAbortarErrorRed, 0); }

void TcpipAvisoErrorRed(int32_t, const char *lugar, int32_t) { EscribirErrorRed(8, lugar); }

void TcpipAbortarErrorRed(int32_t socket, const char *lugar, int32_t) {
    EscribirErrorRed(1, lugar);
    TcpipCerrarSocket(socket);
    std::exit(0);
}

void aux_getlocaltime(char *salida) {
    if (salida == nullptr) {
        TCP_LOG(8, "aux_getlocaltime '%s'", "(null)");
        return;
    }
    std::tm hora{};
    // When the local time can't be read, salida keeps its previous content, and the final record
    // shows it as it is.
    if (PlatLocalTime(PlatTime(), &hora)) {
        TCP_LOG(8, "newtime '%ld'", static_cast<long>(reinterpret_cast<intptr_t>(&hora)));
        // tm_year counts from 1900 and tm_mon from 0, hence the offsets; for example, tm_year 124
        // and tm_mon 2 give "2024-03".
        BoundedFormat(salida, TCPIP_TAMANO_SELLO, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d|%d", hora.tm_year + 1900,
                      hora.tm_mon + 1, hora.tm_mday, hora.tm_hour, hora.tm_min, hora.tm_sec, hora.tm_wday);
    }
    TCP_LOG(8, "aux_getlocaltime '%s'", salida);
}

void TcpipReiniciarEstado() {
    // Cleanup runs only when the library was started, so a reset never calls it unpaired; then
    // every field, including the handler and the owned name, returns to its initial value.
    if (estado.iniciado) TcpipFinalizar();
    estado = Estado{};
}
