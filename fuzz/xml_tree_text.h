// A tree as one text, for comparing two trees in the XML fuzz targets: kinds, names, values and
// attributes in document order, every text length-prefixed so that no two trees read alike.
// Adjacent text nodes are taken as one run, and a run's whitespace can be set aside where two
// ways of building a tree may legitimately differ in it.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include "xml/xml_tree.h"

namespace fuzzsupport {

enum class TextRule {
    Exact,
    // Every whitespace byte left out: a run cut by the end of the data of one parse call loses
    // the whitespace at the start of the piece after the cut.
    NoWhitespace,
    // Whitespace at either end left out: a writer puts its line ends and indentation after a
    // text that a markup node follows (the parser keeps a text's trailing whitespace), and a
    // text that its conversion to ISO-8859-1 left starting with a blank (the bytes before the
    // blank were dropped) loses the blank when it is read again.
    Trimmed,
    // No text at all: the conversion from UTF-8 stops at a NUL byte, so a run that holds one
    // keeps less when it is whole than when it is cut after the NUL.
    Ignored,
};

struct TreeTextOptions {
    TextRule text = TextRule::Exact;
    // Comments as a writer writes them back: "<!-- " value " -->", read back with the blanks.
    bool paddedComments = false;
};

inline bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A node's value with every byte it holds: a value may hold NUL bytes (the input may).
inline std::string_view ValueOf(const XmlNode *node) {
    if (node->value == nullptr) return {};
    return std::string_view(node->value, node->valueSize > 0 ? node->valueSize - 1 : std::strlen(node->value));
}

inline void AppendField(std::string &out, char tag, std::string_view v) {
    out += tag;
    out += std::to_string(v.size());
    out += ':';
    out.append(v);
    out += ';';
}

inline void AppendField(std::string &out, char tag, const char *text) {
    if (text == nullptr) {
        out += tag;
        out += "~;";
        return;
    }
    AppendField(out, tag, std::string_view(text));
}


inline void AppendValue(std::string &out, char tag, const XmlNode *node) {
    if (node->value == nullptr) AppendField(out, tag, static_cast<const char *>(nullptr));
    else AppendField(out, tag, ValueOf(node));
}

inline std::string NormalizedRun(const std::string &run, TextRule rule) {
    if (rule == TextRule::Exact) return run;
    if (rule == TextRule::Ignored) return {};
    std::string out;
    if (rule == TextRule::NoWhitespace) {
        for (char c : run)
            if (!IsXmlSpace(c)) out += c;
        return out;
    }
    size_t begin = 0, end = run.size();
    while (end > begin && IsXmlSpace(run[end - 1])) --end;
    while (begin < end && IsXmlSpace(run[begin])) ++begin;
    return run.substr(begin, end - begin);
}

inline void AppendNodes(std::string &out, const XmlNode *first, const TreeTextOptions &options);

inline void AppendNode(std::string &out, const XmlNode *node, const TreeTextOptions &options) {
    switch (node->kind) {
    case XML_ELEMENT_NODE:
        AppendField(out, 'E', node->name);
        for (const XmlNode *a = node->firstAttribute; a != nullptr; a = a->nextSibling) {
            AppendField(out, 'a', a->name);
            if (a->value == nullptr) AppendField(out, '=', static_cast<const char *>(nullptr));
            else AppendField(out, '=', ValueOf(a));
        }
        out += '{';
        AppendNodes(out, node->firstChild, options);
        out += '}';
        return;
    case XML_COMMENT_NODE:
        if (options.paddedComments && node->value != nullptr) {
            std::string padded = " " + std::string(ValueOf(node)) + " ";
            AppendField(out, 'M', std::string_view(padded));
        } else {
            AppendValue(out, 'M', node);
        }
        break;
    case XML_CDATA_SECTION_NODE:
        AppendValue(out, 'C', node);
        break;
    case XML_PI_NODE:
        AppendValue(out, 'P', node);
        break;
    case XML_DOCTYPE_NODE:
        AppendValue(out, 'D', node);
        break;
    default:
        out += '?';
        out += std::to_string(node->kind);
        AppendField(out, 'n', node->name);
        AppendValue(out, 'v', node);
        break;
    }
    // Only elements have children as the parser builds trees; any other node's are shown too.
    if (node->firstChild != nullptr) {
        out += '{';
        AppendNodes(out, node->firstChild, options);
        out += '}';
    }
}

inline void AppendNodes(std::string &out, const XmlNode *first, const TreeTextOptions &options) {
    std::string run;
    bool inRun = false;
    // A run with no text left carries nothing: an empty text node is written as nothing.
    auto closeRun = [&] {
        if (!inRun) return;
        std::string text = NormalizedRun(run, options.text);
        if (!text.empty()) AppendField(out, 'T', std::string_view(text));
        run.clear();
        inRun = false;
    };
    for (const XmlNode *n = first; n != nullptr; n = n->nextSibling) {
        if (n->kind == XML_TEXT_NODE && n->firstChild == nullptr) {
            run += ValueOf(n);
            inRun = true;
            continue;
        }
        closeRun();
        AppendNode(out, n, options);
    }
    closeRun();
}

// The tree text without the text run it ends with (the last 'T' field when only closing braces
// follow it), or unchanged when it does not end in text.
inline std::string WithoutFinalText(const std::string &tree) {
    size_t lastText = std::string::npos, lastEnd = 0;
    for (size_t at = 0; at < tree.size();) {
        const char tag = tree[at];
        if (tag == '{' || tag == '}') {
            ++at;
            continue;
        }
        size_t start = at++;
        if (at < tree.size() && tree[at] == '~') {
            at += 2;
        } else {
            size_t colon = tree.find(':', at);
            if (colon == std::string::npos) return tree;
            at = colon + 1 + std::stoul(tree.substr(at, colon - at)) + 1;
        }
        if (tag == 'T') {
            lastText = start;
            lastEnd = at;
        }
    }
    if (lastText == std::string::npos || tree.find_first_not_of('}', lastEnd) != std::string::npos) return tree;
    return tree.substr(0, lastText) + tree.substr(lastEnd);
}

// The top-level nodes of a document with the header fields the parser sets.
inline std::string TreeText(const XmlDocument *doc, const TreeTextOptions &options = {}) {
    if (doc == nullptr) return "(no document)";
    std::string out;
    AppendNodes(out, doc->firstNode, options);
    return out;
}

}  // namespace fuzzsupport
