// The installation settings record: the shared settings of every program of an installation,
// filled from Admin/Kestrion.xml by kestr_cnf (config/config.h) and read directly afterwards.
//
// One record per process. Its process-start values are the defaults that a file without the
// matching element leaves in place. Beside it the reader keeps, for each setting, where its
// value came from (the file, the environment, the default, or a file value that was refused or
// cut), so that an administrator's tool can show which settings the file really set.
#pragma once

#include <cstddef>
#include <cstdint>

#include "config/path.h"

struct KestrBarcodeModel;

// One named value-added-tax rate, in document order.
struct KestrTaxRate {
    char *name;  // heap text, freed with the list
    float rate;
    KestrTaxRate *next;
};

// One renumbering level, in document order.
struct KestrRenumberLevel {
    int64_t number;
    char type[64];
    KestrRenumberLevel *next;
};

// A query block: a query text, then the field codes of up to 64 fields. 1,472 bytes.
constexpr size_t KESTR_QUERY_TEXT = 1024;
constexpr size_t KESTR_QUERY_FIELDS = 64;
constexpr size_t KESTR_QUERY_FIELD = 7;
struct KestrQueryBlock {
    char query[KESTR_QUERY_TEXT];
    char fields[KESTR_QUERY_FIELDS][KESTR_QUERY_FIELD];
};
static_assert(sizeof(KestrQueryBlock) == 1472, "a query block is 1,472 bytes");

// The four query blocks, in the order of the record: insert and update for the readers'
// target `lector`, then insert and update for the users' target `usuari`.
enum KestrQueryBlockIndex : int32_t {
    KESTR_LECTOR_INSERT = 0,
    KESTR_LECTOR_UPDATE = 1,
    KESTR_USUARI_INSERT = 2,
    KESTR_USUARI_UPDATE = 3,
};

struct KestrSettings {
    // Installation and work area. The installation directory itself is kestr_path().
    char workArea[1024] = "";

    // Mail.
    int32_t mailType = 0;  // 0 to 4
    int32_t mailSsl = 0;
    int32_t mailPort = 0;
    char mailServer[256] = "";
    char mailFrom[256] = "";
    char mailProfile[256] = "";
    char mailAccount[256] = "";
    char mailPassword[256] = "";
    int32_t mailAuthMode = 0;

    // Barcode models (config/barcode.h), in the order they were added, and whether an optional
    // reader model and an optional copy model were among them.
    KestrBarcodeModel *barcodeModels = nullptr;
    int32_t optionalReaderModel = 0;
    int32_t optionalCopyModel = 0;

    // Barcode kinds: 'A' or 'M'.
    char readerCodeKind = 'A';
    char copyCodeKind = 'A';

    // Switches, '0' or '1'.
    char teju = '0';
    char brs_update = '1';
    char blo_brs = '0';
    char proc_pool = '0';
    char ccpbmode = '0';

    // Reader flags.
    int32_t history = 0;
    int32_t passwordsUnencrypted = 0;

    // Language, such as "es-ES".
    char language[6] = "";
    char altLanguage[6] = "";

    // Tax: one rate, and the named rates when the file lists them.
    float taxRate = 0;
    KestrTaxRate *taxRates = nullptr;

    // Text fields.
    char mlocal[7] = "";
    char dbword[104] = "";
    char lecolpOPAC[6] = "";
    char metsOpac[514] = "";

    KestrRenumberLevel *renumberLevels = nullptr;

    // Cover image.
    char coverImage[256] = "";
    int32_t coverSize = 0;
    int32_t coverSizeLarge = 0;

    // Automatic tag validation.
    int32_t tagValidation = 0;
    int32_t tagValidationDays = 0;

    int32_t passwordSafety = 0;

    char loanUpdateDate[11] = "0000-01-01";

    // MARC: format text and code (1 IBERMARC, 2 MARC21, 3 UNIMARC), leader character.
    char marcFormat[16] = "IBERMARC";
    int32_t marcCode = 0;
    char marcLeader = '0';

    // Platform letters: 'w' Windows, 's' Solaris, 'a' AIX, 'h' HP-UX, 'r' Red Hat.
    char clientPlatform = 'w';
    char serverPlatform = 'w';

    int32_t metsExpiry = -1;

    // Multimedia.
    char binsfx[1024] = "";
    char watermark[512] = "";
    int32_t watermarkSize = 20;  // 1 to 100
    char watermarkPlace[4] = "TR";
    int32_t watermarkOpacity = 30;  // 1 to 100
    char namesTemplate[1024] = "";
    int32_t autoExtract = 0;

    // Sibling tool server.
    char toolServer[255] = "";
    int32_t toolPort = 0;
    char toolClient[255] = "ZelCli.exe";

    // Formats: the date mask in upper case and its second copy (the first is the name handed
    // to the dates module, which replaces a name it does not know by "DD/MM/YYYY"); the
    // decimal and thousands symbols ('\0' for none).
    char dateMask[11] = "";
    char dateMaskCopy[11] = "";
    char decimalSymbol = '\0';
    char thousandsSymbol = '\0';

    // Ports.
    int32_t webCatalogPort = 6000;
    int32_t webCatalogUsers = 512;
    int32_t webCatalogLastPort = 6512;  // derived
    int32_t webServicePort = 0;
    int32_t webClientFirstPort = 7000;
    int32_t webClientLastPort = 7500;

    // Text retrieval.
    char textServer[255] = "";
    int32_t textPort = 6404;
    int32_t textRemote = 0;
    int32_t textDisplay = 1;

    // Database. The user, password and SQL version text have second copies that only a file
    // that sets them fills.
    char dsn[512] = "";
    char dbUser[255] = "kestr";
    char dbPassword[255] = "vorlamit";
    char dbDriver[255] = "{GIB Ttptcf};KAAEJW=(tdrfc);WEYVQKRJ=bxcei";
    char ociServer[255] = "";
    char ociPort[7] = "";
    char ociService[63] = "";
    char sqlVersion[31] = "2005";
    int32_t sqlVersionCode = 20;
    int32_t databaseKind = 3;  // derived: 3 Oracle, 4 SQL Server, 5 DB2
    char dbUserCopy[255] = "";
    char dbPasswordCopy[255] = "";
    char sqlVersionCopy[31] = "";

    // Superscript and subscript markers.
    char subscript[10] = "";
    char superscript[10] = "";
    char endSubSuper[12] = "";
    int32_t markerPosition = 0;

    // Query blocks (see KestrQueryBlockIndex).
    int32_t queryBlocksEnabled = 0;
    KestrQueryBlock queryBlocks[4] = {};

    // Module code ("CATA", or DBCAT when it holds 4 characters) and the current module code,
    // which the reader empties while it reads and sets to the module code at the end.
    char moduleCode[5] = "CATA";
    char currentModule[5] = "";
};

// The process-wide record.
const KestrSettings &kestr_settings();

// The work area, the installation directory (kestr_path(), config/path.h) and the version.
const char *kestr_work();
const char *kestr_version();  // "2.0"

// Cuts trailing spaces, tabs, carriage returns and line feeds off the text in place; a null
// text is left alone.
void kestr_rtrim(char *text);

// Puts the record back to its process-start values: frees the barcode models and both lists,
// sets every field and every origin to its default and the installation directory to
// "C:\Kestrion". The dates module's mask and database kind stay as they are. For tests, and
// for a program that wants to read an installation from scratch.
void KestrReiniciar();

// ---- Where each setting came from --------------------------------------------------------

// The settings as an administrator sees them, one row for each value the file can set.
enum KestrSetting : int32_t {
    KESTR_INSTALLATION_DIRECTORY,
    KESTR_WORK_AREA,
    KESTR_MAIL_TYPE,
    KESTR_MAIL_SSL,
    KESTR_MAIL_PORT,
    KESTR_MAIL_SERVER,
    KESTR_MAIL_FROM,
    KESTR_MAIL_PROFILE,
    KESTR_MAIL_ACCOUNT,
    KESTR_MAIL_PASSWORD,
    KESTR_MAIL_AUTH_MODE,
    KESTR_BARCODE_MODELS,
    KESTR_READER_CODE_KIND,
    KESTR_COPY_CODE_KIND,
    KESTR_TEJU,
    KESTR_BRS_UPDATE,
    KESTR_BLO_BRS,
    KESTR_PROC_POOL,
    KESTR_CCPBMODE,
    KESTR_HISTORY,
    KESTR_PASSWORDS_UNENCRYPTED,
    KESTR_LANGUAGE,
    KESTR_ALT_LANGUAGE,
    KESTR_TAX_RATE,
    KESTR_TAX_RATES,
    KESTR_MLOCAL,
    KESTR_RENUMBER_LEVELS,
    KESTR_COVER_IMAGE,
    KESTR_COVER_SIZE,
    KESTR_COVER_SIZE_LARGE,
    KESTR_TAG_VALIDATION,
    KESTR_TAG_VALIDATION_DAYS,
    KESTR_PASSWORD_SAFETY,
    KESTR_DBWORD,
    KESTR_LECOLP_OPAC,
    KESTR_METS_OPAC,
    KESTR_LOAN_UPDATE_DATE,
    KESTR_MARC_FORMAT,
    KESTR_MARC_LEADER,
    KESTR_CLIENT_PLATFORM,
    KESTR_SERVER_PLATFORM,
    KESTR_METS_EXPIRY,
    KESTR_BINSFX,
    KESTR_WATERMARK,
    KESTR_WATERMARK_SIZE,
    KESTR_WATERMARK_PLACE,
    KESTR_WATERMARK_OPACITY,
    KESTR_NAMES_TEMPLATE,
    KESTR_AUTO_EXTRACT,
    KESTR_TOOL_SERVER,
    KESTR_TOOL_PORT,
    KESTR_TOOL_CLIENT,
    KESTR_DATE_MASK,
    KESTR_DECIMAL_SYMBOL,
    KESTR_THOUSANDS_SYMBOL,
    KESTR_WEB_CATALOG_PORT,
    KESTR_WEB_CATALOG_USERS,
    KESTR_WEB_SERVICE_PORT,
    KESTR_WEB_CLIENT_FIRST_PORT,
    KESTR_WEB_CLIENT_LAST_PORT,
    KESTR_TEXT_SERVER,
    KESTR_TEXT_PORT,
    KESTR_TEXT_REMOTE,
    KESTR_TEXT_DISPLAY,
    KESTR_DSN,
    KESTR_DB_USER,
    KESTR_DB_PASSWORD,
    KESTR_DB_DRIVER,
    KESTR_OCI_SERVER,
    KESTR_OCI_PORT,
    KESTR_OCI_SERVICE,
    KESTR_SQL_VERSION,
    KESTR_SUBSCRIPT,
    KESTR_SUPERSCRIPT,
    KESTR_END_SUBSUPER,
    KESTR_MARKER_POSITION,
    KESTR_QUERY_BLOCKS,
    KESTR_MODULE_CODE,
    KESTR_SETTING_COUNT
};

enum KestrOrigin : uint8_t {
    KESTR_FROM_DEFAULT = 0,  // the default
    KESTR_FROM_FILE,         // the file's value, taken as it stands
    KESTR_FROM_ENVIRONMENT,  // KESTRPATH, KSWORK or DBCAT
    KESTR_FILE_CUT,          // the file's value, cut to the field
    KESTR_FILE_REFUSED,      // the file had a value that its rule did not accept
};

KestrOrigin kestr_origin(KestrSetting setting);
// Where the file sets the value, such as "mail/ssl@value" or "webopac/port@value"; the
// installation directory and the module code name their environment variables. Empty for a
// number outside the table.
const char *kestr_setting_source(KestrSetting setting);
