/*
 * Serves one request: settings reset, path and script name taken from the channel, configuration
 * and trace read, options applied, the application server reached, and the trace closed before
 * each return.
 */
#include "gateway/request.h"

#include "gateway/channel.h"
#include "gateway/exchange.h"
#include "gateway/settings.h"
#include "gateway/startup.h"
#include "gateway/trace.h"
#include "platform/bounded.h"

#include <cstring>

int AtenderPeticionWeb(int argc, char **argv, bool palabrasDeConsulta) {
    RestablecerAjustesWeb();
    GatewaySettings &s = AjustesWeb();
    s.pathInfo = VariableWeb("PATH_INFO");
    if (const char *script = VariableWeb("SCRIPT_NAME")) BoundedCopy(s.programName, script);

    LeerConfiguracionWeb(&s.traceLog);

    // Requests under /GIF are answered with nothing at all.
    if (s.pathInfo && std::strncmp(s.pathInfo, "/GIF", 4) == 0) {
        // Closed here as well, since this early return skips the close below.
        CerrarTrazaWeb(&s.traceLog);
        return 0;
    }

    if (palabrasDeConsulta) AplicarOpcionesWeb(argc, argv);
    else AplicarOpcionesFijasWeb(argc, argv);
    PrepararPeticionWeb();
    int status = ConectarServerWeb(s.serverHost, s.requestedPort, &s.traceLog);
    CerrarTrazaWeb(&s.traceLog);
    return status;
}
