// kestr_cnf: Admin/Kestrion.xml into the settings record, key by key in a fixed order, then
// the values derived from them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "config/barcode.h"
#include "config/config.h"
#include "config/internal.h"
#include "dates/masks.h"
#include "dates/sql.h"
#include "xml/load.h"
#include "xml/xml_tree.h"

namespace {

// Search scopes of the keys: anywhere below (and including) a node, or among its direct
// children. A key "in X" is searched below X the way X itself was found.
constexpr int32_t kAnywhere = XML_FIND_SUBTREE;
// kTop confines a search to the direct children of the node given, so a key placed deeper in the
// file is not seen through it.
constexpr int32_t kTop = XML_FIND_CHILDREN;

const XmlNode *Find(const XmlNode *from, const char *name, int32_t scope) { return XmlFindElement(from, name, scope); }

const char *Attribute(const XmlNode *element, const char *name) { return XmlGetAttributeValue(element, name); }

// The attribute "value" of the element of that name found from `from`, or null.
const char *ValueOf(const XmlNode *from, const char *name, int32_t scope) {
    return Attribute(Find(from, name, scope), "value");
}

// Treats an absent value and an empty one alike; the marker position uses it so that both fall
// back to the default of 0.
bool Empty(const char *text) { return text == nullptr || text[0] == '\0'; }

// A port plus a count, held within the int range.
int32_t Sum(int32_t port, int32_t count) {
    // The sum is taken in 64 bits so it cannot overflow before the clamp: a port of 2147483000
    // plus 1000 gives INT32_MAX, not a wrapped negative number.
    int64_t sum = static_cast<int64_t>(port) + count;
    return static_cast<int32_t>(sum < INT32_MIN ? INT32_MIN : sum > INT32_MAX ? INT32_MAX : sum);
}

// A value the rule turned down: the field keeps what it had.
void Refused(KestrSetting setting) { KestrMarcar(setting, KESTR_FILE_REFUSED); }

// A one-character setting: the value's first character, taken only when it is one of
// `allowed`.
void ReadOneOf(const char *value, const char *allowed, KestrSetting setting, char &field) {
    // An absent key leaves the field and its mark alone. The empty text must be tested apart,
    // because strchr also finds the terminator of `allowed`, which would otherwise accept '\0' as
    // a legal value.
    if (value == nullptr) return;
    if (value[0] != '\0' && std::strchr(allowed, value[0]) != nullptr) {
        field = value[0];
        KestrMarcar(setting, KESTR_FROM_FILE);
    } else {
        Refused(setting);
    }
}

// The mail settings whose empty value is ignored.
void ReadMailNumber(const XmlNode *mail, const char *name, KestrSetting setting, int32_t &field) {
    // Three outcomes: no element leaves the field as it is, an empty value is marked refused and
    // the field keeps what it had (for most mail fields the default set by ResetForRead), and any
    // other text is read with atoi rules.
    const char *value = ValueOf(mail, name, kTop);
    if (value == nullptr) return;
    if (value[0] == '\0') Refused(setting);
    else KestrEnteroFichero(setting, field, value);
}

template <size_t N>
void ReadMailText(const XmlNode *mail, const char *name, KestrSetting setting, char (&field)[N]) {
    // The same three outcomes as ReadMailNumber, for text fields; a value longer than the field is
    // cut, and KestrTextoFichero marks it as cut.
    const char *value = ValueOf(mail, name, kTop);
    if (value == nullptr) return;
    if (value[0] == '\0') Refused(setting);
    else KestrTextoFichero(setting, field, value);
}

// A platform name to its letter; '\0' for a name not in the list.
char PlatformLetter(const char *name) {
    // Names must match exactly, case included: "WIN" gives 'w', while "win" or "Win" gives '\0'
    // and is refused.
    static constexpr struct {
        const char *name;
        char letter;
    } kPlatforms[] = {{"WIN", 'w'}, {"SOL", 's'}, {"AIX", 'a'}, {"HP", 'h'}, {"RH", 'r'}};
    for (const auto &platform : kPlatforms)
        if (std::strcmp(name, platform.name) == 0) return platform.letter;
    return '\0';
}

// A platform element's value to its letter; another text, or no value, leaves the letter.
void ReadPlatform(const XmlNode *element, KestrSetting setting, char &field) {
    const char *value = Attribute(element, "value");
    // No value attribute leaves both the letter and its mark untouched, unlike an unknown name,
    // which is marked refused.
    if (value == nullptr) return;
    char letter = PlatformLetter(value);
    if (letter == '\0') {
        Refused(setting);
        return;
    }
    field = letter;
    KestrMarcar(setting, KESTR_FROM_FILE);
}

// The fields that every read sets back before it reads the file; the others keep what an
// earlier read left where the file is silent.
void ResetForRead(KestrSettings &s) {
    // Runs before the file is opened, so a second kestr_cnf starts these fields again from their
    // defaults instead of keeping values from a key the file has since dropped.
    s.taxRate = 0;
    KestrMarcar(KESTR_TAX_RATE, KESTR_FROM_DEFAULT);
    struct SwitchDefault {
        char &field;
        char value;
        KestrSetting setting;
    } switches[] = {{s.brs_update, '1', KESTR_BRS_UPDATE},
                    {s.blo_brs, '0', KESTR_BLO_BRS},
                    {s.proc_pool, '0', KESTR_PROC_POOL},
                    {s.ccpbmode, '0', KESTR_CCPBMODE}};
    for (auto &sw : switches) {
        sw.field = sw.value;
        KestrMarcar(sw.setting, KESTR_FROM_DEFAULT);
    }
    s.marcCode = 0;
    s.marcLeader = '0';
    KestrMarcar(KESTR_MARC_LEADER, KESTR_FROM_DEFAULT);
    // The model list is emptied here because KestrLeerModelos appends to it; without this, every
    // further read would add the file's models again after the old ones.
    CodbLiberarModelos();  // clears the two optional-model flags as well
    KestrMarcar(KESTR_BARCODE_MODELS, KESTR_FROM_DEFAULT);
    // The text server port defaults to 6404 on each read; the brs section can replace it later.
    KestrEnteroDefecto(KESTR_TEXT_PORT, s.textPort, 6404);
    KestrTextoDefecto(KESTR_TEXT_SERVER, s.textServer, "");
    KestrEnteroDefecto(KESTR_TEXT_REMOTE, s.textRemote, 0);
    KestrTextoDefecto(KESTR_ALT_LANGUAGE, s.altLanguage, "");
    KestrTextoDefecto(KESTR_MLOCAL, s.mlocal, "");
    KestrEnteroDefecto(KESTR_HISTORY, s.history, 0);
    KestrEnteroDefecto(KESTR_PASSWORDS_UNENCRYPTED, s.passwordsUnencrypted, 0);
    KestrEnteroDefecto(KESTR_MAIL_TYPE, s.mailType, 0);
    KestrEnteroDefecto(KESTR_MAIL_SSL, s.mailSsl, 0);
    KestrEnteroDefecto(KESTR_MAIL_PORT, s.mailPort, 0);
    KestrTextoDefecto(KESTR_MAIL_SERVER, s.mailServer, "");
    KestrTextoDefecto(KESTR_MAIL_FROM, s.mailFrom, "");
    KestrTextoDefecto(KESTR_MAIL_PROFILE, s.mailProfile, "");
    KestrTextoDefecto(KESTR_MAIL_PASSWORD, s.mailPassword, "");
    s.queryBlocksEnabled = 0;
    // Both query blocks are zeroed and switched off; ReadMarkersAndQueries fills them again only
    // when the file's silcon value starts with '1'.
    std::memset(s.queryBlocks, 0, sizeof s.queryBlocks);
    KestrMarcar(KESTR_QUERY_BLOCKS, KESTR_FROM_DEFAULT);
}

void ReadWorkAreaAndMail(const XmlNode *root, KestrSettings &s) {
    // Priority: the file's workarea, then the KSWORK environment variable, then the empty text.
    // The environment value is cut to the field without a cut mark.
    const char *workArea = ValueOf(root, "workarea", kAnywhere);
    const char *ksWork = std::getenv("KSWORK");
    if (workArea != nullptr) {
        KestrTextoFichero(KESTR_WORK_AREA, s.workArea, workArea);
    } else if (ksWork != nullptr) {
        BoundedCopy(s.workArea, ksWork);
        KestrMarcar(KESTR_WORK_AREA, KESTR_FROM_ENVIRONMENT);
    } else {
        KestrTextoDefecto(KESTR_WORK_AREA, s.workArea, "");
    }

    const XmlNode *mail = Find(root, "mail", kTop);
    const char *type = Attribute(mail, "type");
    // An empty type attribute is refused and keeps the reset 0. A number outside 0 to 4 is forced
    // back to 0 and refused; "7" gives 0, and "3" is taken.
    if (type != nullptr && type[0] == '\0') {
        Refused(KESTR_MAIL_TYPE);
    } else if (type != nullptr) {
        KestrEnteroFichero(KESTR_MAIL_TYPE, s.mailType, type);
        if (s.mailType < 0 || s.mailType > 4) {
            s.mailType = 0;
            Refused(KESTR_MAIL_TYPE);
        }
    }
    ReadMailNumber(mail, "ssl", KESTR_MAIL_SSL, s.mailSsl);
    ReadMailNumber(mail, "port", KESTR_MAIL_PORT, s.mailPort);
    ReadMailText(mail, "server", KESTR_MAIL_SERVER, s.mailServer);
    ReadMailText(mail, "from", KESTR_MAIL_FROM, s.mailFrom);
    ReadMailText(mail, "profile", KESTR_MAIL_PROFILE, s.mailProfile);
    ReadMailText(mail, "account", KESTR_MAIL_ACCOUNT, s.mailAccount);
    ReadMailText(mail, "password", KESTR_MAIL_PASSWORD, s.mailPassword);
    ReadMailNumber(mail, "authmode", KESTR_MAIL_AUTH_MODE, s.mailAuthMode);
}

void ReadKindsAndSwitches(const XmlNode *root, KestrSettings &s) {
    // The reader and copy code kinds accept only a first character of 'A' or 'M'; the switches
    // below accept only '0' or '1'.
    const XmlNode *codb = Find(root, "codb", kTop);
    ReadOneOf(ValueOf(codb, "lector", kTop), "AM", KESTR_READER_CODE_KIND, s.readerCodeKind);
    ReadOneOf(ValueOf(codb, "copias", kTop), "AM", KESTR_COPY_CODE_KIND, s.copyCodeKind);

    ReadOneOf(ValueOf(root, "teju", kTop), "01", KESTR_TEJU, s.teju);
    ReadOneOf(ValueOf(root, "brs_update", kTop), "01", KESTR_BRS_UPDATE, s.brs_update);
    ReadOneOf(ValueOf(root, "blo_brs", kTop), "01", KESTR_BLO_BRS, s.blo_brs);
    ReadOneOf(ValueOf(root, "proc_pool", kTop), "01", KESTR_PROC_POOL, s.proc_pool);
    ReadOneOf(ValueOf(root, "ccpbmode", kTop), "01", KESTR_CCPBMODE, s.ccpbmode);

    const XmlNode *lector = Find(root, "lector", kTop);
    // Any value whose first character is not '1', the empty text included, turns history off.
    if (const char *historic = ValueOf(lector, "historic", kTop)) {
        s.history = historic[0] == '1' ? 1 : 0;
        KestrMarcar(KESTR_HISTORY, KESTR_FROM_FILE);
    }
    if (const char *encrypted = ValueOf(lector, "passwordEncrypted", kTop)) {
        // The stored flag is the inverse of the file's: passwordEncrypted "0" sets
        // passwordsUnencrypted to 1, and any other value sets it to 0.
        s.passwordsUnencrypted = encrypted[0] == '0' ? 1 : 0;
        KestrMarcar(KESTR_PASSWORDS_UNENCRYPTED, KESTR_FROM_FILE);
    }
}

void ReadLanguageAndTax(const XmlNode *root, KestrSettings &s) {
    const XmlNode *lang = Find(root, "lang", kAnywhere);
    const char *language = Attribute(lang, "value");
    // A missing lang value empties the language. The alt attribute is looked at only when a
    // language value exists; otherwise altLanguage keeps the empty text set by ResetForRead.
    KestrTextoOVacio(KESTR_LANGUAGE, s.language, language);
    if (language != nullptr) {
        if (const char *alt = Attribute(lang, "alt")) KestrTextoFichero(KESTR_ALT_LANGUAGE, s.altLanguage, alt);
    }

    const XmlNode *iva = Find(root, "iva", kAnywhere);
    const char *rate = Attribute(iva, "value");
    if (rate != nullptr) {
        double value = TextToDouble(rate);
        // A single rate is accepted from 0 to 80: "21" gives 21.0, while "90" or "-1" sets 0 and
        // is refused. Text that is not a number reads as 0 under the TextToDouble rules and is
        // taken.
        if (value >= 0 && value <= 80) {
            s.taxRate = static_cast<float>(value);
            KestrMarcar(KESTR_TAX_RATE, KESTR_FROM_FILE);
        } else {
            s.taxRate = 0;
            Refused(KESTR_TAX_RATE);
        }
    } else if (iva != nullptr) {
        // Without a value attribute, the element is read as a list of named rates, found again
        // among the root's direct children; an iva found only deeper hands KestrLeerTasas null.
        KestrLeerTasas(Find(root, "iva", kTop));
    }
}

void ReadTexts(const XmlNode *root, KestrSettings &s) {
    KestrTextoOVacio(KESTR_MLOCAL, s.mlocal, ValueOf(root, "mlocal", kAnywhere));
    KestrLeerNiveles(Find(root, "renumerate", kTop));

    const XmlNode *cover = Find(root, "cover", kAnywhere);
    KestrTextoOVacio(KESTR_COVER_IMAGE, s.coverImage, Attribute(cover, "value"));
    struct {
        const char *attribute;
        KestrSetting setting;
        int32_t &field;
    } sizes[] = {{"size", KESTR_COVER_SIZE, s.coverSize}, {"sizeL", KESTR_COVER_SIZE_LARGE, s.coverSizeLarge}};
    // Each size is set on every read: the attribute's number when present, else 0.
    for (auto &size : sizes) {
        const char *value = Attribute(cover, size.attribute);
        if (value != nullptr) KestrEnteroFichero(size.setting, size.field, value);
        else KestrEnteroDefecto(size.setting, size.field, 0);
    }

    const XmlNode *tags = Find(root, "autotagvalidate", kAnywhere);
    // The days attribute counts only alongside a validation value; with no value, both the value
    // and the days fall back to 0.
    if (const char *validate = Attribute(tags, "value")) {
        KestrEnteroFichero(KESTR_TAG_VALIDATION, s.tagValidation, validate);
        const char *days = Attribute(tags, "days");
        if (days != nullptr) KestrEnteroFichero(KESTR_TAG_VALIDATION_DAYS, s.tagValidationDays, days);
        else KestrEnteroDefecto(KESTR_TAG_VALIDATION_DAYS, s.tagValidationDays, 0);
    } else {
        KestrEnteroDefecto(KESTR_TAG_VALIDATION, s.tagValidation, 0);
        KestrEnteroDefecto(KESTR_TAG_VALIDATION_DAYS, s.tagValidationDays, 0);
    }

    const char *safety = ValueOf(root, "passwordSafe", kAnywhere);
    if (safety != nullptr) KestrEnteroFichero(KESTR_PASSWORD_SAFETY, s.passwordSafety, safety);
    else KestrEnteroDefecto(KESTR_PASSWORD_SAFETY, s.passwordSafety, 0);

    KestrTextoOVacio(KESTR_DBWORD, s.dbword, ValueOf(root, "dbword", kAnywhere));
    KestrTextoOVacio(KESTR_LECOLP_OPAC, s.lecolpOPAC, ValueOf(root, "lecolpOPAC", kAnywhere));
    KestrTextoOVacio(KESTR_METS_OPAC, s.metsOpac, ValueOf(root, "metsOpac", kAnywhere));

    if (const char *date = ValueOf(root, "dateLoanUpdate", kTop)) {
        // Only a text of exactly 10 characters is taken; any other length keeps the held date and
        // is marked refused.
        if (std::strlen(date) == 10) KestrTextoFichero(KESTR_LOAN_UPDATE_DATE, s.loanUpdateDate, date);
        else Refused(KESTR_LOAN_UPDATE_DATE);
    }
}

void ReadMarcAndPlatform(const XmlNode *root, KestrSettings &s) {
    if (const char *format = ValueOf(root, "marcFormat", kAnywhere)) {
        // A format that would not fit the field whole is refused, not cut, so a cut name cannot
        // happen to match one of the known formats below.
        if (std::strlen(format) < sizeof s.marcFormat) KestrTextoFichero(KESTR_MARC_FORMAT, s.marcFormat, format);
        else Refused(KESTR_MARC_FORMAT);
    }
    static constexpr struct {
        const char *name;
        int32_t code;
    } kFormats[] = {{"IBERMARC", 1}, {"MARC21", 2}, {"UNIMARC", 3}};
    // The test runs on the field, not on the file's text, so a format kept from an earlier read
    // still gives its code. The match is exact: "MARC21" gives 2, while "marc21" falls back to
    // IBERMARC with code 1 and is marked refused.
    s.marcCode = 0;
    for (const auto &format : kFormats)
        if (std::strcmp(s.marcFormat, format.name) == 0) s.marcCode = format.code;
    if (s.marcCode == 0) {
        BoundedCopy(s.marcFormat, "IBERMARC");
        s.marcCode = 1;
        Refused(KESTR_MARC_FORMAT);
    }

    if (const char *leader = ValueOf(root, "marcLeader", kAnywhere)) {
        // Only the first character is kept; an empty value stores '\0'.
        s.marcLeader = leader[0];
        KestrMarcar(KESTR_MARC_LEADER, KESTR_FROM_FILE);
    }

    // The client is the platform's first child when so named, else a direct child of that
    // first child; the server, the first following sibling of the client so named.
    const XmlNode *platform = Find(root, "platform", kAnywhere);
    const XmlNode *client = Find(XmlGetFirstChild(platform), "client", kTop);
    // The server is looked up only when a client is found; without a client, both platform letters
    // keep their values.
    if (client != nullptr) {
        ReadPlatform(client, KESTR_CLIENT_PLATFORM, s.clientPlatform);
        ReadPlatform(Find(XmlGetNextSibling(client), "server", XML_FIND_SIBLINGS), KESTR_SERVER_PLATFORM,
                     s.serverPlatform);
    }

    // The last `expire` child of `mets` counts; one without a value stands for -1.
    const XmlNode *mets = Find(root, "mets", kAnywhere);
    // Each expire child overwrites the one before, so the last one wins. With no mets element or
    // no expire child, metsExpiry keeps its value.
    for (const XmlNode *child = XmlGetFirstChild(mets); child != nullptr; child = XmlGetNextSibling(child)) {
        if (!KestrElemento(child, "expire")) continue;
        const char *expire = Attribute(child, "value");
        s.metsExpiry = expire != nullptr ? TextToInt(expire) : -1;
        KestrMarcar(KESTR_METS_EXPIRY, KESTR_FROM_FILE);
    }
}

void ReadServers(const XmlNode *root, KestrSettings &s) {
    if (const XmlNode *tool = Find(root, "zelserver", kAnywhere)) {
        if (const char *server = ValueOf(tool, "server", kAnywhere)) KestrTextoFichero(KESTR_TOOL_SERVER, s.toolServer, server);
        const char *port = ValueOf(tool, "port", kAnywhere);
        // The tool port falls back to 5077 only when a zelserver element exists; without one, all
        // three tool fields are left as they were.
        if (port != nullptr) KestrEnteroFichero(KESTR_TOOL_PORT, s.toolPort, port);
        else KestrEnteroDefecto(KESTR_TOOL_PORT, s.toolPort, 5077);
        if (const char *client = ValueOf(tool, "zelcli", kAnywhere)) KestrTextoFichero(KESTR_TOOL_CLIENT, s.toolClient, client);
    }

    if (const char *mask = ValueOf(root, "ksdate", kAnywhere)) KestrTextoFichero(KESTR_DATE_MASK, s.dateMask, mask);

    const XmlNode *numbers = Find(root, "numberFormat", kAnywhere);
    struct {
        const char *attribute;
        KestrSetting setting;
        char &field;
    } symbols[] = {{"decimalSymbol", KESTR_DECIMAL_SYMBOL, s.decimalSymbol},
                   {"thousandSymbol", KESTR_THOUSANDS_SYMBOL, s.thousandsSymbol}};
    for (auto &symbol : symbols) {
        const char *value = Attribute(numbers, symbol.attribute);
        // Both symbols are set on every read: the attribute's first character, or '\0' with a
        // default mark when the attribute is absent.
        symbol.field = value != nullptr ? value[0] : '\0';
        KestrMarcar(symbol.setting, value != nullptr ? KESTR_FROM_FILE : KESTR_FROM_DEFAULT);
    }

    const XmlNode *webopac = Find(root, "webopac", kAnywhere);
    // A catalog port also sets the user count back to 100, so a maxusers value given with it must
    // be read afterwards to replace that default. Derive turns the two into the last port.
    if (const char *port = ValueOf(webopac, "port", kAnywhere)) {
        KestrEnteroFichero(KESTR_WEB_CATALOG_PORT, s.webCatalogPort, port);
        KestrEnteroDefecto(KESTR_WEB_CATALOG_USERS, s.webCatalogUsers, 100);
    }
    if (const char *users = ValueOf(webopac, "maxusers", kAnywhere))
        KestrEnteroFichero(KESTR_WEB_CATALOG_USERS, s.webCatalogUsers, users);

    const char *service = ValueOf(Find(root, "webservice", kAnywhere), "port", kAnywhere);
    if (service != nullptr) KestrEnteroFichero(KESTR_WEB_SERVICE_PORT, s.webServicePort, service);
    else KestrEnteroDefecto(KESTR_WEB_SERVICE_PORT, s.webServicePort, 0);

    if (const XmlNode *webclient = Find(root, "webclient", kAnywhere)) {
        // When the element exists, the first port starts at 7000. With port 9000 the last port is
        // 10000; a maxusers value of 20 then replaces that with 9020. With neither key, the last
        // port is left as it was.
        KestrEnteroDefecto(KESTR_WEB_CLIENT_FIRST_PORT, s.webClientFirstPort, 7000);
        if (const char *port = ValueOf(webclient, "port", kAnywhere)) {
            KestrEnteroFichero(KESTR_WEB_CLIENT_FIRST_PORT, s.webClientFirstPort, port);
            s.webClientLastPort = Sum(s.webClientFirstPort, 1000);
            KestrMarcar(KESTR_WEB_CLIENT_LAST_PORT, KESTR_FROM_FILE);
        }
        if (const char *users = ValueOf(webclient, "maxusers", kAnywhere)) {
            s.webClientLastPort = Sum(s.webClientFirstPort, TextToInt(users));
            KestrMarcar(KESTR_WEB_CLIENT_LAST_PORT, KESTR_FROM_FILE);
        }
    }

    const XmlNode *brs = Find(root, "brs", kAnywhere);
    if (const char *server = ValueOf(brs, "server", kAnywhere)) KestrTextoFichero(KESTR_TEXT_SERVER, s.textServer, server);
    if (const char *port = ValueOf(brs, "port", kAnywhere)) KestrEnteroFichero(KESTR_TEXT_PORT, s.textPort, port);
    if (const char *remote = ValueOf(brs, "remote", kAnywhere)) {
        // Only a value that reads as 1 switches remote text on; any other number, or text, gives
        // 0.
        s.textRemote = TextToInt(remote) == 1 ? 1 : 0;
        KestrMarcar(KESTR_TEXT_REMOTE, KESTR_FROM_FILE);
    }
    const char *display = ValueOf(brs, "display", kAnywhere);
    // Only the exact text "BRS" gives 0; any other text, or no display key at all, gives 1.
    s.textDisplay = display != nullptr && std::strcmp(display, "BRS") == 0 ? 0 : 1;
    KestrMarcar(KESTR_TEXT_DISPLAY, display != nullptr ? KESTR_FROM_FILE : KESTR_FROM_DEFAULT);
}

void ReadDatabase(const XmlNode *root, KestrSettings &s) {
    const XmlNode *sql = Find(root, "sql", kAnywhere);
    // Without an sql element, every database field keeps its value; the dsn is emptied only when
    // sql exists and has no dsn name.
    if (sql == nullptr) return;
    KestrTextoOVacio(KESTR_DSN, s.dsn, Attribute(Find(sql, "dsn", kAnywhere), "name"));
    if (const char *user = ValueOf(sql, "user", kAnywhere)) {
        KestrTextoFichero(KESTR_DB_USER, s.dbUser, user);
        // The second copy is taken from the field just written, so it matches the stored text, cut
        // as that text may be.
        BoundedCopy(s.dbUserCopy, s.dbUser);
    }
    if (const char *password = ValueOf(sql, "password", kAnywhere)) {
        KestrTextoFichero(KESTR_DB_PASSWORD, s.dbPassword, password);
        BoundedCopy(s.dbPasswordCopy, s.dbPassword);
    }
    if (const char *driver = ValueOf(sql, "odbcdriver", kAnywhere)) KestrTextoFichero(KESTR_DB_DRIVER, s.dbDriver, driver);
    const XmlNode *oci = Find(sql, "oci", kAnywhere);
    if (const char *server = ValueOf(oci, "server", kAnywhere)) KestrTextoFichero(KESTR_OCI_SERVER, s.ociServer, server);
    if (const char *port = ValueOf(oci, "port", kAnywhere)) KestrTextoFichero(KESTR_OCI_PORT, s.ociPort, port);
    if (const char *service = ValueOf(oci, "service", kAnywhere)) KestrTextoFichero(KESTR_OCI_SERVICE, s.ociService, service);
    // The version code is set only on an exact match, e.g. "2005" gives 20 and "10g" gives 33; an
    // unknown version stores its text but keeps the earlier code.
    if (const char *version = ValueOf(sql, "sqlversion", kAnywhere)) {
        KestrTextoFichero(KESTR_SQL_VERSION, s.sqlVersion, version);
        BoundedCopy(s.sqlVersionCopy, s.sqlVersion);
        static constexpr struct {
            const char *name;
            int32_t code;
        } kVersions[] = {{"2000", 18}, {"2005", 20}, {"2008", 24}, {"9i", 32}, {"9I", 32}, {"10g", 33}, {"10G", 33}};
        for (const auto &known : kVersions)
            if (std::strcmp(s.sqlVersion, known.name) == 0) s.sqlVersionCode = known.code;
    }
}

void ReadMarkersAndQueries(const XmlNode *root, KestrSettings &s) {
    KestrTextoOVacio(KESTR_SUBSCRIPT, s.subscript, ValueOf(root, "subscript", kAnywhere));
    KestrTextoOVacio(KESTR_SUPERSCRIPT, s.superscript, ValueOf(root, "superscript", kAnywhere));
    KestrTextoOVacio(KESTR_END_SUBSUPER, s.endSubSuper, ValueOf(root, "endsubsuper", kAnywhere));
    const char *position = ValueOf(root, "position", kAnywhere);
    if (!Empty(position)) KestrEnteroFichero(KESTR_MARKER_POSITION, s.markerPosition, position);
    else KestrEnteroDefecto(KESTR_MARKER_POSITION, s.markerPosition, 0);

    const XmlNode *silcon = Find(root, "silcon", kTop);
    const char *enabled = Attribute(silcon, "value");
    // Only a value starting with '1' switches the blocks on. Any other present value marks them as
    // read from the file and leaves them off, zeroed by ResetForRead.
    if (enabled != nullptr && enabled[0] == '1') {
        s.queryBlocksEnabled = 1;
        KestrMarcar(KESTR_QUERY_BLOCKS, KESTR_FROM_FILE);
        // Each target takes two neighbouring blocks: LeerSilcon writes the insert at the index
        // given and the update at the one after it.
        LeerSilcon(Find(silcon, "lector", kTop), &s.queryBlocks[KESTR_LECTOR_INSERT]);
        LeerSilcon(Find(silcon, "usuari", kTop), &s.queryBlocks[KESTR_USUARI_INSERT]);
    } else if (enabled != nullptr) {
        KestrMarcar(KESTR_QUERY_BLOCKS, KESTR_FROM_FILE);
    }
}

// The database kind from the driver connection text: 3 Oracle (also for a driver that names
// none of the known engines), 5 DB2, 4 SQL Server.
int32_t DatabaseKind(const char *driver) {
    // The driver is a field of the record, never null here. Names are tested in a fixed order, so
    // a text naming both Oracle and SQL Server gives 3.
    auto names = [driver](std::initializer_list<const char *> list) {
        for (const char *name : list)
            if (std::strstr(driver, name) != nullptr) return true;
        return false;
    };
    if (names({"Oracle", "ORACLE"})) return 3;
    if (names({"IBM DB2", "Ibm DB2"})) return 5;
    if (names({"SQL Server", "SqlServer", "SQLSERVER", "SQL SERVER"})) return 4;
    return 3;
}

void Derive(KestrSettings &s) {
    // The database kind goes to the dates module here, after the whole file has been read, since
    // only then is the driver text final.
    s.databaseKind = DatabaseKind(s.dbDriver);
    FechaAsignarTipoBaseDatos(s.databaseKind);

    bool usersInRange = s.webCatalogUsers >= 1 && s.webCatalogUsers <= 999;
    // A user count outside 1 to 999 falls back to 100: port 8080 with 50 users ends at 8130, and
    // with 0 users at 8180.
    s.webCatalogLastPort = Sum(s.webCatalogPort, usersInRange ? s.webCatalogUsers : 100);

    const char *module = std::getenv("DBCAT");
    // DBCAT is taken only when it is exactly four characters long; otherwise moduleCode keeps its
    // value, and currentModule is copied from it either way.
    if (module != nullptr && std::strlen(module) == 4) {
        BoundedCopy(s.moduleCode, module);
        KestrMarcar(KESTR_MODULE_CODE, KESTR_FROM_ENVIRONMENT);
    }
    BoundedCopy(s.currentModule, s.moduleCode);

    // ASCII lower-case letters are raised, so "dd/mm/yyyy" becomes "DD/MM/YYYY" before it is
    // copied and handed to the dates module.
    for (char *c = s.dateMask; *c != '\0'; ++c)
        if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
    BoundedCopy(s.dateMaskCopy, s.dateMask);
    FechaAsignarMascara(s.dateMask);
}

}  // namespace

int kestr_cnf() {
    KESTR_LOG("kestr_cnf ->");
    KestrSettings &s = KestrAjustes();
    // The reset must come first so that any key the file leaves out starts from its default, not
    // from an earlier read.
    ResetForRead(s);

    // The configuration path is built from the installation directory as it is held. A
    // KESTRPATH too long for the directory is not cut to some other directory: it is refused
    // as a file that cannot be read, and the message names the path it asked for.
    static constexpr char kFile[] = "/Admin/Kestrion.xml";
    const char *installation = std::getenv("KESTRPATH");
    const char *directory = installation != nullptr ? installation : "C:\\Kestrion";
    // The setter cuts the directory to 127 characters, and the comparison below detects that cut.
    // The full path is at most 127 + 19 characters, which fits the 160-byte buffer.
    KestrAsignarDirectorio(directory);
    KestrMarcar(KESTR_INSTALLATION_DIRECTORY, installation != nullptr ? KESTR_FROM_ENVIRONMENT : KESTR_FROM_DEFAULT);
    char path[160];
    BoundedFormat(path, sizeof path, "%s%s", kestr_path(), kFile);
    // A cut directory leaves doc null, so the process stops rather than read a file under some
    // other directory.
    XmlDocument *doc = std::strcmp(kestr_path(), directory) == 0 ? XmlParserCorrectFile(path) : nullptr;
    if (doc == nullptr) {
        // The message names the directory as asked for, uncut, which is not always the path that
        // was tried.
        std::fprintf(stderr, "Error: Malformed file %s%s .", directory, kFile);
        KESTR_LOG("kestr_cnf <- (1)");
        std::exit(1);
    }

    // currentModule is emptied before the keys are read; Derive sets it again from moduleCode at
    // the end.
    s.currentModule[0] = '\0';
    const XmlNode *root = XmlGetRootElement(doc);
    ReadWorkAreaAndMail(root, s);
    KestrLeerModelos(Find(root, "mbarcode", kAnywhere));
    ReadKindsAndSwitches(root, s);
    ReadLanguageAndTax(root, s);
    ReadTexts(root, s);
    ReadMarcAndPlatform(root, s);
    KestrLeerMultimedia(Find(root, "multimedia", kAnywhere));
    ReadServers(root, s);
    ReadDatabase(root, s);
    ReadMarkersAndQueries(root, s);
    // Freed only after every reader has run, since each reads its values out of this document.
    XmlFreeDocument(doc);

    // Derive works only on fields of the record, so it can run after the document is gone.
    Derive(s);
    KESTR_LOG("kestr_cnf <-");
    return 1;
}
