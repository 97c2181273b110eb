#include "log/config.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "platform/bounded.h"

namespace {

// One entry and its texts in a single allocation. The public LogEntrada comes first, so a
// pointer to it is a pointer to the node.
struct EntryNode {
    LogEntrada entrada;
    bool vigente;
    EntryNode *nextRetired;
};
static_assert(std::is_standard_layout_v<EntryNode>);

struct EntryList {
    LogEntrada *head = nullptr;
    LogEntrada *tail = nullptr;
};

struct ConfigState {
    bool enUso = false;
    char *delimitador = nullptr;  // owned copy, or null
    EntryList campos;
    EntryList modulos;
    EntryNode *retired = nullptr;  // entries dropped from the lists; never freed
    char origen[LOG_RUTA_CAPACIDAD] = "";
};

ConfigState config;

EntryNode *NodeOf(const LogEntrada *entrada) {
    return reinterpret_cast<EntryNode *>(const_cast<LogEntrada *>(entrada));
}

// Copies text (null stays null) to dst and returns the position after its terminator.
char *PlaceText(char *dst, const char *text, char **field) {
    if (text == nullptr) return dst;
    size_t n = std::strlen(text) + 1;
    std::memcpy(dst, text, n);
    *field = dst;
    return dst + n;
}

LogEntrada *Append(EntryList &list, const char *nombre, const char *valor) {
    size_t size = sizeof(EntryNode) + (nombre ? std::strlen(nombre) + 1 : 0) + (valor ? std::strlen(valor) + 1 : 0);
    auto *node = static_cast<EntryNode *>(std::calloc(1, size));
    if (node == nullptr) return nullptr;
    node->vigente = true;
    char *texts = reinterpret_cast<char *>(node + 1);
    texts = PlaceText(texts, nombre, &node->entrada.nombre);
    PlaceText(texts, valor, &node->entrada.valor);

    LogEntrada *entrada = &node->entrada;
    entrada->anterior = list.tail;
    if (list.tail) list.tail->siguiente = entrada;
    else list.head = entrada;
    list.tail = entrada;
    config.enUso = true;
    return entrada;
}

// Unlinks every entry from the head on and moves it to the retired chain.
void Retire(EntryList &list) {
    while (list.head) {
        LogEntrada *entrada = list.head;
        list.head = entrada->siguiente;
        if (list.head) list.head->anterior = nullptr;
        entrada->siguiente = nullptr;
        EntryNode *node = NodeOf(entrada);
        node->vigente = false;
        node->nextRetired = config.retired;
        config.retired = node;
    }
    list.tail = nullptr;
}

}  // namespace

bool LogConfiguracionEnUso() { return config.enUso; }

void LogVaciarConfiguracion() {
    Retire(config.campos);
    Retire(config.modulos);
    std::free(config.delimitador);
    config.delimitador = nullptr;
    config.origen[0] = '\0';
    config.enUso = false;
}

void LogLiberarConfiguracion() { LogVaciarConfiguracion(); }

const char *LogConfiguracionOrigen() { return config.origen; }
void LogAsignarConfiguracionOrigen(const char *ruta) { BoundedCopy(config.origen, ruta); }

void LogIniciarConfiguracion() {
    LogVaciarConfiguracion();
    config.enUso = true;
}

void LogAsignarDelimitador(const char *delimitador) {
    std::free(config.delimitador);
    config.delimitador = nullptr;
    // A copy that cannot be made leaves the delimiter absent (one space).
    if (delimitador && delimitador[0]) config.delimitador = strdup(delimitador);
    config.enUso = true;
}

LogEntrada *LogAgregarCampo(const char *nombreCampo) { return Append(config.campos, nombreCampo, nullptr); }

LogEntrada *LogAgregarModulo(const char *nombreModulo, const char *nivel) {
    return Append(config.modulos, nombreModulo, nivel);
}

LogEntrada *LogCampos() { return config.enUso ? config.campos.head : nullptr; }
LogEntrada *LogModulos() { return config.enUso ? config.modulos.head : nullptr; }

const char *LogDelimitador() {
    return config.enUso && config.delimitador && config.delimitador[0] ? config.delimitador : " ";
}

LogEntrada *LogBuscarModulo(const char *nombreModulo) {
    if (nombreModulo == nullptr) return nullptr;
    for (LogEntrada *e = LogModulos(); e; e = e->siguiente) {
        if (e->nombre && std::strcmp(e->nombre, nombreModulo) == 0) return e;
    }
    return nullptr;
}

bool LogEntradaVigente(const LogEntrada *entrada) { return entrada && NodeOf(entrada)->vigente; }
