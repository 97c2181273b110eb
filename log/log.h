// Diagnostics log: levelled, per-module records with configurable fields.
//
// Library modules hand every entry, exit, data and error record to LogEscribir, naming
// themselves with a writable module-name text and a module slot of their own. Nothing is
// written until a program opens the log; in the gateway every call returns at its first test.
#pragma once

#include <cstdint>
#include <cstdio>

// One entry of the log configuration: a field entry (name = field name) or a module entry
// (name = module name, value = level name). The entry holds its own copies of the texts.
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

// Opens the log: sets the enabled mask and the prefix (a null or empty prefix leaves it as it
// is), and with a non-empty path opens that file for appending, unbuffered, unless a file is
// already open (the standard error stream does not count: it is replaced). Opening a file loads
// analyzer.xml (LogCargarConfiguracion, log/config.h) and writes two level-8 records, the build
// stamp and the build kind. A file that cannot be opened is reported with a level-8 record and a
// message on standard output. The start time of the "elapsed" field is set by the first call.
void LogAbrir(uint32_t mascara, const char *prefijo, const char *ruta);

// Closes the file the log opened, after a level-8 record saying so. A stream set with
// LogAsignarFichero is let go of, not closed (it is its owner's); the standard error stream
// stays as it is. After LogCerrar records are dropped until LogAbrir opens a file again or a
// stream is set: no default file is opened in the meantime.
void LogCerrar();

// The current log stream: the file LogAbrir opened, a stream set with LogAsignarFichero, or
// null when none is open (also after LogCerrar).
FILE *LogFichero();

// Points the log at a stream the caller owns (for instance the standard error stream); the log
// never closes it. A file the log had opened itself is closed first. Null leaves no file: the
// next record that passes its filters opens "default.log".
void LogAsignarFichero(FILE *fichero);

// The enabled mask: a record is considered only when its level shares a bit with it.
// Starts at 1 (failures only); opening the log sets it.
void LogAsignarMascara(uint32_t mascara);

// Start time of the log (calendar seconds, 0 until the log is first opened); the "elapsed"
// field of a record counts from it.
int64_t LogInicio();
void LogAsignarInicio(int64_t inicio);

// Returns the whole log state to its start values: mask 1, unknown-module switch 1, prefix
// "log", no hooks, no file (a file the log opened is closed without a record, a stream that was
// set is forgotten, not closed), start time 0, busy flags clear, and an empty configuration that
// is not in use, so that the next opening reads analyzer.xml again (see log/config.h). Meant for
// tests and for programs that reconfigure the log from scratch.
void LogReiniciar();
