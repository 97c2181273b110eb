// Test helpers for the dates suites.
#pragma once

#include <cstring>
#include <memory>
#include <string>

#include "dates/dates.h"

// A heap copy of the text sized exactly to it and its terminator, so that the sanitizer
// build catches any read past the terminator.
inline std::unique_ptr<char[]> Exacto(const std::string &texto) {
    auto copia = std::make_unique<char[]>(texto.size() + 1);
    std::memcpy(copia.get(), texto.c_str(), texto.size() + 1);
    return copia;
}

// Sets the current mask by name through a writable copy.
inline int Mascara(const char *nombre) {
    char texto[16];
    std::strncpy(texto, nombre, sizeof texto - 1);
    texto[sizeof texto - 1] = '\0';
    return FechaAsignarMascara(texto);
}
