// libxml2 (DOM), expat (SAX) and pugixml (DOM) passes over a document in memory. Each ends
// the program with a message when the library refuses the document.
#pragma once

#include <cstddef>

// What every parser's pass leaves behind, so that no work can be optimised away.
extern volatile size_t g_sink;

void OthersStart();
void OthersStop();
void OtherLibxml2(const char *name, const char *data, size_t size);
void OtherExpat(const char *name, const char *data, size_t size);
void OtherPugixml(const char *name, const char *data, size_t size);
