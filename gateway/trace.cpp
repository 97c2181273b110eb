/*
 * Writes the gateway's trace records, each a "time [pid]@" prefix written before the caller's
 * bytes; the formatted form builds its text first and then writes it the same way. Closing sets
 * the handle to -1, so any later write does nothing.
 */
#include "gateway/trace.h"

#include "platform/bounded.h"
#include "platform/platform.h"

#include <cstdarg>
#include <cstring>
#include <ctime>

void EscribirTrazaWeb(int traza, const void *datos, int longitud) {
    if (traza < 0) return;
    char hora[32] = "";
    std::tm local{};
    if (PlatLocalTime(PlatTime(), &local)) {
        // When local time or its formatting fails, the time is left empty and the record still
        // carries its pid.
        if (std::strftime(hora, sizeof hora, "%H:%M:%S-%d/%m/%Y", &local) == 0) hora[0] = '\0';
    }
    char prefijo[128];
    BoundedFormat(prefijo, sizeof prefijo, "%s [%d]@", hora, PlatGetPid());
    PlatWrite(traza, prefijo, static_cast<unsigned>(std::strlen(prefijo)));
    if (longitud > 0) PlatWrite(traza, datos, static_cast<unsigned>(longitud));
}

void EscribirTrazaFormatoWeb(int traza, const char *formato, ...) {
    if (traza < 0) return;
    char linea[1024];
    va_list args;
    va_start(args, formato);
    BoundedFormatV(linea, sizeof linea, formato, args);
    va_end(args);
    EscribirTrazaWeb(traza, linea, static_cast<int>(std::strlen(linea)));
}

int AbrirTrazaWeb(const char *ruta) { return PlatOpenAppend(ruta); }

void CerrarTrazaWeb(int *traza) {
    if (*traza >= 0) PlatClose(*traza);
    *traza = -1;
}
