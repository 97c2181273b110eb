// example-appserver: a small application server that speaks the gateway's protocol, so that a
// request can be followed all the way from a browser through the web server and kestrcl.
//
// It listens on a base port and on the ports after it, reads each request up to the end
// marker, and answers with a complete CGI response: a page that shows the head items it
// received and the payload's size and SHA-256 (and each uploaded part's), or, for a request
// with a "reply-bytes=N" field, N bytes of deterministic data. With --single-port it listens
// on the base port only and answers the gateway's port handshake. Every connection is served
// by a process of its own; SIGINT or SIGTERM stops the server.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tcpip/tcpip.h"
#include "tools/appserver_reply.h"
#include "tools/appserver_request.h"

namespace {

// A request larger than this is answered with an error page instead of being kept in memory.
constexpr size_t kMaxRequestBytes = size_t(256) << 20;
constexpr int kBlock = 32768;

struct Options {
    std::string host = "127.0.0.1";
    int port = 7000;
    int extraPorts = 0;
    bool singlePort = false;
    std::string portFile;
    bool quiet = false;
};

struct Listener {
    int32_t socket;
    int port;
};

volatile sig_atomic_t stopRequested = 0;

void OnStopSignal(int) { stopRequested = 1; }

[[noreturn]] void Usage(const char *program, int status) {
    std::fprintf(status ? stderr : stdout,
                 "usage: %s [--host ADDRESS] [--port N] [--extra-ports K] [--single-port]\n"
                 "          [--port-file FILE] [--quiet]\n"
                 "  --host ADDRESS   local address to listen on (default 127.0.0.1)\n"
                 "  --port N         base port (default 7000; 0 picks a free one)\n"
                 "  --extra-ports K  also serve the K ports after the base port\n"
                 "  --single-port    listen on the base port only and answer the port handshake\n"
                 "                   (for a gateway configured with MULTIPORT=0)\n"
                 "  --port-file FILE write the ports served, one a line, once listening\n"
                 "  --quiet          no line per request on standard error\n",
                 program);
    std::exit(status);
}

bool ParseInt(const char *text, int low, int high, int *out) {
    char *end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < low || v > high) return false;
    *out = static_cast<int>(v);
    return true;
}

Options ParseOptions(int argc, char **argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> const char * {
            if (i + 1 >= argc) Usage(argv[0], 2);
            return argv[++i];
        };
        if (a == "--host") {
            o.host = value();
        } else if (a == "--port") {
            if (!ParseInt(value(), 0, 65535, &o.port)) Usage(argv[0], 2);
        } else if (a == "--extra-ports") {
            if (!ParseInt(value(), 0, 64, &o.extraPorts)) Usage(argv[0], 2);
        } else if (a == "--single-port") {
            o.singlePort = true;
        } else if (a == "--port-file") {
            o.portFile = value();
        } else if (a == "--quiet") {
            o.quiet = true;
        } else if (a == "--help" || a == "-h") {
            Usage(argv[0], 0);
        } else {
            Usage(argv[0], 2);
        }
    }
    return o;
}

int BoundPort(int32_t socket) {
    uint16_t port = 0;
    if (PlatGetSockName(socket, nullptr, &port) != 0) return -1;
    return PlatNtohs(port);
}

void CloseAll(std::vector<Listener> &listeners) {
    for (Listener &l : listeners) PlatCloseSocket(l.socket);
    listeners.clear();
}

// Opens the base port and the extra ports after it (only the base port in single-port mode).
// With base port 0 it looks for a free run of ports.
bool OpenListeners(const Options &o, std::vector<Listener> *out) {
    int count = o.singlePort ? 1 : 1 + o.extraPorts;
    for (int attempt = 0; attempt < (o.port == 0 ? 50 : 1); ++attempt) {
        CloseAll(*out);
        int bindFailed = 0;
        int32_t base = TcpipCreaSocketEscuchaIP(o.port, 64, &bindFailed, o.host.c_str());
        if (base < 0) {
            if (o.port != 0) std::fprintf(stderr, "example-appserver: cannot listen on port %d\n", o.port);
            continue;
        }
        int basePort = BoundPort(base);
        out->push_back({base, basePort});
        for (int i = 1; i < count; ++i) {
            int32_t s = basePort + i <= 65535 ? TcpipCreaSocketEscuchaIP(basePort + i, 64, &bindFailed, o.host.c_str()) : -1;
            if (s < 0) break;
            out->push_back({s, basePort + i});
        }
        if (static_cast<int>(out->size()) == count) return true;
        if (o.port != 0) std::fprintf(stderr, "example-appserver: cannot listen on port %d\n", basePort + int(out->size()));
    }
    CloseAll(*out);
    return false;
}

bool WritePortFile(const std::string &path, const std::vector<Listener> &listeners, int extraPorts) {
    // Written under another name and renamed, so a reader never sees half of it.
    std::string temporary = path + ".part";
    FILE *f = std::fopen(temporary.c_str(), "w");
    if (!f) return false;
    int base = listeners.front().port;
    for (int i = 0; i <= extraPorts; ++i) std::fprintf(f, "%d\n", base + i);
    bool ok = std::fclose(f) == 0;
    return ok && std::rename(temporary.c_str(), path.c_str()) == 0;
}

void SendReply(int32_t conn, const AppRequest &request, int port) {
    int64_t dataBytes = AppRequestedReplyBytes(request);
    if (dataBytes < 0) {
        std::string page = AppBuildPage(request, port);
        TcpipEnviarBuffer(conn, page.data(), static_cast<int>(page.size()));
        return;
    }
    std::string header = AppDataReplyHeader(static_cast<uint64_t>(dataBytes));
    if (TcpipEnviarBuffer(conn, header.data(), static_cast<int>(header.size())) < 0) return;
    static char chunk[1 << 20];
    for (uint64_t offset = 0; offset < static_cast<uint64_t>(dataBytes);) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(sizeof chunk, static_cast<uint64_t>(dataBytes) - offset));
        AppReplyData(offset, chunk, n);
        if (TcpipEnviarBuffer(conn, chunk, static_cast<int>(n)) < 0) return;
        offset += n;
    }
}

// Serves one connection: the port handshake in single-port mode, the request up to the end
// marker, the reply, the close.
void Serve(int32_t conn, int port, const Options &o, const std::vector<Listener> &listeners) {
    if (o.singlePort) {
        char handshake[7] = {};
        if (!TcpipRecibirBuffer(handshake, 6, conn)) return;
        int asked = -1;
        bool wellFormed = (handshake[0] == 'X' || handshake[0] == 'O') && std::strlen(handshake) == 6 &&
                          std::strspn(handshake + 1, "0123456789") == 5;
        if (wellFormed) asked = std::atoi(handshake + 1);
        int base = listeners.front().port;
        bool served = asked >= base && asked <= base + o.extraPorts;
        char answer = served ? 'B' : 'N';
        TcpipEnviarBuffer(conn, &answer, 1);
        if (!served) return;
        port = asked;
    }

    std::string raw;
    char block[kBlock];
    size_t end = std::string::npos;
    while (end == std::string::npos) {
        int n = TcpipRecibirBloque(block, kBlock, conn);
        if (n <= 0) return;  // the gateway went away before the end marker
        size_t searchFrom = raw.size() >= kEndMarker.size() ? raw.size() - kEndMarker.size() + 1 : 0;
        raw.append(block, static_cast<size_t>(n));
        end = AppFindEndMarker(raw, searchFrom);
        if (end == std::string::npos && raw.size() > kMaxRequestBytes) {
            std::string page = AppBuildErrorPage("413 Payload Too Large", "The request is larger than this server accepts.");
            TcpipEnviarBuffer(conn, page.data(), static_cast<int>(page.size()));
            return;
        }
    }
    raw.resize(end);

    AppRequest request;
    if (!AppParseRequest(raw, &request)) {
        std::string page = AppBuildErrorPage("400 Bad Request", "The request does not start with a method digit.");
        TcpipEnviarBuffer(conn, page.data(), static_cast<int>(page.size()));
        return;
    }
    if (!o.quiet) {
        const std::string *path = AppHeadValue(request, "PATH");
        std::fprintf(stderr, "example-appserver: port %d method %c path '%s' payload %zu bytes\n", port,
                     request.methodDigit, path ? path->c_str() : "", request.payload.size());
    }
    SendReply(conn, request, port);
}

void ReapChildren(std::vector<pid_t> *children) {
    int status;
    for (pid_t pid; (pid = waitpid(-1, &status, WNOHANG)) > 0;) {
        std::erase(*children, pid);
    }
}

}  // namespace

int main(int argc, char **argv) {
    Options o = ParseOptions(argc, argv);
    struct sigaction stop{};
    stop.sa_handler = OnStopSignal;
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);

    std::vector<Listener> listeners;
    if (!OpenListeners(o, &listeners)) {
        std::fprintf(stderr, "example-appserver: no listening socket on %s\n", o.host.c_str());
        return 1;
    }
    if (!o.portFile.empty() && !WritePortFile(o.portFile, listeners, o.extraPorts)) {
        std::fprintf(stderr, "example-appserver: cannot write %s\n", o.portFile.c_str());
        CloseAll(listeners);
        return 1;
    }
    int base = listeners.front().port;
    std::printf("example-appserver: listening on %s port %d", o.host.c_str(), base);
    if (o.extraPorts > 0) std::printf(" to %d", base + o.extraPorts);
    std::printf(o.singlePort ? " (single-port: handshake on the base port)\n" : "\n");
    std::fflush(stdout);

    std::vector<PlatSocket> sockets;
    for (const Listener &l : listeners) sockets.push_back(l.socket);
    std::vector<pid_t> children;
    while (!stopRequested) {
        ReapChildren(&children);
        bool ready[65] = {};
        // A short wait, so that a stop signal is seen soon even when no connection comes.
        int n = PlatSelectRead(sockets.data(), static_cast<int>(sockets.size()), ready, 200000);
        if (n <= 0) continue;
        for (size_t i = 0; i < listeners.size() && !stopRequested; ++i) {
            if (!ready[i]) continue;
            char peer[16] = {};
            int32_t conn = TcpipAceptarConexion(listeners[i].socket, peer);
            if (conn < 0) continue;
            pid_t pid = fork();
            if (pid == 0) {
                signal(SIGINT, SIG_DFL);
                signal(SIGTERM, SIG_DFL);
                for (const Listener &l : listeners) PlatCloseSocket(l.socket);
                Serve(conn, listeners[i].port, o, listeners);
                TcpipCerrarSocket(conn);
                std::fflush(stderr);
                _exit(0);
            }
            if (pid > 0) children.push_back(pid);
            // The parent only drops its handle: a shutdown here would end the child's connection.
            PlatCloseSocket(conn);
        }
    }

    CloseAll(listeners);
    // Connections in progress get a moment to finish, then are ended.
    for (int waited = 0; !children.empty() && waited < 50; ++waited) {
        ReapChildren(&children);
        if (!children.empty()) usleep(100000);
    }
    for (pid_t pid : children) kill(pid, SIGKILL);
    while (!children.empty() && waitpid(children.back(), nullptr, 0) >= 0) children.pop_back();
    std::printf("example-appserver: stopped\n");
    return 0;
}
