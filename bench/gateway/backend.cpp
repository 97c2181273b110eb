// bench-backend: the back end of the resident-mode benchmark, one process serving two ports with
// a thread per connection (so that it measures none of its own process starts): the gateway's
// protocol on one (the request read up to the end marker, a complete CGI response, close), and
// plain HTTP/1.1 on the other (for lighttpd's mod_proxy, the floor of any gateway). Both answer
// with the same body: `--bytes N` bytes (default 2048), or the number a request asks for with
// "bytes=N" in its query.
//
// usage: bench-backend --port-file FILE [--bytes N]
//   writes "GATEWAY_PORT HTTP_PORT" to FILE once both listen on 127.0.0.1; SIGTERM stops it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

namespace {

constexpr std::string_view kEndMarker = "\n###FIN###\n";
size_t defaultBytes = 2048;
volatile sig_atomic_t stopRequested = 0;

void OnStop(int) { stopRequested = 1; }

int Listen(uint16_t *port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd, 1024) != 0) return -1;
    socklen_t length = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length);
    *port = ntohs(a.sin_port);
    return fd;
}

bool SendAll(int fd, const char *data, size_t length) {
    while (length > 0) {
        ssize_t n = send(fd, data, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// The body size a request asks for ("bytes=N" anywhere in its text), or the default.
size_t AskedBytes(std::string_view text) {
    size_t at = text.find("bytes=");
    if (at == std::string_view::npos) return defaultBytes;
    return std::strtoull(std::string(text.substr(at + 6, 20)).c_str(), nullptr, 10);
}

// The body: printable bytes, sent in pieces of a fixed block.
bool SendBody(int fd, size_t bytes) {
    static const std::string block = [] {
        std::string b(65536, '\0');
        for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>('a' + i % 26);
        return b;
    }();
    while (bytes > 0) {
        size_t n = bytes < block.size() ? bytes : block.size();
        if (!SendAll(fd, block.data(), n)) return false;
        bytes -= n;
    }
    return true;
}

// Reads the request up to the end marker, keeping only its start (where the query is) and the
// last bytes: an upload of any size costs no memory here.
void ServeGateway(int fd) {
    std::string start, last;
    char buffer[65536];
    while (last.size() < kEndMarker.size() || last.compare(last.size() - kEndMarker.size(), kEndMarker.size(), kEndMarker) != 0) {
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close(fd);
            return;
        }
        if (start.size() < 4096) start.append(buffer, std::min<size_t>(static_cast<size_t>(n), 4096 - start.size()));
        last.append(buffer, static_cast<size_t>(n));
        if (last.size() > kEndMarker.size()) last.erase(0, last.size() - kEndMarker.size());
    }
    const size_t bytes = AskedBytes(start);
    const std::string head = "Content-Type: text/plain\r\n\r\n";
    if (SendAll(fd, head.data(), head.size())) SendBody(fd, bytes);
    close(fd);
}

void ServeHttp(int fd) {
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::string pending;
    char buffer[16384];
    for (;;) {
        size_t end;
        while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
            ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                close(fd);
                return;
            }
            pending.append(buffer, static_cast<size_t>(n));
        }
        std::string head = pending.substr(0, end + 4);
        pending.erase(0, end + 4);
        for (char &c : head) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        size_t at = head.find("\r\ncontent-length:");
        size_t body = at == std::string::npos ? 0 : std::strtoull(head.c_str() + at + 17, nullptr, 10);
        while (pending.size() < body) {
            ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                close(fd);
                return;
            }
            pending.append(buffer, static_cast<size_t>(n));
        }
        pending.erase(0, body);
        const size_t bytes = AskedBytes(head.substr(0, head.find("\r\n")));
        const bool closing = head.find("\r\nconnection: close") != std::string::npos;
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(bytes) +
                                  (closing ? "\r\nConnection: close" : "") + "\r\n\r\n";
        if (!SendAll(fd, reply.data(), reply.size()) || !SendBody(fd, bytes) || closing) break;
    }
    close(fd);
}

}  // namespace

int main(int argc, char **argv) {
    const char *portFile = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port-file") == 0 && i + 1 < argc) portFile = argv[++i];
        else if (std::strcmp(argv[i], "--bytes") == 0 && i + 1 < argc) defaultBytes = std::strtoull(argv[++i], nullptr, 10);
        else {
            std::fprintf(stderr, "usage: %s --port-file FILE [--bytes N]\n", argv[0]);
            return 2;
        }
    }
    if (portFile == nullptr) return 2;
    signal(SIGPIPE, SIG_IGN);
    struct sigaction stop{};
    stop.sa_handler = OnStop;
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGINT, &stop, nullptr);
    uint16_t ports[2];
    int listeners[2] = {Listen(&ports[0]), Listen(&ports[1])};
    if (listeners[0] < 0 || listeners[1] < 0) return 1;
    const std::string temporary = std::string(portFile) + ".part";
    if (FILE *f = std::fopen(temporary.c_str(), "w")) {
        std::fprintf(f, "%u %u\n", ports[0], ports[1]);
        std::fclose(f);
        std::rename(temporary.c_str(), portFile);
    }
    pollfd fds[2] = {{listeners[0], POLLIN, 0}, {listeners[1], POLLIN, 0}};
    while (!stopRequested) {
        if (poll(fds, 2, 200) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            int fd = accept4(listeners[i], nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            std::thread(i == 0 ? ServeGateway : ServeHttp, fd).detach();
        }
    }
    return 0;
}
