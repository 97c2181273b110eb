// The settings record, its origin marks and the accessors.
#include <cstdlib>

#include "config/barcode.h"
#include "config/internal.h"
#include "platform/numbers.h"

namespace {

// The one settings record for the process. KestrAjustes hands it out for writing and
// kestr_settings for reading. Being constinit, it is set up before any dynamic initialisation, so
// code that runs at start-up can reach it.
constinit KestrSettings settings;
// One origin per KestrSetting, indexed by the setting's value. The entries start zero-filled, and
// KestrReiniciar sets each one to KESTR_FROM_DEFAULT.
constinit KestrOrigin origins[KESTR_SETTING_COUNT] = {};
constinit KestrLogIdentity logIdentity{"comunwu", nullptr};

// Where the file sets each setting, in the order of KestrSetting.
constexpr const char *kSources[] = {
    "KESTRPATH",
    "workarea@value (else KSWORK)",
    "mail@type",
    "mail/ssl@value",
    "mail/port@value",
    "mail/server@value",
    "mail/from@value",
    "mail/profile@value",
    "mail/account@value",
    "mail/password@value",
    "mail/authmode@value",
    "mbarcode/*@ID,model,value,controlDigit,optionalId",
    "codb/lector@value",
    "codb/copias@value",
    "teju@value",
    "brs_update@value",
    "blo_brs@value",
    "proc_pool@value",
    "ccpbmode@value",
    "lector/historic@value",
    "lector/passwordEncrypted@value",
    "lang@value",
    "lang@alt",
    "iva@value",
    "iva/field@name,value",
    "mlocal@value",
    "renumerate/level@number,type",
    "cover@value",
    "cover@size",
    "cover@sizeL",
    "autotagvalidate@value",
    "autotagvalidate@days",
    "passwordSafe@value",
    "dbword@value",
    "lecolpOPAC@value",
    "metsOpac@value",
    "dateLoanUpdate@value",
    "marcFormat@value",
    "marcLeader@value",
    "platform/client@value",
    "platform/server@value",
    "mets/expire@value",
    "multimedia/binsfx@value",
    "multimedia/watermark@value",
    "multimedia/watermark/size@value",
    "multimedia/watermark/place@value",
    "multimedia/watermark/opacity@value",
    "multimedia/names_template@value",
    "multimedia/autoextract@value",
    "zelserver/server@value",
    "zelserver/port@value",
    "zelserver/zelcli@value",
    "ksdate@value",
    "numberFormat@decimalSymbol",
    "numberFormat@thousandSymbol",
    "webopac/port@value",
    "webopac/maxusers@value",
    "webservice/port@value",
    "webclient/port@value",
    "webclient/maxusers@value",
    "brs/server@value",
    "brs/port@value",
    "brs/remote@value",
    "brs/display@value",
    "sql/dsn@name",
    "sql/user@value",
    "sql/password@value",
    "sql/odbcdriver@value",
    "sql/oci/server@value",
    "sql/oci/port@value",
    "sql/oci/service@value",
    "sql/sqlversion@value",
    "subscript@value",
    "superscript@value",
    "endsubsuper@value",
    "position@value",
    "silcon@value, silcon/lector, silcon/usuari",
    "DBCAT",
};
// Ties the table to the enum. Adding a setting without a source line fails to compile, which keeps
// kestr_setting_source's index inside kSources.
static_assert(sizeof kSources / sizeof kSources[0] == KESTR_SETTING_COUNT, "one source for each setting");

}  // namespace

KestrSettings &KestrAjustes() { return settings; }

KestrLogIdentity &KestrLog() { return logIdentity; }

const KestrSettings &kestr_settings() { return settings; }

const char *kestr_work() { return settings.workArea; }

const char *kestr_version() { return "2.0"; }

void kestr_rtrim(char *text) { TextCutTrailingBlanks(text); }

// A negative setting or one at or past KESTR_SETTING_COUNT is ignored, so it can never write
// outside origins.
void KestrMarcar(KestrSetting setting, KestrOrigin origin) {
    if (setting >= 0 && setting < KESTR_SETTING_COUNT) origins[setting] = origin;
}

// An out-of-range setting reads as KESTR_FROM_DEFAULT rather than failing.
KestrOrigin kestr_origin(KestrSetting setting) {
    return setting >= 0 && setting < KESTR_SETTING_COUNT ? origins[setting] : KESTR_FROM_DEFAULT;
}

// An out-of-range setting gets an empty text.
const char *kestr_setting_source(KestrSetting setting) {
    return setting >= 0 && setting < KESTR_SETTING_COUNT ? kSources[setting] : "";
}

// Reads next before freeing the node, because the node's memory is gone after free. Each node's
// name is released along with it. A null list does nothing. Nodes and names must come from the
// malloc family.
void KestrLiberarTasas(KestrTaxRate *list) {
    while (list != nullptr) {
        KestrTaxRate *next = list->next;
        std::free(list->name);
        std::free(list);
        list = next;
    }
}

// The nodes own nothing that is freed here, so each node is released on its own.
void KestrLiberarNiveles(KestrRenumberLevel *list) {
    while (list != nullptr) {
        KestrRenumberLevel *next = list->next;
        std::free(list);
        list = next;
    }
}

// The lists are freed before the record is overwritten, because assigning KestrSettings{} drops
// their pointers and would leak them. The directory is assigned last, so whatever it writes is not
// wiped by that assignment.
void KestrReiniciar() {
    CodbLiberarModelos();
    KestrLiberarTasas(settings.taxRates);
    KestrLiberarNiveles(settings.renumberLevels);
    settings = KestrSettings{};
    for (auto &origin : origins) origin = KESTR_FROM_DEFAULT;
    KestrAsignarDirectorio("C:\\Kestrion");
}
