/*
 * Level names map to bit masks here, and the functions turn levels into record labels and
 * comma-separated level texts into masks.
 */
#include "log/levels.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "log/log.h"
#include "platform/bounded.h"

const LogNivel LOG_NIVELES[LOG_NUM_NIVELES] = {
    {"fatal", 1}, {"debug", 9}, {"warn", 9}, {"log", 9}, {"all", 0xFFFF}, {"none", 0},
};

int LogIndiceNivel(const char *nombre) {
    if (nombre == nullptr) return -1;
    for (size_t i = 0; i < LOG_NUM_NIVELES; ++i) {
        if (std::strcmp(LOG_NIVELES[i].nombre, nombre) == 0) return static_cast<int>(i);
    }
    return -1;
}

// Walks down while the lower neighbour's mask holds every bit of nivel; for index 3 ("log") and
// level 8 it passes "warn" and "debug" and stops at "fatal" (1 & 8 is 0), giving 1, "[debug]".
size_t LogIndiceEtiqueta(size_t indice, uint32_t nivel) {
    while (indice > 0 && (LOG_NIVELES[indice - 1].mascara & nivel) == nivel) --indice;
    return indice;
}

void LogEtiquetaCompuesta(uint32_t nivel, char *etiqueta, size_t capacidad) {
    if (capacidad == 0) return;
    etiqueta[0] = '\0';
    uint32_t resto = nivel;
    // Level 8 gives "[debug][warn][all]": after "debug" the rest wraps to 0xFFFFFFFF, which still
    // meets "warn" and "all" but not "log".
    for (size_t i = 0; i < LOG_NUM_NIVELES && resto != 0; ++i) {
        if (LOG_NIVELES[i].mascara & resto) {
            BoundedAppendFormat(etiqueta, capacidad, "[%s]", LOG_NIVELES[i].nombre);
            resto -= LOG_NIVELES[i].mascara;
        }
    }
}

uint32_t LogLeerNiveles(const char *texto, uint32_t inicial) {
    uint32_t resultado = inicial;
    if (texto == nullptr) return resultado;
    const char *p = texto;
    while (*p) {
        const char *fin = std::strchr(p, ',');
        if (fin == nullptr) fin = p + std::strlen(p);
        std::string_view token(p, static_cast<size_t>(fin - p));
        // A token starting with a digit or minus sets the mask outright; a name ORs in its mask,
        // "none" resets it to 0, and an unknown or empty token changes nothing.
        if (!token.empty() && (token[0] == '-' || (token[0] >= '0' && token[0] <= '9'))) {
            // strtoll stops at the first character that is not part of the number (the ","
            // at the latest); the value wraps to 32 bits as an unsigned mask.
            resultado = static_cast<uint32_t>(std::strtoll(p, nullptr, 10));
        } else {
            for (const LogNivel &n : LOG_NIVELES) {
                if (token == n.nombre) {
                    resultado = n.mascara ? (resultado | n.mascara) : 0;
                    break;
                }
            }
        }
        p = *fin ? fin + 1 : fin;
    }
    return resultado;
}

uint32_t LogLeerNivelesDefecto(const char *texto) { return LogLeerNiveles(texto, 1); }
