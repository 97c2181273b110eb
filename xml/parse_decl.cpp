// The XML declaration: version, encoding and standalone, in that order.
#include <cstring>

#include "platform/bounded.h"
#include "xml/parse.h"
#include "xml/token_inline.h"
#include "xml/xml_tree.h"

using xmltok::NextToken;

namespace {

struct DeclarationReader {
    int32_t encoding;
    const char *p;
    const char *end;

    void SkipSpace() {
        int32_t c;
        for (;;) {
            const char *q = NextToken(encoding, p, end, &c);
            if (c != CH_SPACE) return;
            p = q;
        }
    }

    // Consumes the next token when it has the class; false otherwise.
    bool Expect(int32_t tokenClass) {
        int32_t c;
        const char *q = NextToken(encoding, p, end, &c);
        if (c != tokenClass) return false;
        p = q;
        return true;
    }

    bool Keyword(const char *word) {
        size_t length = std::strlen(word);
        if (static_cast<size_t>(end - p) < length || std::memcmp(p, word, length) != 0) return false;
        p += length;
        return true;
    }

    // `= "value"` with optional whitespace around "=". Of each token in the value only its
    // first byte is kept. False for a missing part, an unclosed value or one too long.
    bool QuotedValue(char *out) {
        SkipSpace();
        if (!Expect(CH_EQUALS)) return false;
        SkipSpace();
        int32_t quote;
        const char *q = NextToken(encoding, p, end, &quote);
        if (quote != CH_APOS && quote != CH_QUOT) return false;
        p = q;
        int32_t length = 0;
        for (;;) {
            int32_t c;
            q = NextToken(encoding, p, end, &c);
            if (c == CH_PARTIAL) return false;  // the item ends before the closing quote
            if (q == p) q = p + 1;
            if (c == quote) break;
            if (length + 1 >= XML_DECLARATION_VALUE_CAPACITY) return false;
            out[length++] = *p;
            p = q;
        }
        out[length] = '\0';
        p = q;
        return true;
    }
};

}  // namespace

int32_t XmlParseDeclaration(int32_t encoding, const char *position, const char *end, char *versionOut,
                            int32_t *encodingOut, int32_t *standaloneOut) {
    DeclarationReader r{encoding, position, end};
    if (!r.Expect(CH_SPACE)) return -1;
    r.SkipSpace();
    if (!r.Keyword("version") || !r.QuotedValue(versionOut)) return -1;
    r.SkipSpace();
    char value[XML_DECLARATION_VALUE_CAPACITY];
    if (r.Keyword("encoding")) {
        if (!r.QuotedValue(value)) return -1;
        *encodingOut = XmlEncodingByName(value);
        r.SkipSpace();
    }
    if (r.Keyword("standalone")) {
        if (!r.QuotedValue(value)) return -1;
        if (std::strcmp(value, "no") == 0) *standaloneOut = 0;
        else if (std::strcmp(value, "yes") == 0) *standaloneOut = 1;
        else return -1;
        r.SkipSpace();
    }
    if (!r.Expect(CH_QUEST) || !r.Expect(CH_GT)) return -1;
    return 0;
}
