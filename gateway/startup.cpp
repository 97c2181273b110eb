#include "gateway/startup.h"

#include "gateway/channel.h"
#include "gateway/settings.h"
#include "platform/bounded.h"
#include "platform/numbers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Apache's mod_cgi puts a backslash before each of these when it turns query words into
// arguments (its shell escaping; carriage return and '%' on Windows only); the word is the same
// with or without it.
bool ShellEscaped(char c) {
    return c != '\0' && (std::strchr("&;`'\"|*?~<>^()[]{}$\\\n\r%", c) != nullptr || c == '\xFF');
}

// Does the argument equal the query word once its %XX escapes are decoded? (A '%' not
// followed by two hex digits stands for itself; a decoded %00 ends the word, as it ends the
// argument the web server makes of it.) Decoded while comparing: no copy is made.
bool WordEquals(std::string_view word, const char *argument) {
    const char *a = argument;
    for (size_t i = 0; i < word.size(); ++a) {
        char c = word[i];
        int high, low;
        if (c == '%' && i + 2 < word.size() && (high = HexValue(word[i + 1])) >= 0 && (low = HexValue(word[i + 2])) >= 0) {
            c = static_cast<char>(high * 16 + low);
            i += 3;
        } else {
            ++i;
        }
        if (c == '\0') return *a == '\0';
        if (*a == '\\' && ShellEscaped(c) && a[1] == c) ++a;
        if (*a != c) return false;
    }
    return *a == '\0';
}

// Do the last k arguments equal the first k words of the query, in order?
bool LeadingWordsMatch(std::string_view query, int argc, char **argv, int k) {
    for (int j = argc - k; j < argc; ++j) {
        size_t plus = query.find('+');
        if (!WordEquals(query.substr(0, plus), argv[j])) return false;
        if (plus == std::string_view::npos) return j == argc - 1;
        query.remove_prefix(plus + 1);
    }
    return true;
}

// How many trailing arguments came from the query string. A web server following the CGI
// script command line passes a query without '=' as words split on '+' and decoded; taken as
// options, those words would let any browser choose the host and port the gateway talks to.
// The trailing arguments that equal the words are left alone; those before them, which the
// administrator configured, are still options. A server that caps the number of arguments
// (Apache does, at a few thousand) passes only the leading words, so the longest run of
// trailing arguments equal to the leading words counts too, whichever run is longer.
int QueryWordArguments(int argc, char **argv) {
    const char *query = std::getenv("QUERY_STRING");
    if (query == nullptr || *query == '\0' || std::strchr(query, '=') != nullptr) return 0;
    std::string_view rest(query);
    int leading = 0;
    const int words = static_cast<int>(std::count(rest.begin(), rest.end(), '+')) + 1;
    for (int k = std::min(words, argc - 1); k > 0 && leading == 0; --k)
        if (LeadingWordsMatch(rest, argc, argv, k)) leading = k;
    int matched = 0;
    while (argc - 1 - matched > 0) {
        size_t plus = rest.rfind('+');
        std::string_view word = plus == std::string_view::npos ? rest : rest.substr(plus + 1);
        if (!WordEquals(word, argv[argc - 1 - matched])) break;
        ++matched;
        if (plus == std::string_view::npos) break;
        rest = rest.substr(0, plus);
    }
    return std::max(matched, leading);
}

bool Matches(const char *argument, const char *option) {
    return std::strncmp(argument, option, std::strlen(option)) == 0;
}

// Applies the options among argv[1] to argv[end - 1].
void ApplyOptions(char **argv, int end) {
    GatewaySettings &s = AjustesWeb();
    for (int i = 1; i < end; ++i) {
        const char *arg = argv[i];
        if (Matches(arg, "-i")) {
            s.pathInfo = nullptr;
            continue;
        }
        bool takesValue = Matches(arg, "-P") || Matches(arg, "-p") || Matches(arg, "-H") || Matches(arg, "-DH");
        if (!takesValue) continue;
        // An option that needs a value but has none (the last argument) is ignored.
        if (i + 1 >= end) break;
        const char *value = argv[++i];
        if (Matches(arg, "-P")) BoundedCopy(s.programName, value);
        else if (Matches(arg, "-p")) s.basePort = s.requestedPort = TextToInt(value);
        else if (Matches(arg, "-H")) BoundedCopy(s.serverHost, value);
        else BoundedCopy(s.virtualDirectory, value);
    }
}

}  // namespace

void AplicarOpcionesWeb(int argc, char **argv) { ApplyOptions(argv, argc - QueryWordArguments(argc, argv)); }

void AplicarOpcionesFijasWeb(int argc, char **argv) { ApplyOptions(argv, argc); }

void PrepararPeticionWeb() {
    GatewaySettings &s = AjustesWeb();
    const char *path = s.pathInfo;
    if (path && path[0] == '/' && path[1] == s.portMarker) {
        s.preamble[0] = '\0';
        s.requestedPort = TextToInt(path + 2);
        return;
    }
    auto env = [](const char *name) {
        const char *v = VariableWeb(name);
        return v ? v : "";
    };
    // Each CGI variable is cut to 1,024 characters, so that the preamble always holds every
    // key and ends with "&" (the other values are bounded by their settings).
    constexpr int kVariable = 1024;
    if (s.opacMode)
        BoundedFormat(s.preamble, sizeof s.preamble,
                      "KSCLIWEB=%s&MODEL=%d&SERVER_NAME=%.*s&SERVER_PROTOCOL=%.*s&SERVER_PORT=%.*s&HOLD=%s&",
                      s.virtualDirectory, s.model, kVariable, env("SERVER_NAME"), kVariable, env("SERVER_PROTOCOL"),
                      kVariable, env("SERVER_PORT"), s.holdValue);
    else
        BoundedFormat(s.preamble, sizeof s.preamble, "KSCLIWEB=%s&SERVER_NAME=%.*s&SERVER_PROTOCOL=%.*s&SERVER_PORT=%.*s&",
                      s.virtualDirectory, kVariable, env("SERVER_NAME"), kVariable, env("SERVER_PROTOCOL"), kVariable,
                      env("SERVER_PORT"));
}
