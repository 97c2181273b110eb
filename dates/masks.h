// The displayed date masks: the module-wide current mask and the conversions between the
// internal texts and what users see and type.
#pragma once

#include <cstddef>

// Sets the current mask from its name ("MM/DD/YYYY", "DD/MM/YYYY", "YYYY/MM/DD",
// "MM-DD-YYYY", "DD-MM-YYYY", "YYYY-MM-DD"; exact, case-sensitive). A name not in the table
// is overwritten in the caller's text (at least 11 bytes) by "DD/MM/YYYY" and that mask is
// used. Returns the id of the mask now in force (0 to 5).
int FechaAsignarMascara(char *mascara);
// The separator of the current mask.
char FechaSeparador();

// Internal date to the displayed date of the current mask; two-digit years 0-29 are shown
// as 2000-2029 and 30-99 as 1930-1999. Empty for an empty source. The source may be the
// destination.
void FechaAMascara(char *destino, size_t capacidad, const char *fecha);
// Internal date-time to the displayed date, a blank, hour and minute. Empty for an empty
// source or one that is not a date-time (year below 1001).
void FechaHoraAMascara(char *destino, size_t capacidad, const char *fechaHora);

// Displayed date to internal date, in place. 1 on success; 0, with the text emptied, when a
// separator is missing. Two-digit years below 30 get 2000 added, 30 to 99 get 1900.
int FechaDesdeMascara(char *texto, size_t capacidad);
// Displayed date-time ("date HH:MM:SS", time parts optional) to internal date-time, in place.
int FechaHoraDesdeMascara(char *texto, size_t capacidad);

// Rewrites the internal date in place as "YYYYMMDD" when the mask name begins with "YYYY",
// otherwise as "YYMMDD" (the year cut to two digits when above 1000). An empty text stays empty.
void FechaCompacta(const char *mascara, char *fecha, size_t capacidad);
