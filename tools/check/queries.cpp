// --barcode and --date: a code matched against the installation's barcode models, a date read
// with its date mask, each the way the installation's programs read them.
#include <cstring>
#include <vector>

#include "config/config.h"
#include "dates/dates.h"
#include "tools/check/check.h"

namespace check {
namespace {

constexpr size_t kWidth = 11;

std::string KindName(char kind) {
    switch (kind) {
    case 'L':
        return "L (reader)";
    case 'C':
        return "C (copy)";
    default:
        return std::string(1, kind) + " (neither)";
    }
}

int32_t ModelCount() {
    int32_t count = 0;
    for (const KestrBarcodeModel *model = kestr_settings().barcodeModels; model != nullptr; model = model->next) ++count;
    return count;
}

std::string Character(char c) { return std::string{'\'', c, '\''}; }

// One reading of the code: the result of the matcher, the model behind it and what it gave.
// identifier is null for the reading without identifier.
void PrintReading(int result, int32_t number, char kind, const CodbDetalle &detail, const char *identifier) {
    const size_t limit = identifier != nullptr ? CODB_MAX_CODE_ID : CODB_MAX_CODE;
    switch (result) {
    case CODB_OK:
        Line("result", kWidth, "0 (read)");
        break;
    case CODB_BAD_CHECK:
        Line("result", kWidth, "2 (wrong check digit)");
        break;
    default:
        Line("result", kWidth,
             detail.demasiadoLargo ? "1 (not a code: longer than " + std::to_string(limit) + " characters)"
                                   : std::string("1 (not a code: no model fits, and it is not a number of at most 10 digits)"));
        break;
    }
    if (detail.modelo != nullptr) Line("model", kWidth, ModelDescription(detail.posicion, *detail.modelo));
    else if (!detail.demasiadoLargo) Line("model", kWidth, ModelCount() == 0 ? "none in the installation: read as a number" : "none fits: read as a number");
    if (identifier != nullptr && detail.demasiadoLargo) return;  // number and kind are left as they were
    Line("kind", kWidth, KindName(kind));
    Line("number", kWidth, std::to_string(number));
    if (result == CODB_BAD_CHECK)
        Line("check digit", kWidth,
             "wrong: the code has " + Character(detail.digitoLeido) + " where the model expects " + Character(detail.digitoEsperado));
    else if (detail.digitoComprobado)
        Line("check digit", kWidth, "right");
    else if (result == CODB_OK)
        Line("check digit", kWidth, "none checked");
    if (identifier != nullptr && result == CODB_OK && detail.modelo != nullptr)
        Line("identifier", kWidth, Quoted(identifier) + (detail.modelo->optional ? "" : " (not an optional model)"));
}

// Whether the fields of an internal date (and time) make a real calendar date (and time).
bool OnTheCalendar(const char *internal, bool withTime) {
    int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
    if (withTime) FechaHoraLeer(internal, &day, &month, &year, &hour, &minute, &second);
    else FechaLeer(internal, &day, &month, &year);
    bool date = month >= 1 && month <= 12 && day >= 1 && day <= FechaDiasMes(month, year);
    bool time = hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
    return date && time;
}

}  // namespace

bool AnalyseBarcode(const char *code) {
    Section("Barcode " + Quoted(code));
    int32_t number = 0;
    char kind = 'X';
    CodbDetalle detail;
    int result = CodbAnalizarDetalle(code, &number, &kind, &detail);
    PrintReading(result, number, kind, detail, nullptr);
    const KestrSettings &s = kestr_settings();
    if (!s.optionalReaderModel && !s.optionalCopyModel) return result == CODB_OK;

    // Programs that take an identifier from the optional models read the code that way; it is
    // shown on its own when it reads otherwise.
    int32_t numberId = 0;
    char kindId = 'X';
    char identifier[CODB_IDENTIFIER] = "";
    CodbDetalle detailId;
    int resultId = CodbAnalizarIdDetalle(code, &numberId, &kindId, identifier, &detailId);
    if (resultId == result && numberId == number && kindId == kind && detailId.modelo == detail.modelo &&
        identifier[0] == '\0') {
        Line("identifier", kWidth, "none (reading it with the identifier of the optional models gives the same)");
    } else {
        Section("Barcode " + Quoted(code) + ", read with the identifier of the optional models");
        PrintReading(resultId, numberId, kindId, detailId, identifier);
    }
    return result == CODB_OK || resultId == CODB_OK;
}

bool AnalyseDate(const char *text) {
    Section("Date " + Quoted(text) + ", read with the mask " + DateMaskInForce());
    // A blank inside the text starts the time.
    std::string given = text;
    size_t first = given.find_first_not_of(' ');
    size_t last = given.find_last_not_of(' ');
    bool withTime = first != std::string::npos && given.find(' ', first) < last;

    // Read in place: room for the longest internal form, whatever the text given.
    std::vector<char> internal(std::max(given.size() + 1, FECHA_HORA_LARGO), '\0');
    std::memcpy(internal.data(), given.c_str(), given.size() + 1);
    int read = withTime ? FechaHoraDesdeMascara(internal.data(), internal.size())
                        : FechaDesdeMascara(internal.data(), internal.size());
    if (read == 0) {
        Line("internal", kWidth - 2,
             std::string("not read: a date needs two '") + FechaSeparador() + "' separators in this mask");
        return false;
    }
    std::string note = OnTheCalendar(internal.data(), withTime) ? "" : "  (not on the calendar: the library takes it as it stands)";
    Line("internal", kWidth - 2, internal.data() + note);

    std::vector<char> displayed(internal.size() + 16, '\0');
    if (withTime) FechaHoraAMascara(displayed.data(), displayed.size(), internal.data());
    else FechaAMascara(displayed.data(), displayed.size(), internal.data());
    Line("displayed", kWidth - 2, displayed[0] != '\0' ? displayed.data() : "nothing (not a date the library shows)");
    return true;
}

}  // namespace check
