// The dates module: internal date texts and the displayed masks, the clock, calendar
// arithmetic and date expressions for the SQL dialects of the supported engines.
#pragma once

#include "dates/calendar.h"
#include "dates/clock.h"
#include "dates/masks.h"
#include "dates/sql.h"
#include "dates/texts.h"

// Puts the module back to its start-up state: mask "DD/MM/YYYY", no database engine, empty
// last-date and result texts, February at 28 days. Meant for tests and for hosts that reuse
// a process.
void FechaReiniciar();
