// Barcode models: the check digits against published ones, matching, writing, and the two
// read back as each other's inverse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "config/config.h"

namespace {

// Every test starts and ends with KestrReiniciar, so models added by one test never reach another.
class BarcodeTest : public ::testing::Test {
protected:
    void SetUp() override { KestrReiniciar(); }
    void TearDown() override { KestrReiniciar(); }
};

// Starts at -1, -1 and '?', so a field the analysis never writes shows up as a mismatch.
struct Match {
    int result;
    int32_t number;
    char kind;
};

Match Analyse(const std::string &code) {
    Match m{-1, -1, '?'};
    m.result = CodbAnalizar(code.c_str(), &m.number, &m.kind);
    return m;
}

void ExpectMatch(const std::string &code, int result, int32_t number, char kind) {
    Match m = Analyse(code);
    EXPECT_EQ(m.result, result) << code;
    EXPECT_EQ(m.number, number) << code;
    EXPECT_EQ(m.kind, kind) << code;
}

// The buffer is filled with '#' and read up to the first terminator. CodbFormatear must therefore
// write a terminator within capacity, and any byte it leaves unwritten shows as '#'.
std::string Format(int64_t number, char kind, size_t capacity = 64) {
    std::vector<char> out(capacity, '#');
    CodbFormatear(number, out.data(), capacity, kind);
    return std::string(out.data());
}

// The Luhn check digit, written out the usual way: from the right, every second digit
// starting with the rightmost of the payload is doubled.
char Luhn(const std::string &payload) {
    int sum = 0;
    for (size_t i = 0; i < payload.size(); ++i) {
        int d = payload[payload.size() - 1 - i] - '0';
        if (i % 2 == 0) {
            d *= 2;
            if (d > 9) d -= 9;
        }
        sum += d;
    }
    // The outer % 10 turns a sum that is already a multiple of 10 into '0' rather than the
    // character after '9'.
    return static_cast<char>('0' + (10 - sum % 10) % 10);
}

TEST(CheckDigits, WeightedMethodGivesTheGs1CheckDigit) {
    struct {
        const char *payload;
        char check;
    } const published[] = {
        {"400638133393", '1'},  // EAN-13
        {"590123412345", '7'},  // EAN-13
        {"978030640615", '7'},  // EAN-13 (ISBN 978-0-306-40615-7)
        {"9638507", '4'},       // EAN-8
        {"5512345", '7'},       // EAN-8
        {"03600029145", '2'},   // UPC-A
        {"01234567890", '5'},   // UPC-A
        {"", '0'},
    };
    // Weights 3 and 1 alternate from the right. For "9638507": 7×3 + 0 + 5×3 + 8 + 3×3 + 6 + 9×3 =
    // 86, so the check digit is 4. An empty or null payload gives '0'.
    for (const auto &p : published) EXPECT_EQ(CodbDigitoPonderado(p.payload), p.check) << p.payload;
    EXPECT_EQ(CodbDigitoPonderado(nullptr), '0');
}

TEST(CheckDigits, DoublingMethodIsLuhnForOddLengths) {
    struct {
        const char *payload;
        char check;
    } const published[] = {
        {"411111111111111", '1'},  // 4111 1111 1111 1111
        {"601111111111111", '7'},  // 6011 1111 1111 1117
        {"555555555555444", '4'},  // 5555 5555 5555 4444
        {"401288888888188", '1'},  // 4012 8888 8888 1881
    };
    for (const auto &p : published) EXPECT_EQ(CodbDigitoDoble(p.payload), p.check) << p.payload;

    std::mt19937 random(20240305);
    for (int i = 0; i < 2000; ++i) {
        // The payload lengths are odd, from 1 to 23 digits, where the doubling method and Luhn
        // agree.
        std::string payload(1 + 2 * (random() % 12), '0');
        for (char &c : payload) c = static_cast<char>('0' + random() % 10);
        ASSERT_EQ(CodbDigitoDoble(payload.c_str()), Luhn(payload)) << payload;
    }
    // For even lengths the weights start at the left, unlike Luhn.
    EXPECT_EQ(CodbDigitoDoble("7992739871"), '4');
    // Doubling the leftmost digit of "7992739871" instead sums to 56, giving the 4 expected above.
    EXPECT_EQ(Luhn("7992739871"), '3');
}

// Non-digit bytes, including ones above 0x7F, must still give a digit from '0' to '9'.
TEST(CheckDigits, AnyCharactersGiveADigit) {
    for (const char *text : {"C-00042", "!!!!", "\x01\x02", "zzzz", "\xff\xfe"}) {
        char weighted = CodbDigitoPonderado(text);
        char doubling = CodbDigitoDoble(text);
        EXPECT_TRUE(weighted >= '0' && weighted <= '9') << text;
        EXPECT_TRUE(doubling >= '0' && doubling <= '9') << text;
    }
}

TEST_F(BarcodeTest, WithoutModelsTheNumberDecides) {
    // Per these cases: six digits give 'L', seven to ten give 'C', and fewer give 'X'. Leading
    // zeros and surrounding blanks are ignored.
    ExpectMatch("123456", CODB_OK, 123456, 'L');
    ExpectMatch("999999", CODB_OK, 999999, 'L');
    ExpectMatch("1234567", CODB_OK, 1234567, 'C');
    ExpectMatch("99999", CODB_OK, 99999, 'X');
    ExpectMatch("000123456", CODB_OK, 123456, 'L');
    ExpectMatch("  123456 \r\n", CODB_OK, 123456, 'L');
    ExpectMatch("", CODB_OK, 0, 'X');
    ExpectMatch("2147483647", CODB_OK, 2147483647, 'C');
    ExpectMatch("12345678901", CODB_NOT_CODE, 0, 'X');
    ExpectMatch("2147483648", CODB_NOT_CODE, 0, 'X');  // ten digits, but beyond the number's range
    ExpectMatch("12A45", CODB_NOT_CODE, 0, 'X');
    ExpectMatch("-123456", CODB_NOT_CODE, 0, 'X');
}

TEST_F(BarcodeTest, ModelsPresentLimitTheKindsTheNumberGives) {
    // With a C model present, the number no longer yields 'C', so seven digits fall to 'X'. Once L
    // also has a model, every number gives 'X'.
    CodbAnadirModelo('C', "C-NNNNNK", '0', 1);
    ExpectMatch("123456", CODB_OK, 123456, 'L');
    ExpectMatch("1234567", CODB_OK, 1234567, 'X');
    CodbAnadirModelo('L', "L-NNNNNK", '0', 1);
    ExpectMatch("123456", CODB_OK, 123456, 'X');
    ExpectMatch("1234567", CODB_OK, 1234567, 'X');
    CodbLiberarModelos();
    CodbAnadirModelo('L', "L-NNNNNK", '0', 1);
    ExpectMatch("1234567", CODB_OK, 1234567, 'C');
    ExpectMatch("123456", CODB_OK, 123456, 'X');
}

TEST_F(BarcodeTest, MaskCharacters) {
    CodbAnadirModelo('L', "NNNNNNK", '0', 1);
    // The weighted digit of "123456" is 6×3 + 5 + 4×3 + 3 + 2×3 + 1 = 45, giving 5. So "1234565"
    // fits and "1234567" fails the check.
    ExpectMatch("1234565", CODB_OK, 123456, 'L');
    ExpectMatch("1234567", CODB_BAD_CHECK, 0, 'X');

    CodbLiberarModelos();
    // The bracketed part is optional, so four, five or six digits fit.
    CodbAnadirModelo('C', "NNNN[NN]", '0', 1);
    ExpectMatch("1234", CODB_OK, 1234, 'C');
    ExpectMatch("12345", CODB_OK, 12345, 'C');
    ExpectMatch("123456", CODB_OK, 123456, 'C');
    ExpectMatch("12345X", CODB_NOT_CODE, 0, 'X');
    ExpectMatch("1234567", CODB_OK, 1234567, 'X');  // longer than the model: the number decides

    CodbLiberarModelos();
    // The backslash makes the next N a literal letter. "N123" fits, while "1123" falls back to the
    // number rule and gets 'X' as a four-digit number.
    CodbAnadirModelo('L', "\\NNNN", '0', 1);
    ExpectMatch("N123", CODB_OK, 123, 'L');
    ExpectMatch("1123", CODB_OK, 1123, 'X');

    CodbLiberarModelos();
    CodbAnadirModelo('C', "B-XnNNN-A", '0', 1);  // A is an ordinary letter here
    // The 9 under n joins the number, giving 9123, and X takes the '?'.
    ExpectMatch("B-?9123-A", CODB_OK, 9123, 'C');
    ExpectMatch("B-?9123-B", CODB_NOT_CODE, 0, 'X');

    // Trailing optional parts may all be left off.
    CodbLiberarModelos();
    CodbAnadirModelo('C', "NNN[N][N]", '0', 1);
    ExpectMatch("123", CODB_OK, 123, 'C');
    ExpectMatch("1234", CODB_OK, 1234, 'C');
    ExpectMatch("12345", CODB_OK, 12345, 'C');

    // A mask that ends on a lone backslash fits nothing.
    CodbLiberarModelos();
    CodbAnadirModelo('C', "NN\\", '0', 1);
    ExpectMatch("12x", CODB_NOT_CODE, 0, 'X');
}

TEST_F(BarcodeTest, ModelsAreTriedInOrderAndAWrongCheckDigitStops) {
    CodbAnadirModelo('L', "NNNNNNK", '0', 1);
    CodbAnadirModelo('C', "NNNNNNN", '0', 1);
    // The first model's wrong check digit ends the search, so the C model, which would fit, is
    // never tried.
    ExpectMatch("1234567", CODB_BAD_CHECK, 0, 'X');
    ExpectMatch("12345678", CODB_BAD_CHECK, 0, 'X');  // the walk reaches K before the code ends
    ExpectMatch("1234565", CODB_OK, 123456, 'L');
    ExpectMatch("123456", CODB_OK, 123456, 'X');  // fits neither: both kinds have models

    CodbLiberarModelos();
    CodbAnadirModelo('L', "L-NNNNNN", '0', 1);
    CodbAnadirModelo('C', "NNNNNNNN", '0', 1);
    ExpectMatch("L-123456", CODB_OK, 123456, 'L');
    ExpectMatch("00001234", CODB_OK, 1234, 'C');
}

TEST_F(BarcodeTest, NumbersBeyondTheRangeDoNotFit) {
    CodbAnadirModelo('C', "NNNNNNNNNNN", '0', 1);
    // Eleven digits fit the mask, but 12,345,678,901 is above 2,147,483,647. The leading-zero code
    // below fits.
    ExpectMatch("12345678901", CODB_NOT_CODE, 0, 'X');
    ExpectMatch("02147483647", CODB_OK, 2147483647, 'C');
}

TEST_F(BarcodeTest, OverlongCodesAreRefused) {
    // The limit is 259 characters counted after the leading blanks: 260 is refused, while 3 blanks
    // plus 259 characters pass.
    ExpectMatch(std::string(253, '0') + "123456", CODB_OK, 123456, 'L');  // 259 characters
    ExpectMatch(std::string(254, '0') + "123456", CODB_NOT_CODE, 0, 'X');
    ExpectMatch("   " + std::string(253, '0') + "123456", CODB_OK, 123456, 'L');
    ExpectMatch(std::string(100000, '7'), CODB_NOT_CODE, 0, 'X');

    int32_t number = 77;
    char kind = 'Q';
    char identifier[CODB_IDENTIFIER] = "keep";
    // The identifier variant stops earlier: 251 characters pass and 252 are refused, leaving the
    // number, kind and identifier untouched.
    EXPECT_EQ(CodbAnalizarId((std::string(245, '0') + "123456").c_str(), &number, &kind, identifier), CODB_OK);
    EXPECT_EQ(number, 123456);
    number = 77;
    kind = 'Q';
    EXPECT_EQ(CodbAnalizarId((std::string(246, '0') + "123456").c_str(), &number, &kind, identifier), CODB_NOT_CODE);
    EXPECT_EQ(number, 77);
    EXPECT_EQ(kind, 'Q');
    EXPECT_STREQ(identifier, "keep");
}

TEST_F(BarcodeTest, IdentifierVariant) {
    int32_t number = 0;
    char kind = '?';
    char identifier[CODB_IDENTIFIER] = "before";

    // A third argument of '1' sets optionalReaderModel. In CodbAnalizarId, each A then takes any
    // letter, and the identifier receives the whole code.
    CodbAnadirModelo('L', "AAANNNN", '1', 1);
    EXPECT_EQ(kestr_settings().optionalReaderModel, 1);
    EXPECT_EQ(kestr_settings().optionalCopyModel, 0);
    EXPECT_EQ(CodbAnalizarId("XYZ1234", &number, &kind, identifier), CODB_OK);
    EXPECT_EQ(number, 1234);
    EXPECT_EQ(kind, 'L');
    EXPECT_STREQ(identifier, "XYZ1234");
    // Without the identifier variant, A is the letter A.
    EXPECT_EQ(CodbAnalizar("XYZ1234", &number, &kind), CODB_NOT_CODE);
    // A null identifier is accepted and the match still succeeds.
    EXPECT_EQ(CodbAnalizarId("XYZ1234", &number, &kind, nullptr), CODB_OK);

    CodbLiberarModelos();
    EXPECT_EQ(kestr_settings().optionalReaderModel, 0);
    CodbAnadirModelo('L', "AAANNNN", '0', 1);
    std::strcpy(identifier, "before");
    // A failed match leaves the identifier as it was. A success through a model added with '0'
    // empties it, as the "AAA1234" case shows.
    EXPECT_EQ(CodbAnalizarId("XYZ1234", &number, &kind, identifier), CODB_NOT_CODE);
    EXPECT_STREQ(identifier, "before");
    EXPECT_EQ(CodbAnalizarId("AAA1234", &number, &kind, identifier), CODB_OK);
    EXPECT_EQ(number, 1234);
    EXPECT_EQ(kind, 'L');
    EXPECT_STREQ(identifier, "");
}

// The detail variants give the plain results, and name the model behind them.
TEST_F(BarcodeTest, DetailNamesTheModelAndTheCheckDigit) {
    CodbAnadirModelo('L', "NNNNNNK", '0', 1);
    // Method 2 checks with the doubling digit, computed over all the text before K, "C-0042"
    // included.
    CodbAnadirModelo('C', "C-NNNN[K]", '0', 2);
    CodbAnadirModelo('L', "AAANNNN", '1', 1);
    struct Case {
        const char *code;
        bool withId;
        int32_t place;  // 0: no model
        bool checked;
        char found, expected;
        bool tooLong;
    };
    const std::string longCode(300, '1');
    // The place counts models from 1 in the order they were added, with 0 meaning no model. The
    // third model is only reached by the identifier variant.
    const Case cases[] = {
        {"1234565", false, 1, true, '\0', '\0', false},
        {"1234567", false, 1, false, '7', '5', false},
        {"C-0042", false, 2, false, '\0', '\0', false},  // the optional part with K left off
        {"C-00424", false, 2, true, '\0', '\0', false},   // the doubling digit of "C-0042" is 4
        {"C-00421", false, 2, false, '1', '4', false},
        {"XYZ1234", true, 3, false, '\0', '\0', false},
        {"XYZ1234", false, 0, false, '\0', '\0', false},
        {"123456", false, 0, false, '\0', '\0', false},
        {longCode.c_str(), false, 0, false, '\0', '\0', true},
        {longCode.c_str(), true, 0, false, '\0', '\0', true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.code).substr(0, 20) + (c.withId ? " with identifier" : ""));
        int32_t number = 5, detailNumber = 5;
        char kind = '?', detailKind = '?';
        char identifier[CODB_IDENTIFIER] = "", detailIdentifier[CODB_IDENTIFIER] = "";
        CodbDetalle detail;
        int result = c.withId ? CodbAnalizarId(c.code, &number, &kind, identifier) : CodbAnalizar(c.code, &number, &kind);
        int detailResult = c.withId ? CodbAnalizarIdDetalle(c.code, &detailNumber, &detailKind, detailIdentifier, &detail)
                                    : CodbAnalizarDetalle(c.code, &detailNumber, &detailKind, &detail);
        EXPECT_EQ(detailResult, result);
        EXPECT_EQ(detailNumber, number);
        EXPECT_EQ(detailKind, kind);
        EXPECT_STREQ(detailIdentifier, identifier);
        EXPECT_EQ(detail.posicion, c.place);
        const KestrBarcodeModel *model = kestr_settings().barcodeModels;
        // The expected model is the place-th node of the settings' model list, reached by
        // following next from the head.
        for (int32_t i = 1; i < c.place; ++i) model = model->next;
        EXPECT_EQ(detail.modelo, c.place == 0 ? nullptr : model);
        EXPECT_EQ(detail.digitoComprobado, c.checked);
        EXPECT_EQ(detail.digitoLeido, c.found);
        EXPECT_EQ(detail.digitoEsperado, c.expected);
        EXPECT_EQ(detail.demasiadoLargo, c.tooLong);
    }
}

TEST_F(BarcodeTest, Formatting) {
    EXPECT_EQ(Format(42, 'C'), "42");  // no model of the kind
    EXPECT_EQ(Format(-42, 'C'), "-42");
    // "12345" plus its terminator needs 6 bytes, so capacity 5 gives an empty text.
    EXPECT_EQ(Format(12345, 'C', 5), "");  // does not fit the capacity

    CodbAnadirModelo('C', "C-NNNNNK", '0', 1);
    // The number fills the five-N run as "00042", whose weighted digit is 2×3 + 4 + 0 + 0 + 0 =
    // 10, giving 0.
    EXPECT_EQ(Format(42, 'C'), "C-000420");
    EXPECT_EQ(Format(99999, 'C'), std::string("C-99999") + CodbDigitoPonderado("99999"));
    EXPECT_EQ(Format(42, 'L'), "42");
    // More digits than the run would be partly overwritten: refused.
    EXPECT_EQ(Format(100000, 'C'), "");
    EXPECT_EQ(Format(-1, 'C'), "");
    EXPECT_EQ(Format(42, 'C', 8), "");  // 8 characters and the terminator do not fit in 8
    EXPECT_EQ(Format(42, 'C', 9), "C-000420");

    CodbLiberarModelos();
    CodbAnadirModelo('C', "C-NNNNNK", '0', 2);
    // With method 2 the check digit is computed over the whole text written so far, "C-00042", not
    // just the digits of the run.
    EXPECT_EQ(Format(42, 'C'), std::string("C-00042") + CodbDigitoDoble("C-00042"));

    // Each run of N holds the whole number; X is written as 0, an optional part not at all.
    CodbLiberarModelos();
    CodbAnadirModelo('L', "NN-NNX[ab]\\K", '0', 1);
    // Both N runs hold the full number 7 as "07", X is written as 0, the optional part is left
    // out, and \K is a literal K.
    EXPECT_EQ(Format(7, 'L'), "07-070K");
    CodbLiberarModelos();
    // The unclosed bracket writes nothing after the run, giving "007".
    CodbAnadirModelo('L', "NNN[ab", '0', 1);
    EXPECT_EQ(Format(7, 'L'), "007");
}

// Every code written with a model reads back through that model with the same number and kind.
TEST_F(BarcodeTest, FormattingAndMatchingAreInverses) {
    struct Model {
        char kind;
        const char *mask;
        int runLength;
    };
    const Model models[] = {
        {'L', "NNNNNNK", 6},     {'C', "C-NNNNNK", 5},      {'C', "NNNNNNNNNK", 9},   {'L', "LNNNNNNX", 6},
        {'C', "NNNNN[AB]", 5},   {'L', "\\NNNNNK", 4},      {'C', "AB-NNNNNNNK", 7},  {'C', "NNNNNNNNNN", 10},
        {'L', "NNN", 3},         {'C', "X-NNNNNNNN-K", 8},  {'L', "NNNNNNK[NN]", 6},  {'C', "K\\[NNNNN\\]", 5},
    };
    std::mt19937_64 random(7);
    for (const Model &model : models) {
        for (int method : {1, 2}) {
            CodbLiberarModelos();
            CodbAnadirModelo(model.kind, model.mask, '0', method);
            int64_t largest = 1;
            for (int i = 0; i < model.runLength; ++i) largest *= 10;
            // largest is 10 to the power runLength, minus 1, capped at 2,147,483,647. For the
            // ten-N mask, 9,999,999,999 is capped.
            largest = std::min<int64_t>(largest - 1, INT32_MAX);
            std::vector<int64_t> numbers = {0, 1, largest};
            // Besides 0, 1 and largest, 300 random numbers up to largest are tried, under both
            // check-digit methods.
            for (int i = 0; i < 300; ++i) numbers.push_back(static_cast<int64_t>(random() % static_cast<uint64_t>(largest + 1)));
            for (int64_t number : numbers) {
                std::string code = Format(number, model.kind);
                ASSERT_FALSE(code.empty()) << model.mask << " " << number;
                Match m = Analyse(code);
                ASSERT_EQ(m.result, CODB_OK) << model.mask << " method " << method << " " << code;
                ASSERT_EQ(m.number, number) << model.mask << " " << code;
                ASSERT_EQ(m.kind, model.kind) << model.mask << " " << code;
                int32_t idNumber = -1;
                char idKind = '?';
                char identifier[CODB_IDENTIFIER] = "x";
                ASSERT_EQ(CodbAnalizarId(code.c_str(), &idNumber, &idKind, identifier), CODB_OK) << code;
                ASSERT_EQ(idNumber, number);
                // Models added with '0' set no identifier, so a successful match leaves it empty.
                ASSERT_STREQ(identifier, "");
            }
        }
    }

    // An optional model gives the whole code as its identifier.
    CodbLiberarModelos();
    CodbAnadirModelo('C', "AAX-NNNNNNK", '1', 2);
    for (int i = 0; i < 300; ++i) {
        // Numbers below 1,000,000 fit the six-N run of the model, so no formatting is refused.
        int64_t number = static_cast<int64_t>(random() % 1000000);
        std::string code = Format(number, 'C');
        int32_t idNumber = -1;
        char idKind = '?';
        char identifier[CODB_IDENTIFIER] = "";
        ASSERT_EQ(CodbAnalizarId(code.c_str(), &idNumber, &idKind, identifier), CODB_OK) << code;
        ASSERT_EQ(idNumber, number);
        ASSERT_EQ(idKind, 'C');
        ASSERT_EQ(std::string(identifier), code);
    }
}

}  // namespace
