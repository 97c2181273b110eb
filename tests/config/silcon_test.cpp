// The query blocks: LeerSilcon through kestr_cnf, and on its own.
#include <string>

#include "platform/bounded.h"
#include "tests/config/support.h"
#include "xml/load.h"
#include "xml/xml_tree.h"

namespace configtest {
namespace {

using SilconTest = InstallationTest;

// Builds count field elements with values F1 to Fcount. For example, Fields(2) gives two elements
// valued F1 and F2. Sixty-five of them overflow the block's field slots.
std::string Fields(int count) {
    std::string fields;
    for (int i = 1; i <= count; ++i) fields += "<field value=\"F" + std::to_string(i) + "\"/>";
    return fields;
}

// The silcon value "1x" still gives queryBlocksEnabled 1.
TEST_F(SilconTest, QueryTextAndFields) {
    Read("<silcon value=\"1x\"><usuari>"
         "<insert><query>SELECT a,\tb\nFROM t\r\nWHERE c = ?</query>"
         "<fields><field value=\"CODE\"/><field/><field value=\"\"/><!-- note --><field value=\"LONGCODE\"/>"
         "<other value=\"X\"/><field value=\"LAST\"/></fields></insert>"
         "<update><query><![CDATA[UPDATE t SET a = ?]]></query><fields>" + Fields(65) + "</fields></update>"
         "</usuari></silcon>");
    const KestrSettings &s = kestr_settings();
    EXPECT_EQ(s.queryBlocksEnabled, 1);
    // Tabs and line feeds become spaces; a carriage return stays.
    const KestrQueryBlock &insert = s.queryBlocks[KESTR_USUARI_INSERT];
    EXPECT_STREQ(insert.query, "SELECT a, b FROM t\r WHERE c = ?");
    // A field with no value attribute and one with an empty value each still take a slot, holding
    // "". The comment and the other element take none. LONGCODE is cut to six characters, and the
    // slot after LAST stays empty.
    const char *expectedFields[] = {"CODE", "", "", "LONGCO", "LAST", ""};
    for (int i = 0; i < 6; ++i) EXPECT_STREQ(insert.fields[i], expectedFields[i]) << i;

    // A CDATA query; the 65th field has no slot.
    const KestrQueryBlock &update = s.queryBlocks[KESTR_USUARI_UPDATE];
    EXPECT_STREQ(update.query, "UPDATE t SET a = ?");
    EXPECT_STREQ(update.fields[0], "F1");
    // Slots run from index 0 to 63, so F64 is the last stored and F65 is dropped.
    EXPECT_STREQ(update.fields[63], "F64");

    // The other target has no element: its blocks stay empty.
    EXPECT_STREQ(s.queryBlocks[KESTR_LECTOR_INSERT].query, "");
}

// A query takes its text child when it has one, and only otherwise its CDATA. A CDATA that follows
// text is ignored.
TEST_F(SilconTest, TextChildOrCData) {
    Read("<silcon value=\"1\"><lector>"
         "<insert><query><![CDATA[from cdata]]></query></insert>"
         "<update><query>from text<![CDATA[not this]]></query></update>"
         "</lector></silcon>");
    EXPECT_STREQ(kestr_settings().queryBlocks[KESTR_LECTOR_INSERT].query, "from cdata");
    EXPECT_STREQ(kestr_settings().queryBlocks[KESTR_LECTOR_UPDATE].query, "from text");
}

// Each body must leave the blocks empty: a silcon value of 0, silcon below the root's child, or
// the target not directly under silcon. KestrReiniciar clears what the previous body read, so each
// case starts from empty blocks.
TEST_F(SilconTest, DisabledOrNotAtTheTop) {
    for (const char *body : {"<silcon value=\"0\"><lector><insert><query>q</query></insert></lector></silcon>",
                             "<x><silcon value=\"1\"><lector><insert><query>q</query></insert></lector></silcon></x>",
                             "<silcon value=\"1\"><x><lector><insert><query>q</query></insert></lector></x></silcon>"}) {
        KestrReiniciar();
        Read(body);
        EXPECT_STREQ(kestr_settings().queryBlocks[KESTR_LECTOR_INSERT].query, "") << body;
    }
}

// LeerSilcon takes a target element and a pair of blocks, index 0 for insert and 1 for update. It
// fills only the blocks whose element is present.
TEST(LeerSilcon, FillsTheBlocksOfOneTarget) {
    XmlDocument *doc = XmlParserLargeBuffer(
        "<?xml version=\"1.0\"?><lector><update><query>u</query><fields><field value=\"A\"/></fields></update></lector>");
    ASSERT_NE(doc, nullptr);
    KestrQueryBlock pair[2] = {};
    BoundedCopy(pair[0].query, "untouched");
    BoundedCopy(pair[1].fields[5], "stale");
    // The document's root element is itself the target element here.
    LeerSilcon(XmlGetRootElement(doc), pair);
    EXPECT_STREQ(pair[0].query, "untouched");  // no insert element: left as it was
    EXPECT_STREQ(pair[1].query, "u");
    EXPECT_STREQ(pair[1].fields[0], "A");
    EXPECT_STREQ(pair[1].fields[5], "");  // a block that is read is read whole

    // A null element leaves both blocks as they were.
    LeerSilcon(nullptr, pair);
    EXPECT_STREQ(pair[1].query, "u");
    XmlFreeDocument(doc);
}

}  // namespace
}  // namespace configtest
