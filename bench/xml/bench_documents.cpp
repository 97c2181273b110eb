/*
 * Builds the benchmark's XML documents in memory. RecordExport draws every choice from a
 * fixed-seed Sequence, so each call with the same arguments returns the same text. Records are
 * appended until the size is reached, and the Latin-1 variant is the UTF-8 text converted byte by
 * byte. ConfigurationDocument uses no randomness: fixed loops build the same text every time.
 */
#include "bench/xml/bench_documents.h"

#include <cstdint>

namespace {

// A small linear congruential generator: the same sequence on every machine.
struct Sequence {
    uint32_t state = 12345;
    // range must be above zero. Dropping the low 8 bits before the modulo avoids the short cycles
    // of an LCG's lowest bits; the uint32_t product wraps modulo 2^32.
    uint32_t Next(uint32_t range) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % range;
    }
};

const char *const kWords[] = {"Cañón", "Pérez", "Müller", "Ångström", "Çelik", "Ñandú", "Éxito", "Über",
                              "biblioteca", "catálogo", "préstamo", "lectura", "año", "niño", "corazón",
                              "historia", "memoria", "señal", "río", "Göteborg", "Zürich", "Málaga"};
const char *const kTypes[] = {"book", "serial", "map", "score", "video"};
const char *const kStatus[] = {"available", "on-loan", "reserved", "lost"};

// Joins count words with single spaces; a count of 0 gives an empty string.
std::string Words(Sequence &s, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        if (i) out += ' ';
        out += kWords[s.Next(sizeof kWords / sizeof kWords[0])];
    }
    return out;
}

// UTF-8 to ISO-8859-1 for texts whose letters are all below U+0100.
std::string ToLatin1(const std::string &utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i) {
        auto c = static_cast<unsigned char>(utf8[i]);
        // 0xC2 and 0xC3 are the only UTF-8 lead bytes for U+0080 to U+00FF. For example, C3 A9
        // gives 0x40 + 0xA9 = 0xE9. A lead byte at the very end is copied as it is.
        if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
            out += static_cast<char>((c == 0xC3 ? 0x40 : 0) + static_cast<unsigned char>(utf8[++i]));
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

std::string RecordExport(size_t bytes, bool latin1) {
    Sequence s;
    std::string body;
    body.reserve(bytes + 1024);
    body += "<!-- record export, generated -->\n<export source=\"kestrion\" version=\"2\">\n";
    // The test runs before each record, so the text ends up to one record past bytes. The extra
    // 1024 reserved bytes cover that record.
    for (uint32_t id = 1; body.size() < bytes; ++id) {
        body += "  <record id=\"" + std::to_string(id) + "\" type=\"" + kTypes[s.Next(5)] + "\"";
        // more picks the attribute count: 0 gives id and type, 1 adds status, and 2 adds status
        // and lang.
        uint32_t more = s.Next(3);
        if (more >= 1) body += std::string(" status=\"") + kStatus[s.Next(4)] + "\"";
        if (more >= 2) body += " lang='spa'";
        body += ">\n    <title>" + Words(s, 2 + static_cast<int>(s.Next(3))) + "</title>\n";
        body += "    <author>" + Words(s, 2) + "</author>\n";
        body += "    <copies count=\"" + std::to_string(s.Next(9)) + "\"/>\n";
        // Every record makes these calls in this order, so any added or moved Next call changes
        // all later records.
        if (s.Next(10) == 0) body += "    <!-- checked " + std::to_string(id) + " -->\n";
        if (s.Next(8) == 0) body += "    <note><![CDATA[<i>" + Words(s, 1) + "</i> & more]]></note>\n";
        body += "    <year>" + std::to_string(1900 + s.Next(120)) + "</year>\n  </record>\n";
    }
    body += "</export>\n";
    // The declaration is added after the conversion, so it stays ASCII.
    if (latin1) return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" + ToLatin1(body);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + body;
}

std::string ConfigurationDocument() {
    std::string s = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<!-- Kestrion installation -->\n<kestrion>\n";
    s += "  <general>\n    <param name=\"idioma\" value=\"es\"/>\n    <param name=\"biblioteca\" value=\"Central\"/>\n";
    s += "    <param name=\"basedatos\" value=\"oracle\"/>\n    <param name=\"mascara\" value=\"DD/MM/YYYY\"/>\n  </general>\n";
    s += "  <servidores>\n";
    // Gives twelve servers on ports 7000 to 7011. The description uses the single byte \xE9, so
    // the text is valid only under its ISO-8859-1 declaration.
    for (int i = 0; i < 12; ++i) {
        std::string n = std::to_string(i);
        s += "    <servidor id=\"S" + n + "\" host=\"10.0.0." + n + "\" puerto=\"" + std::to_string(7000 + i) +
             "\" activo=\"si\">\n      <descripcion>Servidor de pr\xE9stamo " + n + "</descripcion>\n    </servidor>\n";
    }
    s += "  </servidores>\n  <codigos>\n";
    for (int i = 0; i < 16; ++i) {
        std::string n = std::to_string(i);
        s += "    <modelo tipo=\"lector\" mascara=\"99999" + n + "\" control=\"mod11\" opcional=\"no\"/>\n";
    }
    s += "  </codigos>\n</kestrion>\n";
    return s;
}
