// The records the loaders and the CDATA builder write to the diagnostics log, module "xml".
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "log/configuracion.h"
#include "log/log.h"
#include "tests/xml/parse_support.h"

using namespace xmltest;

namespace {

std::vector<std::pair<uint32_t, std::string>> g_records;

void Collect(uint32_t level, const char *text, int32_t) { g_records.emplace_back(level, text); }

// Every record of module "xml" at every level goes to Collect.
class XmlLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        LogReiniciar();
        LogIniciarConfiguracion();
        ASSERT_NE(LogAgregarCampo("text"), nullptr);
        ASSERT_NE(LogAgregarModulo("xml", "all"), nullptr);
        LogAsignarMascara(0xFFFF);
        LogAsignarAvisoPrevio(Collect, 0);
        file_ = std::tmpfile();  // records are handed to the hook only when they have a file
        ASSERT_NE(file_, nullptr);
        LogAsignarFichero(file_);
        g_records.clear();
    }
    void TearDown() override {
        LogReiniciar();
        if (file_ != nullptr) std::fclose(file_);
    }

    FILE *file_ = nullptr;

    // The records whose text starts with `prefix`, in order.
    static std::vector<std::pair<uint32_t, std::string>> Records(const std::string &prefix) {
        std::vector<std::pair<uint32_t, std::string>> out;
        for (const auto &r : g_records)
            if (r.second.rfind(prefix, 0) == 0) out.push_back(r);
        return out;
    }
    using Records_t = std::vector<std::pair<uint32_t, std::string>>;
};

TEST_F(XmlLogTest, FileLoaderExits) {
    TempDir dir;
    std::string missing = dir.path() + "/missing.xml";
    int32_t status = -1;
    EXPECT_EQ(XmlParserFileAux(missing.c_str(), &status), nullptr);
    EXPECT_EQ(Records("XmlParserFileAux"),
              (Records_t{{8, "XmlParserFileAux -> '" + missing + "'"}, {1, "XmlParserFileAux <- (1)"}}));

    g_records.clear();
    std::string bad = dir.Write("bad.xml", "<?xml version='1.0'?><a>&nbsp;</a>");
    EXPECT_EQ(XmlParserFileAux(bad.c_str(), &status), nullptr);
    EXPECT_EQ(status, 5);
    EXPECT_EQ(Records("XmlParserFileAux"),
              (Records_t{{8, "XmlParserFileAux -> '" + bad + "'"}, {8, "XmlParserFileAux <- (5)"}}));

    g_records.clear();
    std::string good = dir.Write("good.xml", "<?xml version='1.0'?><a/>");
    DocumentPtr doc(XmlParserFileAux(good.c_str(), &status));
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(Records("XmlParserFileAux"),
              (Records_t{{8, "XmlParserFileAux -> '" + good + "'"}, {8, "XmlParserFileAux <- "}}));
}

TEST_F(XmlLogTest, StrictLoader) {
    TempDir dir;
    std::string undeclared = dir.Write("u.xml", "<a/>");
    EXPECT_EQ(XmlParserCorrectFile(undeclared.c_str()), nullptr);
    EXPECT_EQ(Records("XmlParserCorrectFile"),
              (Records_t{{8, "XmlParserCorrectFile ->"},
                         {8, "XmlParserCorrectFile '" + undeclared + "' failed"},
                         {8, "XmlParserCorrectFile <- '0'"}}));

    g_records.clear();
    std::string good = dir.Write("g.xml", "<?xml version='1.0'?><a/>");
    DocumentPtr doc(XmlParserCorrectFile(good.c_str()));
    ASSERT_NE(doc, nullptr);
    std::string address = std::to_string(reinterpret_cast<intptr_t>(doc.get()));
    EXPECT_EQ(Records("XmlParserCorrectFile"),
              (Records_t{{8, "XmlParserCorrectFile ->"}, {8, "XmlParserCorrectFile <- '" + address + "'"}}));
}

TEST_F(XmlLogTest, TextLoaderExits) {
    EXPECT_EQ(XmlParserLargeBuffer(nullptr), nullptr);
    EXPECT_EQ(Records("XmlParserLargeBuffer"), (Records_t{{8, "XmlParserLargeBuffer ->"}, {8, "XmlParserLargeBuffer <- (1)"}}));
    EXPECT_EQ(Records("(null)").size(), 1u);

    g_records.clear();
    EXPECT_EQ(XmlParserLargeBuffer("x"), nullptr);
    EXPECT_EQ(Records("XmlParserLargeBuffer"), (Records_t{{8, "XmlParserLargeBuffer ->"}, {8, "XmlParserLargeBuffer <- (2)"}}));
    EXPECT_EQ(Records("x").size(), 1u);  // the text itself, as one long record

    g_records.clear();
    EXPECT_EQ(XmlParserLargeBuffer("<?xml version='1.0'?><a>&nbsp;</a>"), nullptr);
    EXPECT_EQ(Records("XmlParserLargeBuffer").back(), (std::pair<uint32_t, std::string>{8, "XmlParserLargeBuffer <- (5)"}));

    g_records.clear();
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

    g_records.clear();
    Feed outside = FeedInPieces("<?xml version='1.0'?><![CDATA[top]]><a/>");
    EXPECT_TRUE(outside.doc->error);
    EXPECT_EQ(Records("XmlAddCData"), (Records_t{{8, "XmlAddCData -> 'top'"}, {8, "XmlAddCData <- (1)"}}));

    g_records.clear();
    Feed invalid = FeedInPieces("<?xml version='1.0'?><a><![CDATA[\xF3nop]]></a>");
    EXPECT_EQ(invalid.result, 0);
    EXPECT_EQ(Records("XmlCheckTokenCData"),
              (Records_t{{8, "XmlCheckTokenCData CH_INVALID"}, {8, "XmlCheckTokenCData saltando caracter"}}));
}

}  // namespace
