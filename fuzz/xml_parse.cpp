// The XML parser fed three ways: the input whole in one parse call, in pieces of changing sizes
// (from one byte up) as a loader reading a slow stream would feed it, and as a NUL-terminated
// text through XmlParserLargeBuffer. Besides staying inside their buffers and freeing everything
// (the sanitizers watch), the three must agree:
//   - whole and pieced feeding end with the same result (a parse error is one either way) and
//     build the same tree with the same declaration fields, apart from text runs cut by the end
//     of a piece, which become two nodes and lose the whitespace at the start of the second (and
//     when the parse stops inside a text run, at an error or at an incomplete character at the
//     end, the pieces of it before that point are nodes already, where the whole run was not
//     built at all; and an input that holds a NUL byte, never part of XML, has its text set
//     aside: the conversion from UTF-8 stops there);
//   - XmlParserLargeBuffer gives no document exactly when feeding the text whole ends in a parse
//     error, and otherwise the tree of the whole feeding, judged well formed as the loaders judge.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/support.h"
#include "fuzz/xml_tree_text.h"
#include "xml/load.h"
#include "xml/parse.h"
#include "xml/xml_tree.h"

using namespace fuzzsupport;

namespace {

struct Fed {
    XmlDocument *doc = nullptr;
    int32_t result = 0;
};

// Sizes of the pieces: a small generator seeded by the input's first bytes, mostly short pieces
// so that items are cut everywhere, now and then a long one.
struct PieceSizes {
    uint32_t state;
    explicit PieceSizes(const uint8_t *data, size_t size)
        : state(0x9E3779B9u ^ (size > 0 ? data[0] : 0u) ^ (size > 1 ? data[1] << 8 : 0u)) {}
    size_t Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (state % 8 == 0) ? 1 + state % 4096 : 1 + state % 24;
    }
};

Fed Feed(const uint8_t *data, size_t size, PieceSizes *pieces) {
    Fed fed;
    fed.doc = XmlNewDefaultDocument();
    if (fed.doc == nullptr) Fail("no document");
    size_t done = 0;
    while (done < size && fed.result >= 0) {
        size_t want = pieces ? pieces->Next() : size;
        size_t n = size - done < want ? size - done : want;
        char *at = XmlBufferReserve(fed.doc, static_cast<int32_t>(n));
        if (at == nullptr) Fail("the parse buffer did not grow");
        std::memcpy(at, data + done, n);
        done += n;
        fed.result = XmlParseChunk(fed.doc, static_cast<int32_t>(n));
    }
    return fed;
}

std::string Header(const XmlDocument *doc, bool withError = true) {
    return "declaration " + std::to_string(doc->declarationSeen) + " version '" + doc->version + "' input " +
           std::to_string(doc->inputEncoding) + " standalone " + std::to_string(doc->standalone) +
           (withError ? " error " + std::to_string(doc->error) : "");
}

void Expect(const std::string &a, const std::string &b, const char *what) {
    if (a != b) Fail(what, "first:  " + a + "\nsecond: " + b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0 || size > 1000000) return 0;
    Fed whole = Feed(data, size, nullptr);
    PieceSizes sizes(data, size);
    Fed pieced = Feed(data, size, &sizes);
    if (whole.result != pieced.result)
        Fail("whole and pieced feeding end differently",
             std::to_string(whole.result) + " and " + std::to_string(pieced.result));
    // A parse that stopped inside a text run (at an error, or at the end of the data inside an
    // incomplete character) has built the run's earlier pieces when fed in pieces, and not at
    // all when fed whole: a run at the top level then sets the error flag in the first case only.
    const bool stoppedInside = whole.result != 0;
    Expect(Header(whole.doc, !stoppedInside), Header(pieced.doc, !stoppedInside),
           "whole and pieced feeding give other declaration fields");
    TreeTextOptions cut{std::memchr(data, '\0', size) ? TextRule::Ignored : TextRule::NoWhitespace};
    std::string wholeTree = TreeText(whole.doc, cut), piecedTree = TreeText(pieced.doc, cut);
    if (stoppedInside && wholeTree != piecedTree) {
        // The text that the trees end with may be set aside on either side: the pieces of the
        // unfinished run, or a finished run that they joined (text before an end tag that
        // closed nothing joins the text after it), or a run that ends the whole tree.
        const std::string wholeLess = WithoutFinalText(wholeTree), piecedLess = WithoutFinalText(piecedTree);
        if (wholeLess == piecedTree || wholeTree == piecedLess || wholeLess == piecedLess) piecedTree = wholeTree;
    }
    Expect(wholeTree, piecedTree, "whole and pieced feeding build other trees");
    XmlFreeDocument(pieced.doc);

    // The loader of text in memory takes the input up to its first NUL.
    const size_t length = strnlen(reinterpret_cast<const char *>(data), size);
    std::string text(reinterpret_cast<const char *>(data), length);
    XmlDocument *loaded = XmlParserLargeBuffer(text.c_str());
    Fed reference = length == size ? whole : Feed(data, length, nullptr);
    if (reference.doc != whole.doc) XmlFreeDocument(whole.doc);
    if (length < 2 || reference.result == -2) {
        if (loaded != nullptr) Fail("XmlParserLargeBuffer gave a document for a text it must refuse");
    } else {
        if (loaded == nullptr) Fail("XmlParserLargeBuffer refused a text that parses");
        if (!loaded->loaded || loaded->parseBuffer != nullptr) Fail("a loaded document keeps its parse buffer");
        const bool wellFormed = reference.result == 0 && reference.doc->declarationSeen;
        if (loaded->wellFormed != wellFormed) Fail("XmlParserLargeBuffer judged the text otherwise");
        Expect(Header(reference.doc), Header(loaded), "XmlParserLargeBuffer gives other declaration fields");
        TreeTextOptions rule{length <= static_cast<size_t>(XML_LOAD_PIECE) ? TextRule::Exact : TextRule::NoWhitespace};
        Expect(TreeText(reference.doc, rule), TreeText(loaded, rule), "XmlParserLargeBuffer builds another tree");
    }
    XmlFreeDocument(loaded);
    XmlFreeDocument(reference.doc);
    return 0;
}
