// Barcode models: how the library's reader cards (kind 'L') and copies (kind 'C') are printed.
//
// A model is a mask over the characters of a scanned code:
//   N  one digit of the number, counted in the check sums
//   n  one digit of the number, not counted
//   K  the check digit, which must be right
//   X  any one character
//   A  (CodbAnalizarId only) any one character in an optional model, else the letter A
//   [  opens a part that the code may leave off at its end; ]  closes it
//   \  the next mask character, taken literally
//   any other character stands for itself.
// The check-digit method 2 is the doubling method; any other value the weighted (GS1) one.
//
// The models live in the installation settings record (config/settings.h), filled by the
// installation reader; matching and writing only read them. Nothing here writes log records.
#pragma once

#include <cstddef>
#include <cstdint>

struct KestrBarcodeModel {
    char *mask;  // heap copy
    char kind;   // 'C' copy or 'L' reader
    int32_t optional;
    int32_t method;
    KestrBarcodeModel *next;
};

// Matching results.
constexpr int CODB_OK = 0;         // a kind was set: 'C', 'L' or 'X' (neither)
constexpr int CODB_NOT_CODE = 1;   // not a number of at most 10 digits that fits an int, or too long
constexpr int CODB_BAD_CHECK = 2;  // a model fits up to a wrong check digit

// Longest code, after its leading spaces, that each matcher takes.
constexpr size_t CODB_MAX_CODE = 259;
constexpr size_t CODB_MAX_CODE_ID = 251;
// Capacity that an identifier output of CodbAnalizarId must have.
constexpr size_t CODB_IDENTIFIER = 256;

// Appends a model with a copy of the mask (null counts as empty). An optional character of
// '1' makes it optional, and sets the settings record's flag that an optional reader model
// (kind 'L') or copy model (kind 'C') exists. When memory runs out nothing is added.
void CodbAnadirModelo(char tipo, const char *mascara, char opcional, int32_t metodo);
// Frees every model and empties the list; the two optional-model flags are cleared with it.
void CodbLiberarModelos();

// Check digits of a digit text ('0' to '9'; a null text counts as empty). Weighted: weights 3
// and 1 from the right, the rightmost 3, as for EAN-13, EAN-8 and UPC-A. Doubling: weights 2
// and 1 from the left, a doubled value above 9 less 9; for a text of odd length this is the
// Luhn check digit.
char CodbDigitoPonderado(const char *digitos);
char CodbDigitoDoble(const char *digitos);

// Matches a scanned code (leading spaces and trailing blanks ignored) against the models in
// list order. A fitting model gives its kind and the number of its N and n digits; when no
// model fits, the code read as a number decides: 100,000 to 999,999 a reader, above that a
// copy, as far as the models present leave that kind to the number. Results as above; on 1
// and 2 the number is 0 and the kind 'X'. A code longer than CODB_MAX_CODE characters after
// its leading spaces is refused with 1.
int CodbAnalizar(const char *codigo, int32_t *numero, char *tipo);
// As CodbAnalizar, with the mask character A, and the identifier: the characters of the code
// that a fitting optional model consumed (a non-optional model gives the empty text). The
// identifier (CODB_IDENTIFIER bytes, may be null) is left alone when no model fits. A code
// longer than CODB_MAX_CODE_ID characters after its leading spaces gives 1 at once, with the
// number and kind left alone.
int CodbAnalizarId(const char *codigo, int32_t *numero, char *tipo, char *identificador);

// What matching found, beside the results: for programs that explain a code to a person (the
// administrator's check command).
struct CodbDetalle {
    // The model that fit, or whose check digit was wrong, and its place in the list (from 1);
    // null and 0 when no model fit and the code was read as a number, or was refused.
    const KestrBarcodeModel *modelo = nullptr;
    int32_t posicion = 0;
    // A fitting model checked a check digit and found it right. A model without K, or a code
    // that leaves off the optional part holding it, checks none.
    bool digitoComprobado = false;
    // On a wrong check digit (result 2): the code's character and the digit the model expects.
    char digitoLeido = '\0';
    char digitoEsperado = '\0';
    // The code was refused for its length before any model was tried.
    bool demasiadoLargo = false;
};

// CodbAnalizar and CodbAnalizarId, the same in every result and output, with what they found
// in detalle (may be null).
int CodbAnalizarDetalle(const char *codigo, int32_t *numero, char *tipo, CodbDetalle *detalle);
int CodbAnalizarIdDetalle(const char *codigo, int32_t *numero, char *tipo, char *identificador, CodbDetalle *detalle);

// Writes the number as a code of the given kind through the first model of that kind, into
// salida of the given capacity: each run of N holds the number zero-padded to the run's
// length, K the check digit, X a '0', an optional part nothing. Without a model of that kind
// the number is written in decimal. The output is the empty text when the number has more
// digits than a run of N (or is negative) or the code does not fit the capacity.
void CodbFormatear(int64_t numero, char *salida, size_t capacidad, char tipo);
