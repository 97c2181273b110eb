/*
 * Hands the gateway's answer bytes to standard output, ignoring non-positive lengths.
 */
#include "gateway/reply.h"

#include "platform/platform.h"

void EscribirRespuestaWeb(const void *datos, int longitud) {
    if (longitud > 0) PlatWrite(PLAT_STDOUT, datos, static_cast<unsigned>(longitud));
}
