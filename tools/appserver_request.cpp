/*
 * Parses the raw request stream. AppParseRequest checks the method digit, takes the boundary up to
 * the first '&', then tries the PATH, OAI, CLIP and PROG items and the preamble keys in that
 * order, leaving whatever remains as payload. An item is taken only when it stands at the front of
 * the rest, so an absent head item is skipped and later ones can still match. AppFormFields splits
 * the payload into fields. AppMultipartParts splits it into parts, reading each part's headers
 * with HeaderValue and HeaderParameter.
 */
#include "tools/appserver_request.h"

#include "tools/sha256.h"

namespace {

// Takes the item "key=value&" at the front of rest when it starts with key=; the value runs up
// to the next '&' (or to the end of rest when there is none).
bool TakeItem(std::string_view &rest, std::string_view key, AppRequest *out) {
    // There must be a byte after the key, and it must be '='. "PATHX=1" does not match "PATH",
    // while "CLIP=&" matches with an empty value.
    if (rest.size() <= key.size() || rest.substr(0, key.size()) != key || rest[key.size()] != '=') {
        return false;
    }
    rest.remove_prefix(key.size() + 1);
    size_t end = rest.find('&');
    if (end == std::string_view::npos) end = rest.size();
    out->head.push_back({std::string(key), std::string(rest.substr(0, end))});
    // When no '&' follows, the value used up the rest; otherwise the '&' is dropped as well.
    rest.remove_prefix(end == rest.size() ? end : end + 1);
    return true;
}

// The gateway writes '&', CR and LF of PATH_INFO as %26, %0D and %0A, so the PATH= value runs
// up to the next '&' like any other; those three escapes are read back here. Every other byte of
// the value is PATH_INFO's own, '%' included.
void TakePath(std::string_view &rest, AppRequest *out) {
    if (!TakeItem(rest, "PATH", out)) return;
    std::string &value = out->head.back().value;
    std::string decoded;
    for (size_t i = 0; i < value.size(); ++i) {
        // substr stops at the end of the value, so a short "%2" near the end is kept; "a%26b%41"
        // decodes to "a&b%41".
        std::string_view escape = std::string_view(value).substr(i, 3);
        char c = escape == "%26" ? '&' : escape == "%0D" ? '\r' : escape == "%0A" ? '\n' : '\0';
        if (c == '\0') {
            decoded += value[i];
        } else {
            decoded += c;
            i += 2;
        }
    }
    value = decoded;
}

// Returns the text between the quotes of name="...", unchanged, or empty when the closing quote is
// missing. A match preceded by anything but a space or ';' is skipped, so "name" in `form-data;
// filename="f"; name="n"` yields "n".
std::string_view HeaderParameter(std::string_view headers, std::string_view name) {
    std::string key = std::string(name) + "=\"";
    for (size_t at = headers.find(key); at != std::string_view::npos; at = headers.find(key, at + 1)) {
        // "name=" must not be the tail of "filename=".
        if (at > 0 && headers[at - 1] != ' ' && headers[at - 1] != ';') continue;
        size_t start = at + key.size();
        size_t end = headers.find('"', start);
        if (end == std::string_view::npos) return {};
        return headers.substr(start, end - start);
    }
    return {};
}

// Compares names with bit 0x20 set on both sides, so "content-type:" matches "Content-Type". The
// first matching line wins. Leading spaces of the value are dropped and trailing ones kept.
std::string_view HeaderValue(std::string_view headers, std::string_view name) {
    size_t lineStart = 0;
    while (lineStart < headers.size()) {
        size_t lineEnd = headers.find("\r\n", lineStart);
        if (lineEnd == std::string_view::npos) lineEnd = headers.size();
        std::string_view line = headers.substr(lineStart, lineEnd - lineStart);
        if (line.size() > name.size() && line[name.size()] == ':') {
            bool same = true;
            for (size_t i = 0; i < name.size() && same; ++i) {
                same = (line[i] | 0x20) == (name[i] | 0x20);
            }
            if (same) {
                std::string_view value = line.substr(name.size() + 1);
                while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
                return value;
            }
        }
        // Skips the CRLF. On the last line lineEnd equals the size, so lineStart passes the end
        // and the loop stops.
        lineStart = lineEnd + 2;
    }
    return {};
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

size_t AppFindEndMarker(std::string_view data, size_t from) { return data.find(kEndMarker, from); }

bool AppParseRequest(std::string_view raw, AppRequest *out) {
    *out = AppRequest{};
    if (raw.empty() || raw[0] < '0' || raw[0] > '2') return false;
    out->methodDigit = raw[0];
    size_t amp = raw.find('&');
    if (amp == std::string_view::npos) return false;
    // The boundary is everything between the digit and the first '&': "2--xy&PATH=/" gives "--xy",
    // and "0&..." gives the empty text.
    out->boundary = std::string(raw.substr(1, amp - 1));
    std::string_view rest = raw.substr(amp + 1);

    TakePath(rest, out);
    // Whether OAI was present chooses the longer preamble key list below.
    out->opac = TakeItem(rest, "OAI", out);
    TakeItem(rest, "CLIP", out);
    TakeItem(rest, "PROG", out);
    if (rest.substr(0, 9) == "KSCLIWEB=") {
        out->preamble = true;
        std::vector<std::string_view> keys = {"KSCLIWEB", "SERVER_NAME", "SERVER_PROTOCOL", "SERVER_PORT"};
        if (out->opac) keys = {"KSCLIWEB", "MODEL", "SERVER_NAME", "SERVER_PROTOCOL", "SERVER_PORT", "HOLD"};
        for (std::string_view key : keys) {
            // Preamble keys are taken in order up to the first one that is absent.
            if (!TakeItem(rest, key, out)) break;
        }
    }
    // Dropping the line feed after a multipart head makes the payload start with the delimiter,
    // which AppMultipartParts requires.
    if (out->methodDigit == '2' && !rest.empty() && rest[0] == '\n') rest.remove_prefix(1);
    out->payload = std::string(rest);
    return true;
}

// Returns the first item with the key, as a pointer into request.head that stays valid only while
// that vector is unchanged.
const std::string *AppHeadValue(const AppRequest &request, std::string_view key) {
    for (const AppHeadItem &item : request.head) {
        if (item.key == key) return &item.value;
    }
    return nullptr;
}

std::string AppUrlDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
            out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// Empty fields between "&&" are dropped, and a field without '=' gets an empty value, so "a=1&&b"
// yields a=1 and b="". Names and values are decoded separately, so an escaped "%3D" stays inside
// the value.
std::vector<AppFormField> AppFormFields(std::string_view payload) {
    std::vector<AppFormField> fields;
    while (!payload.empty()) {
        size_t end = payload.find('&');
        std::string_view field = payload.substr(0, end);
        if (!field.empty()) {
            size_t eq = field.find('=');
            std::string_view name = field.substr(0, eq);
            std::string_view value = eq == std::string_view::npos ? std::string_view() : field.substr(eq + 1);
            fields.push_back({AppUrlDecode(name), AppUrlDecode(value)});
        }
        if (end == std::string_view::npos) break;
        payload.remove_prefix(end + 1);
    }
    return fields;
}

// The body must start with the delimiter. A part is CRLF, headers up to a blank line, then content
// up to CRLF plus delimiter. "--b\r\nX: y\r\n\r\nabc\r\n--b--" yields one part of size 3. The loop
// ends at "--" or any other non-CRLF, and a part without a closing delimiter is dropped.
std::vector<AppPart> AppMultipartParts(std::string_view body, std::string_view delimiter) {
    std::vector<AppPart> parts;
    if (delimiter.empty() || body.substr(0, delimiter.size()) != delimiter) return parts;
    const std::string between = "\r\n" + std::string(delimiter);
    size_t at = delimiter.size();
    // After each delimiter: "--" closes the body, CRLF opens the next part.
    while (body.substr(at, 2) == "\r\n") {
        size_t headersEnd = body.find("\r\n\r\n", at + 2);
        if (headersEnd == std::string_view::npos) break;
        // The headers keep their final CRLF, so every header line seen by HeaderValue ends the
        // same way.
        std::string_view headers = body.substr(at + 2, headersEnd + 2 - (at + 2));
        size_t contentStart = headersEnd + 4;
        size_t next = body.find(between, contentStart);
        if (next == std::string_view::npos) break;
        std::string_view content = body.substr(contentStart, next - contentStart);
        AppPart part;
        std::string_view disposition = HeaderValue(headers, "Content-Disposition");
        part.name = std::string(HeaderParameter(disposition, "name"));
        part.fileName = std::string(HeaderParameter(disposition, "filename"));
        part.contentType = std::string(HeaderValue(headers, "Content-Type"));
        part.size = content.size();
        part.sha256 = Sha256Hex(content);
        parts.push_back(std::move(part));
        at = next + between.size();
    }
    return parts;
}
