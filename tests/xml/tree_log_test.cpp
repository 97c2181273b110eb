// The records node creation writes to the diagnostics log, module "xml".
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tests/xml/log_capture.h"
#include "tests/xml/tree_build.h"

using namespace xmltest;

namespace {

TEST(XmlNewNodeTypeEncoded, WritesEntryAndExitRecords) {
    LogRecords records;
    {
        XmlLogCapture capture;
        ASSERT_TRUE(capture.Ready());
        NodePtr node(XmlNewNodeTypeEncoded(XML_TEXT_NODE, "#text", "x", 1, XML_ENCODING_UTF8, XML_ENCODING_ISO_8859_1));
        ASSERT_NE(node, nullptr);
        // Plain creation and linking write nothing.
        NodePtr plain(XmlNewNode(XML_ELEMENT_NODE, "e", nullptr, 0));
        XmlAddAttribute(plain.get(), "k", "v");
        records = capture.All();
    }
    EXPECT_EQ(records, (LogRecords{{8, "XmlNewNodeTypeEncoded -> '0' '4'"}, {8, "XmlNewNodeTypeEncoded <-"}}));
}

} // namespace
