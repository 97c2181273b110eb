// kestrcl: started by the web server once per HTTP request (CGI). Reads its settings, sends
// the request to the application server, copies the reply to standard output, and ends.
#include "gateway/exchange.h"
#include "gateway/settings.h"
#include "gateway/startup.h"
#include "gateway/trace.h"
#include "platform/bounded.h"
#include "platform/platform.h"

#include <cstdlib>
#include <cstring>

int main(int argc, char **argv) {
    // A browser that goes away must not end the gateway through a broken pipe.
    PlatIgnoreBrokenPipe();
    // Started with a standard stream closed, the connection must not become "standard output".
    PlatGuardStdio();
    GatewaySettings &s = AjustesWeb();
    s.traceLog = -1;
    s.pathInfo = std::getenv("PATH_INFO");
    if (const char *script = std::getenv("SCRIPT_NAME")) BoundedCopy(s.programName, script);

    LeerConfiguracionWeb(&s.traceLog);

    // Requests under /GIF are answered with nothing at all.
    if (s.pathInfo && std::strncmp(s.pathInfo, "/GIF", 4) == 0) {
        CerrarTrazaWeb(&s.traceLog);
        return 0;
    }

    AplicarOpcionesWeb(argc, argv);
    PrepararPeticionWeb();
    ConectarServerWeb(s.serverHost, s.requestedPort, &s.traceLog);
    CerrarTrazaWeb(&s.traceLog);
    return 0;
}
