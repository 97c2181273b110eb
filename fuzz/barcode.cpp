// The barcode models: masks, kinds, check-digit methods and optional flags of the input's making,
// codes matched with CodbAnalizar and CodbAnalizarId (and their variants that tell what they
// found, which must find the same), numbers written with CodbFormatear into buffers of every
// capacity (allocated to that size, so the address sanitizer sees one byte more).
//
// The round trip: a number written through a model whose code can be read back must analyse back
// to itself. With that model alone in the list, the written code must fit it, giving the number
// and the model's kind (and, for an optional model, the whole code as identifier). A model's code
// can be read back when its mask has a single run of N (the number is written whole into every
// run) of at most 9 places holding the number, no n (written as the letter, read as a digit), and
// optional parts only at its end (they are never written, and only an end may be left off); the
// code must not begin or end with a blank either, as the matchers set those aside.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/barcode.h"
#include "config/settings.h"
#include "fuzz/support.h"

using namespace fuzzsupport;

namespace {

struct Shape {
    bool readable = true;
    size_t digits = 0;  // length of the run of N
};

Shape ShapeOf(const std::string &mask) {
    Shape shape;
    size_t runs = 0;
    bool inRun = false;
    bool inOptional = false;
    bool optionalSeen = false;
    for (size_t i = 0; i < mask.size(); ++i) {
        const char c = mask[i];
        if (inOptional) {
            // Both the writer and the matchers skip an optional part to its first ']': an escape
            // or another '[' inside one is read differently by the two.
            if (c == '\\' || c == '[') shape.readable = false;
            if (c == ']') inOptional = false;
            continue;
        }
        if (c == '[') {
            inOptional = optionalSeen = true;
            inRun = false;
            continue;
        }
        if (optionalSeen || c == ']' || c == 'n') shape.readable = false;
        if (c == '\\') {
            if (i + 1 == mask.size()) shape.readable = false;
            ++i;
            inRun = false;
            continue;
        }
        if (c == 'N') {
            if (!inRun) ++runs;
            inRun = true;
            ++shape.digits;
        } else {
            inRun = false;
        }
    }
    if (runs != 1 || shape.digits > 9 || inOptional) shape.readable = false;
    return shape;
}

// A buffer of exactly `capacity` bytes on the heap.
struct Exact {
    char *p;
    explicit Exact(size_t capacity) : p(static_cast<char *>(std::malloc(capacity ? capacity : 1))) {}
    ~Exact() { std::free(p); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    CodbLiberarModelos();
    const int models = in.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < models; ++i) {
        const char kind = in.ConsumeBool() ? 'L' : (in.ConsumeBool() ? 'C' : in.ConsumeIntegral<char>());
        const std::string mask = in.ConsumeRandomLengthString(40);
        CodbAnadirModelo(kind, mask.c_str(), in.ConsumeBool() ? '1' : '0', in.ConsumeIntegralInRange(0, 3));
    }
    const std::string code = in.ConsumeRandomLengthString(300);
    int32_t number = -1;
    char kind = 0;
    char identifier[CODB_IDENTIFIER];
    std::memset(identifier, 'z', sizeof identifier);
    identifier[sizeof identifier - 1] = '\0';
    int result = CodbAnalizar(code.c_str(), &number, &kind);
    Check(result >= 0 && result <= 2, "CodbAnalizar's result");
    // The variants that tell what they found must find the same.
    CodbDetalle detail;
    int32_t detailNumber = -1;
    char detailKind = 0;
    Check(CodbAnalizarDetalle(code.c_str(), &detailNumber, &detailKind, &detail) == result && detailNumber == number &&
              detailKind == kind,
          "CodbAnalizarDetalle differs from CodbAnalizar");
    Check((detail.modelo != nullptr) == (detail.posicion > 0), "the detail's model and its place");
    if (result == CODB_BAD_CHECK) Check(detail.digitoLeido != detail.digitoEsperado, "a wrong check digit that is right");

    result = CodbAnalizarId(code.c_str(), &number, &kind, identifier);
    Check(result >= 0 && result <= 2, "CodbAnalizarId's result");
    Check(Terminated(identifier), "the identifier runs past its buffer");
    char detailIdentifier[CODB_IDENTIFIER];
    std::memcpy(detailIdentifier, identifier, sizeof identifier);
    Check(CodbAnalizarIdDetalle(code.c_str(), &detailNumber, &detailKind, detailIdentifier, &detail) == result &&
              detailNumber == number && detailKind == kind && std::strcmp(detailIdentifier, identifier) == 0,
          "CodbAnalizarIdDetalle differs from CodbAnalizarId");

    const int64_t written = in.ConsumeIntegral<int64_t>();
    const size_t capacity = in.ConsumeIntegralInRange<size_t>(0, 80);
    for (char k : {'L', 'C', 'X'}) {
        Exact out(capacity);
        CodbFormatear(written, out.p, capacity, k);
        if (capacity > 0) Check(strnlen(out.p, capacity) < capacity, "the code runs past its buffer");
    }

    // The round trip through one model alone.
    CodbLiberarModelos();
    const char modelKind = in.ConsumeBool() ? 'L' : 'C';
    const bool optional = in.ConsumeBool();
    const int32_t method = in.ConsumeIntegralInRange(0, 3);
    const std::string mask = in.ConsumeRandomLengthString(40);
    const Shape shape = ShapeOf(mask);
    CodbAnadirModelo(modelKind, mask.c_str(), optional ? '1' : '0', method);
    int64_t limit = 1;
    for (size_t i = 0; i < shape.digits && i < 9; ++i) limit *= 10;
    const int64_t n = in.ConsumeIntegralInRange<int64_t>(0, limit - 1);
    char out[128];
    CodbFormatear(n, out, sizeof out, modelKind);
    const size_t length = std::strlen(out);
    if (!shape.readable || length == 0 || length > CODB_MAX_CODE_ID || out[0] == ' ' ||
        std::strchr(" \t\r\n", out[length - 1]) != nullptr ||
        std::strlen(mask.c_str()) != mask.size())
        return 0;
    const std::string shown = std::string("mask '") + mask + "' number " + std::to_string(n) + " code '" + out + "'";
    number = -1;
    kind = 0;
    Check(CodbAnalizar(out, &number, &kind) == CODB_OK && number == n && kind == modelKind,
          "a written code does not analyse back to its number", shown);
    std::memset(identifier, 'z', sizeof identifier - 1);
    number = -1;
    kind = 0;
    Check(CodbAnalizarId(out, &number, &kind, identifier) == CODB_OK && number == n && kind == modelKind,
          "a written code does not analyse back to its number with CodbAnalizarId", shown);
    Check(std::strcmp(identifier, optional ? out : "") == 0, "the identifier of a written code", shown);
    return 0;
}
