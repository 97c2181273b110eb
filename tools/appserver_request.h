// What the example application server understands of a gateway request: the head items, the
// payload, the form fields of a query string or form body, and the parts of a multipart body.
//
// A request reaches the server as one stream: the method digit with the multipart boundary,
// "PATH=", "OAI=" (OPAC mode), "CLIP=" and "PROG=" items, the "KSCLIWEB=" preamble (left out
// for a request addressed to one server port), a line feed after a multipart head, then the
// payload, then the end marker.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The 11 bytes that end every request.
constexpr std::string_view kEndMarker = "\n###FIN###\n";

struct AppHeadItem {
    std::string key;
    std::string value;
};

struct AppFormField {
    std::string name;   // URL-decoded
    std::string value;  // URL-decoded
};

struct AppPart {
    std::string name;
    std::string fileName;
    std::string contentType;
    uint64_t size = 0;
    std::string sha256;
};

struct AppRequest {
    char methodDigit = '0';  // '0' any method but POST, '1' POST, '2' multipart POST
    std::string boundary;    // "--" and the multipart boundary, empty otherwise
    std::vector<AppHeadItem> head;  // the items of the head and of the preamble, in order
    bool opac = false;       // an "OAI=" item was present
    bool preamble = false;   // a "KSCLIWEB=" preamble was present (not a direct-form request)
    std::string payload;     // query string or body, as sent
};

// Where the end marker starts in data, searching from `from`; npos when it is not there.
size_t AppFindEndMarker(std::string_view data, size_t from);

// Splits a request (the bytes before the end marker) into its head and its payload. false
// when the first item is not a method digit; whatever follows the recognised items is payload.
bool AppParseRequest(std::string_view raw, AppRequest *out);

// The value of a head item, or null.
const std::string *AppHeadValue(const AppRequest &request, std::string_view key);

// Decodes %XX escapes and '+' (a space) of a form-encoded text; a malformed escape is kept.
std::string AppUrlDecode(std::string_view text);

// The "&"-separated fields of a query string or form body, decoded.
std::vector<AppFormField> AppFormFields(std::string_view payload);

// The parts of a multipart body with the given delimiter ("--" and the boundary): name, file
// name, content type, and size and SHA-256 of each part's content.
std::vector<AppPart> AppMultipartParts(std::string_view body, std::string_view delimiter);
