// Accessors, navigation by kind, element and attribute lookups, and walks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/xml/tree_build.h"

using namespace xmltest;

namespace {

// <!--top--> <?pi?>
// <cfg>
//   <a ID="1" k="x"> <b ID="2"> <c ID="4"/> </b> </a>
//   text
//   <a ID="3" k="y"/>
//   <d> <a ID="5" k="z"/> <!--inner--> </d>
// </cfg>
struct Fixture : ::testing::Test {
    // The fields below reach nodes by fixed pointer paths from cfg, so reordering the children in
    // this Document call changes which node each field names.
    DocumentPtr doc = Document(
        {Comment("top"), Pi("pi"),
         Element("cfg", {Element("a", {{"ID", "1"}, {"k", "x"}}, {Element("b", {{"ID", "2"}}, {Element("c", {{"ID", "4"}})})}),
                         Text("text"), Element("a", {{"ID", "3"}, {"k", "y"}}),
                         Element("d", {Element("a", {{"ID", "5"}, {"k", "z"}}), Comment("inner")})})});
    // cfg is the first element at top level; XmlGetRootElement skips the leading comment and
    // processing instruction to reach it.
    XmlNode *cfg = XmlGetRootElement(doc.get());
    XmlNode *a1 = cfg->firstChild;
    XmlNode *b = a1->firstChild;
    XmlNode *c = b->firstChild;
    // text sits between a1 and a3, so the tests below can check which navigation calls step over
    // non-element nodes.
    XmlNode *text = a1->nextSibling;
    XmlNode *a3 = text->nextSibling;
    XmlNode *d = a3->nextSibling;
    // a5 lies one level below a1 and a3, inside d, so sibling and child searches from cfg's level
    // never reach it while subtree searches do.
    XmlNode *a5 = d->firstChild;
};

// A null document, a document with no nodes, and a document holding only comments all give null
// rather than failing.
TEST_F(Fixture, RootElementSkipsLeadingCommentAndPi) {
    EXPECT_STREQ(cfg->name, "cfg");
    EXPECT_EQ(XmlGetRootElement(nullptr), nullptr);
    DocumentPtr empty(XmlNewDocument(XML_ENCODING_UTF8));
    EXPECT_EQ(XmlGetRootElement(empty.get()), nullptr);
    DocumentPtr onlyComments = Document({Comment("a"), Comment("b")});
    EXPECT_EQ(XmlGetRootElement(onlyComments.get()), nullptr);
    // With no next sibling, the search goes down into the first child.
    XmlNode *odd = Comment("holder");
    // With a null document and a non-null parent the element is linked under the comment, which
    // gives XmlGetRootElement a path down through a non-element node.
    ASSERT_EQ(XmlAppendChild(nullptr, odd, Element("inside")), 0);
    DocumentPtr nested = Document({Comment("a"), odd});
    EXPECT_STREQ(XmlGetRootElement(nested.get())->name, "inside");
}

// Both finders run over the same table with the same expectations, so they are checked to agree on
// every mode listed, including unknown modes and null inputs.
TEST_F(Fixture, FindElementModes) {
    struct Case {
        XmlNode *start;
        const char *name;
        int32_t mode;
        XmlNode *expected;
    };
    // SELF tests only the start node, CHILDREN looks one level down, SUBTREE searches depth first,
    // and SIBLINGS walks forward from the start along the sibling chain, counting the start
    // itself.
    const Case cases[] = {
        {cfg, "cfg", XML_FIND_SELF, cfg},
        {cfg, "a", XML_FIND_SELF, nullptr},
        {cfg, "a", XML_FIND_CHILDREN, a1},
        {cfg, "b", XML_FIND_CHILDREN, nullptr}, // a grandchild is not a child
        {cfg, "b", XML_FIND_SUBTREE, b},
        {cfg, "c", XML_FIND_SUBTREE, c},
        {d, "a", XML_FIND_SUBTREE, a5},
        {cfg, "a", 7, a1},                       // unknown modes search the subtree
        {a1, "a", XML_FIND_SIBLINGS, a1},        // mode 3 returns its start when it matches
        {b, "d", XML_FIND_SIBLINGS, nullptr},
        {text, "a", XML_FIND_SIBLINGS, a3},
        {text, "d", XML_FIND_SIBLINGS, d},
        {cfg, "#text", XML_FIND_SUBTREE, nullptr}, // only elements match
        {cfg, "zz", XML_FIND_SUBTREE, nullptr},
        {cfg, "A", XML_FIND_SUBTREE, nullptr},
        {nullptr, "a", XML_FIND_SUBTREE, nullptr},
        {cfg, nullptr, XML_FIND_SUBTREE, nullptr},
    };
    // The streamed message names the failing case, since a table loop otherwise reports only the
    // line of the check.
    for (const Case &k : cases) {
        EXPECT_EQ(XmlFindElement(k.start, k.name, k.mode), k.expected)
            << (k.name ? k.name : "(null)") << " mode " << k.mode;
        EXPECT_EQ(XmlFindElementOnly(k.start, k.name, k.mode), k.expected)
            << "only: " << (k.name ? k.name : "(null)") << " mode " << k.mode;
    }
}

// Starting at a1: XmlNextElement(a1) is a3, which matches; XmlNextElement(a3) is d, and the
// sibling search from d finds no later a, so the loop ends with IDs 1 and 3; a5 inside d is never
// visited.
TEST_F(Fixture, WalkingAllElementsOfOneName) {
    std::vector<std::string> ids;
    for (XmlNode *a = XmlFindElement(XmlFindElement(cfg, "a", XML_FIND_CHILDREN), "a", XML_FIND_SIBLINGS);
         a != nullptr; a = XmlFindElement(XmlNextElement(a), "a", XML_FIND_SIBLINGS)) {
        ids.push_back(XmlGetAttributeValue(a, "ID"));
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"1", "3"}));
}

TEST_F(Fixture, AttributeLookups) {
    EXPECT_STREQ(XmlGetAttributeValue(a1, "k"), "x");
    // Name matching is case-sensitive: "K" does not find the attribute "k".
    EXPECT_EQ(XmlFindAttribute(a1, "K"), nullptr);
    EXPECT_EQ(XmlGetAttributeValue(nullptr, "k"), nullptr);
    EXPECT_EQ(XmlGetAttributeValue(d, "k"), nullptr);
    EXPECT_STREQ(XmlFindElementAttributeValue(cfg, "a", "k", XML_FIND_SUBTREE), "x");
    EXPECT_STREQ(XmlFindElementAttributeValue(d, "a", "k", XML_FIND_SUBTREE), "z");
    EXPECT_EQ(XmlFindElementAttribute(cfg, "a", "k", XML_FIND_SELF), nullptr);
    // The call returns the attribute node itself, here a1's second attribute, rather than its
    // value text.
    EXPECT_EQ(XmlFindElementAttribute(cfg, "a", "k", XML_FIND_CHILDREN), a1->firstAttribute->nextSibling);
    // The path is matched one name per level: child d of cfg, then child a of d, which is a5.
    EXPECT_EQ(XmlFindElementPath(cfg, "d", "a"), a5);
    EXPECT_EQ(XmlFindElementPath(cfg, "b", "a"), nullptr);

    // An attribute whose value is missing reads as missing.
    XmlNode *bare = XmlNewNode(XML_ATTRIBUTE_NODE, "bare", nullptr, 0);
    // A bare attribute with a null value is still found by XmlFindAttribute, but
    // XmlGetAttributeValue gives null exactly as it does for an absent name, so only
    // XmlFindAttribute tells the two apart.
    ASSERT_EQ(XmlAppendAttribute(d, bare), 0);
    EXPECT_EQ(XmlFindAttribute(d, "bare"), bare);
    EXPECT_EQ(XmlGetAttributeValue(d, "bare"), nullptr);
}

TEST_F(Fixture, IdLookupsAreDepthFirstOverDescendants) {
    EXPECT_EQ(XmlFindElementById(cfg, "1"), a1);
    EXPECT_EQ(XmlFindElementById(cfg, "4"), c);
    EXPECT_EQ(XmlFindElementById(cfg, "5"), a5);
    // The search covers descendants only, so a1's own ID is not matched when a1 is the start.
    EXPECT_EQ(XmlFindElementById(a1, "1"), nullptr); // not the node itself
    EXPECT_EQ(XmlFindElementById(cfg, "9"), nullptr);
    // XmlFindChildById looks at direct children only: a3 is found, while b with ID 2 is a
    // grandchild and is not.
    EXPECT_EQ(XmlFindChildById(cfg, "3"), a3);
    EXPECT_EQ(XmlFindChildById(cfg, "2"), nullptr);
    // The attribute named first is read from the child whose ID matches, so a miss on the ID gives
    // null.
    EXPECT_STREQ(XmlGetAttributeById(cfg, "k", "3"), "y");
    EXPECT_EQ(XmlGetAttributeById(cfg, "k", "2"), nullptr);

    // The first match in document order wins, even when a later sibling also matches.
    NodePtr twice(Element("r", {Element("x", {Element("deep", {{"ID", "7"}})}), Element("late", {{"ID", "7"}})}));
    // deep is reached inside x before the search moves on to late, so depth-first order beats
    // nesting level.
    EXPECT_STREQ(XmlFindElementById(twice.get(), "7")->name, "deep");
}

TEST_F(Fixture, AccessorsAndNavigation) {
    EXPECT_EQ(XmlGetFirstChild(cfg), a1);
    EXPECT_EQ(XmlGetLastChild(cfg), d);
    EXPECT_EQ(XmlGetNextSibling(a1), text);
    EXPECT_EQ(XmlGetPrevSibling(text), a1);
    EXPECT_EQ(XmlGetParent(b), a1);
    EXPECT_STREQ(XmlGetName(text), "#text");
    EXPECT_STREQ(XmlGetValue(text), "text");
    EXPECT_EQ(XmlGetFirstAttribute(a1), a1->firstAttribute);
    XmlSetUserValue(b, 0xDEADBEEF);
    // The stored user value comes back unchanged as an unsigned number.
    EXPECT_EQ(XmlGetUserValue(b), 0xDEADBEEFu);

    EXPECT_EQ(XmlNextElement(a1), a3); // the text between is skipped
    EXPECT_EQ(XmlFirstElement(cfg), a1);
    EXPECT_EQ(XmlFirstText(cfg), text);
    // d's first comment child is the node right after a5, the "inner" comment.
    EXPECT_EQ(XmlFirstComment(d), a5->nextSibling);
    EXPECT_EQ(XmlFirstComment(cfg), nullptr);
    EXPECT_EQ(XmlParentElement(b), a1);
    // XmlParentOfKind climbs the parent links looking for the given kind; none of b's ancestors is
    // a comment, so it gives null.
    EXPECT_EQ(XmlParentOfKind(b, XML_COMMENT_NODE), nullptr);
    EXPECT_EQ(XmlParentElement(cfg), nullptr);
    EXPECT_EQ(XmlNextAttribute(a1->firstAttribute), a1->firstAttribute->nextSibling);
    EXPECT_EQ(XmlNextCData(a1), nullptr);
    EXPECT_EQ(XmlGetTopAncestor(c), cfg);
    // The climb follows parent links until none is left, so a node without a parent is its own top
    // ancestor.
    EXPECT_EQ(XmlGetTopAncestor(cfg), cfg);
    EXPECT_EQ(XmlGetTopComment(c), nullptr);

    NodePtr withComment(Element("w", {Element("x"), Comment("first"), CData("cd"), Comment("second")}));
    // XmlGetTopComment returns the comment's text rather than the node; from x it yields "first",
    // the earlier of the two comments after it.
    EXPECT_STREQ(XmlGetTopComment(withComment->firstChild), "first");
    EXPECT_STREQ(XmlGetValue(XmlFirstCData(withComment.get())), "cd");
    // From x the search skips the "first" comment and stops at the CDATA node two steps on.
    EXPECT_EQ(XmlNextCData(withComment->firstChild), withComment->firstChild->nextSibling->nextSibling);
}

// The local name is the text after the first colon only: "a:b:c" gives "b:c", a leading colon
// gives the rest, a trailing colon gives an empty string, and a name without a colon is returned
// whole.
TEST(XmlGetLocalName, AfterTheFirstColon) {
    struct Case {
        const char *name, *local;
    };
    for (const Case &c : {Case{"a:b:c", "b:c"}, Case{"plain", "plain"}, Case{":x", "x"}, Case{"x:", ""}}) {
        NodePtr node(Element(c.name));
        EXPECT_STREQ(XmlGetLocalName(node.get()), c.local);
    }
    NodePtr unnamed(XmlNewNode(XML_ELEMENT_NODE, nullptr, nullptr, 0));
    EXPECT_EQ(XmlGetLocalName(unnamed.get()), nullptr);
}

// Every accessor here takes a null node and answers null or zero; the setter given a null node is
// a no-op.
TEST(XmlAccessors, NullNodesReadAsNothing) {
    EXPECT_EQ(XmlGetFirstChild(nullptr), nullptr);
    EXPECT_EQ(XmlGetLastChild(nullptr), nullptr);
    EXPECT_EQ(XmlGetPrevSibling(nullptr), nullptr);
    EXPECT_EQ(XmlGetNextSibling(nullptr), nullptr);
    EXPECT_EQ(XmlGetParent(nullptr), nullptr);
    EXPECT_EQ(XmlGetName(nullptr), nullptr);
    EXPECT_EQ(XmlGetValue(nullptr), nullptr);
    EXPECT_EQ(XmlGetFirstAttribute(nullptr), nullptr);
    EXPECT_EQ(XmlGetUserValue(nullptr), 0u);
    XmlSetUserValue(nullptr, 1);
    EXPECT_EQ(XmlGetLocalName(nullptr), nullptr);
    EXPECT_EQ(XmlGetTopAncestor(nullptr), nullptr);
    EXPECT_EQ(XmlFirstElement(nullptr), nullptr);
    EXPECT_EQ(XmlNextElement(nullptr), nullptr);
    EXPECT_EQ(XmlParentElement(nullptr), nullptr);
    EXPECT_EQ(XmlGetTopComment(nullptr), nullptr);
    EXPECT_EQ(XmlFindElementOnly(nullptr, "a", 1), nullptr);
    EXPECT_EQ(XmlFindElementPath(nullptr, "a", "b"), nullptr);
    EXPECT_EQ(XmlFindElementById(nullptr, "1"), nullptr);
    EXPECT_EQ(XmlFindChildById(nullptr, "1"), nullptr);
    EXPECT_EQ(XmlGetAttributeById(nullptr, "k", "1"), nullptr);
}

// walkLog is shared by Record and every walk in XmlWalk, so each walk clears it first.
std::vector<std::string> walkLog;

// Record logs "+" on entering (phase 0) and "-" on leaving; returning XML_WALK_SKIP on entering an
// element named "skip" keeps its children unvisited and also suppresses its leaving call, as the
// expected log with "skip+" and no "skip-" shows.
int32_t Record(XmlNode *node, int32_t phase) {
    walkLog.push_back(std::string(node->name ? node->name : "?") + (phase == 0 ? "+" : "-"));
    return (phase == 0 && XmlStrCmp(node->name, "skip") == 0) ? XML_WALK_SKIP : 0;
}

TEST(XmlWalk, EntersElementsAndHonoursSkip) {
    // A node of a kind the library never creates (0) is walked through without its own
    // opening call; other non-element kinds are passed over with their children.
    XmlNode *unknown = XmlNewNode(static_cast<XmlNodeKind>(0), "u", nullptr, 0);
    // unknown has kind 0 and an element child; the expected log holds "inU+", "inU-" and then "u-"
    // with no "u+".
    ASSERT_EQ(XmlAppendChild(nullptr, unknown, Element("inU")), 0);
    XmlNode *comment = Comment("c");
    ASSERT_EQ(XmlAppendChild(nullptr, comment, Element("inComment")), 0);
    // The top comment, the text t, and the comment with its inComment child produce no calls,
    // while after, a second top-level element, is walked after r.
    DocumentPtr doc = Document({Comment("top"), Element("r", {Element("a", {Text("t"), Element("b")}),
                                                              Element("skip", {Element("hidden")}), comment, unknown}),
                                Element("after")});
    walkLog.clear();
    XmlWalkDocument(doc.get(), Record);
    EXPECT_EQ(walkLog, (std::vector<std::string>{"r+", "a+", "b+", "b-", "a-", "skip+", "inU+", "inU-", "u-", "r-",
                                                 "after+", "after-"}));
    walkLog.clear();
    // Starting at a covers a's subtree only; a's siblings are not visited.
    XmlWalkElement(doc->firstNode->nextSibling->firstChild, Record);
    EXPECT_EQ(walkLog, (std::vector<std::string>{"a+", "b+", "b-", "a-"}));
    walkLog.clear();
    // Both walkers accept null and never call the callback.
    XmlWalkElement(nullptr, Record);
    XmlWalkDocument(nullptr, Record);
    EXPECT_TRUE(walkLog.empty());
}

} // namespace
