// The floor for the gateway benchmarks: the least a program can do to pass a request to the
// application server and its reply to standard output. It connects to 127.0.0.1 at the port in
// RELAY_PORT, sends a short head, the query string and the end marker, then copies what
// arrives, 32 KB at a time, to standard output until the server closes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool WriteAll(int fd, const char *data, size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

int main() {
    const char *portText = std::getenv("RELAY_PORT");
    const char *query = std::getenv("QUERY_STRING");
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(portText ? std::atoi(portText) : 7000));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) return 1;

    char head[4096];
    int n = std::snprintf(head, sizeof head, "0&CLIP=&PROG=relay&%s\n###FIN###\n", query ? query : "");
    if (n < 0 || static_cast<size_t>(n) >= sizeof head) return 1;
    for (int sent = 0; sent < n;) {
        ssize_t s = send(fd, head + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL);
        if (s <= 0) return 1;
        sent += static_cast<int>(s);
    }
    static char buffer[32768];
    for (ssize_t got; (got = recv(fd, buffer, sizeof buffer, 0)) != 0;) {
        if (got < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // A reader that went away ends the copy, as it would for the gateway's output.
        if (!WriteAll(STDOUT_FILENO, buffer, static_cast<size_t>(got))) break;
    }
    close(fd);
    return 0;
}
