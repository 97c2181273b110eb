// The other libraries' passes, kept apart from kestr's headers (libxml2 has node-kind names of
// its own).
#include "bench/xml/bench_others.h"

#include <expat.h>
#include <libxml/parser.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <pugixml.hpp>

// Each pass adds a value taken from its result; the volatile store keeps the compiler from
// dropping the parse.
volatile size_t g_sink;

namespace {

struct SaxCounts {
    size_t elements = 0, attributes = 0, textBytes = 0, comments = 0, cdata = 0, pis = 0, declarations = 0;
};

void XMLCALL OnStart(void *data, const XML_Char *name, const XML_Char **attributes) {
    auto *c = static_cast<SaxCounts *>(data);
    c->elements += name[0] != 0;
    // Expat passes attributes as a null-terminated array of name and value pairs, hence the step
    // of 2. Each pair adds 1, plus 1 more when its value is not empty.
    for (const XML_Char **a = attributes; *a != nullptr; a += 2) c->attributes += 1 + static_cast<size_t>(a[1][0] != 0);
}
void XMLCALL OnEnd(void *data, const XML_Char *name) { static_cast<SaxCounts *>(data)->elements += name[0] == 0; }
// Text is not null-terminated, and expat may split one run into several calls, so the lengths are
// summed.
void XMLCALL OnText(void *data, const XML_Char *, int length) {
    static_cast<SaxCounts *>(data)->textBytes += static_cast<size_t>(length);
}
void XMLCALL OnComment(void *data, const XML_Char *) { static_cast<SaxCounts *>(data)->comments++; }
void XMLCALL OnCdataStart(void *data) { static_cast<SaxCounts *>(data)->cdata++; }
// Registered only because XML_SetCdataSectionHandler sets the start and end handlers together.
void XMLCALL OnCdataEnd(void *) {}
void XMLCALL OnPi(void *data, const XML_Char *, const XML_Char *) { static_cast<SaxCounts *>(data)->pis++; }
void XMLCALL OnDecl(void *data, const XML_Char *, const XML_Char *, int) {
    static_cast<SaxCounts *>(data)->declarations++;
}

}  // namespace

// Must run before the first libxml2 pass; OthersStop must run after the last one.
void OthersStart() { xmlInitParser(); }
void OthersStop() { xmlCleanupParser(); }

void OtherLibxml2(const char *name, const char *data, size_t size) {
    xmlDocPtr doc = xmlReadMemory(data, static_cast<int>(size), "bench.xml", nullptr, 0);
    if (doc == nullptr) {
        std::fprintf(stderr, "libxml2 failed on %s\n", name);
        std::exit(1);
    }
    // The pointer of the first child ties the result to the parse before the tree is freed.
    g_sink = g_sink + reinterpret_cast<uintptr_t>(doc->children);
    xmlFreeDoc(doc);
}

void OtherExpat(const char *name, const char *data, size_t size) {
    XML_Parser p = XML_ParserCreate(nullptr);
    SaxCounts counts;
    XML_SetUserData(p, &counts);
    XML_SetElementHandler(p, OnStart, OnEnd);
    XML_SetCharacterDataHandler(p, OnText);
    XML_SetCommentHandler(p, OnComment);
    XML_SetCdataSectionHandler(p, OnCdataStart, OnCdataEnd);
    XML_SetProcessingInstructionHandler(p, OnPi);
    XML_SetXmlDeclHandler(p, OnDecl);
    // A final flag of 1 parses the whole buffer in a single call.
    if (XML_Parse(p, data, static_cast<int>(size), 1) != XML_STATUS_OK) {
        std::fprintf(stderr, "expat failed on %s: %s\n", name, XML_ErrorString(XML_GetErrorCode(p)));
        std::exit(1);
    }
    XML_ParserFree(p);
    g_sink = g_sink + counts.elements + counts.attributes + counts.textBytes + counts.comments + counts.cdata;
}

void OtherPugixml(const char *name, const char *data, size_t size) {
    pugi::xml_document doc;
    pugi::xml_parse_result r = doc.load_buffer(data, size);
    if (!r) {
        std::fprintf(stderr, "pugixml failed on %s: %s\n", name, r.description());
        std::exit(1);
    }
    // doc is destroyed at the end of the scope, so the timing also covers freeing the tree.
    g_sink = g_sink + reinterpret_cast<uintptr_t>(doc.first_child().internal_object());
}

