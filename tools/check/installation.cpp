// The installation file, Admin/Kestrion.xml: checked, read with kestr_cnf, and shown setting
// by setting with where each value came from.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "config/config.h"
#include "tools/check/check.h"

namespace check {
namespace {

// The installation directory the reader holds: longer is refused (see kestr_cnf).
constexpr size_t kMaxDirectory = 127;

// ---- Values as shown -----------------------------------------------------------------------

std::string Number(int64_t n) { return std::to_string(n); }

// %g gives the shortest form with six significant digits: 21.0f is shown as "21" and 0.5f as
// "0.5".
std::string Rate(float rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(rate));
    return text;
}

// A one-character setting; '\0' is "none".
std::string Letter(char c) { return c == '\0' ? "none" : Quoted(std::string_view(&c, 1)); }

// A password is never shown; whether there is one is.
std::string Secret(const char *text) { return text[0] == '\0' ? Quoted("") : "********"; }

// Whether the text at `at` begins with the upper-case key, letters compared without case.
bool KeyAt(const std::string &text, size_t at, std::string_view key) {
    // Callers keep at no greater than text.size(), so this subtraction cannot wrap. It rejects a
    // key that would run past the end of the text.
    if (text.size() - at < key.size()) return false;
    // The key is already upper case, so only the text is converted. "pwd=" and "Pwd=" both match
    // "PWD=", and '=' is unchanged by toupper.
    for (size_t i = 0; i < key.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(text[at + i])) != key[i]) return false;
    return true;
}

// An ODBC connection text with the values of its PWD= and PASSWORD= items masked. A key counts
// at the start or after a ';' and any blanks; a value in braces runs to its closing brace (it may
// hold ';'), any other to the next ';'.
std::string MaskConnectionSecrets(const char *text) {
    // Each key gets its own pass over the text. For example, "DSN=x; Pwd=abc;UID=u" becomes
    // "DSN=x; Pwd=********;UID=u": the blank before "Pwd=" is skipped back to the ';', and the
    // value runs to the next ';'. The text after the replacement holds no key, so scanning on from
    // at+1 is unaffected.
    std::string out = text;
    for (std::string_view key : {"PWD=", "PASSWORD="}) {
        size_t keyLength = key.size();
        for (size_t at = 0; at + keyLength <= out.size(); ++at) {
            size_t before = at;
            while (before > 0 && (out[before - 1] == ' ' || out[before - 1] == '\t')) --before;
            // A key inside another item's value, such as "UID=PWD=", is not at an item start and
            // so is left alone.
            if ((before != 0 && out[before - 1] != ';') || !KeyAt(out, at, key)) continue;
            size_t begin = at + keyLength;
            // A braced value ends at '}', so "PWD={a;b};X" masks all of "{a;b}" and leaves ";X". A
            // brace with no closing brace, or a value with no ';' after it, runs to the end of the
            // text.
            size_t end = begin < out.size() && out[begin] == '{' ? out.find('}', begin) : out.find(';', begin);
            // For a braced value, the closing brace is included in the replaced span. When begin
            // equals out.size(), out[begin] is the terminating '\0', so no brace is seen.
            end = end == std::string::npos ? out.size() : end + (out[begin] == '{' ? 1 : 0);
            out.replace(begin, end - begin, "********");
        }
    }
    return out;
}

// Turns the platform letter into the name the file uses (see kPlatforms); an unknown letter is
// shown as "?".
const char *PlatformName(char letter) {
    switch (letter) {
    case 'w':
        return "WIN";
    case 's':
        return "SOL";
    case 'a':
        return "AIX";
    case 'h':
        return "HP";
    case 'r':
        return "RH";
    default:
        return "?";
    }
}

// Only kinds 4 and 5 have their own names; every other kind, 3 included, is shown as Oracle.
const char *DatabaseName(int32_t kind) {
    switch (kind) {
    case 4:
        return "SQL Server";
    case 5:
        return "IBM DB2";
    default:
        return "Oracle";
    }
}

// Trailing empty fields are dropped, but empty fields before the last non-empty one are kept. With
// fields "a", "", "b" and the rest empty, used is 3 and all three are shown. A block with no query
// and no fields is shown as "none".
std::string QueryLine(const char *target, const char *action, const KestrQueryBlock &block) {
    std::string line = std::string(target) + " " + action + "  ";
    size_t used = KESTR_QUERY_FIELDS;
    while (used > 0 && block.fields[used - 1][0] == '\0') --used;
    if (block.query[0] == '\0' && used == 0) return line + "none";
    line += Quoted(block.query);
    line += used == 0 ? "  no fields" : "  fields";
    for (size_t i = 0; i < used; ++i) line += std::string(i == 0 ? " " : ", ") + Quoted(block.fields[i]);
    return line;
}

// ---- The rows --------------------------------------------------------------------------------

using ValueOf = std::string (*)(const KestrSettings &);
using DetailsOf = std::vector<std::string> (*)(const KestrSettings &);
using OriginOf = KestrOrigin (*)(const KestrSettings &);

// How a setting's value is shown, and how many characters its field holds (0: not a text).
struct Shown {
    // Called for every row with the settings to produce the text of the value column.
    ValueOf value;
    // Used by Note to say how many characters a cut value was left with; 0 makes Note give the
    // generic cut message.
    size_t capacity;
};

// Field is a pointer to a member of KestrSettings. Each instantiation is a separate plain
// function, so it can be stored in a ValueOf pointer.
template <auto Field>
std::string TextValue(const KestrSettings &s) {
    return Quoted(s.*Field);
}
template <auto Field>
std::string NumberValue(const KestrSettings &s) {
    return Number(s.*Field);
}
template <auto Field>
std::string LetterValue(const KestrSettings &s) {
    return Letter(s.*Field);
}

// The capacity is the size of the character array minus its terminator, so a char[65] field gives
// 64. The sizeof operand is not evaluated, so no KestrSettings is built.
template <auto Field>
constexpr Shown Text() {
    return {&TextValue<Field>, sizeof(KestrSettings{}.*Field) - 1};
}
template <auto Field>
constexpr Shown Int() {
    return {&NumberValue<Field>, 0};
}
template <auto Field>
constexpr Shown Char() {
    return {&LetterValue<Field>, 0};
}
// For values made from several fields or shown in a special way. With capacity 0, a cut value gets
// Note's generic message.
constexpr Shown Special(ValueOf value) { return {value, 0}; }

// One line of the settings table. The key, refusal reason, details and origin hooks let the
// table's defaults be overridden per setting.
struct Row {
    KestrSetting setting;
    const char *key;  // as shown; null: kestr_setting_source
    Shown shown;
    const char *refusedWhen = nullptr;  // what makes the reader refuse the file's value
    DetailsOf details = nullptr;        // lines shown under the row
    OriginOf origin = nullptr;          // where the value came from, when kestr_origin does not say it all
};

// The tax: one rate, or the named rates when the file lists them (which leaves the single rate
// at its default).
bool NamedRates() { return kestr_origin(KESTR_TAX_RATES) != KESTR_FROM_DEFAULT; }

// When the named rates come from the default, the single rate is shown; otherwise the list is
// shown, such as "a" 21, "b" 10.
std::string TaxValue(const KestrSettings &s) {
    if (!NamedRates()) return Rate(s.taxRate);
    std::string list;
    for (const KestrTaxRate *rate = s.taxRates; rate != nullptr; rate = rate->next)
        list += (list.empty() ? "" : ", ") + Quoted(rate->name) + " " + Rate(rate->rate);
    return list;
}
// The row belongs to KESTR_TAX_RATE, but its origin follows whichever of the two settings TaxValue
// shows.
KestrOrigin TaxOrigin(const KestrSettings &) {
    return NamedRates() ? kestr_origin(KESTR_TAX_RATES) : kestr_origin(KESTR_TAX_RATE);
}

// Each level is shown as its number and quoted type, separated by commas; an empty list is shown
// as "none".
std::string RenumberValue(const KestrSettings &s) {
    std::string list;
    for (const KestrRenumberLevel *level = s.renumberLevels; level != nullptr; level = level->next)
        list += (list.empty() ? "" : ", ") + Number(level->number) + " " + Quoted(level->type);
    return list.empty() ? "none" : list;
}

// Counts the linked list of models: none gives "0 models", one gives "1 model".
std::string ModelsValue(const KestrSettings &s) {
    int32_t count = 0;
    for (const KestrBarcodeModel *model = s.barcodeModels; model != nullptr; model = model->next) ++count;
    return count == 1 ? "1 model" : Number(count) + " models";
}
// Two passes over the list. The first finds the widest quoted mask so that the methods line up in
// a column; the second numbers the models from 1 in list order.
std::vector<std::string> ModelsDetails(const KestrSettings &s) {
    std::vector<std::string> lines;
    size_t maskWidth = 0;
    for (const KestrBarcodeModel *model = s.barcodeModels; model != nullptr; model = model->next)
        maskWidth = std::max(maskWidth, Quoted(model->mask).size());
    int32_t place = 0;
    for (const KestrBarcodeModel *model = s.barcodeModels; model != nullptr; model = model->next)
        lines.push_back(ModelDescription(++place, *model, maskWidth));
    return lines;
}

std::string QueriesValue(const KestrSettings &s) { return s.queryBlocksEnabled ? "on" : "off"; }
// When the blocks are off, the empty list prints nothing under the row. When they are on, the four
// blocks are shown in a fixed order.
std::vector<std::string> QueriesDetails(const KestrSettings &s) {
    if (!s.queryBlocksEnabled) return {};
    return {QueryLine("lector", "insert", s.queryBlocks[KESTR_LECTOR_INSERT]),
            QueryLine("lector", "update", s.queryBlocks[KESTR_LECTOR_UPDATE]),
            QueryLine("usuari", "insert", s.queryBlocks[KESTR_USUARI_INSERT]),
            QueryLine("usuari", "update", s.queryBlocks[KESTR_USUARI_UPDATE])};
}

// For example, 'w' is shown as "w (WIN)".
std::string PlatformValue(char letter) { return std::string(1, letter) + " (" + PlatformName(letter) + ")"; }

std::string MarcValue(const KestrSettings &s) { return Quoted(s.marcFormat) + " (code " + Number(s.marcCode) + ")"; }

// The reader hands the mask to the dates module, which puts DD/MM/YYYY in place of a name it
// does not know; the second copy keeps the name as the file gave it.
bool MaskReplaced(const KestrSettings &s) { return std::strcmp(s.dateMask, s.dateMaskCopy) != 0; }
// When the dates module replaced an unknown mask, both are shown. For example, the file's "XX" is
// shown as "DD/MM/YYYY" in place of "XX". An empty copy adds nothing.
std::string DateMaskValue(const KestrSettings &s) {
    std::string shown = Quoted(s.dateMask);
    if (MaskReplaced(s) && s.dateMaskCopy[0] != '\0') shown += " in place of " + Quoted(s.dateMaskCopy);
    return shown;
}
// A replaced mask counts as refused only when it came from somewhere other than the default, so
// that Note gives the mask row's refusal reason.
KestrOrigin DateMaskOrigin(const KestrSettings &s) {
    KestrOrigin origin = kestr_origin(KESTR_DATE_MASK);
    return origin != KESTR_FROM_DEFAULT && MaskReplaced(s) ? KESTR_FILE_REFUSED : origin;
}

std::string CatalogUsersValue(const KestrSettings &s) {
    return Number(s.webCatalogUsers) + " (last port " + Number(s.webCatalogLastPort) + ")";
}

// Secrets in the driver text are masked before it is shown. For kind 3, a driver text containing
// neither "Oracle" nor "ORACLE" gets a note. For example, a driver "X" is shown as "X" (Oracle:
// the driver names no engine the library knows).
std::string DriverValue(const KestrSettings &s) {
    std::string shown = Quoted(MaskConnectionSecrets(s.dbDriver)) + " (" + DatabaseName(s.databaseKind);
    if (s.databaseKind == 3 && std::strstr(s.dbDriver, "Oracle") == nullptr && std::strstr(s.dbDriver, "ORACLE") == nullptr)
        shown += ": the driver names no engine the library knows";
    return shown + ")";
}

// The data source may be a whole connection text, with its password.
std::string DsnValue(const KestrSettings &s) { return Quoted(MaskConnectionSecrets(s.dsn)); }

std::string SqlVersionValue(const KestrSettings &s) {
    return Quoted(s.sqlVersion) + " (code " + Number(s.sqlVersionCode) + ")";
}

// Refusal reasons shared by several rows; Note shows them when a row's origin is
// KESTR_FILE_REFUSED.
constexpr const char *kEmptyIgnored = "an empty value is ignored";
constexpr const char *kZeroOrOne = "only 0 or 1 is taken";
constexpr const char *kPercentage = "only 1 to 100 is taken, 25 is used instead";
constexpr const char *kPlatforms = "only WIN, SOL, AIX, HP or RH is taken";

// One row for each setting of the file, in the order the reader reads them. The installation
// directory and the module code come from the environment and are shown above the table.
using S = KestrSettings;
// Three settings have no row, hence the size; EverySettingOnce checks this at compile time. A null
// key takes its label from kestr_setting_source. The table is walked in order by PrintSettings.
constexpr std::array<Row, KESTR_SETTING_COUNT - 3> kRows{{
    {KESTR_WORK_AREA, "workarea@value", Text<&S::workArea>()},
    {KESTR_MAIL_TYPE, nullptr, Int<&S::mailType>(), "only 0 to 4 is taken, and an empty value is ignored"},
    {KESTR_MAIL_SSL, nullptr, Int<&S::mailSsl>(), kEmptyIgnored},
    {KESTR_MAIL_PORT, nullptr, Int<&S::mailPort>(), kEmptyIgnored},
    {KESTR_MAIL_SERVER, nullptr, Text<&S::mailServer>(), kEmptyIgnored},
    {KESTR_MAIL_FROM, nullptr, Text<&S::mailFrom>(), kEmptyIgnored},
    {KESTR_MAIL_PROFILE, nullptr, Text<&S::mailProfile>(), kEmptyIgnored},
    {KESTR_MAIL_ACCOUNT, nullptr, Text<&S::mailAccount>(), kEmptyIgnored},
    {KESTR_MAIL_PASSWORD, nullptr, Special([](const S &s) { return Secret(s.mailPassword); }), kEmptyIgnored},
    {KESTR_MAIL_AUTH_MODE, nullptr, Int<&S::mailAuthMode>(), kEmptyIgnored},
    {KESTR_BARCODE_MODELS, "mbarcode", Special(&ModelsValue), nullptr, &ModelsDetails},
    {KESTR_READER_CODE_KIND, nullptr, Char<&S::readerCodeKind>(), "only A or M is taken"},
    {KESTR_COPY_CODE_KIND, nullptr, Char<&S::copyCodeKind>(), "only A or M is taken"},
    {KESTR_TEJU, nullptr, Char<&S::teju>(), kZeroOrOne},
    {KESTR_BRS_UPDATE, nullptr, Char<&S::brs_update>(), kZeroOrOne},
    {KESTR_BLO_BRS, nullptr, Char<&S::blo_brs>(), kZeroOrOne},
    {KESTR_PROC_POOL, nullptr, Char<&S::proc_pool>(), kZeroOrOne},
    {KESTR_CCPBMODE, nullptr, Char<&S::ccpbmode>(), kZeroOrOne},
    {KESTR_HISTORY, nullptr, Int<&S::history>()},
    {KESTR_PASSWORDS_UNENCRYPTED, nullptr, Int<&S::passwordsUnencrypted>()},
    {KESTR_LANGUAGE, nullptr, Text<&S::language>()},
    {KESTR_ALT_LANGUAGE, nullptr, Text<&S::altLanguage>()},
    {KESTR_TAX_RATE, "iva", Special(&TaxValue), "only 0 to 80 is taken, 0 is used instead", nullptr, &TaxOrigin},
    {KESTR_MLOCAL, nullptr, Text<&S::mlocal>()},
    {KESTR_RENUMBER_LEVELS, "renumerate", Special(&RenumberValue)},
    {KESTR_COVER_IMAGE, nullptr, Text<&S::coverImage>()},
    {KESTR_COVER_SIZE, nullptr, Int<&S::coverSize>()},
    {KESTR_COVER_SIZE_LARGE, nullptr, Int<&S::coverSizeLarge>()},
    {KESTR_TAG_VALIDATION, nullptr, Int<&S::tagValidation>()},
    {KESTR_TAG_VALIDATION_DAYS, nullptr, Int<&S::tagValidationDays>()},
    {KESTR_PASSWORD_SAFETY, nullptr, Int<&S::passwordSafety>()},
    {KESTR_DBWORD, nullptr, Text<&S::dbword>()},
    {KESTR_LECOLP_OPAC, nullptr, Text<&S::lecolpOPAC>()},
    {KESTR_METS_OPAC, nullptr, Text<&S::metsOpac>()},
    {KESTR_LOAN_UPDATE_DATE, nullptr, Text<&S::loanUpdateDate>(), "only a value of exactly 10 characters is taken"},
    {KESTR_MARC_FORMAT, nullptr, Special(&MarcValue), "only IBERMARC, MARC21 or UNIMARC is taken"},
    {KESTR_MARC_LEADER, nullptr, Char<&S::marcLeader>()},
    {KESTR_CLIENT_PLATFORM, nullptr, Special([](const S &s) { return PlatformValue(s.clientPlatform); }), kPlatforms},
    {KESTR_SERVER_PLATFORM, nullptr, Special([](const S &s) { return PlatformValue(s.serverPlatform); }), kPlatforms},
    {KESTR_METS_EXPIRY, nullptr, Int<&S::metsExpiry>()},
    {KESTR_BINSFX, nullptr, Text<&S::binsfx>()},
    {KESTR_WATERMARK, nullptr, Text<&S::watermark>()},
    {KESTR_WATERMARK_SIZE, nullptr, Int<&S::watermarkSize>(), kPercentage},
    {KESTR_WATERMARK_PLACE, nullptr, Text<&S::watermarkPlace>()},
    {KESTR_WATERMARK_OPACITY, nullptr, Int<&S::watermarkOpacity>(), kPercentage},
    {KESTR_NAMES_TEMPLATE, nullptr, Text<&S::namesTemplate>()},
    {KESTR_AUTO_EXTRACT, nullptr, Int<&S::autoExtract>()},
    {KESTR_TOOL_SERVER, nullptr, Text<&S::toolServer>()},
    {KESTR_TOOL_PORT, nullptr, Int<&S::toolPort>()},
    {KESTR_TOOL_CLIENT, nullptr, Text<&S::toolClient>()},
    {KESTR_DATE_MASK, nullptr, Special(&DateMaskValue), "not a date mask, DD/MM/YYYY is used instead", nullptr,
     &DateMaskOrigin},
    {KESTR_DECIMAL_SYMBOL, nullptr, Char<&S::decimalSymbol>()},
    {KESTR_THOUSANDS_SYMBOL, nullptr, Char<&S::thousandsSymbol>()},
    {KESTR_WEB_CATALOG_PORT, nullptr, Int<&S::webCatalogPort>()},
    {KESTR_WEB_CATALOG_USERS, nullptr, Special(&CatalogUsersValue)},
    {KESTR_WEB_SERVICE_PORT, nullptr, Int<&S::webServicePort>()},
    {KESTR_WEB_CLIENT_FIRST_PORT, nullptr, Int<&S::webClientFirstPort>()},
    {KESTR_WEB_CLIENT_LAST_PORT, nullptr, Special([](const S &s) { return "last port " + Number(s.webClientLastPort); })},
    {KESTR_TEXT_SERVER, nullptr, Text<&S::textServer>()},
    {KESTR_TEXT_PORT, nullptr, Int<&S::textPort>()},
    {KESTR_TEXT_REMOTE, nullptr, Int<&S::textRemote>()},
    {KESTR_TEXT_DISPLAY, nullptr, Int<&S::textDisplay>()},
    {KESTR_DSN, nullptr, Special(&DsnValue)},
    {KESTR_DB_USER, nullptr, Text<&S::dbUser>()},
    {KESTR_DB_PASSWORD, nullptr, Special([](const S &s) { return Secret(s.dbPassword); })},
    {KESTR_DB_DRIVER, nullptr, Special(&DriverValue)},
    {KESTR_OCI_SERVER, nullptr, Text<&S::ociServer>()},
    {KESTR_OCI_PORT, nullptr, Text<&S::ociPort>()},
    {KESTR_OCI_SERVICE, nullptr, Text<&S::ociService>()},
    {KESTR_SQL_VERSION, nullptr, Special(&SqlVersionValue)},
    {KESTR_SUBSCRIPT, nullptr, Text<&S::subscript>()},
    {KESTR_SUPERSCRIPT, nullptr, Text<&S::superscript>()},
    {KESTR_END_SUBSUPER, nullptr, Text<&S::endSubSuper>()},
    {KESTR_MARKER_POSITION, nullptr, Int<&S::markerPosition>()},
    {KESTR_QUERY_BLOCKS, "silcon", Special(&QueriesValue), nullptr, &QueriesDetails},
}};

// Every setting has its row, once; the three shown elsewhere have none.
constexpr bool EverySettingOnce() {
    // Counts the rows for each setting number from 0 up to the count. A setting added without a
    // row, or given two rows, makes the static_assert below fail at compile time.
    for (int32_t setting = 0; setting < KESTR_SETTING_COUNT; ++setting) {
        int32_t rows = 0;
        for (const Row &row : kRows) rows += row.setting == setting ? 1 : 0;
        // The directory and module code are printed by ReadInstallation. The named tax rates are
        // folded into the iva row through TaxValue and TaxOrigin.
        bool elsewhere = setting == KESTR_INSTALLATION_DIRECTORY || setting == KESTR_MODULE_CODE || setting == KESTR_TAX_RATES;
        if (rows != (elsewhere ? 0 : 1)) return false;
    }
    return true;
}
static_assert(EverySettingOnce(), "every setting of the file has one row");

// KESTR_FROM_DEFAULT and any origin not listed are shown as "default". The longest word,
// "refused", fits the seven-character from column.
const char *FromWord(KestrOrigin origin) {
    switch (origin) {
    case KESTR_FROM_FILE:
        return "file";
    case KESTR_FROM_ENVIRONMENT:
        return "KSWORK";  // the only setting of the file that the environment can give
    case KESTR_FILE_CUT:
        return "cut";
    case KESTR_FILE_REFUSED:
        return "refused";
    default:
        return "default";
    }
}

// A cut Text field names the length it kept; for example, a char[65] field gives "(the file's
// value was cut to 64 characters)". Other rows get the generic message. A refusal adds the row's
// reason when it has one. Any other origin adds nothing.
std::string Note(const Row &row, KestrOrigin origin) {
    if (origin == KESTR_FILE_CUT) {
        if (row.shown.capacity > 0) return "(the file's value was cut to " + Number(static_cast<int64_t>(row.shown.capacity)) + " characters)";
        return "(a value of the file was cut to its field)";
    }
    if (origin == KESTR_FILE_REFUSED && row.refusedWhen != nullptr) return "(the file's value was refused: " + std::string(row.refusedWhen) + ")";
    if (origin == KESTR_FILE_REFUSED) return "(the file's value was refused)";
    return "";
}

// When DBCAT did not supply the module code, this says whether it is unset or set to a value that
// was not used, quoting that value.
std::string ModuleCodeOrigin() {
    if (kestr_origin(KESTR_MODULE_CODE) == KESTR_FROM_ENVIRONMENT) return "DBCAT";
    const char *dbcat = std::getenv("DBCAT");
    if (dbcat == nullptr) return "default: DBCAT is not set";
    return "default: DBCAT " + Quoted(dbcat) + " is not 4 characters";
}

}  // namespace

// For example, place 2, kind 'A' and mask "9999" give 2  A  "9999"  weighted check digit. Method 2
// is doubling and any other method is weighted.
std::string ModelDescription(int32_t place, const KestrBarcodeModel &model, size_t maskWidth) {
    std::string line = Number(place) + "  " + std::string(1, model.kind) + "  " + Padded(Quoted(model.mask), maskWidth);
    line += model.method == 2 ? "  doubling check digit" : "  weighted check digit";
    if (model.optional) line += ", optional identifier";
    return line;
}

// The mask is shown unquoted, with the same origin rule as the table, so a replaced mask from the
// file reads as "(refused)".
std::string DateMaskInForce() {
    const KestrSettings &s = kestr_settings();
    return std::string(s.dateMask) + " (" + FromWord(DateMaskOrigin(s)) + ")";
}

// The checks run in this order so that kestr_cnf, which ends the process on a file it cannot read,
// is called only once the directory length and the XML have both passed.
bool ReadInstallation(const Installation &installation) {
    constexpr size_t kWidth = kLabelWidth;
    const std::string path = installation.directory + "/Admin/Kestrion.xml";
    Section("Installation " + installation.directory + " (" + installation.origin + ")");
    Line("file", kWidth, path);

    const std::string stops = "the installation's programs stop at start-up with \"Error: Malformed file " + path + " .\"";
    std::string hint;
    // The leading line end makes Problem print the hint as its own indented line. The hint is
    // given only when the directory is the default one.
    if (installation.origin.starts_with("default")) hint = "\ngive the installation directory as an argument, or set KESTRPATH";
    // A directory longer than kMaxDirectory is refused before the file is looked at; the hint is
    // not added here.
    if (installation.directory.size() > kMaxDirectory) {
        Problem(installation.directory,
                "installation directory too long (" + Number(static_cast<int64_t>(installation.directory.size())) +
                    " characters; at most " + Number(kMaxDirectory) + ")",
                stops);
        return false;
    }
    std::string why = XmlFileProblem(path.c_str());
    if (!why.empty()) {
        Problem(path, why, stops + hint);
        return false;
    }
    // This call fills the settings and origins that the module code line and PrintSettings read.
    kestr_cnf();
    Line("module code", kWidth, std::string(kestr_settings().moduleCode) + " (" + ModuleCodeOrigin() + ")");
    return true;
}

// Shows what kestr_cnf left in kestr_settings(), one row per kRows entry.
void PrintSettings() {
    constexpr size_t kKeyWidth = 34;
    constexpr size_t kFromWidth = 7;
    const KestrSettings &s = kestr_settings();
    Section("Settings of Admin/Kestrion.xml");
    Line(Padded("setting", kKeyWidth), 0, Padded("from", kFromWidth) + "  value");
    for (const Row &row : kRows) {
        // A row's own origin hook, for tax and date mask, takes the place of kestr_origin.
        KestrOrigin origin = row.origin != nullptr ? row.origin(s) : kestr_origin(row.setting);
        std::string key = row.key != nullptr ? row.key : kestr_setting_source(row.setting);
        std::string value = row.shown.value(s);
        std::string note = Note(row, origin);
        if (!note.empty()) value += "  " + note;
        Line(Padded(key, kKeyWidth), 0, Padded(FromWord(origin), kFromWidth) + "  " + value);
        if (row.details == nullptr) continue;
        // Detail lines have an empty label padded past the key and from columns, so that they sit
        // under the value column.
        for (const std::string &detail : row.details(s)) Line("", kKeyWidth + kFromWidth + 4, detail);
    }
}

}  // namespace check
