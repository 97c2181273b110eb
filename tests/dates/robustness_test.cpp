// Arbitrary short texts through every operation: results stay within their destinations and
// nothing is read past a terminator (the sanitizer build checks the latter, as every input
// sits at the end of an allocation of exactly its size).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "helpers.h"
#include "platform/bounded.h"

namespace {
// A xorshift step advances the caller's seed, so the whole sequence of texts is repeatable from
// one starting value. The length is 0 to 24, and the characters come from an alphabet of digits,
// separators and mask letters; subtracting 1 from its size keeps the terminator out.
std::string TextoAzar(uint64_t &s) {
    static constexpr char kAlfabeto[] = "0123456789-/: |+xYMDHIS\t\xE9";
    auto siguiente = [&s] {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    };
    std::string t(siguiente() % 25, ' ');
    for (char &c : t) c = kAlfabeto[siguiente() % (sizeof kAlfabeto - 1)];
    return t;
}

// The 20000 rounds cycle through three masks and engine codes 2 to 6, and 6 is a code for no
// engine.
TEST(Robustness, ArbitraryTextsThroughEveryOperation) {
    FechaReiniciar();
    uint64_t semilla = 12345;
    const char *mascaras[] = {"DD/MM/YYYY", "YYYY-MM-DD", "MM-DD-YYYY"};
    for (int i = 0; i < 20000; ++i) {
        Mascara(mascaras[i % 3]);
        FechaAsignarTipoBaseDatos(2 + i % 5);
        const std::string a = TextoAzar(semilla), b = TextoAzar(semilla);
        auto pa = Exacto(a), pb = Exacto(b);
        int d, m, y, h, mi, s;
        // These readers run only to exercise parsing on odd input; their outputs are not checked.
        FechaLeer(pa.get(), &d, &m, &y);
        FechaHoraLeer(pa.get(), &d, &m, &y, &h, &mi, &s);

        // The operations get FECHA_HORA_LARGO as their capacity. Revisar then checks that the
        // guard byte just past it is unchanged and that a terminator falls within it.
        char t[FECHA_HORA_LARGO + 1];  // a byte past the capacity handed over, as a guard
        auto Revisar = [&](const char *operacion) {
            EXPECT_EQ(t[FECHA_HORA_LARGO], '#') << operacion << " '" << a << "'";
            EXPECT_LT(strnlen(t, FECHA_HORA_LARGO), size_t{FECHA_HORA_LARGO}) << operacion << " '" << a << "'";
        };
        for (void (*op)(char *, size_t, const char *) :
             {FechaAMascara, FechaHoraAMascara, FechaParteFecha, FechaInicioDia, FechaFinDia, FechaEntrecomillar,
              FechaHoraEntrecomillar}) {
            t[FECHA_HORA_LARGO] = '#';
            op(t, FECHA_HORA_LARGO, pa.get());
            Revisar("conversion");
        }
        for (int (*op)(char *, size_t) : {FechaDesdeMascara, FechaHoraDesdeMascara}) {
            t[FECHA_HORA_LARGO] = '#';
            // The in-place readers convert the destination itself, so the random text is loaded
            // into it first.
            BoundedCopy(t, FECHA_HORA_LARGO, pa.get());
            op(t, FECHA_HORA_LARGO);
            Revisar("from mask");
        }
        t[FECHA_HORA_LARGO] = '#';
        FechaFormatear(pa.get(), i & 1, pb.get(), t, FECHA_HORA_LARGO);
        Revisar("FechaFormatear");
        // The offsets come from the seed that TextoAzar has already advanced, so they vary from
        // round to round but stay repeatable.
        FechaSumarDias(t, FECHA_HORA_LARGO, pa.get(), static_cast<int>(semilla % 2000001) - 1000000);
        Revisar("FechaSumarDias");
        // The unit cycles through 'H', 'D', 'S' and 'X', so a letter the arithmetic does not list
        // is exercised too.
        FechaHoraSumar(t, FECHA_HORA_LARGO, pa.get(), static_cast<int>(semilla % 20001) - 10000, "HDSX"[i % 4]);
        Revisar("FechaHoraSumar");
        BoundedCopy(t, FECHA_HORA_LARGO, pa.get());
        FechaRestarDiasCompacta(t, FECHA_HORA_LARGO, static_cast<int>(semilla % 100000));
        Revisar("FechaRestarDiasCompacta");
        BoundedCopy(t, FECHA_HORA_LARGO, pa.get());
        FechaCompacta(mascaras[i % 3], t, FECHA_HORA_LARGO);
        Revisar("FechaCompacta");
        BoundedCopy(t, FECHA_HORA_LARGO, pa.get());
        FechaCompletarSegundos(t, FECHA_HORA_LARGO);
        Revisar("FechaCompletarSegundos");

        const int semana = FechaDiaSemana(pa.get()), cuenta = FechaDiaSemanaCuenta(pa.get());
        EXPECT_TRUE(semana >= 0 && semana <= 6) << a;
        EXPECT_TRUE(cuenta >= 0 && cuenta <= 6) << a;
        FechaDiferenciaDias(pa.get(), pb.get());
        FechaHoraDiferenciaSegundos(pa.get(), pb.get());
        FechaHoraComparar(pa.get(), pb.get());
        // A date strictly later than another is also later-or-equal, so the first result can never
        // exceed the second.
        EXPECT_LE(FechaMayor(pa.get(), pb.get()), FechaMayorIgual(pa.get(), pb.get())) << a << " / " << b;
        FechaMayorQueFecha(pa.get(), pb.get());

        char condicion[64];
        condicion[sizeof condicion - 1] = '#';
        // The capacity handed over is 63, one short of the array, so byte 63 serves as the guard.
        FechaSqlCondicion(pb.get(), pa.get(), condicion, sizeof condicion - 1);
        EXPECT_EQ(condicion[sizeof condicion - 1], '#');
        // The first condition cut the user's text at its '|', so a fresh exact copy restores the
        // full input for the second call.
        pa = Exacto(a);
        FechaHoraSqlCondicion(pb.get(), pa.get(), condicion, sizeof condicion - 1);
        EXPECT_EQ(condicion[sizeof condicion - 1], '#');
    }
}
}  // namespace
