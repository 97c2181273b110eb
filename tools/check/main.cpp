// kestr-check: shows what the programs of a Kestrion installation read from its configuration
// files, value by value and where each came from, and why a file they cannot read is refused.
// See --help and the README.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tools/check/check.h"

namespace {

// Printed by Run for --help, which then returns kStatusRead; the exit statuses listed here are the
// check:: constants that Run returns.
constexpr const char *kHelp =
    "Usage: kestr-check [--barcode CODE]... [--date TEXT]... [INSTALLATION-DIRECTORY]\n"
    "\n"
    "Shows what the programs of a Kestrion installation read from its configuration files, and\n"
    "where each value came from: the file, a default, or a file value that was cut or refused.\n"
    "The files are Admin/Kestrion.xml under the installation directory, analyzer.xml (the\n"
    "diagnostics log: the current directory first, then Admin/ under the installation) and the\n"
    "BRS configuration (the file named by BRS, or \\config.brs). Passwords are not shown.\n"
    "\n"
    "  INSTALLATION-DIRECTORY  the installation to check; without it KESTRPATH, and without\n"
    "                          that C:\\Kestrion, as the installation's programs do\n"
    "  --barcode CODE          match CODE against the installation's barcode models: kind,\n"
    "                          number, check digit, identifier\n"
    "  --date TEXT             read TEXT (a date, or a date and a time) with the installation's\n"
    "                          date mask\n"
    "  --help                  show this help\n"
    "\n"
    "--barcode and --date may be given more than once; with them only Admin/Kestrion.xml is\n"
    "read, and their answers are shown in place of the settings.\n"
    "\n"
    "Exit status: 0 everything read; 1 a file the installation's programs need cannot be used;\n"
    "2 a wrong command line; 3 a code or a date that does not read.\n";

// One --barcode or --date from the command line; barcode is true for --barcode, and text is the
// value given.
struct Query {
    bool barcode;
    std::string text;
};

// Filled by Parse; queries keeps the options in command-line order, and Run answers them in that
// order.
struct Options {
    bool help = false;
    bool haveDirectory = false;
    std::string directory;
    std::vector<Query> queries;
};

// Flushes standard output first, so the message comes after anything already printed. Always
// returns false, so a caller can return it directly as a failed parse.
bool UsageError(const std::string &what) {
    std::fflush(stdout);
    std::fprintf(stderr, "kestr-check: %s\nTry 'kestr-check --help'.\n", what.c_str());
    return false;
}

// The value of an option given as "--name VALUE" or "--name=VALUE", or false.
bool OptionValue(int argc, char **argv, int &i, const char *name, std::string &value, bool &matched) {
    // A failed match returns true with matched false, so Parse can try the next name.
    size_t length = std::strlen(name);
    const char *arg = argv[i];
    // The name must be followed by the end of the argument or '=': "--barcodes" does not match
    // "--barcode".
    matched = std::strncmp(arg, name, length) == 0 && (arg[length] == '\0' || arg[length] == '=');
    if (!matched) return true;
    // "--date=1/2/03" gives "1/2/03"; "--date=" gives an empty value, which is accepted.
    if (arg[length] == '=') {
        value = arg + length + 1;
        return true;
    }
    // Without '=', the value is the next argument, and i moves past it; "--date" as the last
    // argument is a usage error.
    if (i + 1 >= argc) return UsageError(std::string("option '") + name + "' needs a value");
    value = argv[++i];
    return true;
}

bool Parse(int argc, char **argv, Options &o) {
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        // A lone "-" is not an option, so it is taken as the directory. After "--", every argument
        // is positional, so a directory starting with '-' can be given.
        if (options && arg[0] == '-' && arg[1] != '\0') {
            if (std::strcmp(arg, "--") == 0) {
                options = false;
                continue;
            }
            // --help does not stop parsing: a later bad argument still fails with kStatusUsage,
            // and the help is not printed.
            if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
                o.help = true;
                continue;
            }
            bool matched = false;
            std::string value;
            for (const char *name : {"--barcode", "--date"}) {
                if (!OptionValue(argc, argv, i, name, value, matched)) return false;
                if (matched) {
                    o.queries.push_back({std::strcmp(name, "--barcode") == 0, value});
                    break;
                }
            }
            if (!matched) return UsageError(std::string("unknown option '") + arg + "'");
            continue;
        }
        // Only one directory is allowed; an empty argument is refused instead of being treated as
        // no directory.
        if (o.haveDirectory) return UsageError("more than one installation directory: '" + o.directory + "' and '" + arg + "'");
        if (arg[0] == '\0') return UsageError("the installation directory is empty");
        o.haveDirectory = true;
        o.directory = arg;
    }
    return true;
}

int Run(int argc, char **argv) {
    Options o;
    if (!Parse(argc, argv, o)) return check::kStatusUsage;
    if (o.help) {
        std::fputs(kHelp, stdout);
        return check::kStatusRead;
    }

    // The directory given is handed to the readers the way the installation's programs get
    // theirs: through KESTRPATH, which both the installation reader and the log read.
    check::Installation installation;
    // Read before PlatSetEnv may overwrite it, so only the environment's own value is reported as
    // coming from KESTRPATH.
    const char *kestrpath = std::getenv("KESTRPATH");
    if (o.haveDirectory) {
        installation = {o.directory, "command line"};
        if (!PlatSetEnv("KESTRPATH", o.directory.c_str())) {
            check::Problem("KESTRPATH", "cannot be set to the installation directory given");
            return check::kStatusFileProblem;
        }
    } else if (kestrpath != nullptr) {
        installation = {kestrpath, "KESTRPATH"};
    } else {
        installation = {"C:\\Kestrion", "default: KESTRPATH is not set"};
    }

    // The installation is read even when there are queries, because the barcode models and the
    // date mask come from it.
    bool installed = check::ReadInstallation(installation);
    if (!o.queries.empty()) {
        if (!installed) {
            check::Problem("--barcode, --date", "not answered: the installation file cannot be read");
            return check::kStatusFileProblem;
        }
        bool allRead = true;
        // Every query is answered and printed even after one fails, because read is computed
        // before the &&. Any failure gives kStatusNotAccepted.
        for (const Query &q : o.queries) {
            bool read = q.barcode ? check::AnalyseBarcode(q.text.c_str()) : check::AnalyseDate(q.text.c_str());
            allRead = allRead && read;
        }
        return allRead ? check::kStatusRead : check::kStatusNotAccepted;
    }

    // The analyzer and BRS checks run even when the installation file fails, so every unreadable
    // file is reported in one run. Any of the three failing gives kStatusFileProblem.
    if (installed) check::PrintSettings();
    bool logged = check::CheckAnalyzer();
    bool brs = check::CheckBrs();
    return installed && logged && brs ? check::kStatusRead : check::kStatusFileProblem;
}

}  // namespace

int main(int argc, char **argv) {
    int status = Run(argc, argv);
    // Flushes what Run printed before the status is returned.
    std::fflush(stdout);
    return status;
}
