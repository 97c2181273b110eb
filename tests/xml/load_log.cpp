// The records the loaders and the CDATA builder write to the diagnostics log, module "xml".
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "log/log.h"
#include "tests/xml/log_capture.h"
#include "tests/xml/parse_support.h"

using namespace xmltest;

namespace {

// Every record of module "xml" at every level is captured for each test.
class XmlLogTest : public ::testing::Test {
protected:
    // Records reach the hook only while the log has a file and its module and field entries, so a
    // test that went on without them would see empty record lists and fail for the wrong reason.
    void SetUp() override { ASSERT_TRUE(capture_.Ready()); }

    // The log holds records from every function of module "xml"; filtering by the leading text
    // keeps only those of the function under test, in the order they were written.
    LogRecords Records(const std::string &prefix) const { return capture_.StartingWith(prefix); }
    using Records_t = LogRecords;

    // Its constructor empties the shared record store, so each test starts with no records; Clear
    // does the same between the phases of one test.
    XmlLogCapture capture_;
};

TEST_F(XmlLogTest, FileLoaderExits) {
    TempDir dir;
    std::string missing = dir.path() + "/missing.xml";
    int32_t status = -1;
    // A file that cannot be opened writes its exit record at level 1 with code (1), while every
    // other record here is level 8.
    EXPECT_EQ(XmlParserFileAux(missing.c_str(), &status), nullptr);
    EXPECT_EQ(Records("XmlParserFileAux"),
              (Records_t{{8, "XmlParserFileAux -> '" + missing + "'"}, {1, "XmlParserFileAux <- (1)"}}));

    capture_.Clear();
    std::string bad = dir.Write("bad.xml", "<?xml version='1.0'?><a>&nbsp;</a>");
    EXPECT_EQ(XmlParserFileAux(bad.c_str(), &status), nullptr);
    // The undeclared entity &nbsp; is a parse error: status 5, echoed in the exit record.
    EXPECT_EQ(status, 5);
    EXPECT_EQ(Records("XmlParserFileAux"),
              (Records_t{{8, "XmlParserFileAux -> '" + bad + "'"}, {8, "XmlParserFileAux <- (5)"}}));

    capture_.Clear();
    std::string good = dir.Write("good.xml", "<?xml version='1.0'?><a/>");
    DocumentPtr doc(XmlParserFileAux(good.c_str(), &status));
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(Records("XmlParserFileAux"),
              (Records_t{{8, "XmlParserFileAux -> '" + good + "'"}, {8, "XmlParserFileAux <- "}}));
}

TEST_F(XmlLogTest, StrictLoader) {
    TempDir dir;
    std::string undeclared = dir.Write("u.xml", "<a/>");
    // A file without an XML declaration is refused: the failure record names the path, and the
    // exit record shows the null result as '0'.
    EXPECT_EQ(XmlParserCorrectFile(undeclared.c_str()), nullptr);
    EXPECT_EQ(Records("XmlParserCorrectFile"),
              (Records_t{{8, "XmlParserCorrectFile ->"},
                         {8, "XmlParserCorrectFile '" + undeclared + "' failed"},
                         {8, "XmlParserCorrectFile <- '0'"}}));

    capture_.Clear();
    std::string good = dir.Write("g.xml", "<?xml version='1.0'?><a/>");
    DocumentPtr doc(XmlParserCorrectFile(good.c_str()));
    ASSERT_NE(doc, nullptr);
    // The exit record prints the returned document pointer as a decimal integer, so the expected
    // text is built from it.
    std::string address = std::to_string(reinterpret_cast<intptr_t>(doc.get()));
    EXPECT_EQ(Records("XmlParserCorrectFile"),
              (Records_t{{8, "XmlParserCorrectFile ->"}, {8, "XmlParserCorrectFile <- '" + address + "'"}}));
}

TEST_F(XmlLogTest, TextLoaderExits) {
    EXPECT_EQ(XmlParserLargeBuffer(nullptr), nullptr);
    EXPECT_EQ(Records("XmlParserLargeBuffer"), (Records_t{{8, "XmlParserLargeBuffer ->"}, {8, "XmlParserLargeBuffer <- (1)"}}));
    // The input text is logged as a record of its own; a null text gives exactly one record
    // starting "(null)".
    EXPECT_EQ(Records("(null)").size(), 1u);

    capture_.Clear();
    // Text that is not a document exits with code (2), not the parse-error code 5.
    EXPECT_EQ(XmlParserLargeBuffer("x"), nullptr);
    EXPECT_EQ(Records("XmlParserLargeBuffer"), (Records_t{{8, "XmlParserLargeBuffer ->"}, {8, "XmlParserLargeBuffer <- (2)"}}));
    EXPECT_EQ(Records("x").size(), 1u);  // the text itself, as one long record

    capture_.Clear();
    EXPECT_EQ(XmlParserLargeBuffer("<?xml version='1.0'?><a>&nbsp;</a>"), nullptr);
    // Only the exit record is checked here.
    EXPECT_EQ(Records("XmlParserLargeBuffer").back(), (std::pair<uint32_t, std::string>{8, "XmlParserLargeBuffer <- (5)"}));

    capture_.Clear();
    const char *text = "<?xml version='1.0'?><a/>";
    DocumentPtr doc(XmlParserLargeBuffer(text));
    ASSERT_NE(doc, nullptr);
    std::string address = std::to_string(reinterpret_cast<intptr_t>(doc.get()));
    EXPECT_EQ(Records("XmlParserLargeBuffer"),
              (Records_t{{8, "XmlParserLargeBuffer ->"}, {8, "XmlParserLargeBuffer <- '" + address + "'"}}));
    EXPECT_EQ(Records(text).size(), 1u);
}

TEST_F(XmlLogTest, CDataRecords) {
    Feed inside = FeedInPieces("<?xml version='1.0'?><a><![CDATA[x<y]]></a>");
    EXPECT_EQ(Records("XmlAddCData"), (Records_t{{8, "XmlAddCData -> 'x<y'"}, {8, "XmlAddCData <-"}}));

    capture_.Clear();
    // CDATA outside any element exits with (1) and sets the document's error flag.
    Feed outside = FeedInPieces("<?xml version='1.0'?><![CDATA[top]]><a/>");
    EXPECT_TRUE(outside.doc->error);
    EXPECT_EQ(Records("XmlAddCData"), (Records_t{{8, "XmlAddCData -> 'top'"}, {8, "XmlAddCData <- (1)"}}));

    capture_.Clear();
    // The lone byte 0xF3 is an invalid character: it is logged twice, and the parse call still
    // returns 0.
    Feed invalid = FeedInPieces("<?xml version='1.0'?><a><![CDATA[\xF3nop]]></a>");
    EXPECT_EQ(invalid.result, 0);
    EXPECT_EQ(Records("XmlCheckTokenCData"),
              (Records_t{{8, "XmlCheckTokenCData CH_INVALID"}, {8, "XmlCheckTokenCData saltando caracter"}}));
}

}  // namespace
