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

// A resident process reads each .cnf once and keeps its text, with the file's stamp: a request
// costs a stat, and a changed file is read again. A file is taken as final only once its last
// write is some seconds old; one written more recently (within the resolution of its stamp, a
// change could still go unseen) is read again on every request until then.
constexpr size_t kHeldFiles = 8;
constexpr size_t kHeldText = 16384;
constexpr int64_t kSettledNanos = 2000000000;

struct HeldFile {
    char name[sizeof(GatewaySettings::programName) + 8];  // "" for a free place
    uint64_t lastUse;
    bool missing;         // not to be had when last looked for (its absence has been traced)
    bool held;            // text holds the file whole, as it was at stamp
    bool settled;         // the stamp is old enough to be trusted
    PlatFileStamp stamp;
    size_t length;
    char text[kHeldText];
};

struct {
    GatewaySettings settings = Defaults();
    bool resident = false;
    uint64_t uses = 0;
    unsigned requestNumber = 0;  // of the request in hand, among the process's requests
    unsigned nextNumber = 1;
    char requestTrace[64] = "";  // the trace file the request in hand created
} g;

// Zero at start, and touched only by a resident process: a CGI program's memory stays as small.
HeldFile heldFiles[kHeldFiles];

// The .cnf file read as fgets would with a 1,024-byte line buffer: a line is at most 1,023
// bytes, and a longer one is read as several. A fixed block buffer, no heap. The text comes from
// the file (fd), or from the text a resident process holds (fd -1).
struct LineReader {
    int fd = -1;
    const char *data = nullptr;
    char block[4096];
    int used = 0;
    int length = 0;
    bool ended = false;
};

LineReader FromText(const char *text, size_t length) {
    LineReader r;
    r.data = text;
    r.length = static_cast<int>(length);
    r.ended = true;
    return r;
}

bool ReadLine(LineReader &r, char (&line)[1024]) {
    size_t n = 0;
    while (n < sizeof line - 1) {
        if (r.used == r.length) {
            if (r.ended) break;
            r.length = PlatRead(r.fd, r.block, sizeof r.block);
            r.data = r.block;
            r.used = 0;
            if (r.length <= 0) {
                r.length = 0;
                r.ended = true;
                break;
            }
        }
        char c = r.data[r.used++];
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

// The trace file of one request of a resident process: "kestrcl<pid>-<n>.log", n the request's
// number in the process. It is always a new file, so two requests never share one: when the name
// is taken (by a process of the same id before this one), the next free number is used.
void OpenRequestTrace(const char *traceDirectory, int *traza) {
    static const char opened[] = "file kestrcl open\r\n";
    for (int tries = 0; tries < 1000; ++tries) {
        char path[64];
        if (!BoundedFormat(path, sizeof path, "%skestrcl%.5ld-%u.log", traceDirectory, static_cast<long>(PlatGetPid()),
                           g.requestNumber))
            return;
        CerrarTrazaWeb(traza);
        // A second "LOG=1" naming the same file opens it again, as a CGI program would.
        if (std::strcmp(path, g.requestTrace) == 0) {
            *traza = AbrirTrazaWeb(path);
            EscribirTrazaWeb(*traza, opened, sizeof opened - 1);
            return;
        }
        bool exists = false;
        *traza = PlatOpenAppendNew(path, &exists);
        if (*traza >= 0) {
            BoundedCopy(g.requestTrace, path);
            EscribirTrazaWeb(*traza, opened, sizeof opened - 1);
            return;
        }
        if (!exists) return;
        g.requestNumber = g.nextNumber++;
    }
}

void OpenTrace(const char *traceDirectory, int *traza) {
    if (g.resident) {
        OpenRequestTrace(traceDirectory, traza);
        return;
    }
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

// Where a resident process finds the text of the named file, reading it again when it has
// changed: the held file, null when the file is not to be had. A file too large to hold is read
// on every request (reader.fd open on it).
HeldFile *HeldFor(const char *cnfName, LineReader *reader) {
    HeldFile *place = nullptr;
    for (HeldFile &f : heldFiles) {
        if (std::strcmp(f.name, cnfName) == 0) {
            place = &f;
            break;
        }
        // A free place, or else the one used longest ago.
        if (place == nullptr || (place->name[0] != '\0' && (f.name[0] == '\0' || f.lastUse < place->lastUse)))
            place = &f;
    }
    if (std::strcmp(place->name, cnfName) != 0) {
        BoundedCopy(place->name, cnfName);
        place->missing = place->held = place->settled = false;
    }
    place->lastUse = ++g.uses;

    PlatFileStamp stamp{};
    const bool found = PlatStampFile(cnfName, &stamp);
    if (found && place->held && place->settled && std::memcmp(&stamp, &place->stamp, sizeof stamp) == 0) {
        *reader = FromText(place->text, place->length);
        return place;
    }
    place->held = false;
    int fd = found ? PlatOpenRead(cnfName) : -1;
    if (fd < 0) {
        // Its absence is traced once, not at every request, until the file is seen again.
        if (!place->missing) TraceMissingFile(cnfName);
        place->missing = true;
        return nullptr;
    }
    place->missing = false;
    size_t length = 0;
    for (int n; length < sizeof place->text; length += static_cast<size_t>(n)) {
        n = PlatRead(fd, place->text + length, static_cast<unsigned>(sizeof place->text - length));
        if (n <= 0) break;
    }
    char more;
    if (length == sizeof place->text && PlatRead(fd, &more, 1) > 0) {
        // Too large to hold: read from the file itself, from its start.
        PlatClose(fd);
        reader->fd = PlatOpenRead(cnfName);
        return reader->fd >= 0 ? place : nullptr;
    }
    PlatClose(fd);
    place->held = true;
    place->length = length;
    place->stamp = stamp;
    place->settled = stamp.modifiedNanos + kSettledNanos <= PlatTime() * 1000000000;
    *reader = FromText(place->text, length);
    return place;
}

}  // namespace

GatewaySettings &AjustesWeb() { return g.settings; }

void RestablecerAjustesWeb() {
    g.settings = Defaults();
    if (g.resident) {
        g.requestNumber = g.nextNumber++;
        g.requestTrace[0] = '\0';
    }
}

void ConfiguracionResidenteWeb() { g.resident = true; }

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
    if (g.resident) {
        if (HeldFor(cnfName, &reader) == nullptr) return;
    } else {
        // A file that cannot be opened, a directory of that name included, counts as missing.
        reader.fd = PlatOpenRead(cnfName);
        if (reader.fd < 0) {
            TraceMissingFile(cnfName);
            return;
        }
    }
    char traceDirectory[512] = "";
    char line[1024];
    while (ReadLine(reader, line)) {
        StripLineEnd(line);
        ApplyLine(s, line, traceDirectory, traza);
    }
    if (reader.fd >= 0) PlatClose(reader.fd);
}
