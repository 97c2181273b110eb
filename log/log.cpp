#include "log/log.h"

#include <cstdarg>

namespace {

struct LogState {
    uint32_t mascara = 1;
    int32_t silenciarDesconocidos = 1;
    FILE *fichero = nullptr;
    LogAviso avisoPrevio = nullptr;
    int32_t valorPrevio = 0;
    LogAviso avisoPosterior = nullptr;
    int32_t valorPosterior = 0;
};

LogState state;

}  // namespace

// Until a configuration is loaded there is no module list: every record is dropped here.
void LogEscribir(uint32_t nivel, char *modulo, LogEntrada ** /*ranura*/, const char * /*formato*/, ...) {
    if ((state.mascara & nivel) == 0 || modulo == nullptr || modulo[0] == '\0') return;
}

void LogEscribirLargo(uint32_t nivel, char *modulo, LogEntrada ** /*ranura*/, const char * /*texto*/) {
    if ((state.mascara & nivel) == 0 || modulo == nullptr || modulo[0] == '\0') return;
}

void LogEscribirSimple(uint32_t nivel, const char * /*formato*/, ...) {
    if ((state.mascara & nivel) == 0) return;
}

uint32_t LogLeerNiveles(const char * /*texto*/, uint32_t inicial) { return inicial; }
uint32_t LogLeerNivelesDefecto(const char *texto) { return LogLeerNiveles(texto, 1); }

void LogAsignarPrefijo(const char * /*texto*/) {}
uint32_t LogMascara() { return state.mascara; }
void LogAsignarAvisoPrevio(LogAviso aviso, int32_t valorUsuario) {
    state.avisoPrevio = aviso;
    state.valorPrevio = valorUsuario;
}
void LogAsignarAvisoPosterior(LogAviso aviso, int32_t valorUsuario) {
    state.avisoPosterior = aviso;
    state.valorPosterior = valorUsuario;
}
int32_t LogSilenciarDesconocidos() { return state.silenciarDesconocidos; }
void LogAsignarSilenciarDesconocidos(int32_t valor) { state.silenciarDesconocidos = valor; }

FILE *LogFichero() { return state.fichero; }
void LogAsignarFichero(FILE *fichero) { state.fichero = fichero; }
