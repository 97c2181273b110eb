// Inside config/ only: the writable settings record, the origin marks, the module's log
// identity and the readers of the file's larger sections.
#pragma once

#include <cstddef>
#include <cstdint>

#include "config/settings.h"
#include "log/log.h"
#include "platform/bounded.h"
#include "platform/numbers.h"

struct XmlNode;

KestrSettings &KestrAjustes();
void KestrMarcar(KestrSetting setting, KestrOrigin origin);

// Frees a tax-rate or renumbering list.
void KestrLiberarTasas(KestrTaxRate *list);
void KestrLiberarNiveles(KestrRenumberLevel *list);

// CodbAnadirModelo that says whether the model was added (false: memory ran out).
bool KestrAnadirModelo(char tipo, const char *mascara, char opcional, int32_t metodo);

// Whether the node is an element of that name.
bool KestrElemento(const XmlNode *node, const char *name);

// The sections of the file with more than a value or two, each given its element (null when
// the file has none).
void KestrLeerModelos(const XmlNode *mbarcode);
void KestrLeerTasas(const XmlNode *iva);
void KestrLeerNiveles(const XmlNode *renumerate);
void KestrLeerMultimedia(const XmlNode *multimedia);

// The log identity of the installation reader: module "comunwu", one slot for the module.
struct KestrLogIdentity {
    char name[8];
    LogEntrada *slot;
};
KestrLogIdentity &KestrLog();

#define KESTR_LOG(...) LogEscribir(LOG_TRAZA, KestrLog().name, &KestrLog().slot, __VA_ARGS__)

// ---- Setting a field and its origin ------------------------------------------------------

// A value from the file into a text field, cut to the field when longer.
template <size_t N>
void KestrTextoFichero(KestrSetting setting, char (&field)[N], const char *value) {
    KestrMarcar(setting, BoundedCopy(field, value) ? KESTR_FROM_FILE : KESTR_FILE_CUT);
}

// A default into a text field.
template <size_t N>
void KestrTextoDefecto(KestrSetting setting, char (&field)[N], const char *value) {
    BoundedCopy(field, value);
    KestrMarcar(setting, KESTR_FROM_DEFAULT);
}

// The file's value when there is one (even empty), else the empty text.
template <size_t N>
void KestrTextoOVacio(KestrSetting setting, char (&field)[N], const char *value) {
    if (value != nullptr) KestrTextoFichero(setting, field, value);
    else KestrTextoDefecto(setting, field, "");
}

// A number from the file (atoi; an empty text reads as 0).
inline void KestrEnteroFichero(KestrSetting setting, int32_t &field, const char *value) {
    field = TextToInt(value);
    KestrMarcar(setting, KESTR_FROM_FILE);
}

// A number the rule sets without the file: a default.
inline void KestrEnteroDefecto(KestrSetting setting, int32_t &field, int32_t value) {
    field = value;
    KestrMarcar(setting, KESTR_FROM_DEFAULT);
}
