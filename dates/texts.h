// Internal date texts: "YYYY-MM-DD" (date) and "YYYY-MM-DD HH:MM:SS" (date-time), reading
// and writing them, the small conversions between them, quoting, and free-mask rendering.
//
// Every operation that writes a text takes the capacity of that text, in bytes, right after
// it; results are cut to fit and always terminated. Null input texts count as empty.
#pragma once

#include <cstddef>

constexpr size_t FECHA_LARGO = 11;       // an internal date and its terminator
constexpr size_t FECHA_HORA_LARGO = 20;  // an internal date-time and its terminator

// Reads an internal date: the year from the start, the month from the sixth character when
// the fifth is '-', the day from the ninth when the eighth is '-' (0 otherwise). Any output
// pointer may be null. 1 when all three are at least 1, else 0.
int FechaLeer(const char *fecha, int *dia, int *mes, int *anio);
// Reads an internal date-time. 0 (and every field 0) for an empty text or a year below
// 1001; otherwise month, day, hour and minute from the 6th, 9th, 12th and 15th characters,
// the second from the 18th when the 17th is ':' (else 0), and 1.
int FechaHoraLeer(const char *fechaHora, int *dia, int *mes, int *anio, int *hora, int *minuto, int *segundo);

// "%.4d-%.2d-%.2d" and "%.4d-%.2d-%.2d %.2d:%.2d:%.2d"; values are written as they are.
void FechaEscribir(char *destino, size_t capacidad, int dia, int mes, int anio);
void FechaHoraEscribir(char *destino, size_t capacidad, int dia, int mes, int anio, int hora, int minuto,
                       int segundo);

// Renders the source through a free mask: YYYY, YY, MM, DD, HH, MI and SS are replaced by
// the fields, any other character is copied. With conHora the source is a date-time; a
// source that cannot be read that way (and any empty source) gives an empty destination.
void FechaFormatear(const char *origen, int conHora, const char *mascara, char *destino, size_t capacidad);

// The first 10 characters (the date) of a date-time; empty for an empty source.
void FechaParteFecha(char *destino, size_t capacidad, const char *origen);
// The date at 00:00:00 and at 23:59:59; empty for an empty source.
void FechaInicioDia(char *destino, size_t capacidad, const char *origen);
void FechaFinDia(char *destino, size_t capacidad, const char *origen);
// Appends ":00" to a text of exactly 16 characters ("YYYY-MM-DD HH:MM") when the whole
// suffix fits; any other text is left alone.
void FechaCompletarSegundos(char *texto, size_t capacidad);
// "'%s'" for a non-empty text, empty otherwise. Source and destination may be the same.
void FechaEntrecomillar(char *destino, size_t capacidad, const char *origen);
// Completes the seconds of a copy of the date-time, then quotes it.
void FechaHoraEntrecomillar(char *destino, size_t capacidad, const char *origen);
