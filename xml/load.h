// Loading XML documents from files and from text in memory.
//
// The loaders create a document with the library's default output encoding, feed the input to
// XmlParseChunk in pieces of at most 65535 bytes, let the parse buffer grow while an incomplete
// item waits for more input, and at the end free the buffer and judge the result. The caller
// owns a returned document and frees it with XmlFreeDocument; a returned document is not
// necessarily correct: test its well-formed and error flags (XmlParserCorrectFile does).
#pragma once

#include <cstdint>

struct XmlDocument;

// Size of one piece of input, and the step in which the parse buffer grows.
constexpr int32_t XML_LOAD_PIECE = 65535;

// Returns the address at which n more bytes may be written behind the pending data, growing
// the parse buffer if needed; null when it cannot grow (buffer and capacity then unchanged).
char *XmlBufferReserve(XmlDocument *doc, int32_t n);
// Adds n written bytes to the pending count: 0, or -1 (count unchanged) when they would not fit.
int32_t XmlBufferCommit(XmlDocument *doc, int32_t n);

// Loads a file. When status is not null it receives 0 on success, else the failing exit:
// 1 file not opened, 2 document not created, 3 parse buffer not allocated, 4 parse buffer
// cannot grow, 5 parse error.
XmlDocument *XmlParserFileAux(const char *path, int32_t *status);
XmlDocument *XmlParserFile(const char *path);
// A document only when it is well formed and free of errors; otherwise null.
XmlDocument *XmlParserCorrectFile(const char *path);
// Parses a NUL-terminated text.
XmlDocument *XmlParserLargeBuffer(const char *text);
