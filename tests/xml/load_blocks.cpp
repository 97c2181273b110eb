// Parsed nodes share larger allocations; each must still live, move and die on its own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/xml/parse_support.h"

using namespace xmltest;

namespace {

// Enough records to fill several of the parser's node blocks.
std::string Records(int count) {
    std::string s = "<?xml version='1.0'?><list>";
    for (int i = 0; i < count; ++i) {
        std::string n = std::to_string(i);
        s += "<r id='" + n + "' k='v" + n + "'><t>text " + n + "</t><!--c" + n + "--></r>";
    }
    return s + "</list>";
}

XmlNode *RecordById(XmlDocument *doc, const std::string &id) {
    for (XmlNode *r = XmlFindElement(doc->firstNode, "r", XML_FIND_SUBTREE); r != nullptr;
         r = XmlNextSiblingOfKind(r, XML_ELEMENT_NODE)) {
        if (std::strcmp(XmlGetAttributeValue(r, "id"), id.c_str()) == 0) return r;
    }
    return nullptr;
}

std::vector<Flat> FlatTree(const XmlNode *node) {
    std::vector<Flat> out;
    Flat f{0, node->kind, Text(node->name), Text(node->value), node->value != nullptr, {}};
    for (const XmlNode *a = node->firstAttribute; a != nullptr; a = a->nextSibling)
        f.attributes.emplace_back(Text(a->name), Text(a->value));
    out.push_back(f);
    Flatten(node->firstChild, 1, out);
    return out;
}

}  // namespace

// Nodes taken out of a parsed document, copied from it or changed in place stay intact after
// the document is freed, and everything is freed exactly once (the sanitizer build checks).
TEST(XmlParsedNodes, OutliveMoveAndFreeSingly) {
    DocumentPtr big(XmlParserLargeBuffer(Records(3000).c_str()));
    DocumentPtr small(XmlParserLargeBuffer("<?xml version='1.0'?><dest/>"));
    ASSERT_NE(big, nullptr);
    ASSERT_NE(small, nullptr);

    // Moved into another document.
    XmlNode *moved = RecordById(big.get(), "1500");
    ASSERT_NE(moved, nullptr);
    std::vector<Flat> movedBefore = FlatTree(moved);
    XmlUnlinkNode(moved);
    ASSERT_EQ(XmlAppendChild(small.get(), small->firstNode, moved), 0);

    // Copied, and changed in place: a parsed attribute value and element name replaced.
    XmlNode *copied = RecordById(big.get(), "10");
    ASSERT_NE(copied, nullptr);
    std::vector<Flat> copiedBefore = FlatTree(copied);
    XmlNode *copy = XmlCopyNode(copied);
    ASSERT_NE(copy, nullptr);
    XmlNode *changed = RecordById(big.get(), "20");
    ASSERT_EQ(XmlSetAttribute(changed, "k", "a value longer than the parsed one"), 0);
    XmlFreeNodeText(changed, changed->name);
    changed->name = strdup("renamed");
    EXPECT_STREQ(XmlGetAttributeValue(changed, "k"), "a value longer than the parsed one");

    // Freed singly: a text node, a whole record, an attribute.
    XmlFreeNode(RecordById(big.get(), "30")->firstChild->firstChild);
    XmlFreeNode(RecordById(big.get(), "31"));
    EXPECT_EQ(XmlRemoveAttribute(RecordById(big.get(), "32"), "k"), 0);
    EXPECT_EQ(RecordById(big.get(), "31"), nullptr);
    EXPECT_EQ(RecordById(big.get(), "30")->firstChild->firstChild, nullptr);

    big.reset();
    EXPECT_EQ(FlatTree(moved), movedBefore);
    EXPECT_EQ(FlatTree(copy), copiedBefore);
    XmlFreeNode(copy);
    XmlNode *kept = moved->firstChild;  // freed from the middle of its subtree, then the rest
    XmlFreeNode(kept);
    EXPECT_EQ(moved->firstChild->kind, XML_COMMENT_NODE);
    small.reset();
}

// Documents loaded one after another and freed in another order leave every tree intact.
TEST(XmlParsedNodes, ManyDocumentsFreedOutOfOrder) {
    std::vector<DocumentPtr> docs;
    std::vector<std::vector<Flat>> expected;
    for (int i = 0; i < 40; ++i) {
        docs.emplace_back(XmlParserLargeBuffer(Records(1 + i * 7).c_str()));
        ASSERT_NE(docs.back(), nullptr);
        expected.push_back(Flatten(docs.back().get()));
    }
    for (size_t i = 0; i < docs.size(); i += 2) docs[i].reset();
    for (int i = 0; i < 20; ++i) {
        DocumentPtr again(XmlParserLargeBuffer(Records(50).c_str()));
        ASSERT_NE(again, nullptr);
    }
    for (size_t i = 1; i < docs.size(); i += 2) EXPECT_EQ(Flatten(docs[i].get()), expected[i]) << i;
}

namespace {

// The names of the top-level nodes of a document, in list order, with every link checked.
std::vector<std::string> TopLevelNames(const XmlDocument *doc) {
    std::vector<std::string> names;
    const XmlNode *previous = nullptr;
    for (const XmlNode *node = doc->firstNode; node != nullptr; node = node->nextSibling) {
        EXPECT_EQ(node->prevSibling, previous);
        EXPECT_EQ(node->parent, nullptr);
        const char *id = node->kind == XML_ELEMENT_NODE ? XmlGetAttributeValue(node, "n") : node->value;
        names.push_back(id != nullptr ? id : "(none)");
        previous = node;
    }
    return names;
}

}  // namespace

// Many top-level nodes, parsed and linked one after another, stay in document order with
// consistent links, also when nodes are unlinked, freed or inserted between the additions.
TEST(XmlTopLevel, ManyNodesKeepTheirOrderAndLinks) {
    std::string text = "<?xml version='1.0'?>";
    std::vector<std::string> expected;
    for (int i = 0; i < 20000; ++i) {
        std::string n = std::to_string(i);
        text += i % 7 == 3 ? "<!--" + n + "-->" : "<a n='" + n + "'/>";
        expected.push_back(n);
    }
    for (size_t piece : {size_t{0}, size_t{4096}}) {
        Feed f = FeedInPieces(text, piece);
        ASSERT_EQ(f.result, 0);
        EXPECT_FALSE(f.doc->error);
        EXPECT_EQ(TopLevelNames(f.doc.get()), expected) << "piece " << piece;
    }

    Feed f = FeedInPieces(text);
    XmlDocument *doc = f.doc.get();
    auto add = [&](const char *n) {
        XmlNode *node = XmlNewNode(XML_COMMENT_NODE, "#comment", n, std::strlen(n));
        ASSERT_EQ(XmlDocAddNode(doc, node), 0);
        expected.emplace_back(n);
    };
    // The last node unlinked from the list and freed: the next one goes after the new last.
    XmlNode *last = doc->firstNode;
    while (last->nextSibling != nullptr) last = last->nextSibling;
    XmlDocUnlinkNode(doc, last);
    XmlFreeNode(last);
    expected.pop_back();
    add("after-unlink");
    // The last node freed without leaving the list first.
    last = doc->firstNode;
    while (last->nextSibling != nullptr) last = last->nextSibling;
    XmlFreeNode(last);
    expected.pop_back();
    add("after-free");
    // A node inserted after the last by hand: the next addition follows it.
    last = doc->firstNode;
    while (last->nextSibling != nullptr) last = last->nextSibling;
    ASSERT_EQ(XmlInsertAfter(last, XmlNewNode(XML_COMMENT_NODE, "#comment", "inserted", 8)), 0);
    expected.emplace_back("inserted");
    add("after-insert");
    // The last node moved under an element of the document, then another document built.
    last = last->nextSibling->nextSibling;
    ASSERT_EQ(XmlAppendChild(doc, doc->firstNode, last), 0);
    expected.pop_back();
    add("after-move");
    DocumentPtr other(XmlNewDefaultDocument());
    ASSERT_EQ(XmlDocAddNode(other.get(), XmlNewNode(XML_COMMENT_NODE, "#comment", "x", 1)), 0);
    add("after-other");
    EXPECT_EQ(TopLevelNames(doc), expected);
    EXPECT_EQ(TopLevelNames(other.get()), std::vector<std::string>{"x"});
}
