#include "dates/dates.h"
#include "dates/internal.h"

#include <climits>
#include <cstring>

namespace {
FechaEstadoModulo estado;

bool EsBlanco(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
}  // namespace

FechaEstadoModulo &FechaEstado() { return estado; }

void FechaReiniciar() { estado = FechaEstadoModulo{}; }

int FechaNumero(const char *p, const char **fin) {
    const char *inicio = p;
    if (p == nullptr) {
        if (fin) *fin = p;
        return 0;
    }
    while (EsBlanco(*p)) ++p;
    bool negativo = false;
    if (*p == '+' || *p == '-') negativo = *p++ == '-';
    if (*p < '0' || *p > '9') {
        if (fin) *fin = inicio;
        return 0;
    }
    // Accumulate in 64 bits and stop growing once past the 32-bit range; the digits are
    // still consumed so that *fin lands after the whole number.
    constexpr long long kTope = static_cast<long long>(INT_MAX) + 1;
    long long valor = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        if (valor <= kTope) valor = valor * 10 + (*p - '0');
    if (fin) *fin = p;
    if (negativo) return valor >= kTope ? INT_MIN : static_cast<int>(-valor);
    return valor > INT_MAX ? INT_MAX : static_cast<int>(valor);
}

char FechaCaracter(const char *texto, size_t i) {
    if (texto == nullptr || strnlen(texto, i + 1) <= i) return '\0';
    return texto[i];
}

int FechaNumeroEn(const char *texto, size_t i) {
    if (texto == nullptr || strnlen(texto, i) < i) return 0;
    return FechaNumero(texto + i);
}
