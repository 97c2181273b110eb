// The builders: one node per complete item, linked where the document's open element says.
#include <cstring>

#include "platform/bounded.h"
#include "xml/node_block.h"
#include "xml/parse.h"
#include "xml/parse_state.h"
#include "xml/xml_link.h"
#include "xml/xml_tree.h"

namespace {

// The bytes of [begin, end) as a node of the given kind, converted between the document's
// input and output encodings and linked into the tree. Null (error flag set) on failure.
XmlNode *AddNode(XmlDocument *doc, XmlNodeKind kind, const char *name, const char *begin, const char *end) {
    size_t length = end > begin ? static_cast<size_t>(end - begin) : 0;
    XmlNode *node = XmlNewParsedNode(kind, name, begin, length, doc->inputEncoding, doc->outputEncoding);
    if (node == nullptr) {
        doc->error = 1;
        return nullptr;
    }
    if (XmlDocAddParsedNode(doc, node) != 0) {
        XmlFreeNode(node);
        doc->error = 1;
        return nullptr;
    }
    return node;
}

bool HasOpenElement(const XmlDocument *doc) {
    return doc->openElement != nullptr && doc->openElement->kind == XML_ELEMENT_NODE;
}

// Whether an element's name (as the tree holds it) is the end tag's name (as it stands in the
// input): the end-tag name is converted the way node names are, so that an end tag matches its
// start tag whatever letters the name has.
bool SameName(const XmlDocument *doc, const char *held, XmlTextSpan name) {
    if (held == nullptr) return false;
    bool converting = (doc->inputEncoding == 0 && doc->outputEncoding == 4) ||
                     (doc->inputEncoding == 4 && doc->outputEncoding == 0);
    bool ascii = true;
    for (size_t i = 0; converting && i < name.length && ascii; ++i) ascii = static_cast<unsigned char>(name.begin[i]) < 0x80;
    if (!ascii) {
        char copy[XML_TAG_NAME_CAPACITY];
        char converted[2 * XML_TAG_NAME_CAPACITY];
        std::memcpy(copy, name.begin, name.length);  // the scanner holds names below the capacity
        copy[name.length] = '\0';
        if (doc->inputEncoding == 0 && doc->outputEncoding == 4) {
            XmlUtf8ToLatin1(copy, converted, name.length);  // never longer than its input
            return std::strcmp(held, converted) == 0;
        }
        if (doc->inputEncoding == 4 && doc->outputEncoding == 0) {
            XmlLatin1ToUtf8(copy, converted, name.length);  // at most two bytes per input byte
            return std::strcmp(held, converted) == 0;
        }
    }
    // Both conversions leave ASCII as it is.
    return std::strncmp(held, name.begin, name.length) == 0 && held[name.length] == '\0';
}

}  // namespace

int32_t XmlAddDeclaration(XmlDocument *doc, const char *start, const char *end) {
    if (end - start < 5 || std::memcmp(start, "<?xml", 5) != 0) return -1;
    char version[XML_DECLARATION_VALUE_CAPACITY];
    int32_t encoding = 0, standalone = 0;
    if (XmlParseDeclaration(doc->inputEncoding, start + 5, end, version, &encoding, &standalone) != 0) return -1;
    doc->declarationSeen = 1;
    BoundedCopy(doc->version, version);
    doc->inputEncoding = static_cast<XmlEncoding>(encoding);
    doc->standalone = standalone;
    return 0;
}

XmlNode *XmlAddPI(XmlDocument *doc, const char *start, const char *end) {
    return AddNode(doc, XML_PI_NODE, "xml", start + 2, end - 2);
}

XmlNode *XmlAddComment(XmlDocument *doc, const char *start, const char *end) {
    return AddNode(doc, XML_COMMENT_NODE, "#comment", start + 4, end - 3);
}

// The value starts one byte after "<!DOCTYPE" (the space that normally follows it). For the
// bare "<!DOCTYPE>" that would start past the closing ">": the value is then empty.
XmlNode *XmlAddDocType(XmlDocument *doc, const char *start, const char *end) {
    return AddNode(doc, XML_DOCTYPE_NODE, "#DocType", start + 10, end - 1);
}

XmlNode *XmlAddCData(XmlDocument *doc, const char *start, const char *end) {
    const char *begin = start + 9, *stop = end - 3;
    int length = static_cast<int>(stop - begin);
    XML_PARSER_LOG(LOG_TRAZA, "XmlAddCData -> '%.*s'", length, begin);
    if (!HasOpenElement(doc)) {
        doc->error = 1;
        XML_PARSER_LOG(LOG_TRAZA, "XmlAddCData <- (1)");
        return nullptr;
    }
    XmlNode *node = AddNode(doc, XML_CDATA_SECTION_NODE, "#cdata-section", begin, stop);
    if (node == nullptr) {
        XML_PARSER_LOG(LOG_TRAZA, "XmlAddCData <- (2)");
        return nullptr;
    }
    XML_PARSER_LOG(LOG_TRAZA, "XmlAddCData <-");
    return node;
}

XmlNode *XmlAddText(XmlDocument *doc, const char *start, const char *end) {
    if (!HasOpenElement(doc)) {
        doc->error = 1;
        return nullptr;
    }
    return AddNode(doc, XML_TEXT_NODE, "#text", start, end);
}

XmlNode *XmlBuildElement(XmlDocument *doc, const XmlStartTag &tag, bool hasAttributes, bool empty) {
    if (!doc->declarationSeen) {
        doc->error = 1;
        return nullptr;
    }
    XmlNode *element = XmlNewParsedNodeN(XML_ELEMENT_NODE, tag.name.begin, tag.name.length, nullptr, 0,
                                         doc->inputEncoding, doc->outputEncoding);
    if (element == nullptr || XmlDocAddParsedNode(doc, element) != 0) {
        XmlFreeNode(element);
        doc->error = 1;
        return nullptr;
    }
    if (!empty) doc->openElement = element;
    if (!hasAttributes) return element;
    // Names and values go from the input into their nodes in one copy each.
    XmlNode *last = nullptr;
    const XmlAttributeSpans *spans = tag.Begin();
    for (size_t i = 0, n = tag.Count(); i < n; ++i) {
        XmlNode *attribute = XmlNewParsedNodeN(XML_ATTRIBUTE_NODE, spans[i].name.begin, spans[i].name.length,
                                               spans[i].value.begin, spans[i].value.length, doc->inputEncoding,
                                               doc->outputEncoding);
        if (attribute == nullptr) {
            doc->error = 1;
            continue;
        }
        if (last == nullptr) {
            element->firstAttribute = attribute;
        } else {
            last->nextSibling = attribute;
            attribute->prevSibling = last;
        }
        last = attribute;
    }
    return element;
}

// On its own (not in the parse call, which hands over the tag its scanner read), the tag is
// read here by the same rules. A name or value too long for the scratch buffers is refused,
// never cut.
XmlNode *XmlAddElement(XmlDocument *doc, const char *start, const char *end, bool hasAttributes, bool empty) {
    if (!doc->declarationSeen) {
        doc->error = 1;
        return nullptr;
    }
    XmlStartTag tag;
    XmlReadStartTag(start + 1, end, hasAttributes, &tag);
    if (tag.tooLong || tag.attributes.Failed()) {
        doc->error = 1;
        return nullptr;
    }
    return XmlBuildElement(doc, tag, hasAttributes, empty);
}

XmlNode *XmlEndTag(XmlDocument *doc, const char *start, const char *end) {
    const char *stop;
    return XmlCloseElement(doc, start, end, XmlTagNameSpan(start + 2, end, &stop));
}

XmlNode *XmlCloseElement(XmlDocument *doc, const char *start, const char *end, XmlTextSpan name) {
    XmlNode *open = doc->openElement;
    if (HasOpenElement(doc) && SameName(doc, open->name, name)) {
        doc->openElement = open->parent;
        return open;
    }
    doc->error = 1;
    int length = static_cast<int>(name.length);
    if (open != nullptr)
        BoundedFormat(doc->errorMessage, sizeof doc->errorMessage, "Error EndTagName(%.*s) invalido ", length, name.begin);
    else
        BoundedCopy(doc->errorMessage, "Error EndTag:");
    int quoted = end - start < 15 ? static_cast<int>(end - start) : 15;
    BoundedAppendFormat(doc->errorMessage, sizeof doc->errorMessage, "%.*s", quoted, start);
    return nullptr;
}
