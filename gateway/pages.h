// The fallback pages: when no usable connection to the application server can be had, the
// browser gets a small page whose script sends it on to a configured page instead.
#pragma once

// For a request meant for a particular server port that no longer answers.
void PaginaTimeoutWeb(int *traza);
// For a request meant for the application's base port, where no server answers.
void PaginaNoServerWeb(int *traza);
