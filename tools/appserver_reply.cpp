/*
 * Builds the CGI replies of the example application server. One is an HTML page that echoes a
 * parsed request: its method, head items, payload size and SHA-256, and then either its form
 * fields or its multipart parts, with request names and values passed through AppHtmlEscape. An
 * error page carries an escaped message. For data replies, AppRequestedReplyBytes reads the size,
 * AppDataReplyHeader gives the header block, and AppReplyData fills any slice from a cached
 * pattern block. AppReplyDigest hashes the same bytes, so the expected digest can be computed
 * without keeping the reply.
 */
#include "tools/appserver_reply.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "tools/sha256.h"

namespace {

// The pattern repeats every 65536 bytes. Sixteen hex digits hold any 64-bit block index.
constexpr size_t kBlockSize = 65536;
constexpr size_t kIndexDigits = 16;

const std::array<char, kBlockSize> &PatternBlock() {
    // Built once on first use; a function-local static is initialised only once even with several
    // threads.
    static const std::array<char, kBlockSize> block = [] {
        // Printable text, like the pages a real server sends (no zero byte, which would let a
        // relay that looks at its data as text stop early).
        static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::array<char, kBlockSize> b{};
        // A fixed seed and fixed shift steps make the block identical in every run, so reply bytes
        // depend only on their offset.
        uint64_t x = 0x9E3779B97F4A7C15ull;
        for (size_t i = 0; i < kBlockSize; ++i) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            // The top 6 bits of x give 0 to 63, an index into the 64 alphabet characters.
            b[i] = kAlphabet[x >> 58];
        }
        return b;
    }();
    return block;
}

// Any digit other than '1' or '2' is shown as not POST.
const char *MethodName(char digit) {
    switch (digit) {
    case '1': return "POST";
    case '2': return "POST multipart/form-data";
    default: return "not POST (GET, HEAD, ...)";
    }
}

void Row(std::string &page, std::string_view key, std::string_view value) {
    page += "<tr><th>";
    page += AppHtmlEscape(key);
    page += "</th><td>";
    page += AppHtmlEscape(value);
    page += "</td></tr>\n";
}

}  // namespace

// Five characters become entities, so the result can sit in element text or in a quoted attribute;
// "a<b" becomes "a&lt;b". The reserve covers the unescaped size, and the string grows as entities
// are added.
std::string AppHtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// The header block ends with an empty line (CRLF CRLF) before the HTML. The boundary row appears
// only when a boundary was sent.
std::string AppBuildPage(const AppRequest &request, int port) {
    std::string page =
        "Content-Type: text/html; charset=utf-8\r\n"
        "Cache-Control: no-cache\r\n"
        "\r\n"
        "<!DOCTYPE html>\n<html><head><title>Kestrion example application server</title></head>\n"
        "<body>\n<h1>Request received on port " + std::to_string(port) + "</h1>\n";

    page += "<h2>Head</h2>\n<table id=\"head\">\n";
    Row(page, "method", std::string(1, request.methodDigit) + " (" + MethodName(request.methodDigit) + ")");
    if (!request.boundary.empty()) Row(page, "boundary", request.boundary);
    for (const AppHeadItem &item : request.head) Row(page, item.key, item.value);
    page += "</table>\n";
    page += std::string("<p>") + (request.preamble ? "Request for the application (with preamble)."
                                                   : "Request for this server port (no preamble).") + "</p>\n";

    page += "<h2>Payload</h2>\n<table id=\"payload\">\n";
    Row(page, "size", std::to_string(request.payload.size()));
    Row(page, "sha256", Sha256Hex(request.payload));
    page += "</table>\n";

    // A multipart body is split with the boundary as delimiter, and each part's digest is
    // hexadecimal, so it is written unescaped. Any other method has its payload read as form
    // fields.
    if (request.methodDigit == '2') {
        page += "<h2>Parts</h2>\n<table id=\"parts\">\n<tr><th>name</th><th>file</th><th>type</th>"
                "<th>size</th><th>sha256</th></tr>\n";
        for (const AppPart &part : AppMultipartParts(request.payload, request.boundary)) {
            page += "<tr><td>" + AppHtmlEscape(part.name) + "</td><td>" + AppHtmlEscape(part.fileName) +
                    "</td><td>" + AppHtmlEscape(part.contentType) + "</td><td>" + std::to_string(part.size) +
                    "</td><td>" + part.sha256 + "</td></tr>\n";
        }
        page += "</table>\n";
    } else {
        page += "<h2>Fields</h2>\n<table id=\"fields\">\n";
        for (const AppFormField &field : AppFormFields(request.payload)) Row(page, field.name, field.value);
        page += "</table>\n";
    }
    page += "</body></html>\n";
    return page;
}

// The status goes into the Status header unescaped; only the message is escaped into the page.
std::string AppBuildErrorPage(std::string_view status, std::string_view message) {
    return "Status: " + std::string(status) +
           "\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<!DOCTYPE html>\n<html><body><p>" +
           AppHtmlEscape(message) + "</p></body></html>\n";
}

// A multipart request never asks for data. The first "reply-bytes" field decides. Its value must
// be a non-empty run of decimal digits no larger than kMaxReplyBytes: "12" gives 12, while "12x",
// "-1", "+5", "" or a number past 64 bits give -1.
int64_t AppRequestedReplyBytes(const AppRequest &request) {
    if (request.methodDigit == '2') return -1;
    for (const AppFormField &field : AppFormFields(request.payload)) {
        if (field.name != "reply-bytes") continue;
        uint64_t n = 0;
        const char *end = field.value.data() + field.value.size();
        auto [ptr, ec] = std::from_chars(field.value.data(), end, n);
        if (ec != std::errc() || ptr != end || field.value.empty() || n > kMaxReplyBytes) return -1;
        return static_cast<int64_t>(n);
    }
    return -1;
}

std::string AppDataReplyHeader(uint64_t size) {
    return "Content-Type: application/octet-stream\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n";
}

void AppReplyData(uint64_t offset, char *out, size_t length) {
    const std::array<char, kBlockSize> &block = PatternBlock();
    while (length > 0) {
        uint64_t index = offset / kBlockSize;
        size_t within = offset % kBlockSize;
        // Works one block-sized slice at a time. For offset 65530 and length 20, it copies the 6
        // last bytes of block 0, then bytes 0 to 13 of block 1, all of which fall in block 1's
        // index digits.
        size_t take = std::min(length, kBlockSize - within);
        std::memcpy(out, block.data() + within, take);
        // The block index overwrites the first 16 bytes of every block, in hexadecimal.
        for (size_t i = within; i < kIndexDigits && i < within + take; ++i) {
            // Position i holds bits 4·(15 − i) and up, most significant first, so block 1 reads
            // "0000000000000001".
            out[i - within] = "0123456789abcdef"[(index >> (4 * (kIndexDigits - 1 - i))) & 15];
        }
        out += take;
        offset += take;
        length -= take;
    }
}

// Generates the reply one 1 MiB slice at a time and hashes each slice, so the digest covers
// exactly the bytes AppReplyData produces without holding the whole reply. A size of 0 hashes
// nothing.
std::string AppReplyDigest(uint64_t size) {
    Sha256 ctx;
    Sha256Start(&ctx);
    std::string block(1 << 20, '\0');
    for (uint64_t at = 0; at < size; at += block.size()) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), size - at));
        AppReplyData(at, block.data(), n);
        Sha256Add(&ctx, block.data(), n);
    }
    return Sha256FinishHex(&ctx);
}
