// A connected pair of sockets on loopback, made with the platform layer alone.
#pragma once

#include "platform/platform.h"

struct Pair {
    PlatSocket client = PLAT_INVALID_SOCKET;
    PlatSocket server = PLAT_INVALID_SOCKET;
    // Binds a listener to port 0, reads back the port the system chose, and connects to it. The
    // queued connection is then accepted, and the listener is closed, leaving only the connected
    // pair.
    Pair() {
        PlatSocket l = PlatSocketStream();
        PlatBind(l, PlatInetAddr("127.0.0.1"), 0);
        PlatListen(l, 1);
        uint16_t port = 0;
        PlatGetSockName(l, nullptr, &port);
        client = PlatSocketStream();
        PlatConnect(client, PlatInetAddr("127.0.0.1"), port);
        server = PlatAccept(l, nullptr, nullptr);
        PlatCloseSocket(l);
    }
    ~Pair() {
        PlatCloseSocket(client);
        PlatCloseSocket(server);
    }
    // The destructor closes both sockets, so a copy would close them twice.
    Pair(const Pair &) = delete;
    Pair &operator=(const Pair &) = delete;
};
