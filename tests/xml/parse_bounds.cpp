// Reads stay inside the pending data. Every prefix of every sample document is parsed from a
// buffer of exactly its size, so that the sanitizer build catches any byte read past the end
// (a keyword, reference or character cut by the end of the data, a name, a value, a comment
// that never ends).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/xml/parse_support.h"

using namespace xmltest;

namespace {

std::vector<std::string> Samples() {
    const std::string decl = "<?xml version='1.0' encoding=\"UTF-8\" standalone='no'?>";
    return {
        decl + "<a b='1' c=\"&amp;&#x41;&#65;\">t&lt;&gt;&quot;\xC3\xA9\xE2\x82\xAC\xF0\x90\x80\x80</a>",
        decl + "<!DOCTYPE a [<!ELEMENT a ANY>]><?pi x?><a><![CDATA[x]>]]><!--c--><b/></a>",
        decl + "<a>&#1234567; &#xFFFFFF; &apos; &\xC3\xA9</a>",
        decl + "<a><!-- endless " + std::string(150, 'x') + "-x-x-",
        decl + "<a b='" + std::string(200, 'v'),
        decl + "<" + std::string(200, 'n'),
        decl + "<a>\xF3nop\xE2\x82</a>",
        "<?xml version='1.0' encoding='ISO-8859-1'?><\xE9 \xE9='\xE9'>\xE9</\xE9>",
        "\xEF\xBB\xBF<?xml version='1.",
        "<?xml version='1.0'?><a></b></a>",
    };
}

TEST(XmlBounds, NextItemReadsOnlyItsData) {
    for (const auto &text : Samples()) {
        for (size_t n = 0; n <= text.size(); ++n) {
            std::vector<char> exact(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
            const char *p = exact.data(), *end = exact.data() + n;
            for (int32_t encoding : {0, 4}) {
                // Walk item by item as the parse call does, up to an error or an incomplete item.
                const char *q = p;
                for (int guard = 0; guard < 10000 && q < end; ++guard) {
                    int32_t kind;
                    const char *next = XmlNextItem(encoding, q, end, &kind);
                    ASSERT_GE(next, q);
                    ASSERT_LE(next, end);
                    if (kind == ITEM_ERROR || kind == ITEM_PARTIAL || next == q) break;
                    q = next;
                }
            }
        }
    }
}

TEST(XmlBounds, ParseChunkReadsOnlyThePendingData) {
    for (const auto &text : Samples()) {
        for (size_t n = 1; n <= text.size(); ++n) {
            DocumentPtr doc(XmlNewDefaultDocument());
            doc->parseBuffer = static_cast<char *>(std::malloc(n));  // exactly the data, no slack
            ASSERT_NE(doc->parseBuffer, nullptr);
            doc->parsePosition = doc->parseBuffer;
            doc->bufferCapacity = static_cast<int32_t>(n);
            std::memcpy(doc->parseBuffer, text.data(), n);
            int32_t result = XmlParseChunk(doc.get(), static_cast<int32_t>(n));
            EXPECT_GE(result, -2);
            EXPECT_LE(result, 1);
            EXPECT_LE(doc->pendingCount, static_cast<int32_t>(n));
        }
    }
}

}  // namespace
