// The current date and time as text, read from the local clock.
#pragma once

#include <cstddef>

// Reads the local clock once and gives "%.4d-%.2d-%.2d %.2d:%.2d:%.2d|%d" (date, time and
// weekday, 0 for Sunday) in a module-wide text that the next call overwrites. Empty when the
// clock cannot be converted to local time.
const char *FechaSello();
// Today's internal date; also kept as the last date.
void FechaHoy(char *destino, size_t capacidad);
// The internal date-time now; also kept as the last date-time, and its date as the last date.
void FechaAhora(char *destino, size_t capacidad);
// "HH:MM" now.
void FechaHoraMinuto(char *destino, size_t capacidad);
// The current year (0 when the clock cannot be read).
int FechaAnio();
// Today's weekday, 0 for Sunday to 6 for Saturday (0 when the clock cannot be read).
int FechaDiaSemanaHoy();
// Today by a compact mask: a mask beginning with "YYYYMMDD" gives eight digits, "YYMMDD"
// six, "YYYY" the year alone (tried in that order), each empty when the clock cannot be read;
// any other mask leaves the destination untouched.
void FechaHoyCompacta(const char *mascara, char *destino, size_t capacidad);

// The texts the last FechaHoy / FechaAhora kept.
const char *FechaUltimaFecha();
const char *FechaUltimaFechaHora();
