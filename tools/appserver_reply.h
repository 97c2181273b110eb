// The replies of the example application server: a small HTML page that shows what the
// gateway sent, or, when the request asks for it with a "reply-bytes=N" field, N bytes of
// deterministic data that a client can check without having kept a copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/appserver_request.h"

// The largest data reply a request may ask for.
constexpr uint64_t kMaxReplyBytes = uint64_t(16) << 30;

// The complete CGI response (header block and page) for a request that arrived for `port`.
std::string AppBuildPage(const AppRequest &request, int port);

// The page for a request that could not be read as one (its first item is no method digit, or
// it is larger than the server accepts).
std::string AppBuildErrorPage(std::string_view status, std::string_view message);

// The number of data bytes the request asks for with a "reply-bytes" form field: -1 when it
// asks for none, or asks for a number that is not a decimal count up to kMaxReplyBytes.
int64_t AppRequestedReplyBytes(const AppRequest &request);

// The header block of a data reply of `size` bytes.
std::string AppDataReplyHeader(uint64_t size);

// Fills out with the data reply's bytes from `offset` on: printable text that repeats a 64 KiB
// pseudo-random block whose first 16 bytes are replaced by the block's index in hexadecimal, so
// that a lost, repeated or misplaced block changes the digest.
void AppReplyData(uint64_t offset, char *out, size_t length);
// The SHA-256 of a whole data reply's `size` bytes, in lower-case hexadecimal.
std::string AppReplyDigest(uint64_t size);

// Escapes the characters HTML gives a meaning to.
std::string AppHtmlEscape(std::string_view text);
