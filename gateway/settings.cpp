#include "gateway/settings.h"

#include "gateway/trace.h"
#include "platform/bounded.h"
#include "platform/numbers.h"
#include "platform/platform.h"

#include <cstring>
#include <string_view>

namespace {

GatewaySettings Defaults() {
    GatewaySettings s{};
    // The dotted loopback address: the default path needs no name look-up.
    BoundedCopy(s.serverHost, "127.0.0.1");
    BoundedCopy(s.programName, "kestrcl.exe");
    BoundedCopy(s.virtualDirectory, "/kestr");
    BoundedCopy(s.holdValue, "0");
    s.basePort = 7000;
    s.requestedPort = 7000;
    s.multiport = true;
    s.forwardedForSwitch = true;
    s.clientIpSwitch = true;
    s.remoteAddrSwitch = true;
    s.opacMode = false;
    s.oaiFlag = 0;
    s.portMarker = 'X';
    s.model = 1;
    s.traceLog = -1;
    s.lastPort = 0;
    s.lastPortSet = false;
    s.pathInfo = nullptr;
    return s;
}

struct {
    GatewaySettings settings = Defaults();
} g;

// The .cnf file read as fgets would with a 1,024-byte line buffer: a line is at most 1,023
// bytes, and a longer one is read as several. A fixed block buffer, no heap.
struct LineReader {
    int fd;
    char block[4096];
    int used = 0;
    int length = 0;
    bool ended = false;
};

bool ReadLine(LineReader &r, char (&line)[1024]) {
    size_t n = 0;
    while (n < sizeof line - 1) {
        if (r.used == r.length) {
            if (r.ended) break;
            r.length = PlatRead(r.fd, r.block, sizeof r.block);
            r.used = 0;
            if (r.length <= 0) {
                r.length = 0;
                r.ended = true;
                break;
            }
        }
        char c = r.block[r.used++];
        line[n++] = c;
        if (c == '\n') break;
    }
    line[n] = '\0';
    return n > 0;
}

void StripLineEnd(char *line) {
    size_t n = std::strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
}

// "file not found" goes to a trace file of its own, which is closed again at once.
void TraceMissingFile(const char *cnfName) {
    char path[64];
    BoundedFormat(path, sizeof path, "kestrcl%.5ld.log", static_cast<long>(PlatGetPid()));
    int traza = AbrirTrazaWeb(path);
    EscribirTrazaFormatoWeb(traza, "file not found %s\r\n", cnfName);
    CerrarTrazaWeb(&traza);
}

void OpenTrace(const char *traceDirectory, int *traza) {
    char path[64];
    // A path that does not fit is refused rather than cut: a cut name would lose the process
    // id and could land in another directory.
    if (!BoundedFormat(path, sizeof path, "%skestrcl%.5ld.log", traceDirectory, static_cast<long>(PlatGetPid())))
        return;
    // A second "LOG=1" re-opens; the handle before it is closed, not leaked.
    CerrarTrazaWeb(traza);
    *traza = AbrirTrazaWeb(path);
    static const char opened[] = "file kestrcl open\r\n";
    EscribirTrazaWeb(*traza, opened, sizeof opened - 1);
}

// Applies one line of the .cnf file: the first key that matches, in this order, wins.
void ApplyLine(GatewaySettings &s, const char *line, char (&traceDirectory)[512], int *traza) {
    std::string_view text(line);
    auto value = [&](std::string_view key) -> const char * {
        return text.starts_with(key) ? line + key.size() : nullptr;
    };
    const char *v;
    if ((v = value("HOLD="))) BoundedCopy(s.holdValue, v);
    else if ((v = value("HTTPDIR="))) BoundedCopy(s.virtualDirectory, v);
    else if ((v = value("PROGRAM="))) BoundedCopy(s.programName, v);
    else if ((v = value("PORT="))) s.basePort = s.requestedPort = TextToInt(v);
    else if ((v = value("SERVER="))) BoundedCopy(s.serverHost, v);
    else if (value("MULTIPORT=0")) s.multiport = false;
    else if (!s.opacMode && value("OPAC=1")) {
        s.opacMode = true;
        s.portMarker = 'O';
    } else if (!s.opacMode && text == "OAI=1") {
        s.opacMode = true;
        s.oaiFlag = 1;
        s.portMarker = 'O';
    } else if (s.opacMode && (v = value("MODEL="))) s.model = TextToInt(v);
    else if (s.opacMode && (v = value("SUBC="))) BoundedCopy(s.subcValue, v);
    else if ((v = value("TIMEOUTURL="))) BoundedCopy(s.timeoutUrl, v);
    else if ((v = value("NOSERVER="))) BoundedCopy(s.noServerUrl, v);
    else if (value("HTTP_REMOTE_ADDR=0")) s.remoteAddrSwitch = s.forwardedForSwitch = s.clientIpSwitch = false;
    else if (value("HTTP_X_FORWARDED_FOR=0")) s.forwardedForSwitch = false;
    else if (value("HTTP_CLIENT_IP=0")) s.clientIpSwitch = false;
    else if ((v = value("LOGPATH="))) BoundedCopy(traceDirectory, v);
    else if (value("LOG=1")) OpenTrace(traceDirectory, traza);
    else if ((v = value("LASTPORT="))) {
        s.lastPort = TextToInt(v);
        s.lastPortSet = true;
    }
}

}  // namespace

GatewaySettings &AjustesWeb() { return g.settings; }

void LeerConfiguracionWeb(int *traza) {
    GatewaySettings &s = g.settings;
    s.timeoutUrl[0] = '\0';
    s.noServerUrl[0] = '\0';

    // The file is named after the program: the last path component up to its first '.',
    // followed by ".cnf" (/cgi-bin/opac.web.exe reads opac.cnf).
    char name[sizeof s.programName];
    BoundedCopy(name, s.programName);
    char *base = name;
    for (size_t i = std::strlen(name); i > 0; --i) {
        char c = name[i - 1];
        if (c == '/' || c == '\\') {
            base = name + i;
            break;
        }
        if (c == '.') name[i - 1] = '\0';
    }
    char cnfName[sizeof name + 8];
    BoundedFormat(cnfName, sizeof cnfName, "%s.cnf", base);

    LineReader reader;
    // A file that cannot be opened, a directory of that name included, counts as missing.
    reader.fd = PlatOpenRead(cnfName);
    if (reader.fd < 0) {
        TraceMissingFile(cnfName);
        return;
    }
    char traceDirectory[512] = "";
    char line[1024];
    while (ReadLine(reader, line)) {
        StripLineEnd(line);
        ApplyLine(s, line, traceDirectory, traza);
    }
    PlatClose(reader.fd);
}
