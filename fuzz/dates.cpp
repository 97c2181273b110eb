// The date readers and writers: texts of the input's making through every operation that reads a
// date, a date-time, a displayed date or a user's date range, free masks through FechaFormatear,
// and every result written into a heap buffer of exactly the capacity passed (the address
// sanitizer sees one byte more). Properties:
//   - FechaFormatear renders the free mask token by token (YYYY, YY, MM, DD, HH, MI, SS, each at
//     the first place it matches, any other character as it is), cut to the capacity;
//   - a valid date of a four-digit year shown in each of the six masks reads back to itself
//     (FechaAMascara, FechaDesdeMascara), and a date-time to itself without its seconds
//     (FechaHoraAMascara, FechaHoraDesdeMascara);
//   - moving a valid date by some days and back gives it again, the difference in days is the
//     days moved, and both ways of finding the weekday agree.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dates/dates.h"
#include "fuzz/support.h"

using namespace fuzzsupport;

namespace {

const char *const kMasks[] = {"MM/DD/YYYY", "DD/MM/YYYY", "YYYY/MM/DD", "MM-DD-YYYY", "DD-MM-YYYY", "YYYY-MM-DD"};

// A heap text of exactly `capacity` bytes holding `text` (cut to fit).
struct Buffer {
    char *p;
    size_t capacity;
    Buffer(size_t c, const std::string &text = "") : p(static_cast<char *>(std::malloc(c ? c : 1))), capacity(c) {
        if (c > 0) {
            size_t n = text.size() < c - 1 ? text.size() : c - 1;
            std::memcpy(p, text.data(), n);
            p[n] = '\0';
        }
    }
    ~Buffer() { std::free(p); }
    Buffer(const Buffer &) = delete;
    Buffer &operator=(const Buffer &) = delete;
    void CheckTerminated(const char *what) const {
        if (capacity > 0) Check(strnlen(p, capacity) < capacity, what);
    }
};

std::string Two(int v) {
    char t[16];
    std::snprintf(t, sizeof t, "%.2d", v);
    return t;
}

// FechaFormatear token by token, over the fields as the readers give them.
std::string Rendered(const char *mask, int d, int m, int a, int h, int mi, int s) {
    std::string out;
    for (const char *p = mask; *p;) {
        auto token = [&p](const char *t) {
            size_t n = std::strlen(t);
            if (std::strncmp(p, t, n) != 0) return false;
            p += n;
            return true;
        };
        char four[16];
        std::snprintf(four, sizeof four, "%.4d", a);
        if (token("YYYY")) out += four;
        else if (token("YY")) out += Two(a % 100);
        else if (token("MM")) out += Two(m);
        else if (token("DD")) out += Two(d);
        else if (token("HH")) out += Two(h);
        else if (token("MI")) out += Two(mi);
        else if (token("SS")) out += Two(s);
        else out += *p++;
    }
    return out;
}

void CheckFreeMask(const std::string &source, bool withTime, const std::string &mask, size_t capacity) {
    Buffer out(capacity);
    if (capacity > 0) std::memset(out.p, 'q', capacity);
    FechaFormatear(source.c_str(), withTime ? 1 : 0, mask.c_str(), out.p, capacity);
    if (capacity == 0) return;
    out.CheckTerminated("FechaFormatear ran past its capacity");
    int d = 0, m = 0, a = 0, h = 0, mi = 0, s = 0;
    bool readable = !source.empty() && (withTime ? FechaHoraLeer(source.c_str(), &d, &m, &a, &h, &mi, &s) != 0
                                                 : (FechaLeer(source.c_str(), &d, &m, &a), true));
    std::string want = readable ? Rendered(mask.c_str(), d, m, a, h, mi, s) : "";
    if (want.size() >= capacity) want.resize(capacity - 1);
    Check(want == out.p, "FechaFormatear", "mask '" + mask + "' source '" + source + "' want '" + want + "' got '" +
                                               out.p + "'");
}

// Every reader and writer over texts of the input's making.
void Readers(FuzzedDataProvider &in) {
    std::string text = in.ConsumeRandomLengthString(64);
    text.resize(std::strlen(text.c_str()));
    std::string other = in.ConsumeRandomLengthString(64);
    other.resize(std::strlen(other.c_str()));
    std::string column = in.ConsumeRandomLengthString(200);
    column.resize(std::strlen(column.c_str()));
    const size_t capacity = in.ConsumeIntegralInRange<size_t>(0, 48);
    const int amount = in.ConsumeIntegral<int>();
    const char unit = in.ConsumeIntegral<char>();

    // The texts rewritten in place live in a buffer that holds them: the capacity passed is at
    // least their size.
    const size_t inPlace = capacity > text.size() ? capacity : text.size() + 1;
    int d, m, a, h, mi, s;
    FechaLeer(text.c_str(), &d, &m, &a);
    FechaHoraLeer(text.c_str(), &d, &m, &a, &h, &mi, &s);
    {
        Buffer b(inPlace, text);
        FechaDesdeMascara(b.p, inPlace);
        b.CheckTerminated("FechaDesdeMascara");
    }
    {
        Buffer b(inPlace, text);
        FechaHoraDesdeMascara(b.p, inPlace);
        b.CheckTerminated("FechaHoraDesdeMascara");
    }
    {
        Buffer b(inPlace, text);
        FechaCompacta(other.c_str(), b.p, inPlace);
        b.CheckTerminated("FechaCompacta");
    }
    {
        Buffer b(inPlace, text);
        FechaCompletarSegundos(b.p, inPlace);
        b.CheckTerminated("FechaCompletarSegundos");
    }
    {
        Buffer b(inPlace, text);
        FechaRestarDiasCompacta(b.p, inPlace, amount % 100000);
        b.CheckTerminated("FechaRestarDiasCompacta");
    }
    {
        Buffer b(inPlace, text);
        FechaEntrecomillar(b.p, inPlace, b.p);  // source and destination the same text
        b.CheckTerminated("FechaEntrecomillar");
    }
    using Writer = void (*)(char *, size_t, const char *);
    for (Writer w : {Writer{FechaAMascara}, Writer{FechaHoraAMascara}, Writer{FechaParteFecha}, Writer{FechaInicioDia},
                     Writer{FechaFinDia}, Writer{FechaEntrecomillar}, Writer{FechaHoraEntrecomillar}}) {
        Buffer b(capacity);
        w(b.p, capacity, text.c_str());
        b.CheckTerminated("a date writer ran past its capacity");
    }
    {
        Buffer b(capacity);
        FechaSumarDias(b.p, capacity, text.c_str(), amount);
        b.CheckTerminated("FechaSumarDias");
    }
    {
        Buffer b(capacity);
        FechaHoraSumar(b.p, capacity, text.c_str(), amount, unit);
        b.CheckTerminated("FechaHoraSumar");
    }
    FechaDiferenciaDias(text.c_str(), other.c_str());
    FechaHoraDiferenciaSegundos(text.c_str(), other.c_str());
    FechaHoraComparar(text.c_str(), other.c_str());
    FechaDiaSemana(text.c_str());
    FechaDiaSemanaCuenta(text.c_str());
    FechaMayor(text.c_str(), other.c_str());
    FechaMayorIgual(text.c_str(), other.c_str());
    FechaMayorQueFecha(text.c_str(), other.c_str());

    FechaAsignarTipoBaseDatos(in.ConsumeIntegralInRange(0, 6));
    for (auto condition : {FechaSqlCondicion, FechaHoraSqlCondicion}) {
        Buffer user(text.size() + 1, text);
        Buffer out(capacity);
        if (capacity > 0) out.p[0] = '\0';
        condition(column.c_str(), user.p, out.p, capacity);
        out.CheckTerminated("a date condition ran past its capacity");
    }
    for (const char *result : {FechaSqlEsHoy(column.c_str()), FechaHoraSqlEsHoy(column.c_str()), FechaSqlHoy(),
                               FechaSqlAhora()})
        Check(result != nullptr && std::strlen(result) < 128, "an expression beyond its 128 characters");

    CheckFreeMask(text, in.ConsumeBool(), in.ConsumeRandomLengthString(40).c_str(), capacity);
}

// Round trips over a valid date.
void RoundTrips(FuzzedDataProvider &in) {
    const int year = in.ConsumeIntegralInRange(1001, 8999);
    const int month = in.ConsumeIntegralInRange(1, 12);
    const int day = in.ConsumeIntegralInRange(1, FechaDiasMes(month, year));
    const int hour = in.ConsumeIntegralInRange(0, 23), minute = in.ConsumeIntegralInRange(0, 59),
              second = in.ConsumeIntegralInRange(0, 59);
    char date[FECHA_LARGO], dateTime[FECHA_HORA_LARGO], noSeconds[FECHA_HORA_LARGO];
    FechaEscribir(date, sizeof date, day, month, year);
    FechaHoraEscribir(dateTime, sizeof dateTime, day, month, year, hour, minute, second);
    FechaHoraEscribir(noSeconds, sizeof noSeconds, day, month, year, hour, minute, 0);

    char name[16];
    std::strcpy(name, kMasks[in.ConsumeIntegralInRange(0, 5)]);
    FechaAsignarMascara(name);
    char shown[64];
    FechaAMascara(shown, sizeof shown, date);
    FechaDesdeMascara(shown, sizeof shown);
    Check(std::strcmp(shown, date) == 0, "a displayed date does not read back", std::string(name) + " " + date);
    FechaHoraAMascara(shown, sizeof shown, dateTime);
    FechaHoraDesdeMascara(shown, sizeof shown);
    Check(std::strcmp(shown, noSeconds) == 0, "a displayed date-time does not read back",
          std::string(name) + " " + dateTime + " " + shown);

    CheckFreeMask(dateTime, true, "YYYY-MM-DD HH:MI:SS", FECHA_HORA_LARGO);
    CheckFreeMask(date, false, "YYYY-MM-DD", FECHA_LARGO);

    const int days = in.ConsumeIntegralInRange(-300000, 300000);
    char moved[32], back[32];
    FechaSumarDias(moved, sizeof moved, date, days);
    FechaSumarDias(back, sizeof back, moved, -days);
    Check(std::strcmp(back, date) == 0, "moving a date and back", std::string(date) + " " + std::to_string(days));
    Check(FechaDiferenciaDias(moved, date) == days, "the difference of a moved date",
          std::string(date) + " " + moved + " " + std::to_string(days));
    Check(FechaDiaSemana(date) == FechaDiaSemanaCuenta(date), "the two weekdays differ", date);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    FechaReiniciar();
    std::string name = in.ConsumeRandomLengthString(20);
    Buffer mask(name.size() + 11 > 11 ? name.size() + 11 : 11, name);
    const int id = FechaAsignarMascara(mask.p);
    Check(id >= 0 && id <= 5, "the mask id");
    Check(std::strcmp(mask.p, kMasks[id]) == 0 || std::strcmp(name.c_str(), kMasks[id]) == 0, "the mask name");
    if (in.ConsumeBool()) RoundTrips(in);
    else Readers(in);
    return 0;
}
