// Helpers shared by the parser and loader tests: feeding a document in pieces, flattening a
// tree into comparable records, and temporary files.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "xml/load.h"
#include "xml/parse.h"
#include "xml/xml_tree.h"

namespace xmltest {

struct DocumentDeleter {
    void operator()(XmlDocument *doc) const { XmlFreeDocument(doc); }
};
using DocumentPtr = std::unique_ptr<XmlDocument, DocumentDeleter>;

struct Feed {
    DocumentPtr doc;
    int32_t result = 0;  // of the last parse call
};

// Feeds `text` to a new document in pieces of `piece` bytes (the whole text when 0), stopping
// at the first negative result, as the loaders do.
inline Feed FeedInPieces(const std::string &text, size_t piece = 0) {
    Feed f{DocumentPtr(XmlNewDefaultDocument())};
    if (piece == 0) piece = text.size() > 0 ? text.size() : 1;
    size_t done = 0;
    do {
        size_t n = std::min(piece, text.size() - done);
        char *at = XmlBufferReserve(f.doc.get(), static_cast<int32_t>(n));
        EXPECT_NE(at, nullptr);
        if (at == nullptr) break;
        if (n > 0) std::memcpy(at, text.data() + done, n);
        done += n;
        f.result = XmlParseChunk(f.doc.get(), static_cast<int32_t>(n));
    } while (f.result >= 0 && done < text.size());
    return f;
}

// One node of a tree in document order, with adjacent text siblings merged into one record.
struct Flat {
    int depth;
    uint32_t kind;
    std::string name;
    std::string value;
    bool hasValue;
    std::vector<std::pair<std::string, std::string>> attributes;
    bool operator==(const Flat &) const = default;
};

inline std::string Text(const char *s) { return s != nullptr ? std::string(s) : std::string("(null)"); }

inline void Flatten(const XmlNode *node, int depth, std::vector<Flat> &out) {
    for (; node != nullptr; node = node->nextSibling) {
        if (node->kind == XML_TEXT_NODE && !out.empty() && out.back().kind == XML_TEXT_NODE &&
            out.back().depth == depth && node->prevSibling != nullptr && node->prevSibling->kind == XML_TEXT_NODE) {
            out.back().value += Text(node->value);
            continue;
        }
        Flat f{depth, node->kind, Text(node->name), Text(node->value), node->value != nullptr, {}};
        for (const XmlNode *a = node->firstAttribute; a != nullptr; a = a->nextSibling)
            f.attributes.emplace_back(Text(a->name), Text(a->value));
        out.push_back(std::move(f));
        Flatten(node->firstChild, depth + 1, out);
    }
}

inline std::vector<Flat> Flatten(const XmlDocument *doc) {
    std::vector<Flat> out;
    Flatten(doc->firstNode, 0, out);
    return out;
}

// A readable form of a tree, one line per node, for exact expectations.
inline std::string Dump(const XmlDocument *doc) {
    std::string s;
    for (const Flat &f : Flatten(doc)) {
        s += std::string(static_cast<size_t>(f.depth) * 2, ' ') + std::to_string(f.kind) + " " + f.name;
        for (const auto &[n, v] : f.attributes) s += " " + n + "=[" + v + "]";
        if (f.hasValue) s += " [" + f.value + "]";
        s += "\n";
    }
    return s;
}

// True when `cut` is `whole` with some whitespace bytes left out: a text run cut by the end
// of the data becomes two text nodes, and the second loses its leading whitespace.
inline bool IsWhitespaceDeletion(const std::string &whole, const std::string &cut) {
    size_t i = 0, j = 0;
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (i < whole.size()) {
        if (j < cut.size() && whole[i] == cut[j]) {
            ++i;
            ++j;
        } else if (space(whole[i])) {
            ++i;
        } else {
            return false;
        }
    }
    return j == cut.size();
}

// Without the text records: a document that ends in a parse error may have built the part of
// a text run that came before the piece holding the error.
inline std::vector<Flat> WithoutText(std::vector<Flat> flat) {
    std::erase_if(flat, [](const Flat &f) { return f.kind == XML_TEXT_NODE; });
    return flat;
}

// Expects `got` to be the tree of `expected` up to text runs cut by the end of a piece of
// input (see IsWhitespaceDeletion). With `ignoreText` text records are left out altogether.
inline void ExpectSameTree(const XmlDocument *expected, const XmlDocument *got, bool ignoreText = false) {
    EXPECT_EQ(got->error, expected->error);
    EXPECT_EQ(got->declarationSeen, expected->declarationSeen);
    EXPECT_EQ(got->inputEncoding, expected->inputEncoding);
    EXPECT_STREQ(got->version, expected->version);
    EXPECT_EQ(got->standalone, expected->standalone);
    std::vector<Flat> want = Flatten(expected), have = Flatten(got);
    if (ignoreText) {
        want = WithoutText(want);
        have = WithoutText(have);
    }
    ASSERT_EQ(have.size(), want.size()) << Dump(got) << "----\n" << Dump(expected);
    for (size_t i = 0; i < have.size(); ++i) {
        if (have[i].kind == XML_TEXT_NODE && want[i].kind == XML_TEXT_NODE) {
            EXPECT_TRUE(IsWhitespaceDeletion(want[i].value, have[i].value))
                << "[" << want[i].value << "] vs [" << have[i].value << "]";
            EXPECT_EQ(have[i].depth, want[i].depth);
        } else {
            EXPECT_EQ(have[i], want[i]) << "node " << i;
        }
    }
}

class TempDir {
public:
    TempDir() {  // under $TMPDIR, /tmp when it is not set
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/kestr-xml-XXXXXX";
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::string Write(const std::string &name, const std::string &content) const {
        std::string file = path_ + "/" + name;
        FILE *f = std::fopen(file.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f != nullptr) {
            std::fwrite(content.data(), 1, content.size(), f);
            std::fclose(f);
        }
        return file;
    }
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

}  // namespace xmltest
