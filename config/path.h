// The installation directory: "C:\Kestrion" from process start until the installation
// configuration reader sets it from KESTRPATH. Kept apart from the reader itself so that the
// diagnostics log, which looks for its own configuration under this directory, depends on this
// text alone.
#pragma once

// The installation directory text (at most 127 characters).
const char *kestr_path();

// Sets the installation directory, cut to 127 characters; a null text counts as empty.
void KestrAsignarDirectorio(const char *directorio);
