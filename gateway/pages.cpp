#include "gateway/pages.h"

#include "gateway/channel.h"
#include "gateway/settings.h"
#include "gateway/trace.h"
#include "platform/bounded.h"

#include <cstring>
#include <string_view>

namespace {

constexpr char kHeader[] = "Content-Type: text/html\nCache-Control: no-cache\nX-Accel-Cache-Control: no-cache\n\n";

// Arguments: URL, virtual directory.
constexpr char kAbsolute[] = "<html><body><script>top.location.replace('%s?dir=%s');</script></body></html>";
// Arguments of the other three: virtual directory, URL, virtual directory.
constexpr char kRooted[] = "<html><body><script>top.location.replace('/%s/%s?dir=%s');</script></body></html>";
constexpr char kRelative[] = "<html><body><script>top.location.replace('%s/%s?dir=%s');</script></body></html>";
constexpr char kDialogAware[] =
    "<html><body><script>\nvar url='%s/%s?dir=%s';\nvar win=top;\nif(this.dialogArguments)\n{\n"
    "\tvar dlgArg = this.dialogArguments;\n\tif(dlgArg[0]){win=dlgArg[0];}\n\telse{win=dlgArg;}\n"
    "\tif(win.theApp){win=win.theApp.m_oJS.KsxMain;}\n\tif(parent.theApp){win=parent.theApp.m_oJS.KsxMain;}\n"
    "\tif((dlgArg[0]) && (typeof(dlgArg[0].close)=='object')){dlgArg[0].close();}\n"
    "\tif(dlgArg && (typeof(dlgArg.close)=='object')){dlgArg.close();}\n\tthis.close();\n}\n"
    "win.location.replace(url);</script></body></html>";

// The page is gathered in a small buffer of its own and handed on in pieces as large as it
// holds, so that it reaches the browser whole however standard output behaves.
struct PageOutput {
    char buffer[1024];
    size_t used = 0;
    void Put(const char *data, size_t length) {
        while (length > 0) {
            if (used == sizeof buffer) Flush();
            size_t n = length < sizeof buffer - used ? length : sizeof buffer - used;
            std::memcpy(buffer + used, data, n);
            used += n;
            data += n;
            length -= n;
        }
    }
    void Put(std::string_view text) { Put(text.data(), text.size()); }
    void Flush() {
        EscribirRespuestaWeb(buffer, static_cast<int>(used));
        used = 0;
    }
};

// The values go into a single-quoted script string: a quote, a backslash, a '<' (which could
// close the script element) or a line break (which a string cannot hold; an option value or a
// .cnf line can) would break the page, so those are written as \xHH escapes, which the script
// reads back as the same characters. Everything else is written as it is.
void WriteEscaped(PageOutput &out, const char *value) {
    for (const char *p = value; *p; ++p) {
        switch (*p) {
        case '\'': out.Put("\\x27"); break;
        case '\\': out.Put("\\x5c"); break;
        case '<': out.Put("\\x3c"); break;
        case '\r': out.Put("\\x0d"); break;
        case '\n': out.Put("\\x0a"); break;
        default: out.Put(p, 1);
        }
    }
}

// Writes the header block, then the template with each "%s" replaced, in order, by the next
// (escaped) value.
void WritePage(std::string_view plantilla, const char *a, const char *b, const char *c = "") {
    PageOutput out;
    out.Put(kHeader);
    const char *values[] = {a, b, c};
    size_t next = 0;
    for (;;) {
        size_t at = plantilla.find("%s");
        out.Put(plantilla.substr(0, at));
        if (at == std::string_view::npos) break;
        if (next < 3) WriteEscaped(out, values[next++]);
        plantilla.remove_prefix(at + 2);
    }
    out.Flush();
}

void UseDefault(char (&url)[512], bool opacMode, const char *normal, const char *opac) {
    if (url[0] == '\0') BoundedCopy(url, opacMode ? opac : normal);
}

bool DirectoryIsRooted(const char *dir) { return dir[0] != '/' && dir[0] != '.'; }

}  // namespace

void PaginaTimeoutWeb(int *traza) {
    GatewaySettings &s = AjustesWeb();
    static const char record[] = "timeout\r\n";
    EscribirTrazaWeb(*traza, record, sizeof record - 1);
    UseDefault(s.timeoutUrl, s.opacMode, "html/timeout.html", "timeout.html");
    const char *dir = s.virtualDirectory;
    if (s.timeoutUrl[0] == '/') WritePage(kAbsolute, s.timeoutUrl, dir);
    else if (DirectoryIsRooted(dir)) WritePage(kRooted, dir, s.timeoutUrl, dir);
    else WritePage(kDialogAware, dir, s.timeoutUrl, dir);
}

void PaginaNoServerWeb(int *traza) {
    GatewaySettings &s = AjustesWeb();
    static const char record[] = "NoServer\r\n";
    EscribirTrazaWeb(*traza, record, sizeof record - 1);
    UseDefault(s.noServerUrl, s.opacMode, "html/noserver.html", "noserver.htm");
    const char *dir = s.virtualDirectory;
    WritePage(DirectoryIsRooted(dir) ? kRooted : kRelative, dir, s.noServerUrl, dir);
}
