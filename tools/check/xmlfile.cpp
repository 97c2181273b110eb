// Why the XML library refuses a configuration file, and where.
//
// The library's loaders say only that a file is not well formed. To tell an administrator
// where, the file is given to the library's parser again, one line at a time, and the first
// line after which the parser reports a fault is the line named. The verdict itself is always
// the library's own (XmlParserCorrectFile): this only explains it.
#include <algorithm>
#include <cstring>

#include "tools/check/check.h"
#include "xml/load.h"
#include "xml/parse.h"
#include "xml/xml_tree.h"

namespace check {
namespace {

constexpr const char *kDeclarationHint = "the file must begin with <?xml version=\"1.0\"?>";
// Bytes of the input quoted at a fault.
constexpr size_t kQuoted = 40;

// The line number of a byte offset, from 1.
size_t LineOf(const std::string &content, size_t offset) {
    offset = std::min(offset, content.size());
    return 1 + static_cast<size_t>(std::count(content.begin(), content.begin() + static_cast<ptrdiff_t>(offset), '\n'));
}

// Up to kQuoted bytes of the input from offset, not past the end of that line, quoted.
std::string Excerpt(const std::string &content, size_t offset) {
    offset = std::min(offset, content.size());
    size_t end = std::min(content.find('\n', offset), content.size());
    return Quoted(std::string_view(content).substr(offset, std::min(end - offset, kQuoted)), Bytes::Raw);
}

std::string At(size_t line) { return "line " + std::to_string(line) + ": "; }

// The parser met input it cannot read; the pending data starts at the item in error.
std::string ParseError(const XmlDocument *doc, const std::string &content, size_t offset) {
    std::string where = At(LineOf(content, offset));
    std::string excerpt = Excerpt(content, offset);
    if (!doc->declarationSeen) {
        if (content.compare(offset, 5, "<?xml") == 0) return where + "the XML declaration cannot be read: " + excerpt;
        return where + excerpt + " stands before the XML declaration (" + kDeclarationHint + ")";
    }
    return where + "cannot read " + excerpt;
}

// The parser built an item but found it wrong (its error flag went up while it read line).
// Every element or text before the declaration is one, so that comes first.
std::string ItemError(const XmlDocument *doc, size_t line, bool declarationBefore) {
    std::string where = At(line);
    std::string beforeDeclaration = where + "content before the XML declaration (" + kDeclarationHint + ")";
    if (!doc->declarationSeen) return beforeDeclaration;
    if (doc->errorMessage[0] != '\0') {
        // The message quotes the input from the item on: what follows its line is not the item's.
        std::string message = doc->errorMessage;
        std::string said = Quoted(message.substr(0, message.find_first_of("\r\n")), Bytes::Raw);
        const XmlNode *open = doc->openElement;
        if (open != nullptr && open->kind == XML_ELEMENT_NODE && open->name != nullptr)
            return where + said + " (the open element is <" + open->name + ">)";
        return where + said + " (no element is open)";
    }
    if (!declarationBefore) return beforeDeclaration;
    return where + "text outside the root element";
}

// Where the parser stops on content, which the library has refused.
std::string WhereTheParserStops(const std::string &content) {
    XmlDocument *doc = XmlNewDefaultDocument();
    if (doc == nullptr) return "no memory to read it";
    std::string found;
    size_t fed = 0;
    size_t line = 1;
    int32_t last = 0;
    while (fed < content.size() && found.empty()) {
        // One line, or a piece of a long one: the loaders never give the parser more at once.
        size_t lineEnd = content.find('\n', fed);
        lineEnd = lineEnd == std::string::npos ? content.size() : lineEnd + 1;
        size_t piece = std::min(lineEnd - fed, static_cast<size_t>(XML_LOAD_PIECE));
        char *at = XmlBufferReserve(doc, static_cast<int32_t>(piece));
        if (at == nullptr) {
            found = "no memory to read it";
            break;
        }
        std::memcpy(at, content.data() + fed, piece);
        bool declarationBefore = doc->declarationSeen != 0;
        bool errorBefore = doc->error;
        last = XmlParseChunk(doc, static_cast<int32_t>(piece));
        fed += piece;
        if (last == -2) found = ParseError(doc, content, fed - static_cast<size_t>(doc->pendingCount));
        else if (!errorBefore && doc->error) found = ItemError(doc, line, declarationBefore);
        if (content[fed - 1] == '\n') ++line;
    }
    if (found.empty()) {
        size_t pendingAt = fed - static_cast<size_t>(doc->pendingCount);
        if (last == 1) found = At(LineOf(content, pendingAt)) + "the file ends inside " + Excerpt(content, pendingAt);
        else if (!doc->declarationSeen) found = std::string("no XML declaration (") + kDeclarationHint + ")";
        else found = "the XML library does not take it";
    }
    XmlFreeDocument(doc);
    return found;
}

}  // namespace

std::string XmlFileProblem(const char *path) {
    if (XmlDocument *doc = XmlParserCorrectFile(path)) {
        XmlFreeDocument(doc);
        return "";
    }
    std::string content, why;
    if (!ReadWholeFile(path, content, why)) return why;
    if (content.empty()) return "empty";
    return "not well formed: " + WhereTheParserStops(content);
}

}  // namespace check
