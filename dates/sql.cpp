#include "dates/sql.h"

#include <array>
#include <cstring>

#include "dates/internal.h"
#include "dates/masks.h"
#include "dates/texts.h"
#include "platform/bounded.h"

namespace {
constexpr int kPrimerTipo = 2;  // Informix
constexpr int kUltimoTipo = 5;  // DB2

// One row per engine, codes 2 to 5. "%s" stands for the column name.
struct Dialecto {
    const char *hoy;
    const char *ahora;
    const char *esHoy;
    const char *horaEsHoy;
};
constexpr std::array<Dialecto, 4> kDialectos{{
    {"TODAY", "CURRENT", "%s=TODAY", "extend(%s,year to day)=current year to day"},
    {"TRUNC(SYSDATE)", "SYSDATE", "%s=TRUNC(SYSDATE)", "TRUNC(%s)=TRUNC(SYSDATE)"},
    {"CONVERT(char(8), getdate(), 112)", "getdate()", "CONVERT(char(8),%s,112)=CONVERT(char(8),GETDATE(),112)",
     "CONVERT(char(8),%s,112)=CONVERT(char(8),GETDATE(),112)"},
    {"CURRENT_DATE", "CURRENT_TIMESTAMP", "DATE(%s)=CURRENT_DATE", "DATE(%s)=CURRENT_DATE"},
}};

const Dialecto *DialectoActual() {
    int tipo = FechaEstado().tipoBaseDatos;
    if (tipo < kPrimerTipo || tipo > kUltimoTipo) return nullptr;
    return &kDialectos[static_cast<size_t>(tipo - kPrimerTipo)];
}

// Copies the template into the destination with every "%s" replaced by the column name,
// cut at the capacity. The column name is never read as a format.
void Sustituir(char *destino, size_t capacidad, const char *plantilla, const char *columna) {
    destino[0] = '\0';
    for (const char *p = plantilla; *p;) {
        const char *marca = std::strstr(p, "%s");
        size_t n = marca ? static_cast<size_t>(marca - p) : std::strlen(p);
        char trozo[128];
        BoundedCopyN(trozo, sizeof trozo, p, n);
        BoundedAppend(destino, capacidad, trozo);
        if (!marca) break;
        BoundedAppend(destino, capacidad, columna ? columna : "");
        p = marca + 2;
    }
}

// Result of one operation under the current engine, empty under any other code.
template <size_t N>
const char *Expresion(char (&texto)[N], const char *Dialecto::*campo, const char *columna) {
    const Dialecto *d = DialectoActual();
    if (d == nullptr) texto[0] = '\0';
    else Sustituir(texto, N, d->*campo, columna);
    return texto;
}

constexpr size_t kTrabajo = 256;  // work texts for the converted dates

// A user's date text split at '|' and converted; rango is false when it is to be taken as one
// date (no '|', or neither side converted), which is then in desde, converted.
struct Partes {
    bool rango = false;
    char desde[kTrabajo] = "";
    char hasta[kTrabajo] = "";
};

Partes Dividir(char *texto) {
    Partes p;
    if (texto == nullptr) return p;
    char *barra = std::strchr(texto, '|');
    if (barra) {
        *barra = '\0';
        BoundedCopy(p.desde, texto);
        BoundedCopy(p.hasta, barra + 1);
        FechaDesdeMascara(p.desde, sizeof p.desde);
        FechaDesdeMascara(p.hasta, sizeof p.hasta);
        p.rango = p.desde[0] != '\0' || p.hasta[0] != '\0';
        if (p.rango) return p;
    }
    // One date: whatever precedes any '|', converted from a copy of the user's text.
    BoundedCopy(p.desde, texto);
    FechaDesdeMascara(p.desde, sizeof p.desde);
    p.hasta[0] = '\0';
    return p;
}

// The end of a range (already-converted date) in the form each engine compares with.
void EscribirExtremo(int tipo, const char *fecha, char *destino, size_t capacidad) {
    if (fecha[0] == '\0') {
        destino[0] = '\0';
        return;
    }
    int d, m, a;
    FechaLeer(fecha, &d, &m, &a);
    switch (tipo) {
        case 2: BoundedFormat(destino, capacidad, "'%.4d-%.2d-%.2d'", a, m, d); break;
        case 4: BoundedFormat(destino, capacidad, "'%.4d%.2d%.2d'", a, m, d); break;
        default: FechaEntrecomillar(destino, capacidad, fecha); break;
    }
}
}  // namespace

void FechaAsignarTipoBaseDatos(int tipo) { FechaEstado().tipoBaseDatos = tipo; }

int FechaTipoBaseDatos() { return FechaEstado().tipoBaseDatos; }

const char *FechaSqlHoy() { return Expresion(FechaEstado().sqlHoy, &Dialecto::hoy, nullptr); }

const char *FechaSqlAhora() { return Expresion(FechaEstado().sqlAhora, &Dialecto::ahora, nullptr); }

const char *FechaSqlEsHoy(const char *columna) {
    return Expresion(FechaEstado().sqlEsHoy, &Dialecto::esHoy, columna);
}

const char *FechaHoraSqlEsHoy(const char *columna) {
    return Expresion(FechaEstado().sqlHoraEsHoy, &Dialecto::horaEsHoy, columna);
}

void FechaSqlCondicion(const char *columna, char *textoUsuario, char *destino, size_t capacidad) {
    if (destino == nullptr || capacidad == 0) return;
    if (columna == nullptr) columna = "";
    Partes p = Dividir(textoUsuario);
    char desde[kTrabajo], hasta[kTrabajo];
    FechaEntrecomillar(desde, sizeof desde, p.desde);
    FechaEntrecomillar(hasta, sizeof hasta, p.hasta);
    if (!p.rango) BoundedFormat(destino, capacidad, "%s=%s", columna, desde);
    else if (desde[0] == '\0') BoundedFormat(destino, capacidad, "%s<=%s", columna, hasta);
    else if (hasta[0] == '\0') BoundedFormat(destino, capacidad, "%s>=%s", columna, desde);
    else BoundedFormat(destino, capacidad, "(%s BETWEEN %s AND %s)", columna, desde, hasta);
}

void FechaHoraSqlCondicion(const char *columna, char *textoUsuario, char *destino, size_t capacidad) {
    if (destino == nullptr || capacidad == 0) return;
    if (columna == nullptr) columna = "";
    const int tipo = FechaEstado().tipoBaseDatos;
    Partes p = Dividir(textoUsuario);
    if (!p.rango) {
        int d, m, a;
        FechaLeer(p.desde, &d, &m, &a);
        switch (tipo) {
            case 2: BoundedFormat(destino, capacidad, " EXTEND(%s,YEAR TO DAY)='%.4d-%.2d-%.2d'", columna, a, m, d); break;
            case 3: BoundedFormat(destino, capacidad, "TRUNC(%s)='%.4d-%.2d-%.2d'", columna, a, m, d); break;
            case 4: BoundedFormat(destino, capacidad, "CONVERT(CHAR(8),%s,112)='%.4d%.2d%.2d'", columna, a, m, d); break;
            case 5: BoundedFormat(destino, capacidad, "DATE(%s)='%s'", columna, p.desde); break;
            default: break;  // no engine: the destination is left as it was
        }
        return;
    }
    switch (tipo) {
        case 2: BoundedFormat(destino, capacidad, "(EXTEND(%s,YEAR TO DAY)", columna); break;
        case 3: BoundedFormat(destino, capacidad, "(TRUNC(%s)", columna); break;
        case 4: BoundedFormat(destino, capacidad, "(CONVERT(CHAR(8),%s,112)", columna); break;
        case 5: BoundedFormat(destino, capacidad, "(DATE(%s)", columna); break;
        default: destino[0] = '\0'; return;  // no engine, no dialect to write a range in
    }
    char desde[kTrabajo], hasta[kTrabajo];
    EscribirExtremo(tipo, p.desde, desde, sizeof desde);
    EscribirExtremo(tipo, p.hasta, hasta, sizeof hasta);
    if (desde[0] == '\0') BoundedAppendFormat(destino, capacidad, "<=%s)", hasta);
    else if (hasta[0] == '\0') BoundedAppendFormat(destino, capacidad, ">=%s)", desde);
    else BoundedAppendFormat(destino, capacidad, " BETWEEN %s AND %s)", desde, hasta);
}
