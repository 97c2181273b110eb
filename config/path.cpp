/*
 * Holds the installation directory text in a fixed 128-byte buffer; the setter cuts any longer
 * text to fit.
 */
#include "config/path.h"

#include "platform/bounded.h"

namespace {
char directorio[128] = "C:\\Kestrion";
}  // namespace

const char *kestr_path() { return directorio; }

void KestrAsignarDirectorio(const char *nuevo) { BoundedCopy(directorio, nuevo); }
