// The log file as the write path sees it. The file's state (the stream, whether the log opened
// it itself, whether it was closed, the start time) lives in log/file.cpp; the public side is
// in log/log.h (LogAbrir, LogCerrar, LogFichero, LogAsignarFichero, LogInicio).
#pragma once

#include <cstdio>

// The stream a record that has passed its filters goes to. When no file is open, the default
// log file "default.log" is opened first, as LogAbrir(1, none, "default.log") does; after
// LogCerrar nothing is opened until a program opens the log again. Null when the record has
// nowhere to go (it is then dropped).
FILE *LogFicheroParaEscribir();

// Back to no file and start time 0: a file the log opened itself is closed (without a record),
// a stream set with LogAsignarFichero is forgotten. Part of LogReiniciar.
void LogReiniciarFichero();
