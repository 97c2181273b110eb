// The FastCGI records as the resident mode reads and writes them: headers, the bodies of the
// records it sends, what a record that arrives means on a connection in a given state, the
// name-value pairs of the PARAMS and GET_VALUES streams decoded as their bytes arrive, and the
// store of the request variables the gateway reads. Pure decoding and encoding: no input or
// output, no allocation. gateway/fastcgi.cpp does the input and output.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint8_t FCGI_VERSION_1 = 1;
constexpr size_t FCGI_HEADER_LEN = 8;
constexpr size_t FCGI_MAX_CONTENT = 65535;

// Record types.
enum : uint8_t {
    FCGI_BEGIN_REQUEST = 1,
    FCGI_ABORT_REQUEST = 2,
    FCGI_END_REQUEST = 3,
    FCGI_PARAMS = 4,
    FCGI_STDIN = 5,
    FCGI_STDOUT = 6,
    FCGI_STDERR = 7,
    FCGI_DATA = 8,
    FCGI_GET_VALUES = 9,
    FCGI_GET_VALUES_RESULT = 10,
    FCGI_UNKNOWN_TYPE = 11,
};

// Roles (BEGIN_REQUEST), its flag, and the protocol statuses of END_REQUEST.
enum : uint16_t { FCGI_RESPONDER = 1, FCGI_AUTHORIZER = 2, FCGI_FILTER = 3 };
constexpr uint8_t FCGI_KEEP_CONN = 1;
enum : uint8_t { FCGI_REQUEST_COMPLETE = 0, FCGI_CANT_MPX_CONN = 1, FCGI_OVERLOADED = 2, FCGI_UNKNOWN_ROLE = 3 };

struct FcgiHeader {
    uint8_t version;
    uint8_t type;
    uint16_t requestId;
    uint16_t contentLength;
    uint8_t paddingLength;
};

FcgiHeader FcgiDecodeHeader(const uint8_t *bytes);
// Writes the 8 header bytes.
void FcgiEncodeHeader(uint8_t *out, uint8_t type, uint16_t requestId, uint16_t contentLength, uint8_t padding = 0);
// A whole END_REQUEST record (16 bytes) for the request, its application status (the exit status
// of the CGI program the request stands for) and the protocol status. Returns 16.
size_t FcgiEncodeEndRequest(uint8_t *out, uint16_t requestId, uint32_t appStatus, uint8_t protocolStatus);
// A whole UNKNOWN_TYPE record (16 bytes) naming the type that was not understood. Returns 16.
size_t FcgiEncodeUnknownType(uint8_t *out, uint8_t type);

struct FcgiBeginRequest {
    uint16_t role;
    uint8_t flags;
};
// The 8 body bytes of a BEGIN_REQUEST record.
FcgiBeginRequest FcgiDecodeBeginRequest(const uint8_t *body);

// ---- What an arriving record means ------------------------------------------------------

// The state of a connection, as far as the records that may arrive depend on it. One request
// at a time: a connection is idle, reading the PARAMS stream of its request, or running it.
enum class FcgiPhase : uint8_t { Idle, Params, Running };

struct FcgiConnection {
    FcgiPhase phase = FcgiPhase::Idle;
    uint16_t current = 0;    // the request in hand (Params, Running)
    uint16_t finishing = 0;  // a request whose END_REQUEST has gone out while its STDIN stream may
                             // still be coming (0: none); what remains of it is passed over
};

enum class FcgiAction : uint8_t {
    Begin,          // a request begins (its role still to be looked at)
    CantMultiplex,  // another request while one is in hand: END_REQUEST with FCGI_CANT_MPX_CONN
    Params,         // the request's PARAMS stream (an empty record ends it)
    Stdin,          // the request's STDIN stream (an empty record ends it)
    Abort,          // the web server gives the request up
    GetValues,      // answer with GET_VALUES_RESULT
    UnknownType,    // answer with UNKNOWN_TYPE
    Skip,           // content passed over: the DATA stream, or the rest of a finished request
    Malformed,      // not a record this connection can take: the connection is ended
};

// What the record means on the connection. For Malformed, *why (when not null) is set to a text
// that says what is wrong with it. The lengths of the content are not looked at here, except
// where a type fixes them (BEGIN_REQUEST: 8 bytes).
FcgiAction FcgiClassify(const FcgiHeader &header, const FcgiConnection &connection, const char **why);

// The connection's changes of state, the same for the resident process and anything that
// follows a connection's records: a responder request begins (its PARAMS stream follows); its
// PARAMS stream has ended (it runs); it is over, its END_REQUEST sent, with its STDIN stream read
// to the end or not (what is left of it is then passed over); and a record of the finished request
// arrives, which ends that passing over when it is the empty end of its STDIN stream or an abort
// (true then).
void FcgiRequestBegun(FcgiConnection *connection, uint16_t requestId);
void FcgiRequestRuns(FcgiConnection *connection);
void FcgiRequestOver(FcgiConnection *connection, bool stdinEnded);
bool FcgiFinishedRequestRecord(FcgiConnection *connection, const FcgiHeader &header);

// ---- Name-value pairs ---------------------------------------------------------------------

// Names longer than this are not kept: no variable the gateway reads, nor any name GET_VALUES
// may ask for, is that long.
constexpr size_t FCGI_NAME_CAPACITY = 64;

// Where decoded pairs go. begin is called once a pair's name is complete, with the name (not
// terminated; null when it was longer than FCGI_NAME_CAPACITY) and the lengths; it returns true
// to be given the value's bytes, which then come through value in pieces, in order. end closes
// every pair that began.
struct FcgiPairSink {
    bool (*begin)(void *context, const char *name, uint32_t nameLength, uint32_t valueLength);
    void (*value)(void *context, const char *bytes, size_t length);
    void (*end)(void *context);
    void *context;
};

// Decodes a stream of pairs fed in pieces of any size; it never needs more than the piece in
// hand and keeps nothing but the current pair's lengths and a short name.
struct FcgiPairDecoder {
    uint8_t stage;       // which part of a pair comes next
    uint8_t lengthBytes[4];
    uint8_t lengthHave;
    uint32_t nameLength;
    uint32_t valueLength;
    uint32_t left;       // bytes left of the name or the value being read
    bool wantValue;
    char name[FCGI_NAME_CAPACITY];
};

void FcgiPairsStart(FcgiPairDecoder *decoder);
void FcgiPairsFeed(FcgiPairDecoder *decoder, const uint8_t *data, size_t length, const FcgiPairSink &sink);
// true when the bytes fed so far end where a pair ends (or hold none): a stream that ends
// anywhere else does not decode.
bool FcgiPairsComplete(const FcgiPairDecoder *decoder);

// Appends one pair to out (capacity bytes); false, with nothing written, when it does not fit.
bool FcgiEncodePair(uint8_t *out, size_t capacity, size_t *used, const char *name, const char *value);

// ---- The request variables ---------------------------------------------------------------

// The variables of one request that the gateway reads, kept from its PARAMS stream: every other
// name is passed over as it arrives, so a request with large cookies or many headers takes no
// more room. The first value a name is given counts (as getenv finds the first); a value stops
// at its first zero byte (an environment variable could hold no more).
constexpr size_t FCGI_VARIABLES_CAPACITY = 65536;

struct FcgiVariables {
    uint32_t offset[16];   // where each known name's value starts in text; 0: not given
    uint32_t used;         // bytes of text in use (text[0] is never a value's)
    uint32_t writing;      // the known name whose value is arriving, or UINT32_MAX
    bool overflow;         // a value did not fit: the request cannot be passed on faithfully
    char text[FCGI_VARIABLES_CAPACITY];
};

void FcgiVariablesClear(FcgiVariables *variables);
// The sink that fills the variables from a PARAMS stream.
FcgiPairSink FcgiVariablesSink(FcgiVariables *variables);
// The value of a variable (null when the request did not give it, or the gateway does not keep
// that name).
const char *FcgiVariable(const FcgiVariables *variables, const char *name);

// ---- GET_VALUES ---------------------------------------------------------------------------

// What a GET_VALUES record asks about, decoded as it arrives.
struct FcgiValuesAsked {
    uint8_t asked;  // bit set of the names this responder knows that were asked for
};
void FcgiValuesClear(FcgiValuesAsked *asked);
FcgiPairSink FcgiValuesSink(FcgiValuesAsked *asked);
// The whole GET_VALUES_RESULT record (header included) answering the names asked: one process
// takes one connection and one request at a time, so FCGI_MAX_CONNS and FCGI_MAX_REQS are 1 and
// FCGI_MPXS_CONNS is 0; names it does not know are left out. out must hold 128 bytes. Returns
// the record's length.
size_t FcgiEncodeValuesResult(uint8_t *out, const FcgiValuesAsked &asked);
