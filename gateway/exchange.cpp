#include "gateway/exchange.h"

#include "gateway/channel.h"
#include "gateway/pages.h"
#include "gateway/settings.h"
#include "gateway/trace.h"
#include "platform/bounded.h"
#include "platform/numbers.h"
#include "platform/platform.h"
#include "tcpip/core.h"
#include "tcpip/sendrecv.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

constexpr int kBlock = 32768;
constexpr char kEndMarker[] = "\n###FIN###\n";
constexpr std::string_view kMultipart = "multipart/form-data; boundary=";

// The working storage of the exchange: fixed, allocated nowhere.
struct {
    char transfer[CABECERA_WEB_CAPACIDAD];  // the request head, then one body chunk
    char reply[kBlock];       // one reply block: the reply may arrive while a body chunk is sent
    char boundary[512];       // "--" and the multipart boundary
    char clientAddress[512];  // sent as CLIP=
    char scratch[512];        // extraction from a forwarded-address header
    bool replyEnded;          // the server closed, or receiving failed: nothing more to relay
} g;

const char *Env(const char *name) { return VariableWeb(name); }

void TraceSendFailure(int traza, int place) {
    EscribirTrazaFormatoWeb(traza, "TcpipEnviarBuffer (%d) error='%d'\r\n", place, PlatLastSocketError());
}

// Receives one block of the reply and passes it on unchanged: to the browser and, when the trace
// is open, as a record of its own followed by a "\r\n" record. The block count, 0 at the end of
// the reply, negative on a receive error (traced); either ends the reply.
int RelayBlock(int32_t socket, int traza) {
    if (!EsperarRespuestaWeb(socket)) {
        // The web server has given the request up: what the server still sends would go
        // nowhere. The connection is shut down at once, so that a send still waiting for room in
        // it ends too, and the server hears that nobody is listening any more.
        g.replyEnded = true;
        PlatShutdown(socket, 2);
        return 0;
    }
    int count = TcpipRecibirBloque(g.reply, kBlock, socket);
    if (count > 0) {
        EscribirRespuestaWeb(g.reply, count);
        EscribirTrazaWeb(traza, g.reply, count);
        EscribirTrazaWeb(traza, "\r\n", 2);
        return count;
    }
    g.replyEnded = true;
    if (count < 0) EscribirTrazaFormatoWeb(traza, "TcpipRecibirBloque error='%d'\r\n", PlatLastSocketError());
    return count;
}

// A server may answer before it has read the whole request (a "too large" page, say). Were the
// gateway to go on sending without reading, a reply bigger than the socket buffers would leave
// both sides waiting for each other for ever: so while a send waits for room, the reply is relayed
// as it arrives.
bool RelayWhileSending(int32_t socket, void *context) {
    return RelayBlock(socket, *static_cast<int *>(context)) > 0;
}

void Send(int32_t socket, const char *data, int length, int traza, int place) {
    // Nothing more goes to the server for a request that the web server has given up.
    if (!PeticionVigenteWeb()) return;
    int sent = g.replyEnded ? TcpipEnviarBuffer(socket, data, length)
                            : TcpipEnviarBufferVigilando(socket, data, length, RelayWhileSending, &traza);
    if (sent < 0 && PeticionVigenteWeb()) TraceSendFailure(traza, place);
}

// The fallback page; the exit status of a CGI program that wrote it.
int FailurePath(int32_t puerto, int *traza) {
    static const char record[] = "SOCKET_ERROR \r\n";
    EscribirTrazaWeb(*traza, record, sizeof record - 1);
    if (puerto == AjustesWeb().basePort) PaginaNoServerWeb(traza);
    else PaginaTimeoutWeb(traza);
    CerrarTrazaWeb(traza);
    return 1;
}

// The first dotted-decimal run of a forwarded-address header, at most 20 characters.
const char *ExtractAddress(const char *header) {
    const char *p = header;
    while (*p && !(*p >= '0' && *p <= '9')) ++p;
    BoundedCopyN(g.scratch, sizeof g.scratch, p, strnlen(p, 64));
    size_t n = 0;
    while (g.scratch[n] && ((g.scratch[n] >= '0' && g.scratch[n] <= '9') || g.scratch[n] == '.')) ++n;
    g.scratch[n < 20 ? n : 20] = '\0';
    return g.scratch;
}

void FindClientAddress(const GatewaySettings &s) {
    BoundedCopy(g.clientAddress, s.remoteAddrSwitch ? "" : "IP");
    const char *header;
    if (s.forwardedForSwitch && (header = Env("HTTP_X_FORWARDED_FOR")))
        if (*ExtractAddress(header)) BoundedCopy(g.clientAddress, g.scratch);
    if (s.clientIpSwitch && g.clientAddress[0] == '\0' && (header = Env("HTTP_CLIENT_IP")))
        if (*ExtractAddress(header)) BoundedCopy(g.clientAddress, g.scratch);
    if (g.clientAddress[0] == '\0' && s.remoteAddrSwitch && (header = Env("REMOTE_ADDR")))
        BoundedCopy(g.clientAddress, header);
}

// The characters a multipart boundary is made of (RFC 2046): digits, letters, '()+_,-./:=? and
// the space.
bool IsBoundaryCharacter(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c != '\0' && std::strchr("'()+_,-./:=? ", c) != nullptr);
}

// The boundary goes into the head as it is, ahead of the head's own items: a byte outside the
// boundary's set ('&', a line feed, the ';' of a following parameter) ends it there, so that a
// browser cannot add head items through it. A quoted boundary (boundary="a b") is taken without
// its quotes. Nothing left gives the empty boundary, "--" alone.
void TakeBoundary(const char *value) {
    if (*value == '"') ++value;
    size_t length = 0;
    while (length < sizeof g.boundary && IsBoundaryCharacter(value[length])) ++length;
    BoundedFormat(g.boundary, sizeof g.boundary, "--%.*s", static_cast<int>(length), value);
}

// The method digit: '0' for anything but a POST, '1' for a POST, '2' for a multipart POST
// (whose boundary is then kept with its leading "--").
char MethodDigit() {
    const char *method = Env("REQUEST_METHOD");
    if (method == nullptr) method = "GET";
    g.boundary[0] = '\0';
    if (std::strncmp(method, "POST", 4) != 0 && std::strncmp(method, "post", 4) != 0) return '0';
    const char *type = Env("CONTENT_TYPE");
    if (type == nullptr || !std::string_view(type).starts_with(kMultipart)) return '1';
    TakeBoundary(type + kMultipart.size());
    return '2';
}

// Writes PATH_INFO as the PATH= value into out, at most room bytes, unterminated; returns the
// bytes written. The web server has decoded it already, so it may hold '&' (which would start
// head items of the browser's making, a CLIP= ahead of the real one) or a line break (which could
// end the head early): '&', CR and LF are written as %26, %0D and %0A. Every other byte is
// written as it is, so a path that held none of the three arrives unchanged. An escape is never
// cut in two: the value ends before one that does not fit.
size_t EncodePathValue(char *out, size_t room, const char *path) {
    static const char hex[] = "0123456789ABCDEF";
    size_t used = 0;
    for (const char *p = path; *p; ++p) {
        const bool escaped = *p == '&' || *p == '\r' || *p == '\n';
        const size_t width = escaped ? 3 : 1;
        if (room - used < width) break;
        if (escaped) {
            out[used] = '%';
            out[used + 1] = hex[static_cast<unsigned char>(*p) >> 4];
            out[used + 2] = hex[static_cast<unsigned char>(*p) & 0xF];
        } else {
            out[used] = *p;
        }
        used += width;
    }
    return used;
}

// The head, in order: digit, boundary, "&"; PATH=; OAI= (OPAC mode); CLIP=; PROG= and the
// preamble; "\n" for a multipart body. Everything but PATH_INFO is bounded by its own
// setting, so PATH_INFO alone is cut to the room that is left in the head's buffer: the head is
// at most 32,799 bytes.
int BuildHead(const GatewaySettings &s, char digit, char *head) {
    char oai[24] = "";
    if (s.opacMode) BoundedFormat(oai, sizeof oai, "OAI=%d&", s.oaiFlag);
    const char *multipartEnd = digit == '2' ? "\n" : "";
    int tail = std::snprintf(nullptr, 0, "%sCLIP=%s&PROG=%s&%s%s", oai, g.clientAddress, s.programName, s.preamble,
                             multipartEnd);

    const size_t capacity = CABECERA_WEB_CAPACIDAD;
    BoundedFormat(head, capacity, "%c%s&", digit, g.boundary);
    if (s.pathInfo) {
        BoundedAppend(head, capacity, "PATH=");
        size_t used = std::strlen(head) + std::strlen("&") + static_cast<size_t>(tail);
        size_t room = used < capacity - 1 ? capacity - 1 - used : 0;
        size_t at = std::strlen(head);
        head[at + EncodePathValue(head + at, room, s.pathInfo)] = '\0';
        BoundedAppend(head, capacity, "&");
    }
    BoundedAppendFormat(head, capacity, "%sCLIP=%s&PROG=%s&%s%s", oai, g.clientAddress, s.programName, s.preamble,
                        multipartEnd);
    return static_cast<int>(std::strlen(head));
}

// The body, as read from standard input, in chunks of at most 32,768 bytes.
void SendBody(int32_t socket, int traza) {
    int64_t remaining = TextToLong(Env("CONTENT_LENGTH"));
    while (remaining > 0) {
        unsigned want = remaining < kBlock ? static_cast<unsigned>(remaining) : kBlock;
        int got = LeerCuerpoWeb(g.transfer, want);
        if (got <= 0) break;
        Send(socket, g.transfer, got, traza, 4);
        remaining -= got;
    }
}

// The transport keeps only the low 16 bits of a port: 70,000 would reach port 4,464, which may
// well be below the base port, where a browser's direct form must not lead. A port outside
// 0 to 65,535 is not connected to at all.
int32_t ConnectTo(const char *servidor, int32_t port) {
    if (port < 0 || port > 65535) return -1;
    return TcpipConectarServer(servidor, port);
}

// A port that LASTPORT= puts out of the direct form's reach. The base port is always in reach.
bool BeyondLastPort(const GatewaySettings &s, int32_t puerto) {
    return s.lastPortSet && puerto != s.basePort && puerto > s.lastPort;
}

// Connects to the server process for the request; -1 when there is none to be had.
int32_t Connect(const GatewaySettings &s, const char *servidor, int32_t puerto, int traza) {
    if (s.multiport) {
        if (puerto < s.basePort || BeyondLastPort(s, puerto)) return -1;
        EscribirTrazaFormatoWeb(traza, "nPort '%d' nPuertoBase\r\n", puerto);
        return ConnectTo(servidor, puerto);
    }
    static const char record[] = "bMultiport 0\r\n";
    EscribirTrazaWeb(traza, record, sizeof record - 1);
    // The handshake names the port in five digits; a port it cannot name cannot be asked for, nor
    // one beyond LASTPORT=.
    if (puerto < 0 || puerto > 99999 || BeyondLastPort(s, puerto)) return -1;
    int32_t socket = ConnectTo(servidor, s.basePort);
    if (socket == -1) return -1;
    char handshake[8];
    BoundedFormat(handshake, sizeof handshake, "%c%.5d", s.portMarker, puerto);
    // Sent plainly: the one byte that answers it is the handshake's, not the reply's.
    if (TcpipEnviarBuffer(socket, handshake, 6) < 0) TraceSendFailure(traza, 1);
    g.transfer[0] = '\0';
    if (TcpipRecibirBuffer(g.transfer, 1, socket) == nullptr) TraceSendFailure(traza, 2);
    if (g.transfer[0] != 'B') {
        TcpipCerrarSocket(socket);
        return -1;
    }
    return socket;
}

}  // namespace

int ConstruirCabeceraWeb(char *cabecera, char *digito) {
    const GatewaySettings &s = AjustesWeb();
    *digito = MethodDigit();
    FindClientAddress(s);
    return BuildHead(s, *digito, cabecera);
}

int ConectarServerWeb(const char *servidor, int32_t puerto, int *traza) {
    const GatewaySettings &s = AjustesWeb();
    int64_t start = PlatTime();
    EscribirTrazaFormatoWeb(*traza, "ConectarServerWeb -> '%s' '%d'\r\n", servidor, puerto);

    int32_t socket = Connect(s, servidor, puerto, *traza);
    if (socket == -1) return FailurePath(puerto, traza);
    g.replyEnded = false;
    // Untranslated standard input and output from here on: the reply may start to arrive while
    // the request is still being sent.
    ModoBinarioWeb();

    char digit;
    int headLength = ConstruirCabeceraWeb(g.transfer, &digit);
    Send(socket, g.transfer, headLength, *traza, 3);

    if (digit != '0') {
        SendBody(socket, *traza);
    } else if (const char *query = Env("QUERY_STRING")) {
        Send(socket, query, static_cast<int>(strnlen(query, INT32_MAX)), *traza, 5);
    }
    CuerpoLeidoWeb();
    Send(socket, kEndMarker, sizeof kEndMarker - 1, *traza, 6);

    // The reply, block by block as it comes, unchanged (what arrived while the request was sent
    // has been relayed already). A browser that has gone away makes the writes fail; they are not
    // looked at, and the reply is still read to its end.
    while (!g.replyEnded) RelayBlock(socket, *traza);

    EscribirTrazaFormatoWeb(*traza, "ConectarServerWeb <- (%lf)\r\n", PlatDiffTime(PlatTime(), start));
    // Every reply byte has been written unbuffered already: there is nothing left to flush.
    TcpipCerrarSocket(socket);
    return 0;
}
