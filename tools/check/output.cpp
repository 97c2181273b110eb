// The command's output: quoted values, sections and lines on standard output, problems on
// standard error; and reading a whole file.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/check/check.h"

namespace check {
namespace {

// Shared by Section and Line, so Section puts a blank line before every section except the first
// thing printed.
bool printedSomething = false;

// Tab, CR and LF get C-style escapes. Any other byte becomes \x and two uppercase hex digits, for
// example 0x1B becomes "\x1B" and 0x7F becomes "\x7F".
void AppendEscaped(std::string &out, unsigned char c) {
    switch (c) {
    case '\t':
        out += "\\t";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\n':
        out += "\\n";
        return;
    default:
        break;
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", c);
    out += hex;
}

}  // namespace

// Example: byte 0xE9 with Bytes::Latin1 gives 0xC0|3 = 0xC3 and 0x80|0x29 = 0xA9. Under the other
// setting, bytes above 127 are copied unchanged.
std::string Quoted(std::string_view text, Bytes bytes) {
    std::string out = "\"";
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) {
            AppendEscaped(out, c);
        } else if (c >= 0x80 && bytes == Bytes::Latin1) {
            // ISO-8859-1 to UTF-8: every byte above 127 is the code point of the same number.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += ch;
        }
    }
    out += '"';
    return out;
}

// A null pointer is quoted as an empty string, "".
std::string Quoted(const char *text, Bytes bytes) { return Quoted(std::string_view(text != nullptr ? text : ""), bytes); }

// Padded never truncates. "abc" at width 5 becomes "abc  ", and a longer text is returned as it
// is.
std::string Padded(std::string text, size_t width) {
    text.append(text.size() < width ? width - text.size() : 0, ' ');
    return text;
}

void Section(const std::string &title) {
    if (printedSomething) std::fputs("\n", stdout);
    std::fputs(title.c_str(), stdout);
    std::fputs("\n", stdout);
    printedSomething = true;
}

void Line(const std::string &label, size_t width, const std::string &text) {
    std::string line = "  " + label;
    // Example: label "result" at width 11 is "  result" padded to 13 characters, then two spaces,
    // so all texts of one width start in column 16. An empty text prints only the label.
    if (!text.empty()) line = Padded(line, width + 2) + "  " + text;
    line += '\n';
    std::fputs(line.c_str(), stdout);
    printedSomething = true;
}

void Problem(const std::string &what, const std::string &why, const std::string &consequence) {
    std::fflush(stdout);
    std::fprintf(stderr, "kestr-check: %s: %s\n", what.c_str(), why.c_str());
    // One line for each line of the consequence.
    for (size_t begin = 0; begin < consequence.size();) {
        size_t end = consequence.find('\n', begin);
        if (end == std::string::npos) end = consequence.size();
        std::fprintf(stderr, "kestr-check:   %.*s\n", static_cast<int>(end - begin), consequence.c_str() + begin);
        begin = end + 1;
    }
    std::fflush(stderr);
}

void Warning(const std::string &what, const std::string &why) {
    std::fflush(stdout);
    std::fprintf(stderr, "kestr-check: warning: %s: %s\n", what.c_str(), why.c_str());
    std::fflush(stderr);
}

// Opened in binary so the bytes are read unchanged. A missing file gives "missing"; other failures
// give the system's message. After a read error, content keeps whatever was read before it.
bool ReadWholeFile(const char *path, std::string &content, std::string &why) {
    content.clear();
    std::FILE *f = std::fopen(path, "rb");
    if (f == nullptr) {
        why = errno == ENOENT ? std::string("missing") : std::string("cannot be opened: ") + std::strerror(errno);
        return false;
    }
    char buffer[16384];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) content.append(buffer, got);
    bool failed = std::ferror(f) != 0;
    // errno is saved before fclose, which may change it.
    int error = errno;
    std::fclose(f);
    if (failed) {
        why = std::string("cannot be read: ") + std::strerror(error);
        return false;
    }
    return true;
}

}  // namespace check
