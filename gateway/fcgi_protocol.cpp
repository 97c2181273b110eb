/*
 * Encodes and decodes FastCGI records for a single-request responder. FcgiClassify judges each
 * incoming header against the connection's phase (Idle, then Params after FcgiRequestBegun, then
 * Running after FcgiRequestRuns, and Idle again after FcgiRequestOver) and against the id of a
 * request already answered. Name-value streams (PARAMS, GET_VALUES) go through a resumable decoder
 * that may be fed in arbitrary pieces. The decoder reports each pair to a sink's begin, value and
 * end callbacks. One sink stores the listed request variables in a fixed text store; the other
 * records which known GET_VALUES names were asked.
 */
#include "gateway/fcgi_protocol.h"

#include <cstring>
#include <string_view>

namespace {

// The request variables the gateway reads (the environment of a CGI program, as the request
// path asks for it through VariableWeb). A name the request path reads must be listed here.
constexpr std::string_view kVariableNames[] = {
    "PATH_INFO",      "SCRIPT_NAME",     "REQUEST_METHOD",        "CONTENT_TYPE",   "CONTENT_LENGTH",
    "QUERY_STRING",   "REMOTE_ADDR",     "HTTP_X_FORWARDED_FOR", "HTTP_CLIENT_IP", "SERVER_NAME",
    "SERVER_PROTOCOL", "SERVER_PORT",
};
constexpr size_t kVariableCount = sizeof kVariableNames / sizeof kVariableNames[0];
// Each listed name needs its own slot in FcgiVariables::offset, since the index into
// kVariableNames is the slot index.
static_assert(kVariableCount <= sizeof(FcgiVariables::offset) / sizeof(uint32_t));
// Marks that no variable's value is being stored, so VariableValue and VariableEnd do nothing.
constexpr uint32_t kNotWriting = UINT32_MAX;

// The names GET_VALUES may ask about that this responder answers, with its answers.
struct KnownValue {
    const char *name;
    const char *value;
};
// Entry i stands for bit i of FcgiValuesAsked::asked.
constexpr KnownValue kKnownValues[] = {
    {"FCGI_MAX_CONNS", "1"},
    {"FCGI_MAX_REQS", "1"},
    {"FCGI_MPXS_CONNS", "0"},
};

// Stages of a pair.
enum : uint8_t { kNameLength, kValueLength, kName, kValue };

void Put16(uint8_t *out, uint32_t value) {
    out[0] = static_cast<uint8_t>(value >> 8);
    out[1] = static_cast<uint8_t>(value);
}

// why is set only when the caller passes a place for it, so nullptr is accepted.
FcgiAction Malformed(const char **why, const char *text) {
    if (why) *why = text;
    return FcgiAction::Malformed;
}

}  // namespace

// Request id and content length are big-endian pairs; byte 7 is reserved and ignored.
FcgiHeader FcgiDecodeHeader(const uint8_t *b) {
    return FcgiHeader{b[0], b[1], static_cast<uint16_t>(b[2] << 8 | b[3]), static_cast<uint16_t>(b[4] << 8 | b[5]),
                      b[6]};
}

// Only the 8-byte header is written; the padding count is recorded, but any padding bytes are the
// caller's to place after the content.
void FcgiEncodeHeader(uint8_t *out, uint8_t type, uint16_t requestId, uint16_t contentLength, uint8_t padding) {
    out[0] = FCGI_VERSION_1;
    out[1] = type;
    Put16(out + 2, requestId);
    Put16(out + 4, contentLength);
    out[6] = padding;
    out[7] = 0;
}

// Always 16 bytes: for example, appStatus 1 becomes 00 00 00 01, followed by the protocol status
// and three reserved zeros.
size_t FcgiEncodeEndRequest(uint8_t *out, uint16_t requestId, uint32_t appStatus, uint8_t protocolStatus) {
    FcgiEncodeHeader(out, FCGI_END_REQUEST, requestId, 8);
    uint8_t *body = out + FCGI_HEADER_LEN;
    body[0] = static_cast<uint8_t>(appStatus >> 24);
    body[1] = static_cast<uint8_t>(appStatus >> 16);
    body[2] = static_cast<uint8_t>(appStatus >> 8);
    body[3] = static_cast<uint8_t>(appStatus);
    body[4] = protocolStatus;
    std::memset(body + 5, 0, 3);
    return FCGI_HEADER_LEN + 8;
}

// A management record, so its request id is 0; the unrecognised type is echoed back in the first
// body byte.
size_t FcgiEncodeUnknownType(uint8_t *out, uint8_t type) {
    FcgiEncodeHeader(out, FCGI_UNKNOWN_TYPE, 0, 8);
    out[FCGI_HEADER_LEN] = type;
    std::memset(out + FCGI_HEADER_LEN + 1, 0, 7);
    return FCGI_HEADER_LEN + 8;
}

// Reads role from bytes 0-1 and flags from byte 2; FcgiClassify has already required an 8-byte
// body.
FcgiBeginRequest FcgiDecodeBeginRequest(const uint8_t *body) {
    return FcgiBeginRequest{static_cast<uint16_t>(body[0] << 8 | body[1]), body[2]};
}

// Checks run in order: version, then the record type's class, then the request id, and last the
// state of the connection.
FcgiAction FcgiClassify(const FcgiHeader &h, const FcgiConnection &c, const char **why) {
    if (h.version != FCGI_VERSION_1) return Malformed(why, "a record of another protocol version");
    switch (h.type) {
    case FCGI_GET_VALUES:
        if (h.requestId != 0) return Malformed(why, "GET_VALUES for a request (it is a management record)");
        return FcgiAction::GetValues;
    case FCGI_BEGIN_REQUEST:
    case FCGI_ABORT_REQUEST:
    case FCGI_PARAMS:
    case FCGI_STDIN:
    case FCGI_DATA:
        break;
    case FCGI_END_REQUEST:
    case FCGI_STDOUT:
    case FCGI_STDERR:
    case FCGI_GET_VALUES_RESULT:
    case FCGI_UNKNOWN_TYPE:
        return Malformed(why, "a record that only an application sends");
    default:
        return FcgiAction::UnknownType;
    }
    // A stream's own ids are never 0: that id belongs to the management records.
    if (h.requestId == 0) return Malformed(why, "a request's record with request id 0");

    // A request is in hand from its BEGIN_REQUEST until FcgiRequestOver; only records carrying its
    // id count as current.
    const bool inHand = c.phase != FcgiPhase::Idle;
    const bool current = inHand && h.requestId == c.current;
    if (h.type == FCGI_BEGIN_REQUEST) {
        if (h.contentLength != 8) return Malformed(why, "a BEGIN_REQUEST body that is not 8 bytes long");
        if (current) return Malformed(why, "BEGIN_REQUEST for the request in hand");
        // A second BEGIN_REQUEST while one is in hand is refused (CantMultiplex) rather than
        // treated as malformed.
        return inHand ? FcgiAction::CantMultiplex : FcgiAction::Begin;
    }
    // Records for an answered request whose STDIN had not ended are passed over; any other id is a
    // protocol error.
    if (!current) {
        // The rest of a request whose answer has gone out already is passed over.
        if (c.finishing != 0 && h.requestId == c.finishing) return FcgiAction::Skip;
        return Malformed(why, "a record for a request that is not in hand");
    }
    switch (h.type) {
    case FCGI_ABORT_REQUEST: return FcgiAction::Abort;
    case FCGI_PARAMS:
        if (c.phase != FcgiPhase::Params) return Malformed(why, "PARAMS after the end of the PARAMS stream");
        return FcgiAction::Params;
    case FCGI_STDIN:
        if (c.phase != FcgiPhase::Running) return Malformed(why, "STDIN before the end of the PARAMS stream");
        return FcgiAction::Stdin;
    default:
        // DATA belongs to the filter role; a responder has no use for it.
        return FcgiAction::Skip;
    }
}

// If the web server reuses the finishing id for the new request, finishing is cleared so the new
// request's records are not skipped.
void FcgiRequestBegun(FcgiConnection *c, uint16_t requestId) {
    c->phase = FcgiPhase::Params;
    c->current = requestId;
    if (c->finishing == requestId) c->finishing = 0;
}

void FcgiRequestRuns(FcgiConnection *c) { c->phase = FcgiPhase::Running; }

// For example, a request answered before its empty STDIN record arrived leaves finishing set, so
// its remaining STDIN records classify as Skip.
void FcgiRequestOver(FcgiConnection *c, bool stdinEnded) {
    c->finishing = stdinEnded ? 0 : c->current;
    c->phase = FcgiPhase::Idle;
    c->current = 0;
}

// Only the record that ends the finished request (an empty STDIN or an abort) clears finishing and
// returns true; its other records just stay skipped.
bool FcgiFinishedRequestRecord(FcgiConnection *c, const FcgiHeader &h) {
    if (h.requestId != c->finishing || c->finishing == 0) return false;
    if (!((h.type == FCGI_STDIN && h.contentLength == 0) || h.type == FCGI_ABORT_REQUEST)) return false;
    c->finishing = 0;
    return true;
}

void FcgiPairsStart(FcgiPairDecoder *d) {
    d->stage = kNameLength;
    d->lengthHave = 0;
    d->nameLength = d->valueLength = d->left = 0;
    d->wantValue = false;
}

// Complete only between pairs, with no partial length bytes pending.
bool FcgiPairsComplete(const FcgiPairDecoder *d) { return d->stage == kNameLength && d->lengthHave == 0; }

// State persists in d between calls, so a length, a name or a value may be split across any number
// of records.
void FcgiPairsFeed(FcgiPairDecoder *d, const uint8_t *data, size_t length, const FcgiPairSink &sink) {
    size_t at = 0;
    // A length is one byte below 128, or four bytes with the high bit of the first set.
    auto takeLength = [&](uint32_t *out) {
        while (at < length) {
            d->lengthBytes[d->lengthHave++] = data[at++];
            // For example, byte 0x05 gives length 5; bytes 80 00 01 00 give 256 once the fourth
            // byte arrives.
            if (d->lengthHave == 1 && d->lengthBytes[0] < 0x80) {
                *out = d->lengthBytes[0];
                d->lengthHave = 0;
                return true;
            }
            if (d->lengthHave == 4) {
                const uint8_t *b = d->lengthBytes;
                *out = static_cast<uint32_t>(b[0] & 0x7F) << 24 | static_cast<uint32_t>(b[1]) << 16 |
                       static_cast<uint32_t>(b[2]) << 8 | b[3];
                d->lengthHave = 0;
                return true;
            }
        }
        return false;
    };
    auto beginPair = [&] {
        // A name longer than FCGI_NAME_CAPACITY is not copied, and the sink receives nullptr for
        // it; its bytes are still consumed.
        const bool kept = d->nameLength <= FCGI_NAME_CAPACITY;
        d->wantValue = sink.begin(sink.context, kept ? d->name : nullptr, d->nameLength, d->valueLength);
        d->stage = kValue;
        d->left = d->valueLength;
    };
    for (;;) {
        switch (d->stage) {
        case kNameLength:
            if (!takeLength(&d->nameLength)) return;
            d->stage = kValueLength;
            break;
        case kValueLength:
            if (!takeLength(&d->valueLength)) return;
            d->stage = kName;
            d->left = d->nameLength;
            break;
        case kName: {
            // Takes the lesser of the input remaining and the name bytes still due.
            size_t n = length - at < d->left ? length - at : d->left;
            if (d->nameLength <= FCGI_NAME_CAPACITY) std::memcpy(d->name + (d->nameLength - d->left), data + at, n);
            at += n;
            d->left -= static_cast<uint32_t>(n);
            if (d->left > 0) return;
            beginPair();
            break;
        }
        // A zero-length value ends its pair here at once, even with no input left.
        case kValue: {
            size_t n = length - at < d->left ? length - at : d->left;
            // Value bytes go to the sink piece by piece as they arrive, and only if begin asked
            // for them.
            if (n > 0 && d->wantValue) sink.value(sink.context, reinterpret_cast<const char *>(data + at), n);
            at += n;
            d->left -= static_cast<uint32_t>(n);
            if (d->left > 0) return;
            sink.end(sink.context);
            d->stage = kNameLength;
            if (at == length) return;
            break;
        }
        }
    }
}

// need counts each length field (1 byte below 128, otherwise 4) plus the bytes: name of 4 and
// value of 200 gives 1+4+4+200 = 209. When it does not fit, nothing is written and *used is
// unchanged.
bool FcgiEncodePair(uint8_t *out, size_t capacity, size_t *used, const char *name, const char *value) {
    const size_t lengths[2] = {std::strlen(name), std::strlen(value)};
    size_t need = 0;
    for (size_t l : lengths) need += (l < 0x80 ? 1 : 4) + l;
    if (lengths[0] > 0x7FFFFFFF || lengths[1] > 0x7FFFFFFF || capacity - *used < need) return false;
    uint8_t *p = out + *used;
    for (size_t l : lengths) {
        if (l < 0x80) {
            *p++ = static_cast<uint8_t>(l);
        } else {
            *p++ = static_cast<uint8_t>(l >> 24 | 0x80);
            *p++ = static_cast<uint8_t>(l >> 16);
            *p++ = static_cast<uint8_t>(l >> 8);
            *p++ = static_cast<uint8_t>(l);
        }
    }
    std::memcpy(p, name, lengths[0]);
    std::memcpy(p + lengths[0], value, lengths[1]);
    *used += need;
    return true;
}

// ---- Request variables ----------------------------------------------------------------------

namespace {

// Only listed names are stored, and only the first time each is seen; a repeated name keeps the
// first value.
bool VariableBegin(void *context, const char *name, uint32_t nameLength, uint32_t valueLength) {
    auto *v = static_cast<FcgiVariables *>(context);
    v->writing = kNotWriting;
    if (name == nullptr) return false;
    const std::string_view given(name, nameLength);
    for (uint32_t i = 0; i < kVariableCount; ++i) {
        if (given != kVariableNames[i] || v->offset[i] != 0) continue;
        // The value and its terminator must fit whole; a value that does not is not kept cut.
        if (static_cast<uint64_t>(valueLength) + 1 > sizeof v->text - v->used) {
            v->overflow = true;
            return false;
        }
        v->offset[i] = v->used;
        v->writing = i;
        // Writing a terminator now keeps an empty value readable as "".
        v->text[v->used] = '\0';
        return true;
    }
    return false;
}

void VariableValue(void *context, const char *bytes, size_t length) {
    auto *v = static_cast<FcgiVariables *>(context);
    if (v->writing == kNotWriting) return;
    // Room for the whole value was made at its start.
    std::memcpy(v->text + v->used, bytes, length);
    v->used += static_cast<uint32_t>(length);
}

void VariableEnd(void *context) {
    auto *v = static_cast<FcgiVariables *>(context);
    if (v->writing == kNotWriting) return;
    const char *value = v->text + v->offset[v->writing];
    // A value containing a zero byte is kept only up to that byte; used is rewound past the rest
    // before the terminator is written.
    size_t kept = strnlen(value, v->used - v->offset[v->writing]);
    v->used = v->offset[v->writing] + static_cast<uint32_t>(kept);
    v->text[v->used++] = '\0';
    v->writing = kNotWriting;
}

}  // namespace

// used starts at 1, with text[0] reserved, so an offset of 0 always means the variable was not
// sent.
void FcgiVariablesClear(FcgiVariables *v) {
    std::memset(v->offset, 0, sizeof v->offset);
    v->text[0] = '\0';
    v->used = 1;
    v->writing = kNotWriting;
    v->overflow = false;
}

FcgiPairSink FcgiVariablesSink(FcgiVariables *v) { return FcgiPairSink{VariableBegin, VariableValue, VariableEnd, v}; }

// Returns null both for a name not in the list and for a listed variable the request did not
// carry.
const char *FcgiVariable(const FcgiVariables *v, const char *name) {
    for (size_t i = 0; i < kVariableCount; ++i) {
        if (kVariableNames[i] == name) return v->offset[i] != 0 ? v->text + v->offset[i] : nullptr;
    }
    return nullptr;
}

// ---- GET_VALUES ---------------------------------------------------------------------------------

namespace {

bool ValuesBegin(void *context, const char *name, uint32_t nameLength, uint32_t) {
    auto *asked = static_cast<FcgiValuesAsked *>(context);
    if (name == nullptr) return false;
    for (size_t i = 0; i < sizeof kKnownValues / sizeof kKnownValues[0]; ++i) {
        if (std::string_view(name, nameLength) == kKnownValues[i].name) asked->asked |= static_cast<uint8_t>(1u << i);
    }
    // Returning false means the decoder delivers no value bytes for these pairs.
    return false;  // the values of a query are empty, and not looked at
}

void ValuesValue(void *, const char *, size_t) {}
void ValuesEnd(void *) {}

}  // namespace

void FcgiValuesClear(FcgiValuesAsked *asked) { asked->asked = 0; }

FcgiPairSink FcgiValuesSink(FcgiValuesAsked *asked) { return FcgiPairSink{ValuesBegin, ValuesValue, ValuesEnd, asked}; }

// Only the asked names are written, so with none asked the content is empty. All three together
// take 17+16+18 bytes, so with the header the record is 59 bytes, within the 128 passed as
// capacity.
size_t FcgiEncodeValuesResult(uint8_t *out, const FcgiValuesAsked &asked) {
    size_t used = FCGI_HEADER_LEN;
    for (size_t i = 0; i < sizeof kKnownValues / sizeof kKnownValues[0]; ++i) {
        if (!(asked.asked & (1u << i))) continue;
        FcgiEncodePair(out, 128, &used, kKnownValues[i].name, kKnownValues[i].value);
    }
    FcgiEncodeHeader(out, FCGI_GET_VALUES_RESULT, 0, static_cast<uint16_t>(used - FCGI_HEADER_LEN));
    return used;
}
