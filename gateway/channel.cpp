#include "gateway/channel.h"

#include "platform/platform.h"

#include <cstdlib>

namespace {

const char *CgiVariable(const char *nombre) { return std::getenv(nombre); }

int CgiRead(void *datos, unsigned longitud) { return PlatRead(PLAT_STDIN, datos, longitud); }

void CgiWrite(const void *datos, int longitud) {
    if (longitud > 0) PlatWrite(PLAT_STDOUT, datos, static_cast<unsigned>(longitud));
}

// Receiving waits by itself, and there is nothing else to watch: the web server hears of a
// gone browser only through standard output.
bool CgiWait(int32_t) { return true; }

bool CgiInForce() { return true; }

// What is left of standard input is simply never read.
void CgiBodyRead() {}

constexpr CanalWeb kCgi{CgiVariable, CgiRead, CgiWrite, PlatBinaryStdio, CgiBodyRead, CgiWait, CgiInForce};

const CanalWeb *canal = &kCgi;

}  // namespace

void UsarCanalWeb(const CanalWeb *nuevo) { canal = nuevo ? nuevo : &kCgi; }

const char *VariableWeb(const char *nombre) { return canal->variable(nombre); }
int LeerCuerpoWeb(void *datos, unsigned longitud) { return canal->leer(datos, longitud); }
void EscribirRespuestaWeb(const void *datos, int longitud) { canal->escribir(datos, longitud); }
void ModoBinarioWeb() { canal->modoBinario(); }
void CuerpoLeidoWeb() { canal->cuerpoLeido(); }
bool EsperarRespuestaWeb(int32_t servidor) { return canal->esperarRespuesta(servidor); }
bool PeticionVigenteWeb() { return canal->vigente(); }
