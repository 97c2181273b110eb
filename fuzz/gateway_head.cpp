// The request head the gateway builds from a CGI environment: the method and the multipart
// boundary, PATH_INFO, the client address from the forwarding headers or REMOTE_ADDR, and the
// preamble (or the direct form), under settings that OPAC mode and the address switches vary.
//
// What a browser controls here: PATH_INFO (decoded by the web server, so '&', CR and LF can be in
// it), CONTENT_TYPE and with it the boundary, the X-Forwarded-For and Client-IP headers, the
// method, and the Host header that becomes SERVER_NAME. REMOTE_ADDR, SERVER_PROTOCOL and
// SERVER_PORT are the web server's own, and no variable made from a header line can hold a line
// break; the program name and the .cnf values are the administrator's. Whatever the browser sends,
// the head must:
//   - fit its buffer (at most 32,799 bytes) and be the text ConstruirCabeceraWeb says it is;
//   - hold, before the preamble, exactly the items the gateway writes, in order and each once:
//     the method digit with the boundary, PATH= (when PATH_INFO is set) with '&', CR and LF
//     escaped and cut only between escapes, OAI= (OPAC mode), CLIP= with an address that one of
//     the address sources gives, PROG= with the program name: no item of the browser's making
//     comes before the preamble;
//   - hold no CR, no LF but the one that ends a multipart head, and so never the end marker.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support.h"
#include "gateway/exchange.h"
#include "gateway/settings.h"
#include "gateway/startup.h"

using namespace fuzzsupport;

namespace {

char head[CABECERA_WEB_CAPACIDAD];

std::string Text(FuzzedDataProvider &in, size_t most, bool lineBreaks) {
    std::string t = in.ConsumeRandomLengthString(most);
    t.resize(std::strlen(t.c_str()));  // an environment value ends at its first NUL
    if (!lineBreaks)
        for (char &c : t)
            if (c == '\r' || c == '\n') c = ' ';
    return t;
}

// Sets a variable, or leaves it unset, as the input says.
void Variable(FuzzedDataProvider &in, const char *name, const std::string &value) {
    if (in.ConsumeBool()) setenv(name, value.c_str(), 1);
    else unsetenv(name);
}

const char *Env(const char *name) { return std::getenv(name); }

bool IsBoundaryCharacter(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c != '\0' && std::strchr("'()+_,-./:=? ", c) != nullptr);
}

bool IsAddressRun(std::string_view v) {
    for (char c : v)
        if (!((c >= '0' && c <= '9') || c == '.')) return false;
    return true;
}

// Is value what PATH_INFO gives once '&', CR and LF are escaped, whole or cut between escapes?
bool IsEscapedPrefix(std::string_view value, const char *path) {
    std::string escaped;
    for (const char *p = path;; ++p) {
        if (escaped == value) return true;
        if (escaped.size() > value.size() || *p == '\0') return false;
        if (*p == '&') escaped += "%26";
        else if (*p == '\r') escaped += "%0D";
        else if (*p == '\n') escaped += "%0A";
        else escaped += *p;
    }
}

// The address sources the settings leave on, each as the gateway may take it.
bool IsClientAddress(std::string_view value, const GatewaySettings &s) {
    if (!s.remoteAddrSwitch) return value == "IP";
    if (value.empty()) return true;
    auto fromHeader = [&](const char *name, bool on) {
        const char *header = Env(name);
        return on && header != nullptr && value.size() <= 20 && IsAddressRun(value) &&
               std::string_view(header).find(value) != std::string_view::npos;
    };
    if (fromHeader("HTTP_X_FORWARDED_FOR", s.forwardedForSwitch) || fromHeader("HTTP_CLIENT_IP", s.clientIpSwitch))
        return true;
    const char *remote = Env("REMOTE_ADDR");
    return remote != nullptr && std::string_view(remote).substr(0, 511) == value;
}

std::vector<std::string_view> Items(std::string_view text, size_t count, std::string_view *rest) {
    std::vector<std::string_view> items;
    while (items.size() < count) {
        size_t amp = text.find('&');
        if (amp == std::string_view::npos) break;
        items.push_back(text.substr(0, amp));
        text.remove_prefix(amp + 1);
    }
    *rest = text;
    return items;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider in(data, size);
    GatewaySettings &s = AjustesWeb();
    static const GatewaySettings defaults = s;  // the built-in values, before any input changed them
    s = defaults;
    const uint8_t mode = in.ConsumeIntegral<uint8_t>();
    if (mode & 1) {  // OPAC=1, or OAI=1
        s.opacMode = true;
        s.portMarker = 'O';
        s.oaiFlag = (mode >> 1) & 1;
    }
    if (mode & 4) s.remoteAddrSwitch = s.forwardedForSwitch = s.clientIpSwitch = false;
    if (mode & 8) s.forwardedForSwitch = false;
    if (mode & 16) s.clientIpSwitch = false;
    if (mode & 32) s.model = in.ConsumeIntegral<int32_t>();

    static const char *const kMethods[] = {"GET", "POST", "post", "Post", "HEAD", "POSTAL"};
    std::string method = in.ConsumeBool() ? kMethods[in.ConsumeIntegralInRange<size_t>(0, 5)] : Text(in, 16, false);
    Variable(in, "REQUEST_METHOD", method);
    std::string type = Text(in, 700, true);
    if (in.ConsumeBool()) type = "multipart/form-data; boundary=" + type;
    Variable(in, "CONTENT_TYPE", type);
    Variable(in, "HTTP_X_FORWARDED_FOR", Text(in, 200, true));
    Variable(in, "HTTP_CLIENT_IP", Text(in, 200, true));
    std::string remote = Text(in, 600, false);
    for (char &c : remote)
        if (c == '&') c = '.';
    Variable(in, "REMOTE_ADDR", remote);
    Variable(in, "SERVER_NAME", Text(in, 1200, false));
    Variable(in, "SERVER_PROTOCOL", Text(in, 16, false));
    Variable(in, "SERVER_PORT", Text(in, 8, false));
    // The longest PATH_INFO is cut to the head's room; repeating the input's path makes it long.
    std::string path = Text(in, 4096, true);
    for (unsigned repeat = in.ConsumeIntegralInRange(0u, 12u); repeat > 0 && path.size() < 70000; --repeat) path += path;
    Variable(in, "PATH_INFO", path);
    s.pathInfo = Env("PATH_INFO");

    PrepararPeticionWeb();
    char digit = 0;
    const int length = ConstruirCabeceraWeb(head, &digit);

    Check(length >= 0 && static_cast<size_t>(length) < sizeof head, "the head does not fit its buffer");
    const std::string_view h(head, static_cast<size_t>(length));
    Check(head[length] == '\0' && h.find('\0') == std::string_view::npos, "the head's length is not its text's");
    Check(h.find('\r') == std::string_view::npos, "a carriage return in the head", h);
    const size_t lf = h.find('\n');
    Check(digit == '2' ? lf == h.size() - 1 : lf == std::string_view::npos, "a line feed inside the head", h);
    Check(h.find("\n###FIN###\n") == std::string_view::npos, "the end marker in the head", h);

    const std::string_view used = Env("REQUEST_METHOD") ? Env("REQUEST_METHOD") : "GET";
    const bool post = used.starts_with("POST") || used.starts_with("post");
    const bool multipart = post && Env("CONTENT_TYPE") != nullptr &&
                           std::string_view(Env("CONTENT_TYPE")).starts_with("multipart/form-data; boundary=");
    Check(digit == (multipart ? '2' : post ? '1' : '0'), "the method digit", h);

    std::string_view rest;
    const size_t count = 3 + (s.pathInfo ? 1 : 0) + (s.opacMode ? 1 : 0);
    std::vector<std::string_view> items = Items(h, count, &rest);
    Check(items.size() == count, "items missing before the preamble", h);
    size_t at = 0;
    const std::string_view first = items[at++];
    Check(first.size() >= 1 && first[0] == digit, "the head does not start with the method digit", h);
    if (digit == '2') {
        const std::string_view boundary = first.substr(1);
        Check(boundary.starts_with("--") && boundary.size() <= 511, "the boundary", h);
        for (char c : boundary.substr(2)) Check(IsBoundaryCharacter(c), "a boundary character outside RFC 2046", h);
    } else {
        Check(first.size() == 1, "a boundary without a multipart body", h);
    }
    if (s.pathInfo) {
        const std::string_view item = items[at++];
        Check(item.starts_with("PATH="), "PATH= is not where it belongs", h);
        Check(IsEscapedPrefix(item.substr(5), s.pathInfo), "PATH= is not PATH_INFO escaped", h);
    }
    if (s.opacMode)
        Check(items[at++] == (s.oaiFlag ? "OAI=1" : "OAI=0"), "OAI= is not where it belongs", h);
    const std::string_view clip = items[at++];
    Check(clip.starts_with("CLIP=") && IsClientAddress(clip.substr(5), s), "CLIP= is not the client's address", h);
    Check(items[at++] == "PROG=" + std::string(s.programName), "PROG= is not the program name", h);
    std::string_view preamble = digit == '2' ? rest.substr(0, rest.size() - 1) : rest;
    Check(preamble == s.preamble, "the preamble is not what the process entry prepared", h);
    const bool direct = s.pathInfo && s.pathInfo[0] == '/' && s.pathInfo[1] == s.portMarker;
    Check(direct ? preamble.empty() : preamble.starts_with("KSCLIWEB=" + std::string(s.virtualDirectory) + "&"),
          "the preamble's form", h);
    return 0;
}
