// Node creation, linking, unlinking, attributes, copying and freeing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/xml/tree_build.h"

using namespace xmltest;

namespace {

// Collecting the names also checks the list invariants: each child points back at parent, each
// prevSibling is the child before, and lastChild is the final child.
std::vector<std::string> ChildNames(const XmlNode *parent) {
    std::vector<std::string> names;
    const XmlNode *last = nullptr;
    for (const XmlNode *child = parent->firstChild; child != nullptr; child = child->nextSibling) {
        EXPECT_EQ(child->parent, parent);
        EXPECT_EQ(child->prevSibling, last);
        names.push_back(child->name ? child->name : "(null)");
        last = child;
    }
    EXPECT_EQ(parent->lastChild, last);
    return names;
}

// Attributes hang off firstAttribute with null parent and root, so they never appear in the child
// list or carry a tree root.
std::vector<std::string> AttributeText(const XmlNode *element) {
    std::vector<std::string> texts;
    for (const XmlNode *a = element->firstAttribute; a != nullptr; a = a->nextSibling) {
        EXPECT_EQ(a->kind, XML_ATTRIBUTE_NODE);
        EXPECT_EQ(a->parent, nullptr);
        EXPECT_EQ(a->root, nullptr);
        texts.push_back(std::string(a->name) + "=" + a->value);
    }
    return texts;
}

using Names = std::vector<std::string>;

TEST(XmlNewNode, CopiesNameAndValueBytes) {
    const char value[] = {'a', '\0', 'b', 'c'};
    // The length counts the value bytes to copy; the embedded zero is copied and a terminator
    // added, so 3 bytes give valueSize 4.
    NodePtr node(XmlNewNode(XML_TEXT_NODE, "#text", value, 3));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->kind, XML_TEXT_NODE);
    EXPECT_STREQ(node->name, "#text");
    EXPECT_EQ(node->valueSize, 4u);
    EXPECT_EQ(memcmp(node->value, "a\0b\0", 4), 0);
    EXPECT_EQ(node->firstChild, nullptr);
    EXPECT_EQ(node->root, nullptr);

    // With a null value the length of 99 is ignored and valueSize stays 0.
    NodePtr bare(XmlNewNode(XML_ELEMENT_NODE, nullptr, nullptr, 99));
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->name, nullptr);
    EXPECT_EQ(bare->value, nullptr);
    EXPECT_EQ(bare->valueSize, 0u);
}

TEST(XmlNewNodeTypeEncoded, ConvertsBetweenUtf8AndLatin1Only) {
    struct Case {
        XmlEncoding input, output;
        const char *name, *value;
        size_t valueLength;
        const char *expectedName, *expectedValue;
    };
    // Only UTF8 to ISO_8859_1 and the reverse convert; equal encodings and other inputs such as
    // UTF16 or UNKNOWN copy bytes unchanged. valueLength counts input bytes, so "abcdef" with
    // length 3 keeps "abc". The name is converted along with the value.
    const Case cases[] = {
        {XML_ENCODING_UTF8, XML_ENCODING_ISO_8859_1, "caf\xC3\xA9", "\xC3\xA9t\xC3\xA9", 6, "caf\xE9", "\xE9t\xE9"},
        {XML_ENCODING_UTF8, XML_ENCODING_ISO_8859_1, "x", "e\xCC\x81" "e", 4, "x", "\xE9" "e"},
        {XML_ENCODING_UTF8, XML_ENCODING_ISO_8859_1, "x", "\xC3\xA9t\xC3\xA9", 3, "x", "\xE9t"},
        {XML_ENCODING_ISO_8859_1, XML_ENCODING_UTF8, "\xE9", "x\xE9", 2, "\xC3\xA9", "x\xC3\xA9"},
        {XML_ENCODING_ISO_8859_1, XML_ENCODING_ISO_8859_1, "\xE9", "\xC3\xA9", 2, "\xE9", "\xC3\xA9"},
        {XML_ENCODING_UTF8, XML_ENCODING_UTF8, "\xC3\xA9", "\xE2\x82\xAC", 3, "\xC3\xA9", "\xE2\x82\xAC"},
        {XML_ENCODING_UTF16, XML_ENCODING_ISO_8859_1, "\xC3\xA9", "\xC3\xA9", 2, "\xC3\xA9", "\xC3\xA9"},
        {XML_ENCODING_UNKNOWN, XML_ENCODING_UTF8, "\xE9", "\xE9", 1, "\xE9", "\xE9"},
        {XML_ENCODING_UTF8, XML_ENCODING_ISO_8859_1, "x", "abcdef", 3, "x", "abc"},
    };
    for (const Case &c : cases) {
        NodePtr node(XmlNewNodeTypeEncoded(XML_ELEMENT_NODE, c.name, c.value, c.valueLength, c.input, c.output));
        ASSERT_NE(node, nullptr);
        EXPECT_STREQ(node->name, c.expectedName) << c.name;
        EXPECT_STREQ(node->value, c.expectedValue) << c.value;
        // valueSize is the converted text's length plus its terminator.
        EXPECT_EQ(node->valueSize, strlen(c.expectedValue) + 1) << c.value;
    }
    // A null name and value give null fields and size 0 whatever length is passed.
    NodePtr bare(XmlNewNodeTypeEncoded(XML_TEXT_NODE, nullptr, nullptr, 5, XML_ENCODING_UTF8,
                                       XML_ENCODING_ISO_8859_1));
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->name, nullptr);
    EXPECT_EQ(bare->value, nullptr);
    EXPECT_EQ(bare->valueSize, 0u);
}

TEST(XmlLinking, AppendPrependAndTopLevel) {
    DocumentPtr doc(XmlNewDocument(XML_ENCODING_ISO_8859_1));
    XmlNode *root = Element("root");
    // With a null parent the node becomes the document's top-level node; its root field points at
    // itself and its parent stays null.
    ASSERT_EQ(XmlAppendChild(doc.get(), nullptr, root), 0);
    EXPECT_EQ(doc->firstNode, root);
    EXPECT_EQ(root->root, root);
    EXPECT_EQ(root->parent, nullptr);

    NodePtr second(Element("second"));
    // Top-level appends and prepends are refused once the document has a first node, as is a null
    // document with a null parent or a null child.
    EXPECT_EQ(XmlAppendChild(doc.get(), nullptr, second.get()), -1);
    EXPECT_EQ(XmlPrependChild(doc.get(), nullptr, second.get()), -1);
    EXPECT_EQ(XmlAppendChild(nullptr, nullptr, second.get()), -1);
    EXPECT_EQ(XmlAppendChild(doc.get(), root, nullptr), -1);

    ASSERT_EQ(XmlAppendChild(doc.get(), root, Element("b")), 0);
    ASSERT_EQ(XmlAppendChild(doc.get(), root, Element("c")), 0);
    ASSERT_EQ(XmlPrependChild(doc.get(), root, Element("a")), 0);
    EXPECT_EQ(ChildNames(root), (Names{"a", "b", "c"}));
    XmlNode *b = root->firstChild->nextSibling;
    ASSERT_EQ(XmlPrependChild(doc.get(), b, Element("b1")), 0);
    // A node linked under a nested parent takes the top-level node as its root; b1 being b's only
    // child makes it both first and last.
    EXPECT_EQ(b->firstChild->root, root);
    EXPECT_EQ(b->lastChild, b->firstChild);
}

TEST(XmlLinking, InsertBeforeAndAfter) {
    DocumentPtr doc = Document({Element("root", {Element("a"), Element("c")})});
    XmlNode *root = doc->firstNode;
    XmlNode *a = root->firstChild;
    XmlNode *c = root->lastChild;

    // XmlInsertAfter needs no document; inserting after the last child, c, makes the new node the
    // parent's lastChild.
    ASSERT_EQ(XmlInsertAfter(a, Element("b")), 0); // a keeps c reachable through b
    ASSERT_EQ(XmlInsertAfter(c, Element("d")), 0); // new last child
    ASSERT_EQ(XmlInsertBefore(doc.get(), a, Element("first")), 0);
    ASSERT_EQ(XmlInsertBefore(doc.get(), c, Element("b2")), 0);
    EXPECT_EQ(ChildNames(root), (Names{"first", "a", "b", "b2", "c", "d"}));
    // The inserted sibling copies its reference node's root.
    EXPECT_EQ(root->lastChild->root, c->root); // a sibling takes its reference's root

    // Before the document's first top-level node: the new node heads the list.
    XmlNode *comment = Comment("top");
    // Inserting before a top-level node needs the document so that its firstNode can move to the
    // new node.
    ASSERT_EQ(XmlInsertBefore(doc.get(), root, comment), 0);
    EXPECT_EQ(doc->firstNode, comment);
    EXPECT_EQ(comment->nextSibling, root);
    EXPECT_EQ(root->prevSibling, comment);

    // A null reference, a null new node, or a node placed after itself is refused with -1.
    EXPECT_EQ(XmlInsertBefore(doc.get(), nullptr, a), -1);
    EXPECT_EQ(XmlInsertAfter(a, nullptr), -1);
    EXPECT_EQ(XmlInsertAfter(a, a), -1);
}

TEST(XmlLinking, DocAddNodeFollowsTheOpenElement) {
    DocumentPtr doc(XmlNewDocument(XML_ENCODING_ISO_8859_1));
    XmlNode *comment = Comment(" c ");
    XmlNode *pi = Pi("pi");
    XmlNode *root = Element("root");
    // With openElement unset, nodes are appended at top level, which is how the comment, PI, root
    // and trailing comment form one sibling list.
    ASSERT_EQ(XmlDocAddNode(doc.get(), comment), 0);
    ASSERT_EQ(XmlDocAddNode(doc.get(), pi), 0);
    ASSERT_EQ(XmlDocAddNode(doc.get(), root), 0);
    // XmlDocAddNode puts a node under doc->openElement when set; the test moves openElement by
    // hand to nest child in root and text in child.
    doc->openElement = root;
    XmlNode *child = Element("child");
    ASSERT_EQ(XmlDocAddNode(doc.get(), child), 0);
    doc->openElement = child;
    XmlNode *text = Text("x");
    ASSERT_EQ(XmlDocAddNode(doc.get(), text), 0);
    doc->openElement = nullptr;
    XmlNode *trailing = Comment("end");
    ASSERT_EQ(XmlDocAddNode(doc.get(), trailing), 0);

    EXPECT_EQ(doc->firstNode, comment);
    std::vector<XmlNode *> top;
    for (XmlNode *n = doc->firstNode; n != nullptr; n = n->nextSibling) top.push_back(n);
    EXPECT_EQ(top, (std::vector<XmlNode *>{comment, pi, root, trailing}));
    EXPECT_EQ(text->parent, child);
    // Every linked node holds the document's first top-level node as its root.
    for (XmlNode *n : {comment, pi, root, child, text, trailing}) EXPECT_EQ(n->root, comment);
    NodePtr refused(Text("y"));
    EXPECT_EQ(XmlDocAddNode(nullptr, refused.get()), -1);
}

TEST(XmlLinking, RefusesCyclesAndMovesLinkedNodes) {
    DocumentPtr doc = Document({Element("root", {Element("a", {Element("a1")}), Element("b")})});
    XmlNode *root = doc->firstNode;
    XmlNode *a = root->firstChild;
    XmlNode *a1 = a->firstChild;
    XmlNode *b = a->nextSibling;

    // Linking a node under itself or one of its descendants, or inserting an ancestor beside its
    // own descendant, is refused and the tree is left unchanged.
    EXPECT_EQ(XmlAppendChild(doc.get(), a1, a), -1);
    EXPECT_EQ(XmlAppendChild(doc.get(), a, a), -1);
    EXPECT_EQ(XmlAppendChild(doc.get(), a1, root), -1);
    EXPECT_EQ(XmlInsertAfter(a1, a), -1);
    EXPECT_EQ(XmlInsertBefore(doc.get(), a1, root), -1);
    EXPECT_EQ(ChildNames(root), (Names{"a", "b"}));

    // Linking a node that is already linked moves it.
    ASSERT_EQ(XmlAppendChild(doc.get(), b, a1), 0);
    EXPECT_EQ(a->firstChild, nullptr);
    EXPECT_EQ(a->lastChild, nullptr);
    EXPECT_EQ(ChildNames(b), (Names{"a1"}));
    // Moving a after b leaves root's children as b then a, with all links still consistent.
    ASSERT_EQ(XmlInsertAfter(b, a), 0);
    EXPECT_EQ(ChildNames(root), (Names{"b", "a"}));
}

TEST(XmlUnlinkNode, JoinsNeighboursAndDetaches) {
    DocumentPtr doc = Document({Element("root", {Element("a"), Element("b"), Element("c"), Element("d")})});
    XmlNode *root = doc->firstNode;
    // Unlinking clears parent and sibling links, so the NodePtr can own b alone and freeing it
    // touches no other node.
    NodePtr b(root->firstChild->nextSibling);
    XmlUnlinkNode(b.get());
    EXPECT_EQ(ChildNames(root), (Names{"a", "c", "d"}));
    EXPECT_EQ(b->parent, nullptr);
    EXPECT_EQ(b->nextSibling, nullptr);
    EXPECT_EQ(b->prevSibling, nullptr);

    NodePtr a(root->firstChild);
    // Unlinking the first and last children moves root's firstChild and lastChild to the remaining
    // neighbour.
    XmlUnlinkNode(a.get());
    NodePtr d(root->lastChild);
    XmlUnlinkNode(d.get());
    EXPECT_EQ(ChildNames(root), (Names{"c"}));
    // The neighbours b once had are gone: freeing b now must not touch them.
    a.reset();
    d.reset();
    b.reset();
    XmlNode *c = root->firstChild;
    XmlUnlinkNode(c);
    // A detached node has no links left, so unlinking it again changes nothing.
    XmlUnlinkNode(c); // a second unlink changes nothing
    EXPECT_EQ(root->firstChild, nullptr);
    EXPECT_EQ(root->lastChild, nullptr);
    // c was unlinked, so it is freed by hand; the document still owns root.
    XmlFreeNode(c);
    XmlUnlinkNode(nullptr);
}

TEST(XmlFreeNode, FreesALinkedSubtreeAndKeepsTheParentConsistent) {
    DocumentPtr doc = Document({Element(
        "root", {Element("a", {{"k", "v"}, {"l", "w"}}, {Element("x", {Text("t"), Comment("c")}), CData("d")}),
                 Element("b")})});
    XmlNode *root = doc->firstNode;
    // Freeing a linked node unlinks it first and then frees its attributes and whole subtree,
    // leaving root's list holding b alone.
    XmlFreeNode(root->firstChild);
    EXPECT_EQ(ChildNames(root), (Names{"b"}));
    XmlFreeNode(nullptr);
}

TEST(XmlAttributes, AddSetFindAndRemove) {
    NodePtr e(Element("e", {{"a", "1"}, {"b", "2"}}));
    // The new attribute is appended after existing ones; valueSize counts the terminator, so "3"
    // gives 2.
    XmlNode *c = XmlAddAttribute(e.get(), "c", "3");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->valueSize, 2u);
    EXPECT_EQ(AttributeText(e.get()), (Names{"a=1", "b=2", "c=3"}));

    const char *nameBefore = e->name;
    XmlNode *firstBefore = e->firstAttribute;
    // An existing attribute is updated in place and keeps its position; "twenty" gives valueSize
    // 7.
    ASSERT_EQ(XmlSetAttribute(e.get(), "b", "twenty"), 0);
    EXPECT_EQ(AttributeText(e.get()), (Names{"a=1", "b=twenty", "c=3"}));
    EXPECT_EQ(XmlFindAttribute(e.get(), "b")->valueSize, 7u);
    // The element's own fields stay as they were.
    EXPECT_EQ(e->name, nameBefore);
    EXPECT_EQ(e->firstAttribute, firstBefore);
    EXPECT_EQ(e->value, nullptr);
    EXPECT_EQ(e->firstChild, nullptr);
    // An unknown name is added at the end, and an empty value is accepted.
    ASSERT_EQ(XmlSetAttribute(e.get(), "d", ""), 0);
    EXPECT_EQ(AttributeText(e.get()), (Names{"a=1", "b=twenty", "c=3", "d="}));

    // A null value or a null element is refused: XmlAddAttribute returns null, XmlSetAttribute
    // returns -1.
    EXPECT_EQ(XmlAddAttribute(e.get(), "x", nullptr), nullptr);
    EXPECT_EQ(XmlAddAttribute(nullptr, "x", "y"), nullptr);
    EXPECT_EQ(XmlSetAttribute(nullptr, "x", "y"), -1);
    EXPECT_EQ(XmlSetAttribute(e.get(), "a", nullptr), -1);

    // Removal relinks the remaining attributes, resetting the new first one's prevSibling to null;
    // an unknown name returns -1.
    EXPECT_EQ(XmlRemoveAttribute(e.get(), "a"), 0);
    EXPECT_EQ(XmlRemoveAttribute(e.get(), "c"), 0);
    EXPECT_EQ(XmlRemoveAttribute(e.get(), "zz"), -1);
    EXPECT_EQ(AttributeText(e.get()), (Names{"b=twenty", "d="}));
    EXPECT_EQ(e->firstAttribute->prevSibling, nullptr);
    EXPECT_STREQ(XmlGetAttributeValue(e.get(), "d"), "");
    EXPECT_EQ(XmlGetAttributeValue(e.get(), "a"), nullptr);

    XmlNode *own = XmlNewNodeTypeEncoded(XML_ATTRIBUTE_NODE, "\xC3\xA9", "\xC3\xA9", 2, XML_ENCODING_UTF8,
                                         XML_ENCODING_ISO_8859_1);
    ASSERT_EQ(XmlAppendAttribute(e.get(), own), 0);
    // Lookup compares stored bytes, so it must use the converted form of the attribute name.
    EXPECT_STREQ(XmlGetAttributeValue(e.get(), "\xE9"), "\xE9");
    // A null node, a node that is not an attribute, and the element itself are refused.
    EXPECT_EQ(XmlAppendAttribute(e.get(), nullptr), -1);
    NodePtr notAttribute(Element("x"));
    EXPECT_EQ(XmlAppendAttribute(e.get(), notAttribute.get()), -1);
    EXPECT_EQ(XmlAppendAttribute(e.get(), e.get()), -1);
}

// Names and values live inside the node's allocation until replaced; replaced texts and
// records a caller builds by hand are freed with the tree all the same.
TEST(XmlFreeNodeText, ReplacedTextsAndHandMadeRecords) {
    NodePtr element(Element("e", {{"k", "v"}}, {Text("inline")}));
    XmlNode *text = element->firstChild;
    // The old text is handed to XmlFreeNodeText before the field takes a strdup copy that the tree
    // frees later; valueSize is set by hand to 8, the 7 bytes of "outside" plus the terminator.
    XmlFreeNodeText(text, text->value);
    text->value = strdup("outside");
    text->valueSize = 8;
    XmlFreeNodeText(element.get(), element->name);
    element->name = strdup("renamed");
    ASSERT_EQ(XmlSetAttribute(element.get(), "k", "first"), 0);
    // The second set replaces a value that was itself already replaced once.
    ASSERT_EQ(XmlSetAttribute(element.get(), "k", "second"), 0);

    // The hand-built record has every field zeroed by calloc except kind and its heap name, yet it
    // is printed and freed with the tree.
    auto *own = static_cast<XmlNode *>(calloc(1, sizeof(XmlNode)));
    own->kind = XML_ELEMENT_NODE;
    own->name = strdup("own");
    ASSERT_EQ(XmlAppendChild(nullptr, element.get(), own), 0);
    // Children are written on their own lines indented four spaces, and the empty element is
    // written self-closed.
    EXPECT_EQ(Printed(element.get()), "\n<renamed k=\"second\" >outside\n    <own/>\n</renamed>");
    XmlFreeNodeText(nullptr, nullptr);
}

TEST(XmlCopyNode, DeepCopyIsEqualAndIndependent) {
    NodePtr original(Element("root", {{"id", "r"}},
                             {Element("a", {{"k", "v"}}, {Text("text <&>"), CData("c"), Element("empty")}),
                              Comment(" note "), Element("b", {Element("deep", {Text("x")})})}));
    // userValue is part of what the copy carries over.
    original->firstChild->userValue = 42;
    const char raw[] = {'n', '\0', 'l'};
    // The raw value holds an embedded zero; the copy keeps all its bytes and valueSize 4.
    ASSERT_EQ(XmlAppendChild(nullptr, original.get(), XmlNewNode(XML_TEXT_NODE, "#text", raw, 3)), 0);

    NodePtr copy(XmlCopyNode(original.get()));
    ASSERT_NE(copy, nullptr);
    // The copy is detached: no parent and no siblings.
    EXPECT_EQ(copy->parent, nullptr);
    EXPECT_EQ(copy->nextSibling, nullptr);
    EXPECT_EQ(copy->firstChild->userValue, 42u);
    EXPECT_EQ(copy->lastChild->valueSize, 4u);
    EXPECT_EQ(memcmp(copy->lastChild->value, raw, 3), 0);
    EXPECT_EQ(Printed(copy.get()), Printed(original.get()));
    // Nothing is shared.
    EXPECT_NE(copy->name, original->name);
    EXPECT_NE(copy->firstAttribute, original->firstAttribute);
    // The printed text is captured before the original is freed, so the comparison afterwards
    // shows the copy holds nothing of it.
    std::string expected = Printed(original.get());
    original.reset();
    EXPECT_EQ(Printed(copy.get()), expected);
    EXPECT_EQ(XmlCopyNode(nullptr), nullptr);

    // A copy of a node inside a tree takes its subtree only, not its siblings.
    NodePtr tree(Element("t", {Element("x", {Element("y")}), Element("z")}));
    NodePtr part(XmlCopyNode(tree->firstChild));
    EXPECT_EQ(Printed(part.get()), "\n<x>\n    <y/>\n</x>");
}

// A chain nested far deeper than any recursion could follow is copied, searched, walked,
// written and freed.
TEST(XmlTree, VeryDeepTreesNeedNoRecursion) {
    // Each level has one attribute; the deepest element is named "bottom" and holds a text node,
    // giving the search and copy a target at the very end.
    const int depth = 200000;
    XmlNode *top = Element("level");
    XmlNode *bottom = top;
    for (int i = 1; i < depth; ++i) {
        XmlNode *next = Element(i == depth - 1 ? "bottom" : "level", {{"i", "v"}});
        ASSERT_EQ(XmlAppendChild(nullptr, bottom, next), 0);
        bottom = next;
    }
    ASSERT_EQ(XmlAppendChild(nullptr, bottom, Text("end")), 0);
    NodePtr tree(top);
    // Copying, searching, finding the top ancestor and walking all run on the 200000-level copy.
    NodePtr copy(XmlCopyNode(top));
    ASSERT_NE(copy, nullptr);
    XmlNode *found = XmlFindElement(copy.get(), "bottom", XML_FIND_SUBTREE);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->firstChild->value, "end");
    EXPECT_EQ(XmlGetTopAncestor(found), copy.get());
    // The counter is static so the captureless lambda can reach it; it is reset before the walk.
    static int entered;
    entered = 0;
    XmlWalkElement(copy.get(), [](XmlNode *, int32_t phase) -> int32_t {
        if (phase == 0) ++entered;
        return 0;
    });
    // Only elements produce entering calls, so the final text adds nothing and the count equals
    // depth.
    EXPECT_EQ(entered, depth);

    // Indentation makes a deep element chain's text quadratic in size; a chain of nodes of a
    // kind that writes only its children shows the writers' depth limit just as well.
    XmlNode *holder = XmlNewNode(static_cast<XmlNodeKind>(9), "n", nullptr, 0);
    NodePtr chain(holder);
    for (int i = 1; i < depth; ++i) {
        XmlNode *next = XmlNewNode(static_cast<XmlNodeKind>(9), "n", nullptr, 0);
        ASSERT_EQ(XmlAppendChild(nullptr, holder, next), 0);
        holder = next;
    }
    ASSERT_EQ(XmlAppendChild(nullptr, holder, Text("end")), 0);
    // None of the chain's nodes writes markup of its own, so the whole output is the final text.
    EXPECT_EQ(Printed(chain.get()), "end");
}

TEST(XmlDocument, CreationEncodingsAndFreeing) {
    DocumentPtr doc(XmlNewDocument(XML_ENCODING_UTF8));
    ASSERT_NE(doc, nullptr);
    // A new document starts at version "1.0" with no declaration seen, both encodings set to the
    // argument.
    EXPECT_STREQ(doc->version, "1.0");
    EXPECT_EQ(doc->declarationSeen, 0);
    EXPECT_EQ(XmlGetOutputEncoding(doc.get()), XML_ENCODING_UTF8);
    EXPECT_EQ(XmlGetInputEncoding(doc.get()), XML_ENCODING_UTF8);
    XmlSetInputEncoding(doc.get(), XML_ENCODING_ISO_8859_1);
    XmlSetOutputEncoding(doc.get(), XML_ENCODING_US_ASCII);
    EXPECT_EQ(doc->inputEncoding, XML_ENCODING_ISO_8859_1);
    EXPECT_EQ(doc->outputEncoding, XML_ENCODING_US_ASCII);
    // With a null document both getters answer ISO_8859_1, and the setter does nothing.
    EXPECT_EQ(XmlGetOutputEncoding(nullptr), XML_ENCODING_ISO_8859_1);
    EXPECT_EQ(XmlGetInputEncoding(nullptr), XML_ENCODING_ISO_8859_1);
    XmlSetOutputEncoding(nullptr, XML_ENCODING_UTF8);

    // A parse buffer and several trees are all released with the document.
    doc->parseBuffer = static_cast<char *>(malloc(65535));
    doc->parsePosition = doc->parseBuffer;
    doc->bufferCapacity = 65535;
    for (const char *name : {"one", "two", "three"}) {
        ASSERT_EQ(XmlDocAddNode(doc.get(), Element(name, {{"a", "b"}}, {Text("t"), Element("c")})), 0);
    }
    XmlFreeDocument(nullptr);
}

TEST(XmlDocUnlinkNode, TopLevelNodesLeaveTheDocumentList) {
    DocumentPtr doc = Document({Comment("c"), Element("root", {Element("a")}), Pi("p")});
    XmlNode *comment = doc->firstNode;
    XmlNode *root = comment->nextSibling;
    // A top-level node leaves the document list and firstNode moves to root; the caller frees it
    // afterwards.
    XmlDocUnlinkNode(doc.get(), comment);
    XmlFreeNode(comment);
    EXPECT_EQ(doc->firstNode, root);
    EXPECT_EQ(root->prevSibling, nullptr);
    XmlNode *pi = root->nextSibling;
    XmlDocUnlinkNode(doc.get(), pi);
    XmlFreeNode(pi);
    EXPECT_EQ(root->nextSibling, nullptr);
    XmlNode *a = root->firstChild;
    XmlDocUnlinkNode(doc.get(), a); // an inner node: as XmlUnlinkNode
    XmlFreeNode(a);
    EXPECT_EQ(root->firstChild, nullptr);
    // A null node is ignored and the list stays as it was.
    XmlDocUnlinkNode(doc.get(), nullptr);
    EXPECT_EQ(doc->firstNode, root);
}

TEST(XmlEncodingTable, NamesMarksAndLookup) {
    const char *names[] = {"UTF-8",    "UTF-16",  "UTF-16BE", "UTF-16LE",        "ISO-8859-1",     "US-ASCII",
                           "UCS-4",    "UCS-4BE", "UCS-4LE",  "ISO-10646-UCS-2", "ISO-10646-UCS-4"};
    const char *marks[] = {"\xEF\xBB\xBF", "", "\xFE\xFF", "\xFF\xFE", "", "", "", "", "\xFF\xFE", "", ""};
    // The table is indexed by enum code, and each name maps back to its code through
    // XmlEncodingByName.
    for (int32_t code = 0; code < XML_ENCODING_COUNT; ++code) {
        auto encoding = static_cast<XmlEncoding>(code);
        EXPECT_STREQ(XmlEncodingName(encoding), names[code]);
        EXPECT_STREQ(XmlEncodingBom(encoding), marks[code]);
        EXPECT_EQ(XmlEncodingByName(names[code]), encoding);
    }
    // Out-of-range codes such as -1, 11 and 1000 give empty strings rather than failing.
    for (int32_t code : {-1, 11, 1000}) {
        EXPECT_STREQ(XmlEncodingName(static_cast<XmlEncoding>(code)), "");
        EXPECT_STREQ(XmlEncodingBom(static_cast<XmlEncoding>(code)), "");
    }
    // Name lookup needs an exact, case-sensitive match; anything else gives UNKNOWN, while a null
    // name gives UTF8.
    EXPECT_EQ(XmlEncodingByName("utf-8"), XML_ENCODING_UNKNOWN);
    EXPECT_EQ(XmlEncodingByName("UTF-8 "), XML_ENCODING_UNKNOWN);
    EXPECT_EQ(XmlEncodingByName(""), XML_ENCODING_UNKNOWN);
    EXPECT_EQ(XmlEncodingByName(nullptr), XML_ENCODING_UTF8);
}

TEST(XmlEncodingTable, DefaultEncodingFeedsNewDefaultDocument) {
    // The default is process-wide state; XmlNewDefaultDocument uses it for output only, and input
    // stays UTF8.
    EXPECT_EQ(XmlGetDefaultEncoding(), XML_ENCODING_ISO_8859_1);
    DocumentPtr latin(XmlNewDefaultDocument());
    EXPECT_EQ(latin->outputEncoding, XML_ENCODING_ISO_8859_1);
    EXPECT_EQ(latin->inputEncoding, XML_ENCODING_UTF8);
    // The setter returns the newly set value.
    EXPECT_EQ(XmlSetDefaultEncoding(XML_ENCODING_UTF8), XML_ENCODING_UTF8);
    DocumentPtr utf8(XmlNewDefaultDocument());
    EXPECT_EQ(utf8->outputEncoding, XML_ENCODING_UTF8);
    // The default is put back so later tests see the starting value.
    XmlSetDefaultEncoding(XML_ENCODING_ISO_8859_1);
}

} // namespace
