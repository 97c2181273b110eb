// The log file: opening with the enabled mask and prefix, the lazy default file, closing.
#include "log/file.h"

#include "log/config.h"
#include "log/log.h"
#include "platform/platform.h"

namespace {

// The build stamp written when a file is opened.
constexpr const char *BUILD_DATE = "Jul 14 2015";
constexpr const char *BUILD_KIND = "RELEASE";
constexpr const char *DEFAULT_FILE = "default.log";

struct FileState {
    FILE *fichero = nullptr;
    // True when LogAbrir opened the stream; false for a stream set with LogAsignarFichero,
    // which stays its owner's and is never closed here.
    bool propio = false;
    // Set by LogCerrar: records are dropped, not sent to a new default file, until a program
    // opens the log again or sets a stream.
    bool cerrado = false;
    int64_t inicio = 0;
};

FileState file;

bool IsStandardError(const FILE *f) { return f == stderr; }

// Ends the current file as LogCerrar does, except for the standard error stream, which stays.
void CloseCurrent() {
    if (file.fichero == nullptr || IsStandardError(file.fichero)) return;
    LogEscribirSimple(8, "Cierro Fichero LOG");
    if (file.propio) std::fclose(file.fichero);
    file.fichero = nullptr;
    file.propio = false;
    file.cerrado = true;
}

}  // namespace

void LogAbrir(uint32_t mascara, const char *prefijo, const char *ruta) {
    if (file.inicio == 0) file.inicio = PlatTime();
    LogAsignarMascara(mascara);
    LogAsignarPrefijo(prefijo);
    if (ruta == nullptr || ruta[0] == '\0') return;
    // A file of the log's own, or a stream a program set (other than the standard error
    // stream), stays: the call only changed the mask and the prefix.
    if (file.fichero != nullptr && !IsStandardError(file.fichero)) return;

    FILE *abierto = PlatOpenAppendStream(ruta);
    file.fichero = abierto;
    file.propio = abierto != nullptr;
    if (abierto == nullptr) {
        // With level 8 enabled this record finds no file and goes to the default file.
        LogEscribirSimple(8, "fopen() : No se pudo abrir Fichero LOG '%s'", ruta);
        std::printf("fopen() : No se pudo Abrir Fichero LOG %s", ruta);
        return;
    }
    file.cerrado = false;
    // Unbuffered, so that every record is in the file as soon as it is written, even when the
    // program ends abruptly.
    std::setvbuf(abierto, nullptr, _IONBF, 0);
    LogCargarConfiguracion();
    LogEscribirSimple(8, "'%s' Fichero LOG '%s' Abierto en puntero '%p'", BUILD_DATE, ruta,
                      static_cast<void *>(abierto));
    LogEscribirSimple(8, "%s", BUILD_KIND);
}

void LogCerrar() { CloseCurrent(); }

FILE *LogFichero() { return file.fichero; }

void LogAsignarFichero(FILE *fichero) {
    // A file the log opened itself is closed when another stream takes its place, so that it
    // is not left open with no one to close it.
    if (file.propio && file.fichero != fichero) CloseCurrent();
    if (file.fichero != fichero) {
        file.fichero = fichero;
        file.propio = false;
    }
    file.cerrado = false;
}

int64_t LogInicio() { return file.inicio; }
void LogAsignarInicio(int64_t inicio) { file.inicio = inicio; }

FILE *LogFicheroParaEscribir() {
    if (file.fichero == nullptr && !file.cerrado) LogAbrir(1, nullptr, DEFAULT_FILE);
    return file.fichero;
}

void LogReiniciarFichero() {
    if (file.propio && file.fichero != nullptr) std::fclose(file.fichero);
    file = FileState{};
}
