// Fuzzes the resident mode's FastCGI record layer: the input (after its first byte) is a web
// server's side of a connection, walked record by record as the connection does it: every
// header classified against the connection's state, BEGIN_REQUEST bodies decoded, each PARAMS
// stream fed to the request variables whole and, at the same time, in pieces whose sizes come
// from the first byte, and each GET_VALUES answered. The sanitizers watch the buffers; beyond
// that:
//   - a malformed record always says why, and BEGIN_REQUEST is accepted only 8 bytes long;
//   - the variables filled in pieces are byte for byte those filled whole, and so is the
//     stream's completeness;
//   - every kept variable is a terminated text inside the store;
//   - an answer to GET_VALUES fits its 128 bytes and decodes back to known names only;
//   - a pair encoded from a kept variable decodes back to the same name and value.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "gateway/fcgi_protocol.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

// Records a pair's name and value as they are decoded.
struct Captured {
    std::string name;
    std::string value;
    int pairs = 0;
};

bool CaptureBegin(void *context, const char *name, uint32_t nameLength, uint32_t) {
    auto *c = static_cast<Captured *>(context);
    c->name = name ? std::string(name, nameLength) : "<long>";
    c->value.clear();
    ++c->pairs;
    return true;
}
void CaptureValue(void *context, const char *bytes, size_t length) { static_cast<Captured *>(context)->value.append(bytes, length); }
void CaptureEnd(void *) {}

const char *const kNames[] = {"PATH_INFO",   "SCRIPT_NAME", "REQUEST_METHOD",  "CONTENT_TYPE", "CONTENT_LENGTH",
                              "QUERY_STRING", "REMOTE_ADDR", "HTTP_X_FORWARDED_FOR", "HTTP_CLIENT_IP",
                              "SERVER_NAME", "SERVER_PROTOCOL", "SERVER_PORT"};

void CheckVariables(const FcgiVariables &v) {
    Require(v.used >= 1 && v.used <= sizeof v.text);
    for (const char *name : kNames) {
        const char *value = FcgiVariable(&v, name);
        if (value == nullptr) continue;
        Require(value > v.text && value < v.text + v.used);
        const size_t length = strnlen(value, static_cast<size_t>(v.text + v.used - value));
        Require(value + length < v.text + v.used);  // terminated inside the store
        // Round trip through the pair encoding.
        static uint8_t pair[FCGI_VARIABLES_CAPACITY + 64];
        size_t used = 0;
        Require(FcgiEncodePair(pair, sizeof pair, &used, name, value));
        FcgiPairDecoder d;
        FcgiPairsStart(&d);
        Captured c;
        FcgiPairsFeed(&d, pair, used, FcgiPairSink{CaptureBegin, CaptureValue, CaptureEnd, &c});
        Require(FcgiPairsComplete(&d) && c.pairs == 1 && c.name == name && c.value == value);
    }
}

bool SameVariables(const FcgiVariables &a, const FcgiVariables &b) {
    return a.used == b.used && a.overflow == b.overflow && std::memcmp(a.offset, b.offset, sizeof a.offset) == 0 &&
           std::memcmp(a.text, b.text, a.used) == 0;
}

void CheckValuesResult(const FcgiValuesAsked &asked) {
    uint8_t record[128];
    size_t length = FcgiEncodeValuesResult(record, asked);
    Require(length >= FCGI_HEADER_LEN && length <= sizeof record);
    FcgiHeader h = FcgiDecodeHeader(record);
    Require(h.type == FCGI_GET_VALUES_RESULT && h.requestId == 0 && h.contentLength == length - FCGI_HEADER_LEN);
    FcgiPairDecoder d;
    FcgiPairsStart(&d);
    Captured c;
    size_t at = FCGI_HEADER_LEN;
    // One pair at a time, each checked.
    while (at < length) {
        const int before = c.pairs;
        FcgiPairsFeed(&d, record + at, 1, FcgiPairSink{CaptureBegin, CaptureValue, CaptureEnd, &c});
        ++at;
        if (c.pairs != before) {
            Require(c.name == "FCGI_MAX_CONNS" || c.name == "FCGI_MAX_REQS" || c.name == "FCGI_MPXS_CONNS");
        }
    }
    Require(FcgiPairsComplete(&d));
}

FcgiVariables whole, pieced;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const size_t piece = 1 + data[0] % 23;
    // Whether a request is answered as soon as its body begins (a fallback page), before its
    // STDIN stream has ended: what is left of that stream is then passed over.
    const bool answersEarly = (data[0] & 0x80) != 0;
    ++data;
    --size;

    FcgiConnection c;
    FcgiPairDecoder wholeParams, piecedParams, values;
    FcgiValuesAsked asked;
    size_t at = 0;
    while (size - at >= FCGI_HEADER_LEN) {
        const FcgiHeader h = FcgiDecodeHeader(data + at);
        at += FCGI_HEADER_LEN;
        const char *why = nullptr;
        const FcgiAction action = FcgiClassify(h, c, &why);
        const size_t length = h.contentLength < size - at ? h.contentLength : size - at;
        const uint8_t *content = data + at;
        at += length;
        at += h.paddingLength < size - at ? h.paddingLength : size - at;
        if (action == FcgiAction::Malformed) {
            Require(why != nullptr && *why != '\0');
            break;  // the connection ends here
        }
        switch (action) {
        case FcgiAction::Begin:
            Require(h.contentLength == 8);
            if (length == 8 && FcgiDecodeBeginRequest(content).role == FCGI_RESPONDER) {
                FcgiRequestBegun(&c, h.requestId);
                FcgiPairsStart(&wholeParams);
                FcgiPairsStart(&piecedParams);
                FcgiVariablesClear(&whole);
                FcgiVariablesClear(&pieced);
            }
            break;
        case FcgiAction::CantMultiplex: Require(c.phase != FcgiPhase::Idle && h.requestId != c.current); break;
        case FcgiAction::Params:
            FcgiPairsFeed(&wholeParams, content, length, FcgiVariablesSink(&whole));
            for (size_t p = 0; p < length; p += piece)
                FcgiPairsFeed(&piecedParams, content + p, length - p < piece ? length - p : piece, FcgiVariablesSink(&pieced));
            Require(SameVariables(whole, pieced));
            Require(FcgiPairsComplete(&wholeParams) == FcgiPairsComplete(&piecedParams));
            if (h.contentLength == 0) {
                if (!FcgiPairsComplete(&wholeParams)) return 0;  // a stream that does not decode ends the connection
                CheckVariables(whole);
                FcgiRequestRuns(&c);
            }
            break;
        case FcgiAction::Stdin:
            // The end of the body ends the request; so does an answer that comes first.
            if (h.contentLength == 0) FcgiRequestOver(&c, true);
            else if (answersEarly) FcgiRequestOver(&c, false);
            break;
        case FcgiAction::Abort:
            // What may still come of its STDIN stream is passed over.
            FcgiRequestOver(&c, false);
            break;
        case FcgiAction::GetValues:
            FcgiPairsStart(&values);
            FcgiValuesClear(&asked);
            for (size_t p = 0; p < length; p += piece)
                FcgiPairsFeed(&values, content + p, length - p < piece ? length - p : piece, FcgiValuesSink(&asked));
            if (FcgiPairsComplete(&values)) CheckValuesResult(asked);
            break;
        case FcgiAction::UnknownType: {
            uint8_t record[16];
            Require(FcgiEncodeUnknownType(record, h.type) == 16 && record[8] == h.type);
            break;
        }
        case FcgiAction::Skip:
            Require(h.type == FCGI_DATA || (c.finishing != 0 && h.requestId == c.finishing));
            FcgiFinishedRequestRecord(&c, h);
            break;
        case FcgiAction::Malformed: break;
        }
    }
    return 0;
}
