// Diagnostics log: levelled, per-module records with configurable fields.
//
// Library modules hand every entry, exit, data and error record to LogEscribir, naming
// themselves with a writable module-name text and a module slot of their own. Nothing is
// written until a program opens the log; in the gateway every call returns at its first test.
#pragma once

#include <cstdint>
#include <cstdio>

// One entry of the log configuration: a field entry (name = field name) or a module entry
// (name = module name, value = level name). The texts point into the loaded configuration.
struct LogEntrada {
    char *nombre;
    char *valor;
    LogEntrada *anterior;
    LogEntrada *siguiente;
};

// Hook called before and after a record is written: (level, record text, user value).
typedef void (*LogAviso)(uint32_t nivel, const char *texto, int32_t valorUsuario);

// Levels used by callers.
constexpr uint32_t LOG_FATAL = 1;
constexpr uint32_t LOG_AVISO = 4;
constexpr uint32_t LOG_TRAZA = 8;

void LogEscribir(uint32_t nivel, char *modulo, LogEntrada **ranura, const char *formato, ...)
    __attribute__((format(printf, 4, 5)));
void LogEscribirLargo(uint32_t nivel, char *modulo, LogEntrada **ranura, const char *texto);
void LogEscribirSimple(uint32_t nivel, const char *formato, ...) __attribute__((format(printf, 2, 3)));

uint32_t LogLeerNiveles(const char *texto, uint32_t inicial);
uint32_t LogLeerNivelesDefecto(const char *texto);

void LogAsignarPrefijo(const char *texto);
uint32_t LogMascara();
void LogAsignarAvisoPrevio(LogAviso aviso, int32_t valorUsuario);
void LogAsignarAvisoPosterior(LogAviso aviso, int32_t valorUsuario);
int32_t LogSilenciarDesconocidos();
void LogAsignarSilenciarDesconocidos(int32_t valor);

// The log file. Until the configuration loader and the file management arrive, a program
// points the log at a stream with LogAsignarFichero. The stream stays the caller's: the log
// never closes it. A record that passes every filter while no file is set is dropped.
FILE *LogFichero();
void LogAsignarFichero(FILE *fichero);

// The enabled mask: a record is considered only when its level shares a bit with it.
// Starts at 1 (failures only); opening the log sets it.
void LogAsignarMascara(uint32_t mascara);

// Start time of the log (calendar seconds, 0 until the log is first opened); the "elapsed"
// field of a record counts from it.
int64_t LogInicio();
void LogAsignarInicio(int64_t inicio);

// Returns the whole log state to its start values: mask 1, unknown-module switch 1, prefix
// "log", no hooks, no file (a stream that was set is forgotten, not closed), start time 0,
// busy flags clear, and an empty configuration (see log/config.h). Meant for tests
// and for programs that reconfigure the log from scratch.
void LogReiniciar();
