// The barcode model list, the two check-digit methods, matching a code and writing one.
#include "config/barcode.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "config/internal.h"
#include "platform/bounded.h"
#include "platform/numbers.h"

namespace {

constexpr int32_t kDoublingMethod = 2;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The value a character counts for in the check sums: its code less that of '0'.
int64_t CharValue(char c) { return static_cast<int64_t>(static_cast<unsigned char>(c)) - '0'; }

// (10 - sum mod 10) mod 10 as a character. C's remainder of a negative sum lies in -9..0, so
// the result is a digit for every sum (and the same digit as with a true modulo).
char CheckFromSum(int64_t sum) { return static_cast<char>('0' + (10 - sum % 10) % 10); }

// The weighted check digit from the sums of the odd-numbered and even-numbered N digits: the
// last N digit always has weight 3.
char WeightedFromSums(int64_t odd, int64_t even, int64_t count) {
    return CheckFromSum(count % 2 == 1 ? even + 3 * odd : odd + 3 * even);
}

// The doubling check digit of the first length characters of text.
char DoublingOf(const char *text, size_t length) {
    int64_t sum = 0;
    for (size_t i = 0; i < length; ++i) {
        int64_t value = CharValue(text[i]);
        if (i % 2 == 0) {
            value *= 2;
            if (value > 9) value -= 9;
        }
        sum += value;
    }
    return CheckFromSum(sum);
}

// Past the next ']' of the mask, or at its end when there is none.
const char *PastOptionalPart(const char *mask) {
    const char *close = std::strchr(mask, ']');
    return close != nullptr ? close + 1 : mask + std::strlen(mask);
}

enum class Fit { Yes, No, BadCheck };

// What a model's walk read from the code: the number and identifier of a fitting model,
// whether a check digit was found right, and at a wrong one the character and the digit due.
struct Reading {
    int32_t number = 0;
    char identifier[CODB_IDENTIFIER] = "";
    bool checked = false;
    char found = '\0';
    char expected = '\0';
};

// Walks one model's mask over the code (length characters, trailing blanks already cut).
// withId selects the identifier variant: the mask character A and the identifier text.
Fit TryModel(const KestrBarcodeModel &model, const char *code, size_t length, bool withId, Reading *reading) {
    const char *m = model.mask != nullptr ? model.mask : "";
    size_t c = 0;
    int64_t number = 0;
    bool tooLarge = false;
    int64_t count = 0, odd = 0, even = 0;
    bool inOptional = false;
    size_t idLength = 0;
    auto take = [&](char ch) {
        if (withId && idLength + 1 < CODB_IDENTIFIER) reading->identifier[idLength++] = ch;
    };
    auto append = [&](char ch) {
        if (tooLarge) return;
        number = number * 10 + (ch - '0');
        if (number > INT32_MAX) tooLarge = true;
    };

    while (*m != '\0' && c < length) {
        char ch = code[c];
        char mc = *m;
        if (mc == 'A' && withId) {
            if (model.optional) {
                take(ch);
            } else if (ch != 'A') {
                return Fit::No;
            }
            ++c, ++m;
            continue;
        }
        switch (mc) {
        case 'N':
        case 'n':
            if (!IsDigit(ch)) return Fit::No;
            append(ch);
            if (mc == 'N') {
                ++count;
                (count % 2 == 1 ? odd : even) += ch - '0';
            }
            break;
        case 'K': {
            char expected = model.method == kDoublingMethod ? DoublingOf(code, c) : WeightedFromSums(odd, even, count);
            if (ch != expected) {
                reading->found = ch;
                reading->expected = expected;
                return Fit::BadCheck;
            }
            reading->checked = true;
            break;
        }
        case 'X':
            break;
        case '[':
        case ']':
            inOptional = mc == '[';
            ++m;
            continue;  // matches nothing
        case '\\':
            if (m[1] == '\0' || m[1] != ch) return Fit::No;
            ++m;
            break;
        default:
            if (mc != ch) return Fit::No;
            break;
        }
        take(ch);
        ++c, ++m;
    }

    // A code that ends inside an optional part, or where one opens, leaves the rest of that
    // part off, and any optional parts that follow straight after it.
    if (c == length && (inOptional || *m == '[')) {
        m = PastOptionalPart(m);
        while (*m == '[') m = PastOptionalPart(m);
    }
    if (c < length || *m != '\0' || tooLarge) return Fit::No;
    reading->number = static_cast<int32_t>(number);
    if (withId) reading->identifier[idLength] = '\0';
    return Fit::Yes;
}

void SetResult(int32_t *numero, char *tipo, int32_t number, char kind) {
    if (numero != nullptr) *numero = number;
    if (tipo != nullptr) *tipo = kind;
}

int Analyse(const char *codigo, int32_t *numero, char *tipo, bool withId, char *identificador, CodbDetalle *detalle) {
    CodbDetalle ignored;
    if (detalle == nullptr) detalle = &ignored;
    *detalle = CodbDetalle{};
    const char *start = codigo != nullptr ? codigo : "";
    while (*start == ' ') ++start;
    size_t limit = withId ? CODB_MAX_CODE_ID : CODB_MAX_CODE;
    size_t length = strnlen(start, limit + 1);
    if (length > limit) {
        if (!withId) SetResult(numero, tipo, 0, 'X');
        detalle->demasiadoLargo = true;
        return CODB_NOT_CODE;
    }
    char code[CODB_MAX_CODE + 1];
    std::memcpy(code, start, length);
    code[length] = '\0';
    TextCutTrailingBlanks(code);
    length = std::strlen(code);

    bool readerModel = false, copyModel = false;
    int32_t place = 0;
    for (const KestrBarcodeModel *model = KestrAjustes().barcodeModels; model != nullptr; model = model->next) {
        readerModel |= model->kind == 'L';
        copyModel |= model->kind == 'C';
        ++place;
        Reading reading;
        Fit fit = TryModel(*model, code, length, withId, &reading);
        if (fit != Fit::No) {
            detalle->modelo = model;
            detalle->posicion = place;
        }
        switch (fit) {
        case Fit::BadCheck:
            detalle->digitoLeido = reading.found;
            detalle->digitoEsperado = reading.expected;
            SetResult(numero, tipo, 0, 'X');
            return CODB_BAD_CHECK;
        case Fit::Yes:
            detalle->digitoComprobado = reading.checked;
            SetResult(numero, tipo, reading.number, model->kind);
            if (withId && identificador != nullptr)
                BoundedCopy(identificador, CODB_IDENTIFIER, model->optional ? reading.identifier : "");
            return CODB_OK;
        case Fit::No:
            break;
        }
    }

    // No model fits: the code is read as a number, leading zeros aside.
    const char *digits = code;
    while (*digits == '0') ++digits;
    size_t count = std::strlen(digits);
    bool allDigits = count <= 10;
    for (size_t i = 0; allDigits && i < count; ++i) allDigits = IsDigit(digits[i]);
    int64_t value = allDigits ? TextToLong(digits) : 0;
    if (!allDigits || value > INT32_MAX) {
        SetResult(numero, tipo, 0, 'X');
        return CODB_NOT_CODE;
    }
    bool reader = value >= 100000 && value <= 999999;
    bool copy = value > 999999;
    char kind = 'X';
    if (!readerModel && !copyModel) kind = reader ? 'L' : copy ? 'C' : 'X';
    else if (copyModel && !readerModel) kind = reader ? 'L' : 'X';
    else if (readerModel && !copyModel) kind = copy ? 'C' : 'X';
    SetResult(numero, tipo, static_cast<int32_t>(value), kind);
    return CODB_OK;
}

// Appends one model; false when memory ran out (nothing was added then).
bool AddModel(char tipo, const char *mascara, char opcional, int32_t metodo) {
    auto *model = static_cast<KestrBarcodeModel *>(std::calloc(1, sizeof(KestrBarcodeModel)));
    if (model == nullptr) return false;
    model->mask = strdup(mascara != nullptr ? mascara : "");
    if (model->mask == nullptr) {
        std::free(model);
        return false;
    }
    model->kind = tipo;
    model->method = metodo;
    KestrSettings &settings = KestrAjustes();
    if (opcional == '1') {
        model->optional = 1;
        if (tipo == 'L') settings.optionalReaderModel = 1;
        if (tipo == 'C') settings.optionalCopyModel = 1;
    }
    KestrBarcodeModel **tail = &settings.barcodeModels;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = model;
    return true;
}

}  // namespace

bool KestrAnadirModelo(char tipo, const char *mascara, char opcional, int32_t metodo) {
    return AddModel(tipo, mascara, opcional, metodo);
}

void CodbAnadirModelo(char tipo, const char *mascara, char opcional, int32_t metodo) {
    AddModel(tipo, mascara, opcional, metodo);
}

void CodbLiberarModelos() {
    KestrSettings &settings = KestrAjustes();
    KestrBarcodeModel *model = settings.barcodeModels;
    while (model != nullptr) {
        KestrBarcodeModel *next = model->next;
        std::free(model->mask);
        std::free(model);
        model = next;
    }
    settings.barcodeModels = nullptr;
    settings.optionalReaderModel = 0;
    settings.optionalCopyModel = 0;
}

char CodbDigitoPonderado(const char *digitos) {
    size_t length = digitos != nullptr ? std::strlen(digitos) : 0;
    int64_t sum = 0;
    for (size_t i = 0; i < length; ++i) sum += CharValue(digitos[i]) * ((length - i) % 2 == 1 ? 3 : 1);
    return CheckFromSum(sum);
}

char CodbDigitoDoble(const char *digitos) {
    return DoublingOf(digitos != nullptr ? digitos : "", digitos != nullptr ? std::strlen(digitos) : 0);
}

int CodbAnalizar(const char *codigo, int32_t *numero, char *tipo) {
    return Analyse(codigo, numero, tipo, false, nullptr, nullptr);
}

int CodbAnalizarId(const char *codigo, int32_t *numero, char *tipo, char *identificador) {
    return Analyse(codigo, numero, tipo, true, identificador, nullptr);
}

int CodbAnalizarDetalle(const char *codigo, int32_t *numero, char *tipo, CodbDetalle *detalle) {
    return Analyse(codigo, numero, tipo, false, nullptr, detalle);
}

int CodbAnalizarIdDetalle(const char *codigo, int32_t *numero, char *tipo, char *identificador, CodbDetalle *detalle) {
    return Analyse(codigo, numero, tipo, true, identificador, detalle);
}

void CodbFormatear(int64_t numero, char *salida, size_t capacidad, char tipo) {
    if (salida == nullptr || capacidad == 0) return;
    salida[0] = '\0';
    const KestrBarcodeModel *model = KestrAjustes().barcodeModels;
    while (model != nullptr && model->kind != tipo) model = model->next;
    if (model == nullptr) {
        if (!BoundedFormat(salida, capacidad, "%" PRId64, numero)) salida[0] = '\0';
        return;
    }
    if (numero < 0) return;

    char digits[24];
    BoundedFormat(digits, sizeof digits, "%" PRId64, numero);
    size_t numberLength = std::strlen(digits);
    size_t out = 0;
    auto put = [&](char ch) {
        if (out + 1 >= capacidad) return false;
        salida[out++] = ch;
        return true;
    };
    auto refuse = [&] { salida[0] = '\0'; };

    int64_t count = 0, odd = 0, even = 0;
    const char *m = model->mask != nullptr ? model->mask : "";
    for (;;) {
        size_t run = std::strspn(m, "N");
        if (run > 0) {
            // The run holds the number, zero-padded to the run's length.
            if (numberLength > run) return refuse();
            for (size_t i = 0; i < run; ++i) {
                char ch = i < run - numberLength ? '0' : digits[i - (run - numberLength)];
                if (!put(ch)) return refuse();
                ++count;
                (count % 2 == 1 ? odd : even) += ch - '0';
            }
            m += run;
        }
        if (*m == '\0') break;
        char ch = *m;
        switch (*m) {
        case 'K':
            ch = model->method == kDoublingMethod ? DoublingOf(salida, out) : WeightedFromSums(odd, even, count);
            break;
        case 'X':
            ch = '0';
            break;
        case '[':
            m = PastOptionalPart(m);
            continue;
        case '\\':
            if (m[1] == '\0') {
                ++m;
                continue;
            }
            ch = *++m;
            break;
        default:
            break;
        }
        if (!put(ch)) return refuse();
        ++m;
    }
    salida[out] = '\0';
}
