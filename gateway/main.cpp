// kestrcl: started by the web server once per HTTP request (CGI), it reads its settings, sends
// the request to the application server, copies the reply to standard output, and ends.
// Started with a listening end instead (FastCGI: a listening socket on standard input, or
// --fastcgi ADDRESS:PORT), it stays resident and serves request after request.
#include "gateway/request.h"
#include "gateway/resident.h"
#include "platform/platform.h"

int main(int argc, char **argv) {
    // A browser that goes away must not end the gateway through a broken pipe.
    PlatIgnoreBrokenPipe();
    // Started with a standard stream closed, the connection must not become "standard output".
    PlatGuardStdio();
    ArranqueResidenteWeb arranque;
    switch (ModoResidenteWeb(argc, argv, &arranque)) {
    case MODO_CGI: return AtenderPeticionWeb(argc, argv, true);
    case MODO_RESIDENTE: return ServirResidenteWeb(arranque);
    default: return 2;  // a resident start that cannot be served: the reason is on standard error
    }
}
