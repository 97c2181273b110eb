// The log state and the three write operations.
#include "log/log.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <string_view>

#include "log/config.h"
#include "log/file.h"
#include "log/levels.h"
#include "log/text.h"
#include "platform/bounded.h"
#include "platform/platform.h"

namespace {

// Smallest text and line allocation of a record; most records fit it in one formatting pass.
constexpr size_t RECORD_MIN_CAPACITY = 8192;
// Room for everything beside the text in a record's line (it grows when that is not enough).
constexpr size_t LONG_LINE_EXTRA = 1024;

struct LogState {
    uint32_t mascara = 1;
    int32_t silenciarDesconocidos = 1;
    char prefijo[512] = "log";
    LogAviso avisoPrevio = nullptr;
    int32_t valorPrevio = 0;
    LogAviso avisoPosterior = nullptr;
    int32_t valorPosterior = 0;
    // One flag per write operation: a write of the same kind started while one runs (from a
    // hook, or from code the write itself calls) is dropped.
    bool ocupadoEscribir = false;
    bool ocupadoLargo = false;
    bool ocupadoSimple = false;
};

LogState state;

// Sets a busy flag for the life of one write, clearing it at every exit.
class BusyScope {
public:
    explicit BusyScope(bool &flag) : flag_(flag) { flag_ = true; }
    ~BusyScope() { flag_ = false; }
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;

private:
    bool &flag_;
};

void SilenceModule(char *modulo) {
    if (state.silenciarDesconocidos == 1) modulo[0] = '\0';
}

// The module filter. Returns the table index of the record's label, or -1 when the record is
// dropped. May fill the caller's slot and may empty the caller's module name.
int FilterModule(uint32_t nivel, char *modulo, LogEntrada **ranura) {
    LogEntrada *entrada = nullptr;
    if (ranura && *ranura && LogEntradaVigente(*ranura)) entrada = *ranura;
    else entrada = LogBuscarModulo(modulo);

    if (entrada == nullptr) {
        if (nivel & LOG_NIVELES[0].mascara) SilenceModule(modulo);
        return -1;
    }
    int indice = LogIndiceNivel(entrada->valor);
    if (indice < 0) {
        SilenceModule(modulo);
        return -1;
    }
    if ((LOG_NIVELES[indice].mascara & nivel) == 0) return -1;
    if (ranura) *ranura = entrada;
    return static_cast<int>(LogIndiceEtiqueta(static_cast<size_t>(indice), nivel));
}

constexpr size_t LABEL_CAPACITY = 32;

// The module filter and the file check of LogEscribir and LogEscribirLargo. True when the record
// is to be written; its label is then in etiqueta. A record that passes the filter while no file
// is open opens the default log file (which sets the enabled mask to 1, the record itself still
// being written); when there is still no file, the record is dropped.
bool RecordToWrite(uint32_t nivel, char *modulo, LogEntrada **ranura, char (&etiqueta)[LABEL_CAPACITY]) {
    int indice = FilterModule(nivel, modulo, ranura);
    if (indice < 0 || LogFicheroParaEscribir() == nullptr) return false;
    BoundedFormat(etiqueta, sizeof etiqueta, "[%s]", LOG_NIVELES[indice].nombre);
    return true;
}

void DateText(int64_t ahora, char (&fecha)[50]) {
    std::tm local{};
    if (!PlatLocalTime(ahora, &local) || std::strftime(fecha, sizeof fecha, "%H:%M:%S-%d/%m/%Y", &local) == 0) {
        fecha[0] = '\0';
    }
}

// Wide enough for the difference of any two 64-bit times with "%lf", so it is never cut.
void ElapsedText(int64_t ahora, char (&transcurrido)[32]) {
    BoundedFormat(transcurrido, sizeof transcurrido, "%lf", PlatDiffTime(ahora, LogInicio()));
}

// The record text goes into a buffer that grows to its exact size when it does not fit, so no
// text argument is ever cut and no conversion can write past the buffer.
__attribute__((format(printf, 2, 0))) void FormatText(LogTexto &texto, const char *formato, va_list args) {
    if (formato != nullptr) texto.AppendFormatV(formato, args);
}

int ClampToInt(size_t n) { return n > INT32_MAX ? INT32_MAX : static_cast<int>(n); }

void CallHook(LogAviso aviso, int32_t valor, uint32_t nivel, const char *texto) {
    if (aviso) aviso(nivel, texto, valor);
}

// Writes a finished line: a copy to the standard error stream for level exactly 1, then the
// log file, flushed. Returns what the write to the file reported (-1 without a file).
// The line is written as a text: up to its first zero byte, should the formatted text hold one.
// One fwrite reaches an unbuffered file in one system call, where fprintf would cut it in pieces.
int WriteLine(uint32_t nivel, const LogTexto &linea) {
    size_t largo = std::strlen(linea.Data());
    if (nivel == 1) std::fwrite(linea.Data(), 1, largo, stderr);
    FILE *fichero = LogFichero();
    if (fichero == nullptr) return -1;
    size_t escritos = std::fwrite(linea.Data(), 1, largo, fichero);
    std::fflush(fichero);
    return ClampToInt(escritos);
}

// The line of a record from the field list, in its order. A field with a name that is not one
// of the five adds nothing, not even a delimiter; a delimiter goes before a value only when
// the line already holds something.
void BuildLine(LogTexto &linea, std::string_view etiqueta, std::string_view texto) {
    char fecha[50];
    char transcurrido[32];
    int64_t ahora = PlatTime();
    DateText(ahora, fecha);
    ElapsedText(ahora, transcurrido);

    std::string_view delimitador = LogDelimitador();
    for (const LogEntrada *campo = LogCampos(); campo; campo = campo->siguiente) {
        if (campo->nombre == nullptr) continue;
        std::string_view nombre = campo->nombre;
        std::string_view valor;
        if (nombre == "date") valor = fecha;
        else if (nombre == "elapsed") valor = transcurrido;
        else if (nombre == "prefix") valor = state.prefijo;
        else if (nombre == "level") valor = etiqueta;
        else if (nombre == "text") valor = texto;
        else continue;
        if (linea.Length() > 0) linea.Append(delimitador);
        linea.Append(valor);
    }
    linea.Append("\n");
}

// Everything after the label and the text are ready: before-write hook, the line, the writes,
// the after-write hook. With marcador, the "@@@length@@@written@@@" marker follows the line.
void EmitRecord(uint32_t nivel, std::string_view etiqueta, const char *texto, size_t largoTexto, size_t capacidadLinea,
                bool marcador) {
    CallHook(state.avisoPrevio, state.valorPrevio, nivel, texto);

    LogTexto linea(capacidadLinea);
    BuildLine(linea, etiqueta, {texto, largoTexto});
    if (linea.Failed()) return;  // no memory for the line: the record is dropped

    int escritos = WriteLine(nivel, linea);
    FILE *fichero = LogFichero();
    if (marcador && fichero) {
        // The length in characters as the line would be printed (up to a zero byte).
        size_t largo = std::strlen(linea.Data());
        std::fprintf(fichero, "@@@%d@@@%d@@@", ClampToInt(largo), escritos);
        std::fflush(fichero);
    }

    CallHook(state.avisoPosterior, state.valorPosterior, nivel, texto);
}

}  // namespace

void LogEscribir(uint32_t nivel, char *modulo, LogEntrada **ranura, const char *formato, ...) {
    // The first tests touch nothing, so they come before the busy flag: a log that is not
    // configured (as in the gateway) costs a call and a few comparisons.
    if ((state.mascara & nivel) == 0 || modulo == nullptr || modulo[0] == '\0' || LogModulos() == nullptr) return;
    if (state.ocupadoEscribir) return;
    BusyScope ocupado(state.ocupadoEscribir);

    char etiqueta[LABEL_CAPACITY];
    if (!RecordToWrite(nivel, modulo, ranura, etiqueta)) return;

    LogTexto texto(RECORD_MIN_CAPACITY);
    va_list args;
    va_start(args, formato);
    FormatText(texto, formato, args);
    va_end(args);
    if (texto.Failed()) return;

    EmitRecord(nivel, etiqueta, texto.Data(), texto.Length(),
               std::max(RECORD_MIN_CAPACITY, texto.Length() + LONG_LINE_EXTRA), false);
}

void LogEscribirLargo(uint32_t nivel, char *modulo, LogEntrada **ranura, const char *texto) {
    if ((state.mascara & nivel) == 0 || modulo == nullptr || modulo[0] == '\0') return;
    if (state.ocupadoLargo) return;
    BusyScope ocupado(state.ocupadoLargo);

    char etiqueta[LABEL_CAPACITY];
    if (!RecordToWrite(nivel, modulo, ranura, etiqueta)) return;
    if (texto == nullptr) texto = "";
    size_t largo = std::strlen(texto);
    EmitRecord(nivel, etiqueta, texto, largo, largo + LONG_LINE_EXTRA, true);
}

void LogEscribirSimple(uint32_t nivel, const char *formato, ...) {
    if ((state.mascara & nivel) == 0) return;
    if (state.ocupadoSimple) return;
    BusyScope ocupado(state.ocupadoSimple);
    if (LogFicheroParaEscribir() == nullptr) return;

    char etiqueta[1024];
    LogEtiquetaCompuesta(nivel, etiqueta, sizeof etiqueta);

    LogTexto texto(RECORD_MIN_CAPACITY);
    va_list args;
    va_start(args, formato);
    FormatText(texto, formato, args);
    va_end(args);
    if (texto.Failed()) return;

    CallHook(state.avisoPrevio, state.valorPrevio, nivel, texto.Data());

    char fecha[50];
    DateText(PlatTime(), fecha);
    // "date: prefix: label text\n"
    LogTexto linea(RECORD_MIN_CAPACITY);
    for (std::string_view parte : {std::string_view(fecha), std::string_view(": "), std::string_view(state.prefijo),
                                   std::string_view(": "), std::string_view(etiqueta), std::string_view(" "),
                                   texto.View(), std::string_view("\n")}) {
        linea.Append(parte);
    }
    if (linea.Failed()) return;

    WriteLine(nivel, linea);
    CallHook(state.avisoPosterior, state.valorPosterior, nivel, texto.Data());
}

void LogAsignarPrefijo(const char *texto) {
    if (texto == nullptr || texto[0] == '\0') return;
    BoundedCopy(state.prefijo, texto);
}

uint32_t LogMascara() { return state.mascara; }
void LogAsignarMascara(uint32_t mascara) { state.mascara = mascara; }

void LogAsignarAvisoPrevio(LogAviso aviso, int32_t valorUsuario) {
    state.avisoPrevio = aviso;
    state.valorPrevio = valorUsuario;
}

void LogAsignarAvisoPosterior(LogAviso aviso, int32_t valorUsuario) {
    state.avisoPosterior = aviso;
    state.valorPosterior = valorUsuario;
}

int32_t LogSilenciarDesconocidos() { return state.silenciarDesconocidos; }
void LogAsignarSilenciarDesconocidos(int32_t valor) { state.silenciarDesconocidos = valor; }

void LogReiniciar() {
    state = LogState{};
    LogReiniciarFichero();
    LogVaciarConfiguracion();
}
