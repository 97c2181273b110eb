// The process entry's own work besides the exchange: the command line and the choice between
// the direct form of PATH_INFO and an ordinary request with its preamble.
#pragma once

// Applies the options "-i", "-P", "-p", "-H" and "-DH" to the settings. The trailing arguments
// that a web server made from the query string (no '=' in it: the words split on '+' and
// decoded) are not options and are not examined.
void AplicarOpcionesWeb(int argc, char **argv);
// The same for a command line that holds no words of any request (the resident process's own,
// given once by whoever started it): every argument is examined.
void AplicarOpcionesFijasWeb(int argc, char **argv);

// Direct form (PATH_INFO "/" + port marker + port): no preamble, the requested port from the
// path. Otherwise the KSCLIWEB= preamble in the format that OPAC mode selects.
void PrepararPeticionWeb();
