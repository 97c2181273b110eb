// The records node creation writes to the diagnostics log, module "xml".
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "log/configuracion.h"
#include "log/log.h"
#include "tests/xml/tree_build.h"

using namespace xmltest;

namespace {

using Records = std::vector<std::pair<uint32_t, std::string>>;
Records records;

void Collect(uint32_t level, const char *text, int32_t) { records.emplace_back(level, text); }

TEST(XmlNewNodeTypeEncoded, WritesEntryAndExitRecords) {
    LogReiniciar();
    LogIniciarConfiguracion();
    ASSERT_NE(LogAgregarCampo("text"), nullptr);
    ASSERT_NE(LogAgregarModulo("xml", "all"), nullptr);
    LogAsignarMascara(0xFFFF);
    LogAsignarAvisoPrevio(Collect, 0);
    FILE *file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    LogAsignarFichero(file);
    records.clear();

    NodePtr node(XmlNewNodeTypeEncoded(XML_TEXT_NODE, "#text", "x", 1, XML_ENCODING_UTF8, XML_ENCODING_ISO_8859_1));
    ASSERT_NE(node, nullptr);
    // Plain creation and linking write nothing.
    NodePtr plain(XmlNewNode(XML_ELEMENT_NODE, "e", nullptr, 0));
    XmlAddAttribute(plain.get(), "k", "v");

    LogReiniciar();
    fclose(file);
    EXPECT_EQ(records, (Records{{8, "XmlNewNodeTypeEncoded -> '0' '4'"}, {8, "XmlNewNodeTypeEncoded <-"}}));
}

} // namespace
