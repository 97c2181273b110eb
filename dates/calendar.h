// Calendar arithmetic on internal dates and date-times: proleptic Gregorian, local time,
// no time zones.
#pragma once

#include <cstddef>
#include <cstdint>

// 1 for a leap year (divisible by 400, or by 4 and not by 100), else 0.
int FechaBisiesto(int anio);
// Sets February in the module's month-length table for that year; 1 for a leap year.
int FechaAjustarFebrero(int anio);
// Days in the month (1 to 12) of the year; 31 for any other month value.
int FechaDiasMes(int mes, int anio);
// The Julian Day Number of the date (2000-01-01 is 2451545), clamped to the 32-bit range.
int FechaDiaJuliano(int dia, int mes, int anio);

// a minus b in days; 0 when either is not a valid internal date.
int FechaDiferenciaDias(const char *a, const char *b);
// a minus b in seconds; 0 when either is not an internal date-time.
int64_t FechaHoraDiferenciaSegundos(const char *a, const char *b);
// 0 when either is invalid; else the day difference (a minus b) when the days differ, else
// 1 or -1 by hour, then by minute; seconds are not compared.
int FechaHoraComparar(const char *a, const char *b);

// The internal date moved by a signed number of days. Empty for an empty source, a day of
// 0 or a month outside 1 to 12.
void FechaSumarDias(char *destino, size_t capacidad, const char *fecha, int dias);
// The internal date-time moved by an amount: 'H' hours (carried into days in either
// direction); any other unit sets the time to 23:59 (seconds kept), and 'D' or 'S' then move
// the date by that many days. Empty for an empty source, a text that is not a date-time, a
// day of 0 or a month outside 1 to 12.
void FechaHoraSumar(char *destino, size_t capacidad, const char *fechaHora, int cantidad, char unidad);
// Rewrites the internal date in place as the date that many days earlier, in "%d%.2d%.2d"
// form; a count of 0 or less only rewrites the form. The text is emptied when it is empty,
// its day is below 1 or its month outside 1 to 12.
void FechaRestarDiasCompacta(char *fecha, size_t capacidad, int dias);

// Weekday, 0 (Sunday) to 6, by a direct formula over the fields read.
int FechaDiaSemana(const char *fecha);
// Weekday, 0 (Sunday) to 6, by counting days from Wednesday 1975-01-01.
int FechaDiaSemanaCuenta(const char *fecha);

// Ordering of internal texts by their bytes (unsigned): 0 when either is empty.
int FechaMayor(const char *a, const char *b);
int FechaMayorIgual(const char *a, const char *b);
// FechaMayor of a against the first 10 characters of b.
int FechaMayorQueFecha(const char *a, const char *b);
