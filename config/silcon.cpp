// LeerSilcon: the query blocks of one target, each a query text and up to 64 field codes.
#include <cstring>

#include "config/config.h"
#include "config/internal.h"
#include "xml/xml_tree.h"

namespace {

void ReadBlock(const XmlNode *element, KestrQueryBlock &block) {
    if (element == nullptr) return;
    std::memset(&block, 0, sizeof block);

    // The query is the first text child of `query`, or its first CDATA section when there is
    // no text or the text is empty; it is kept on one line.
    const XmlNode *query = XmlFindElement(element, "query", XML_FIND_CHILDREN);
    const char *text = XmlGetValue(XmlFirstText(query));
    if (text == nullptr || text[0] == '\0') text = XmlGetValue(XmlFirstCData(query));
    BoundedCopy(block.query, text);
    for (char *c = block.query; *c != '\0'; ++c)
        if (*c == '\t' || *c == '\n') *c = ' ';

    // The n-th `field` of `fields` fills slot n, whether it has a value or not.
    const XmlNode *fields = XmlFindElement(element, "fields", XML_FIND_CHILDREN);
    const XmlNode *field = XmlFindElement(fields, "field", XML_FIND_CHILDREN);
    for (size_t slot = 0; field != nullptr && slot < KESTR_QUERY_FIELDS; ++slot) {
        BoundedCopy(block.fields[slot], XmlGetAttributeValue(field, "value"));
        field = XmlFindElement(XmlNextElement(field), "field", XML_FIND_SIBLINGS);
    }
}

}  // namespace

void LeerSilcon(const XmlNode *elemento, KestrQueryBlock par[2]) {
    KESTR_LOG("LeerSilcon ->");
    if (elemento == nullptr || par == nullptr) {
        KESTR_LOG("LeerSilcon <- (1)");
        return;
    }
    ReadBlock(XmlFindElement(elemento, "insert", XML_FIND_CHILDREN), par[0]);
    ReadBlock(XmlFindElement(elemento, "update", XML_FIND_CHILDREN), par[1]);
    KESTR_LOG("LeerSilcon <-");
}
