#include "gateway/fastcgi.h"

#include "gateway/channel.h"
#include "gateway/fcgi_protocol.h"
#include "gateway/request.h"
#include "gateway/settings.h"
#include "gateway/trace.h"
#include "platform/bounded.h"

#include <cstring>

namespace {

// What taking in the connection's records led to.
enum class Event {
    None,          // the bytes at hand are used up (or a STDIN record waits for the body's reader)
    RequestReady,  // a responder request's PARAMS stream has ended: the request can run
    Body,          // body bytes were given to the reader
    BodyEnd,       // the request's STDIN stream has ended
    Aborted,       // the web server gave the request in hand up (FCGI_ABORT_REQUEST)
    Ended,         // the connection is over: closed by the web server, failed, malformed, or a stop
};

// All the state of the connection being served: fixed buffers, nothing allocated.
struct {
    EnlaceFastCgiWeb link;
    bool open;          // the connection can still be read and written
    bool stopping;      // a stop was requested while waiting for a request
    unsigned served;    // requests answered on the connection

    // Input: bytes received and not yet taken, in[start, end).
    uint8_t in[65536];
    size_t start, end;
    bool inRecord;      // a record's header has been taken; its content and padding follow
    FcgiHeader header;
    FcgiAction action;
    uint32_t contentLeft;
    uint32_t paddingLeft;
    uint8_t beginBody[8];
    size_t beginHave;

    // The request in hand.
    FcgiConnection state;
    bool keepConnection;
    bool stdinEnded;
    bool bodyDone;      // the request path reads no more of the body
    bool aborted;       // the web server gave the request up, or the connection is over
    FcgiPairDecoder params;
    FcgiVariables variables;
    FcgiPairDecoder valuesPairs;
    FcgiValuesAsked asked;

    // Output: one STDOUT record being filled (content at out + 8), and room behind it for the
    // records that end a request, so that the last of them all go out in one write.
    uint8_t out[FCGI_HEADER_LEN + FCGI_MAX_CONTENT + 2 * 16];
    size_t outContent;
} g;

int TraceHandle() { return AjustesWeb().traceLog; }

// ---- Output ---------------------------------------------------------------------------------

// Writes all the bytes to the web server; a failure ends the connection.
void SendRaw(const uint8_t *data, size_t length) {
    if (!g.open) return;
    while (length > 0) {
        int chunk = length > 1 << 30 ? 1 << 30 : static_cast<int>(length);
        int n = g.link.pipe ? PlatPipeWrite(data, static_cast<unsigned>(chunk))
                            : PlatSend(g.link.socket, reinterpret_cast<const char *>(data), chunk);
        if (n <= 0) {
            static const char lost[] = "FastCGI: the web server's connection failed while answering\r\n";
            EscribirTrazaWeb(TraceHandle(), lost, sizeof lost - 1);
            g.open = false;
            g.aborted = true;
            return;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
}

// The STDOUT record being filled, and behind it `trailer` bytes already placed, in one write.
void SendHeld(size_t trailer) {
    size_t from = FCGI_HEADER_LEN, length = trailer;
    if (g.outContent > 0) {
        FcgiEncodeHeader(g.out, FCGI_STDOUT, g.state.current, static_cast<uint16_t>(g.outContent));
        from = 0;
        length += FCGI_HEADER_LEN + g.outContent;
    }
    SendRaw(g.out + from, length);
    g.outContent = 0;
}

void FlushStdout() {
    if (g.outContent > 0) SendHeld(0);
}

void WriteStdout(const void *data, int length) {
    const auto *p = static_cast<const uint8_t *>(data);
    size_t left = length > 0 ? static_cast<size_t>(length) : 0;
    while (left > 0 && g.open && !g.aborted) {
        if (g.outContent == FCGI_MAX_CONTENT) FlushStdout();
        size_t n = FCGI_MAX_CONTENT - g.outContent < left ? FCGI_MAX_CONTENT - g.outContent : left;
        std::memcpy(g.out + FCGI_HEADER_LEN + g.outContent, p, n);
        g.outContent += n;
        p += n;
        left -= n;
    }
}

// A record of our own (a management answer, or the end of a request that is not in hand):
// whatever STDOUT is held goes first.
void SendRecord(const uint8_t *record, size_t length) {
    FlushStdout();
    SendRaw(record, length);
}

// The end of the request in hand: the last STDOUT content, the empty STDOUT record that ends
// the stream, and END_REQUEST, in one write.
void EndRequest(uint32_t status, uint8_t protocolStatus) {
    uint8_t *behind = g.out + FCGI_HEADER_LEN + g.outContent;
    FcgiEncodeHeader(behind, FCGI_STDOUT, g.state.current, 0);
    size_t trailer =
        FCGI_HEADER_LEN + FcgiEncodeEndRequest(behind + FCGI_HEADER_LEN, g.state.current, status, protocolStatus);
    SendHeld(trailer);
}

// ---- Input ----------------------------------------------------------------------------------

void Lose(const char *record) {
    EscribirTrazaWeb(TraceHandle(), record, static_cast<int>(std::strlen(record)));
    g.open = false;
    g.aborted = true;
}

void Malformed(const char *why) {
    EscribirTrazaFormatoWeb(PLAT_STDERR, "FastCGI: %s (record type %u, request %u, version %u): connection closed\n",
                            why, g.header.type, g.header.requestId, g.header.version);
    EscribirTrazaFormatoWeb(TraceHandle(), "FastCGI: %s: connection closed\r\n", why);
    g.open = false;
    g.aborted = true;
}

size_t Available() { return g.end - g.start; }

// Receives more of the connection (one read) behind what is at hand. With stopAware (while no
// request is in hand), a stop request ends the wait and the connection. false when nothing more
// is to come.
bool Fill(bool stopAware) {
    if (!g.open) return false;
    if (g.start == g.end) {
        g.start = g.end = 0;
    } else if (g.start > 0 && (g.end == sizeof g.in || g.end - g.start < FCGI_HEADER_LEN)) {
        std::memmove(g.in, g.in + g.start, g.end - g.start);
        g.end -= g.start;
        g.start = 0;
    }
    int n;
    if (g.link.pipe) {
        n = PlatPipeRead(g.in + g.end, static_cast<unsigned>(sizeof g.in - g.end), stopAware);
        if (n == -2) {
            g.stopping = true;
            g.open = false;
            return false;
        }
    } else {
        char *into = reinterpret_cast<char *>(g.in + g.end);
        const int room = static_cast<int>(sizeof g.in - g.end);
        // Between requests: a stop request, or (once a request has been served on it) another
        // connection waiting, ends this one. A request that is there already is taken at once.
        n = stopAware ? PlatRecvNoWait(g.link.socket, into, room) : PlatRecv(g.link.socket, into, room);
        if (n == PLAT_SOCKET_ERROR && stopAware && PlatLastSocketError() == PLAT_WSAEWOULDBLOCK) {
            const PlatSocket other = g.served > 0 ? g.link.listener : PLAT_INVALID_SOCKET;
            const int ready = PlatWaitReadableOrStop(g.link.socket, other);
            if (ready == 0 || ready == 2) {
                g.stopping = ready == 0;
                g.open = false;
                return false;
            }
            n = PlatRecv(g.link.socket, into, room);
        }
    }
    if (n <= 0) {
        // A record whose length runs past what arrived.
        if (g.inRecord || Available() > 0)
            EscribirTrazaFormatoWeb(PLAT_STDERR,
                                    "FastCGI: the connection ended inside a record (record type %u, request %u, "
                                    "version %u): connection closed\n",
                                    g.inRecord ? g.header.type : 0u, g.inRecord ? g.header.requestId : 0u,
                                    g.inRecord ? g.header.version : 0u);
        Lose(n == 0 ? "FastCGI: the web server closed the connection\r\n"
                    : "FastCGI: the web server's connection failed\r\n");
        return false;
    }
    g.end += static_cast<size_t>(n);
    return true;
}

void BeginRequest(const FcgiHeader &h) {
    FcgiBeginRequest begin = FcgiDecodeBeginRequest(g.beginBody);
    if (begin.role != FCGI_RESPONDER) {
        uint8_t record[16];
        SendRecord(record, FcgiEncodeEndRequest(record, h.requestId, 0, FCGI_UNKNOWN_ROLE));
        // Without FCGI_KEEP_CONN the web server expects the connection to be closed now.
        if (!(begin.flags & FCGI_KEEP_CONN)) g.open = false;
        return;
    }
    FcgiRequestBegun(&g.state, h.requestId);
    g.keepConnection = (begin.flags & FCGI_KEEP_CONN) != 0;
    g.stdinEnded = g.bodyDone = g.aborted = false;
    FcgiPairsStart(&g.params);
    FcgiVariablesClear(&g.variables);
}

// The content bytes of the record in hand that are not body bytes for the reader.
void TakeContent(const uint8_t *data, size_t length) {
    switch (g.action) {
    case FcgiAction::Begin: {
        size_t n = sizeof g.beginBody - g.beginHave < length ? sizeof g.beginBody - g.beginHave : length;
        std::memcpy(g.beginBody + g.beginHave, data, n);
        g.beginHave += n;
        break;
    }
    case FcgiAction::Params: FcgiPairsFeed(&g.params, data, length, FcgiVariablesSink(&g.variables)); break;
    case FcgiAction::GetValues: FcgiPairsFeed(&g.valuesPairs, data, length, FcgiValuesSink(&g.asked)); break;
    default: break;  // passed over
    }
}

// The record in hand is complete: act on it.
Event EndRecord() {
    const FcgiHeader &h = g.header;
    switch (g.action) {
    case FcgiAction::Begin: BeginRequest(h); return g.open ? Event::None : Event::Ended;
    case FcgiAction::CantMultiplex: {
        uint8_t record[16];
        SendRecord(record, FcgiEncodeEndRequest(record, h.requestId, 0, FCGI_CANT_MPX_CONN));
        return Event::None;
    }
    case FcgiAction::Params:
        if (h.contentLength > 0) return Event::None;
        if (!FcgiPairsComplete(&g.params)) {
            Malformed("a PARAMS stream that does not decode");
            return Event::Ended;
        }
        FcgiRequestRuns(&g.state);
        return Event::RequestReady;
    case FcgiAction::Stdin:
        if (h.contentLength > 0) return Event::None;
        g.stdinEnded = true;
        return Event::BodyEnd;
    case FcgiAction::Abort: {
        static const char record[] = "FastCGI: the web server aborted the request\r\n";
        EscribirTrazaWeb(TraceHandle(), record, sizeof record - 1);
        g.aborted = true;
        return Event::Aborted;
    }
    case FcgiAction::GetValues: {
        if (!FcgiPairsComplete(&g.valuesPairs)) {
            Malformed("a GET_VALUES record that does not decode");
            return Event::Ended;
        }
        uint8_t record[128];
        SendRecord(record, FcgiEncodeValuesResult(record, g.asked));
        return Event::None;
    }
    case FcgiAction::UnknownType: {
        uint8_t record[16];
        SendRecord(record, FcgiEncodeUnknownType(record, h.type));
        return Event::None;
    }
    case FcgiAction::Skip:
        // The end of a finished request's STDIN stream, or its abort: nothing more of it follows.
        return FcgiFinishedRequestRecord(&g.state, h) ? Event::BodyEnd : Event::None;
    case FcgiAction::Malformed: break;
    }
    return Event::None;
}

// Takes in the connection's records, one after another, until something the caller waits for
// happens. With block, more is received whenever the bytes at hand are used up; without, it
// returns Event::None then. A body reader (body not null) is given the content of the request's
// STDIN records; without one, a STDIN record with content stops the taking (Event::None) until
// the body is read or declared done, after which such content is passed over.
Event Pump(bool block, uint8_t *body = nullptr, unsigned capacity = 0, int *got = nullptr) {
    for (;;) {
        if (!g.open) return Event::Ended;
        if (!g.inRecord) {
            if (Available() < FCGI_HEADER_LEN) {
                if (!block) return Event::None;
                if (!Fill(g.state.phase == FcgiPhase::Idle)) return Event::Ended;
                continue;
            }
            g.header = FcgiDecodeHeader(g.in + g.start);
            g.start += FCGI_HEADER_LEN;
            const char *why = "";
            g.action = FcgiClassify(g.header, g.state, &why);
            if (g.action == FcgiAction::Malformed) {
                Malformed(why);
                return Event::Ended;
            }
            g.inRecord = true;
            g.contentLeft = g.header.contentLength;
            g.paddingLeft = g.header.paddingLength;
            if (g.action == FcgiAction::Begin) g.beginHave = 0;
            if (g.action == FcgiAction::GetValues) {
                FcgiPairsStart(&g.valuesPairs);
                FcgiValuesClear(&g.asked);
            }
        }
        if (g.contentLeft > 0) {
            const bool bodyBytes = g.action == FcgiAction::Stdin;
            if (bodyBytes && body == nullptr && !g.bodyDone) return Event::None;
            if (Available() == 0) {
                if (!block) return Event::None;
                if (!Fill(false)) return Event::Ended;
                continue;
            }
            size_t n = Available() < g.contentLeft ? Available() : g.contentLeft;
            if (bodyBytes && body != nullptr) {
                if (n > capacity) n = capacity;
                std::memcpy(body, g.in + g.start, n);
                *got = static_cast<int>(n);
            } else {
                TakeContent(g.in + g.start, n);
            }
            g.start += n;
            g.contentLeft -= static_cast<uint32_t>(n);
            if (bodyBytes && body != nullptr) return Event::Body;
            continue;
        }
        if (g.paddingLeft > 0) {
            if (Available() == 0) {
                if (!block) return Event::None;
                if (!Fill(false)) return Event::Ended;
                continue;
            }
            size_t n = Available() < g.paddingLeft ? Available() : g.paddingLeft;
            g.start += n;
            g.paddingLeft -= static_cast<uint32_t>(n);
            continue;
        }
        g.inRecord = false;
        Event e = EndRecord();
        if (e != Event::None) return e;
    }
}

// ---- The request source and reply sink of the resident mode -----------------------------------

const char *Variable(const char *name) { return FcgiVariable(&g.variables, name); }

int ReadBody(void *data, unsigned length) {
    if (length == 0) return 0;
    for (;;) {
        if (g.stdinEnded || g.aborted || !g.open) return 0;
        int got = 0;
        Event e = Pump(true, static_cast<uint8_t *>(data), length, &got);
        if (e == Event::Body) return got;
        if (e != Event::None) return 0;
    }
}

void NothingToSwitch() {}

void BodyDone() { g.bodyDone = true; }

bool InForce() { return g.open && !g.aborted; }

bool WaitForReply(int32_t server) {
    for (;;) {
        // Records already at hand first (a GET_VALUES, an abort, the end of STDIN).
        Event e = Pump(false);
        if (!InForce()) return false;
        if (e != Event::None) continue;
        // The web server's side is watched too, unless a STDIN record waits for the body's reader
        // (its bytes are not to be taken here) or it is the pipe, which select cannot watch.
        const bool bodyWaits = g.inRecord && g.action == FcgiAction::Stdin && g.contentLeft > 0 && !g.bodyDone;
        const bool watch = !g.link.pipe && !bodyWaits;
        const PlatSocket sockets[2] = {server, g.link.socket};
        bool ready[2] = {false, false};
        // With answer bytes held, a look first: when more has arrived already, they go out
        // together; otherwise they go to the web server before the wait.
        int n = g.outContent > 0 ? PlatSelectRead(sockets, watch ? 2 : 1, ready, 0) : 0;
        if (n > 0 && ready[0]) return true;
        if (n == 0) {
            FlushStdout();
            if (!InForce()) return false;
            n = PlatSelectRead(sockets, watch ? 2 : 1, ready, -1);
        }
        if (n < 0 || ready[0]) return true;  // a failure is the receive's to report
        if (ready[1] && !Fill(false)) return false;
    }
}

constexpr CanalWeb kFastCgi{Variable, ReadBody, WriteStdout, NothingToSwitch, BodyDone, WaitForReply, InForce};

// The answer to a request whose variables do not fit their store: it cannot be passed on as
// it came, so it is not passed on at all.
int RefuseOversizedRequest() {
    EscribirTrazaFormatoWeb(PLAT_STDERR,
                            "FastCGI: the variables of request %u take more than %u bytes: answered with status 431\n",
                            g.state.current, static_cast<unsigned>(FCGI_VARIABLES_CAPACITY));
    static const char answer[] =
        "Status: 431 Request Header Fields Too Large\nContent-Type: text/plain\n\n"
        "The request's variables are larger than the gateway accepts.\n";
    WriteStdout(answer, sizeof answer - 1);
    return 1;
}

void RunRequest(int argc, char **argv) {
    int status = g.variables.overflow ? RefuseOversizedRequest() : AtenderPeticionWeb(argc, argv, false);
    // An aborted request is answered with END_REQUEST as well, while the connection lasts.
    EndRequest(static_cast<uint32_t>(status), FCGI_REQUEST_COMPLETE);
    // What may still come of its STDIN stream is passed over.
    FcgiRequestOver(&g.state, g.stdinEnded);
}

}  // namespace

void AtenderConexionFastCgiWeb(EnlaceFastCgiWeb enlace, int argc, char **argv) {
    g.link = enlace;
    g.open = true;
    g.stopping = false;
    g.served = 0;
    g.start = g.end = 0;
    g.inRecord = false;
    g.state = FcgiConnection{};
    g.outContent = 0;
    g.keepConnection = false;
    FcgiVariablesClear(&g.variables);
    UsarCanalWeb(&kFastCgi);
    bool lastRequestDone = false;
    for (;;) {
        Event e = Pump(true);
        if (e == Event::Ended) break;
        if (lastRequestDone && e == Event::BodyEnd) break;
        if (e == Event::Aborted) {
            // Given up before it ran (during its PARAMS stream): it is answered all the same, and
            // what may still come of it is passed over.
            EndRequest(0, FCGI_REQUEST_COMPLETE);
            FcgiRequestOver(&g.state, false);
            if (!g.keepConnection) break;
            continue;
        }
        if (e != Event::RequestReady) continue;
        RunRequest(argc, argv);
        ++g.served;
        if (!g.open || PlatStopRequested()) break;
        if (!g.keepConnection) {
            // The connection ends with this request, but not before the rest of its STDIN stream
            // has been read and passed over: closed with bytes unread, it would be reset under the
            // answer just sent. A stop request, or another connection waiting, ends it at once.
            if (g.state.finishing == 0) break;
            lastRequestDone = true;
        }
    }
    UsarCanalWeb(nullptr);
    if (!enlace.pipe) PlatCloseSocket(enlace.socket);
}
