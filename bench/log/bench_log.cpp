// Cost of LogEscribir when the log is not configured (every transport call in the gateway
// pays it) and of one record written to a file with a typical field list, each beside a plain
// reference measured in the same run:
//   - an out-of-line call of a variadic function that returns at once;
//   - the same line made with snprintf and written with fputs and fflush.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

#include "log/config.h"
#include "log/log.h"

namespace {

char moduleName[] = "tcp";
LogEntrada *moduleSlot = nullptr;
const char *const PEER = "127.0.0.1:40123";

__attribute__((noinline)) void EmptyVariadic(uint32_t nivel, char *modulo, LogEntrada **ranura, const char *formato, ...) {
    benchmark::DoNotOptimize(nivel);
    benchmark::DoNotOptimize(modulo);
    benchmark::DoNotOptimize(ranura);
    benchmark::DoNotOptimize(formato);
}

void BM_EmptyVariadicCall(benchmark::State &state) {
    for (auto _ : state) EmptyVariadic(8, moduleName, &moduleSlot, "TcpipEnviarBuffer -> (%d) '%s'", 5, PEER);
}

void BM_NotConfigured(benchmark::State &state) {
    LogReiniciar();
    uint32_t level = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) LogEscribir(level, moduleName, &moduleSlot, "TcpipEnviarBuffer -> (%d) '%s'", 5, PEER);
    if (moduleSlot != nullptr || moduleName[0] == '\0') state.SkipWithError("the log touched the module");
}

// A log file as opening makes it: appended to, unbuffered.
struct BenchFile {
    std::filesystem::path path;
    FILE *file = nullptr;
    BenchFile() {
        path = std::filesystem::temp_directory_path() / ("kestr_bench_log_" + std::to_string(getpid()) + ".log");
        file = std::fopen(path.c_str(), "a+");
        if (file) std::setvbuf(file, nullptr, _IONBF, 0);
    }
    ~BenchFile() {
        if (file) std::fclose(file);
        std::filesystem::remove(path);
    }
};

void ConfigureTypical() {
    LogReiniciar();
    LogAsignarDelimitador("|");
    for (const char *field : {"date", "elapsed", "prefix", "level", "text"}) LogAgregarCampo(field);
    LogAgregarModulo("tcp", "debug");
    LogAgregarModulo("xml", "fatal");
    LogAsignarMascara(0xFFFF);
    LogAsignarPrefijo("bench");
    LogAsignarInicio(static_cast<int64_t>(std::time(nullptr)));
}

void BM_WrittenRecord(benchmark::State &state) {
    BenchFile out;
    if (!out.file) return state.SkipWithError("cannot open the bench file");
    ConfigureTypical();
    LogAsignarFichero(out.file);
    moduleSlot = nullptr;
    for (auto _ : state) LogEscribir(8, moduleName, &moduleSlot, "TcpipEnviarBuffer -> (%d) '%s'", 5, PEER);
    LogReiniciar();
    moduleSlot = nullptr;
}

void BM_WrittenLongRecord(benchmark::State &state) {
    BenchFile out;
    if (!out.file) return state.SkipWithError("cannot open the bench file");
    ConfigureTypical();
    LogAsignarFichero(out.file);
    moduleSlot = nullptr;
    std::string text(static_cast<size_t>(state.range(0)), 'x');
    for (auto _ : state) LogEscribirLargo(8, moduleName, &moduleSlot, text.c_str());
    LogReiniciar();
    moduleSlot = nullptr;
}

// The same line by hand: date and elapsed texts, snprintf of the record, fputs, fflush.
void BM_PlainFprintfLine(benchmark::State &state) {
    BenchFile out;
    if (!out.file) return state.SkipWithError("cannot open the bench file");
    time_t start = std::time(nullptr);
    char line[8192];
    for (auto _ : state) {
        time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char date[50];
        std::strftime(date, sizeof date, "%H:%M:%S-%d/%m/%Y", &local);
        std::snprintf(line, sizeof line, "%s|%lf|bench|[debug]|TcpipEnviarBuffer -> (%d) '%s'\n", date,
                      std::difftime(now, start), 5, PEER);
        std::fputs(line, out.file);
        std::fflush(out.file);
    }
}

}  // namespace

BENCHMARK(BM_EmptyVariadicCall);
BENCHMARK(BM_NotConfigured)->Arg(8)->Arg(1);
BENCHMARK(BM_PlainFprintfLine);
BENCHMARK(BM_WrittenRecord);
BENCHMARK(BM_WrittenLongRecord)->Arg(100)->Arg(64 << 10);

BENCHMARK_MAIN();
