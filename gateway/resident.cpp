#include "gateway/resident.h"

#include "gateway/fastcgi.h"
#include "gateway/settings.h"
#include "gateway/trace.h"
#include "platform/bounded.h"
#include "tcpip/core.h"
#include "tcpip/server.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

constexpr int kBacklog = 128;

void Complain(const char *text, const char *value) { std::fprintf(stderr, "kestrcl: %s%s\n", text, value); }

// Parses ADDRESS:PORT and opens a listening socket there; -1 (said on standard error) when it
// cannot.
PlatSocket Listen(const char *where) {
    const char *colon = std::strrchr(where, ':');
    char host[256];
    if (colon == nullptr || colon == where ||
        !BoundedCopyN(host, sizeof host, where, static_cast<size_t>(colon - where))) {
        Complain("--fastcgi wants ADDRESS:PORT, not ", where);
        return PLAT_INVALID_SOCKET;
    }
    const std::string_view digits(colon + 1);
    int port = 0;
    for (char c : digits) port = c >= '0' && c <= '9' && port <= 65535 ? port * 10 + (c - '0') : 65536;
    if (digits.empty() || port < 1 || port > 65535) {
        Complain("--fastcgi wants a port from 1 to 65535, not ", colon + 1);
        return PLAT_INVALID_SOCKET;
    }
    // The socket library is started before a name is looked up: Windows Sockets answer nothing
    // before their start-up.
    if (!TcpipInicializar()) {
        Complain("cannot start the socket library for ", where);
        return PLAT_INVALID_SOCKET;
    }
    uint32_t address = PlatInetAddr(host);
    if (address == PLAT_INADDR_NONE && !PlatGetHostByName(host, &address, nullptr, 0)) {
        Complain("--fastcgi: no IPv4 address for ", host);
        return PLAT_INVALID_SOCKET;
    }
    char dotted[16];
    PlatInetNtoa(address, dotted);
    int bindFailed = 0;
    PlatSocket s = TcpipCreaSocketEscuchaIP(port, kBacklog, &bindFailed, dotted);
    if (s == PLAT_INVALID_SOCKET) {
        std::fprintf(stderr, "kestrcl: cannot listen on %s:%d (error %d%s)\n", dotted, port, PlatLastSocketError(),
                     bindFailed ? ", in binding the port" : "");
    }
    return s;
}

}  // namespace

int ModoResidenteWeb(int argc, char **argv, ArranqueResidenteWeb *a) {
    a->listener = PLAT_INVALID_SOCKET;
    a->kind = PlatStandardInputKind(&a->listener);
    if (a->kind == PLAT_STDIN_OTHER && std::getenv("REQUEST_METHOD") != nullptr) return MODO_CGI;

    const char *fastcgi = nullptr;
    const char *directory = nullptr;
    a->argc = 0;
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        const char **value = i == 0                ? nullptr
                             : arg == "--fastcgi"   ? &fastcgi
                             : arg == "--directory" ? &directory
                                                    : nullptr;
        if (value != nullptr) {
            if (i + 1 >= argc) {
                Complain(argv[i], " wants a value");
                return MODO_ERROR;
            }
            *value = argv[++i];
        } else if (a->argc < static_cast<int>(sizeof a->argv / sizeof a->argv[0]) - 1) {
            a->argv[a->argc++] = argv[i];
        }
    }
    a->argv[a->argc] = nullptr;
    if (a->kind == PLAT_STDIN_OTHER && fastcgi == nullptr) return MODO_CGI;

    if (directory != nullptr && PlatChangeDirectory(directory) != 0) {
        Complain("cannot work in the directory ", directory);
        return MODO_ERROR;
    }
    if (fastcgi != nullptr) {
        a->kind = PLAT_STDIN_OTHER;
        a->listener = Listen(fastcgi);
        if (a->listener == PLAT_INVALID_SOCKET) return MODO_ERROR;
    }
    return MODO_RESIDENTE;
}

int ServirResidenteWeb(const ArranqueResidenteWeb &a) {
    ConfiguracionResidenteWeb();
    // A web server that started the process itself and handed it the listening socket is its
    // parent; once it has gone nobody will connect again. A process started detached (spawn-fcgi
    // leaves it so, its own parent gone at once) is looked after by whoever runs it instead.
    PlatWatchStopRequests(a.kind == PLAT_STDIN_LISTENING_SOCKET && !PlatStartedDetached());
    char **argv = const_cast<char **>(a.argv);

    if (a.kind == PLAT_STDIN_SERVER_PIPE) {
        for (;;) {
            int r = PlatPipeAwaitClient();
            if (r < 0)
                EscribirTrazaFormatoWeb(PLAT_STDERR, "FastCGI: waiting for the web server on the pipe failed: ending\n");
            if (r <= 0) break;
            AtenderConexionFastCgiWeb(EnlaceFastCgiWeb{PLAT_INVALID_SOCKET, true, PLAT_INVALID_SOCKET}, a.argc, argv);
            PlatPipeDisconnect();
            if (PlatStopRequested()) break;
        }
        return 0;
    }

    bool tcp = true;  // until a connection says otherwise (a unix socket has no delay to set)
    for (;;) {
        PlatSocket c = PLAT_INVALID_SOCKET;
        const int r = PlatAcceptOrStop(a.listener, &c);
        if (r == 0) break;
        if (r < 0) {
            const int e = PlatLastSocketError();
            // A listening socket that the web server has shut down takes no connection again.
            if (e == PLAT_WSAEINVAL || e == PLAT_WSAENOTSOCK || e == PLAT_WSAEBADF) {
                EscribirTrazaFormatoWeb(PLAT_STDERR, "FastCGI: the listening socket is closed: ending\n");
                break;
            }
            // Another process took the connection first, or it went away before it was taken.
            if (e == PLAT_WSAEWOULDBLOCK || e == PLAT_WSAECONNABORTED || e == PLAT_WSAECONNRESET || e == PLAT_WSAEINTR)
                continue;
            // Out of descriptors or memory for the moment: a pause rather than a busy loop.
            EscribirTrazaFormatoWeb(PLAT_STDERR, "FastCGI: accepting a connection failed (error %d)\n", e);
            PlatSleepMillis(100);
            continue;
        }
        if (tcp && PlatSetNoDelay(c) != 0) tcp = false;
        AtenderConexionFastCgiWeb(EnlaceFastCgiWeb{c, false, a.listener}, a.argc, argv);
        if (PlatStopRequested()) break;
    }
    return 0;
}
