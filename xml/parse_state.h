// Inside the XML library only: the parser's module-wide state.
#pragma once

#include "log/log.h"
#include "xml/token.h"

// The log identity of the parser and loaders, and the scratch buffers that the readers fill.
// The buffers hold nothing between calls: the builders copy a name or value into its node at
// once.
struct XmlParserState {
    char moduleName[4] = "xml";
    LogEntrada *moduleSlot = nullptr;
    char tagName[XML_TAG_NAME_CAPACITY];
    char attributeName[XML_ATTRIBUTE_NAME_CAPACITY];
    char attributeValue[XML_ATTRIBUTE_VALUE_CAPACITY];
};

XmlParserState &XmlParser();

// LogEscribir under module "xml" with the parser's slot.
#define XML_PARSER_LOG(level, ...) \
    LogEscribir((level), XmlParser().moduleName, &XmlParser().moduleSlot, __VA_ARGS__)
