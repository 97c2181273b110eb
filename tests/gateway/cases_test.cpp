// The gateway from CGI request to reply, one table row per behaviour: the .cnf file, the
// command line, the environment and the body go in; the exact bytes each application server
// received, standard output, the exit status and the trace file come out.
#include "harness.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "tests/support/system.h"

using namespace gwtest;

namespace {

// Every row starts from this environment. REMOTE_ADDR becomes CLIP, SCRIPT_NAME becomes PROG, and
// the three SERVER_ values are copied into the head, as HEAD and PRE spell out. The script name
// also makes the default configuration name kestrcl.cnf.
const std::vector<std::string> kBaseEnv = {
    "REQUEST_METHOD=GET",       "REMOTE_ADDR=10.1.2.3", "SERVER_NAME=lib.example",
    "SERVER_PROTOCOL=HTTP/1.1", "SERVER_PORT=80",       "SCRIPT_NAME=/cgi-bin/kestrcl.exe",
};

// kServe and kRefuse name only a mode and leave every other PeerSetup field at its default. A Case
// uses kServe for the lower port and kRefuse for the higher one unless a row says otherwise.
const PeerSetup kServe{Peer::Serve};
const PeerSetup kRefuse{Peer::Refuse};

// One row of the table. Every field has a default, so a row names only what differs through
// designated initializers. The placeholders {PORT}, {PORT2}, {PORTm1}, {PORT2m1} and {PORTp65536}
// in the text fields are replaced with real port numbers by Fill. {REPLY} is replaced with the
// reply of the server the row expects to answer.
struct Case {
    std::string name;
    // The default configuration points the gateway at the lower test port, and LOG=1 makes it
    // write the trace that rows check against TRACE_OK and the other trace texts.
    std::string cnf = "PORT={PORT}\nLOG=1\n";
    // This must be the name the gateway derives from SCRIPT_NAME. For example, the
    // ConfigurationNamedAfterScript row pairs /cgi-bin/opac.web.exe with opac.cnf.
    std::string cnfName = "kestrcl.cnf";  // empty: no configuration file at all
    bool cnfIsDirectory = false;          // a directory stands in the configuration file's place
    bool cnfIsFifo = false;               // a FIFO that nobody writes to stands in its place
    // Entries are applied over kBaseEnv by Environment, and ports are filled in afterwards, so a
    // value may hold placeholders.
    std::vector<std::string> env = {};    // over the base environment; "NAME" alone unsets it
    // Arguments are filled with ports too. The query-word rows show that arguments matching the
    // decoded words of QUERY_STRING are not taken as options.
    std::vector<std::string> args = {};
    // This is what the gateway can read as the request body. The rows show it forwards at most
    // CONTENT_LENGTH bytes: PostBodyLongerThanLength sends abc out of abcdef, and a shorter body
    // is sent as far as it goes.
    std::string body = "";
    // The test gives whichever of its two peers has the lower port this setup, so rows can rely on
    // the order of {PORT} and {PORT2}.
    PeerSetup base = kServe;     // the lower of the two ports
    PeerSetup second = kRefuse;  // the higher one
    // expectWire compares the whole list of connections. nullopt therefore demands that no
    // connection was made, and a value demands exactly one connection that received exactly these
    // bytes.
    std::optional<std::string> baseWire = std::nullopt;    // nullopt: no connection expected
    std::optional<std::string> secondWire = std::nullopt;
    // In this table, every row that expects status 1 also expects a fallback page on standard
    // output.
    int status = 0;
    // The default expects the answering server's reply to be relayed unchanged as the gateway's
    // standard output.
    std::string out = "{REPLY}";
    // This is compared against a prefix of out as long as what actually came, so any cut-off point
    // passes but a single wrong byte does not.
    bool outMayBreakOff = false;  // standard output may be any beginning of `out` (a reply cut short)
    // An empty string makes the test count .log files under the whole working directory and expect
    // none.
    std::optional<std::string> trace = std::nullopt;  // nullopt: not looked at; "": no trace file at all
    // This is a directory under the working directory where the trace is expected. The test
    // creates sub for the LOGPATH=sub/ rows.
    std::string traceDir = "";
};

// Pieces of the expected texts.
const std::string PRE = "KSCLIWEB=/kestr&SERVER_NAME=lib.example&SERVER_PROTOCOL=HTTP/1.1&SERVER_PORT=80&";
// The configuration line OPAC=1 adds MODEL and HOLD to the head with these defaults, as the
// OpacWithTrailingSpaceCounts row shows. A later MODEL or HOLD line replaces them.
const std::string OPAC_PRE = "KSCLIWEB=/kestr&MODEL=1&SERVER_NAME=lib.example&SERVER_PROTOCOL=HTTP/1.1&SERVER_PORT=80&HOLD=0&";
// The head of a GET request. The leading 0 becomes 1 for a POST, and for multipart it becomes 2
// followed by -- and the boundary. HEAD.substr(1) keeps the rest, and HEAD.substr(2) drops 0& so
// that a PATH item can be put first: "0&PATH=/gif&" + HEAD.substr(2).
const std::string HEAD = "0&CLIP=10.1.2.3&PROG=/cgi-bin/kestrcl.exe&" + PRE;
// On the wire, the head is followed by the query string (GET) or the body (POST), and then by this
// text. For multipart, a line feed separates the head from the body.
const std::string END = "\n###FIN###\n";
// Each trace entry starts with @ and ends in CR LF.
const std::string OPEN = "@file kestrcl open\r\n";
const std::string START = "@ConectarServerWeb -> '127.0.0.1' '{PORT}'\r\n";
// Only multi-port traces have this entry. Single-port rows log @bMultiport 0 in its place.
const std::string NPORT = "@nPort '{PORT}' nPuertoBase\r\n";
// The relayed reply appears in the trace between two @ signs, with {REPLY} filled in by the test.
const std::string RELAY = "@{REPLY}@\r\n";
// This entry closes an exchange whether or not a reply came. Traces that end in @NoServer or
// @timeout have no such entry.
const std::string FINISH = "@ConectarServerWeb <- (S)\r\n";
// TRACE_OK is the full trace of a successful exchange on the base port, and TRACE_OK2 is the same
// on the second port.
const std::string TRACE_OK = OPEN + START + NPORT + RELAY + FINISH;
const std::string TRACE_OK2 = OPEN + "@ConectarServerWeb -> '127.0.0.1' '{PORT2}'\r\n@nPort '{PORT2}' nPuertoBase\r\n" +
                              RELAY + FINISH;
// These are the CGI headers in front of each fallback page; the empty line ends them.
const std::string HEADER = "Content-Type: text/html\nCache-Control: no-cache\nX-Accel-Cache-Control: no-cache\n\n";

// The fallback page replaces the top window's location with target exactly as given. Rooted adds a
// leading slash, which the rows expect when HTTPDIR starts with neither / nor . (kestr becomes
// /kestr/... while .kestr stays as it is).
std::string Relative(const std::string &target) {
    return HEADER + "<html><body><script>top.location.replace('" + target + "');</script></body></html>";
}
std::string Rooted(const std::string &target) { return Relative("/" + target); }
// This is the timeout page used when TIMEOUTURL is relative. It is compared byte for byte, tabs
// and line feeds included. The rows with a TIMEOUTURL that starts with / expect the plain Relative
// page, with no directory in front.
std::string DialogAware(const std::string &url) {
    return HEADER + "<html><body><script>\nvar url='" + url +
           "';\nvar win=top;\nif(this.dialogArguments)\n{\n\tvar dlgArg = this.dialogArguments;\n"
           "\tif(dlgArg[0]){win=dlgArg[0];}\n\telse{win=dlgArg;}\n\tif(win.theApp){win=win.theApp.m_oJS.KsxMain;}\n"
           "\tif(parent.theApp){win=parent.theApp.m_oJS.KsxMain;}\n"
           "\tif((dlgArg[0]) && (typeof(dlgArg[0].close)=='object')){dlgArg[0].close();}\n"
           "\tif(dlgArg && (typeof(dlgArg.close)=='object')){dlgArg.close();}\n\tthis.close();\n}\n"
           "win.location.replace(url);</script></body></html>";
}
// The default directory is /kestr. The page URL is the directory, then the page path, then ?dir=
// and the directory again. NOSERVER is appended after the directory and a slash even when it
// starts with /, which gives //portal in NoServerPageUrlAfterDirectory.
const std::string NOSERVER_PAGE = Relative("/kestr/html/noserver.html?dir=/kestr");
const std::string TIMEOUT_PAGE = DialogAware("/kestr/html/timeout.html?dir=/kestr");
// This is the trace of a refused connection on the base port: the same opening entries as a
// successful exchange, then the socket error and @NoServer.
const std::string NOSERVER_TRACE = OPEN + START + NPORT + "@SOCKET_ERROR \r\n@NoServer\r\n";

// Builds the environment a row runs with. Entries are split at their first = only, so
// QUERY_STRING=a=1&b=%20 keeps a=1&b=%20 as its value. An entry without = removes that name, which
// is how UnsetMethodIsGet drops REQUEST_METHOD. The std::map lets an override replace a base value
// and returns the variables sorted by name.
std::vector<std::string> Environment(const std::vector<std::string> &overrides) {
    std::map<std::string, std::string> vars;
    auto apply = [&](const std::string &e) {
        size_t eq = e.find('=');
        if (eq == std::string::npos) vars.erase(e);
        else vars[e.substr(0, eq)] = e.substr(eq + 1);
    };
    for (auto &e : kBaseEnv) apply(e);
    for (auto &e : overrides) apply(e);
    std::vector<std::string> env;
    for (auto &[k, v] : vars) env.push_back(k + "=" + v);
    return env;
}

// PATH_INFO made only of '&': every one is sent as %26, and the value is cut, between two escapes,
// so that the whole head fills the 32,799 bytes it may hold.
std::string AmpersandsPathHead() {
    // This is HEAD without its leading 0&, the part that follows the PATH item.
    const std::string tail = "CLIP=10.1.2.3&PROG=/cgi-bin/kestrcl.exe&" + PRE;
    // Each escape takes 3 bytes, and the division rounds down, so the head ends on a whole %26 and
    // may fall up to 2 bytes short of 32,799.
    const size_t escapes = (32799 - std::string("0&PATH=&").size() - tail.size()) / 3;
    std::string escaped;
    for (size_t i = 0; i < escapes; ++i) escaped += "%26";
    // The escaped value goes between PATH= and the & that ends the item, which matches the fixed
    // bytes subtracted above.
    return "0&PATH=" + escaped + "&" + tail;
}

// Builds all rows each time it is called. ValuesIn copies them into the parameter list at
// instantiation.
std::vector<Case> Cases() {
    // The 100,000-byte body appears both as the request body and inside the expected wire, so
    // Post100000Bytes checks that it is forwarded whole.
    const std::string big(100000, 'b');
    // This is 604 characters long, so PROG must show only its first 255. The row's configuration
    // name is its 100 k characters plus .cnf, without the directory or the 500-byte extension.
    const std::string longScript = "/x/" + std::string(100, 'k') + "." + std::string(500, 'e');
    // Expected lengths count what reaches the wire. For example, a 600-byte multipart boundary
    // gives -- plus 509 bytes, 511 in all, and three 5,000-byte SERVER_ values give 1,024 bytes
    // each.
    return {
        // ---- the exchange: methods, payloads, head items ----
        {.name = "GetWithQuery", .env = {"QUERY_STRING=a=1&b=%20"}, .baseWire = HEAD + "a=1&b=%20" + END, .trace = TRACE_OK},
        {.name = "GetWithoutQuery", .baseWire = HEAD + END, .trace = TRACE_OK},
        {.name = "UnsetMethodIsGet", .env = {"REQUEST_METHOD", "QUERY_STRING=q"}, .baseWire = HEAD + "q" + END},
        {.name = "PostForm",
         .env = {"REQUEST_METHOD=POST", "CONTENT_LENGTH=7", "QUERY_STRING=notsent=1"},
         .body = "x=1&y=2",
         .baseWire = "1" + HEAD.substr(1) + "x=1&y=2" + END},
        {.name = "PostLowerCase", .env = {"REQUEST_METHOD=post", "CONTENT_LENGTH=3"}, .body = "a=b",
         .baseWire = "1" + HEAD.substr(1) + "a=b" + END},
        {.name = "PostMixedCaseIsNotPost",
         .env = {"REQUEST_METHOD=Post", "CONTENT_LENGTH=4", "QUERY_STRING=q=1"},
         .body = "BODY",
         .baseWire = HEAD + "q=1" + END},
        {.name = "PostWithoutLength", .env = {"REQUEST_METHOD=POST"}, .body = "ignored",
         .baseWire = "1" + HEAD.substr(1) + END},
        {.name = "PostZeroLength", .env = {"REQUEST_METHOD=POST", "CONTENT_LENGTH=0"}, .body = "ignored",
         .baseWire = "1" + HEAD.substr(1) + END},
        {.name = "PostNegativeLength", .env = {"REQUEST_METHOD=POST", "CONTENT_LENGTH=-5"}, .body = "ignored",
         .baseWire = "1" + HEAD.substr(1) + END},
        {.name = "PostBodyShorterThanLength", .env = {"REQUEST_METHOD=POST", "CONTENT_LENGTH=100"},
         .body = "only ten b", .baseWire = "1" + HEAD.substr(1) + "only ten b" + END},
        {.name = "PostBodyLongerThanLength", .env = {"REQUEST_METHOD=POST", "CONTENT_LENGTH=3"}, .body = "abcdef",
         .baseWire = "1" + HEAD.substr(1) + "abc" + END},
        {.name = "Post100000Bytes", .env = {"REQUEST_METHOD=POST", "CONTENT_LENGTH=100000"}, .body = big,
         .baseWire = "1" + HEAD.substr(1) + big + END},
        {.name = "Multipart",
         .env = {"REQUEST_METHOD=POST", "CONTENT_LENGTH=11", "CONTENT_TYPE=multipart/form-data; boundary=XyZ"},
         .body = "--XyZ\r\npart",
         .baseWire = "2--XyZ" + HEAD.substr(1) + "\n--XyZ\r\npart" + END},
        {.name = "MultipartBoundaryEndsAtAForeignByte",  // '&' cannot start head items of the browser's making
         .env = {"REQUEST_METHOD=POST", "CONTENT_LENGTH=1", "CONTENT_TYPE=multipart/form-data; boundary=x&CLIP=6.6.6.6"},
         .body = "z",
         .baseWire = "2--x" + HEAD.substr(1) + "\nz" + END},
        {.name = "MultipartBoundaryEndsAtLineFeedAndParameter",
         .env = {"REQUEST_METHOD=POST", "CONTENT_LENGTH=1",
                 "CONTENT_TYPE=multipart/form-data; boundary=aZ09'()+_,-./:=? end\n###FIN###; charset=x"},
         .body = "z",
         .baseWire = "2--aZ09'()+_,-./:=? end" + HEAD.substr(1) + "\nz" + END},
        {.name = "MultipartBoundaryQuoted",
         .env = {"REQUEST_METHOD=POST", "CONTENT_LENGTH=1", "CONTENT_TYPE=multipart/form-data; boundary=\"a b\"; charset=x"},
         .body = "z",
         .baseWire = "2--a b" + HEAD.substr(1) + "\nz" + END},
        {.name = "MultipartBoundaryEmpty",
         .env = {"REQUEST_METHOD=POST", "CONTENT_LENGTH=1", "CONTENT_TYPE=multipart/form-data; boundary=&CLIP=6.6.6.6"},
         .body = "z",
         .baseWire = "2--" + HEAD.substr(1) + "\nz" + END},
        {.name = "MultipartWithoutBlankIsPlainPost",
         .env = {"REQUEST_METHOD=POST", "CONTENT_LENGTH=4", "CONTENT_TYPE=multipart/form-data;boundary=XyZ"},
         .body = "data",
         .baseWire = "1" + HEAD.substr(1) + "data" + END},
        {.name = "MultipartBoundaryCutTo511",
         .env = {"REQUEST_METHOD=POST", "CONTENT_LENGTH=1",
                 "CONTENT_TYPE=multipart/form-data; boundary=" + std::string(600, 'q')},
         .body = "z",
         .baseWire = "2--" + std::string(509, 'q') + HEAD.substr(1) + "\nz" + END},
        {.name = "PathInfoSentWhole", .env = {"PATH_INFO=/books/42 loans%41+?=;", "QUERY_STRING=x"},
         .baseWire = "0&PATH=/books/42 loans%41+?=;&" + HEAD.substr(2) + "x" + END},
        {.name = "PathInfoAmpersandAndLineBreaksEscaped",  // a decoded path cannot add head items nor end the head
         .env = {"PATH_INFO=/a&CLIP=6.6.6.6&x\r\n###FIN###\n%26&"},
         .baseWire = "0&PATH=/a%26CLIP=6.6.6.6%26x%0D%0A###FIN###%0A%26%26&" + HEAD.substr(2) + END},
        {.name = "DirectFormPathEscaped",
         .env = {"PATH_INFO=/X{PORT2}/a&PROG=x"},
         .base = kServe, .second = kServe,
         .secondWire = "0&PATH=/X{PORT2}/a%26PROG=x&CLIP=10.1.2.3&PROG=/cgi-bin/kestrcl.exe&" + END},
        {.name = "EmptyPathInfoIsSent", .env = {"PATH_INFO="}, .baseWire = "0&PATH=&" + HEAD.substr(2) + END},
        {.name = "CgiVariablesUnset",
         .env = {"SERVER_NAME", "SERVER_PROTOCOL", "SERVER_PORT"},
         .baseWire = "0&CLIP=10.1.2.3&PROG=/cgi-bin/kestrcl.exe&KSCLIWEB=/kestr&SERVER_NAME=&SERVER_PROTOCOL=&SERVER_PORT=&" + END},
        {.name = "CgiVariablesCutTo1024",
         .env = {"SERVER_NAME=" + std::string(5000, 'n'), "SERVER_PROTOCOL=" + std::string(5000, 'p'),
                 "SERVER_PORT=" + std::string(5000, 't')},
         .baseWire = "0&CLIP=10.1.2.3&PROG=/cgi-bin/kestrcl.exe&KSCLIWEB=/kestr&SERVER_NAME=" + std::string(1024, 'n') +
                     "&SERVER_PROTOCOL=" + std::string(1024, 'p') + "&SERVER_PORT=" + std::string(1024, 't') + "&" + END},
        {.name = "ServerClosesWithoutReply", .base = {Peer::Silent}, .baseWire = HEAD + END, .out = "",
         .trace = OPEN + START + NPORT + FINISH},
        {.name = "ReceiveErrorEndsReply", .base = {Peer::Reset}, .baseWire = HEAD + END, .out = "",
         .trace = OPEN + START + NPORT + "@TcpipRecibirBloque error='10054'\r\n" + FINISH},

        // ---- faults: a server that goes away in the middle of its reply, hostile variables ----
        {.name = "ServerClosesMidReply",  // what came is relayed; the exchange ends as ever
         .base = {.mode = Peer::PartialClose, .partial = 30}, .baseWire = HEAD + END,
         .out = "Content-Type: text/plain\n\nhell",
         .trace = OPEN + START + NPORT + "@Content-Type: text/plain\n\nhell@\r\n" + FINISH},
        {.name = "ServerResetsMidReply",  // what came before the reset may be relayed, nothing else
         .base = {.mode = Peer::PartialReset, .partial = 30}, .baseWire = HEAD + END,
         .out = "Content-Type: text/plain\n\nhell", .outMayBreakOff = true},
        {.name = "QueryStringOf100000BytesSentWhole", .env = {"QUERY_STRING=" + std::string(100000, 'q')},
         .baseWire = HEAD + std::string(100000, 'q') + END},
        {.name = "PathInfoOfAmpersandsCutBetweenEscapes", .env = {"PATH_INFO=" + std::string(100000, '&')},
         .baseWire = AmpersandsPathHead() + END},
        {.name = "PathInfoControlBytesSentAsTheyAre", .env = {"PATH_INFO=/\x01\x1f\x7f\xff\t%0A"},
         .baseWire = "0&PATH=/\x01\x1f\x7f\xff\t%0A&" + HEAD.substr(2) + END},
        {.name = "MethodOf100000BytesIsNotPost",
         .env = {"REQUEST_METHOD=" + std::string(100000, 'P'), "CONTENT_LENGTH=4", "QUERY_STRING=q"}, .body = "BODY",
         .baseWire = HEAD + "q" + END},
        {.name = "ContentLengthBeyondRangeReadsToTheEnd",
         .env = {"REQUEST_METHOD=POST", "CONTENT_LENGTH=99999999999999999999999999"}, .body = "abc",
         .baseWire = "1" + HEAD.substr(1) + "abc" + END},
        {.name = "ContentLengthWithBlanksAndLetters",
         .env = {"REQUEST_METHOD=POST", "CONTENT_LENGTH= \t4abc"}, .body = "abcdef",
         .baseWire = "1" + HEAD.substr(1) + "abcd" + END},
        {.name = "ContentLengthNotANumber", .env = {"REQUEST_METHOD=POST", "CONTENT_LENGTH=0x10"}, .body = "abc",
         .baseWire = "1" + HEAD.substr(1) + END},

        // ---- client address ----
        {.name = "ForwardedForFirstAddress",
         .env = {"HTTP_X_FORWARDED_FOR=for client 10.0.0.7, 10.0.0.1", "HTTP_CLIENT_IP=10.9.9.9"},
         .baseWire = "0&CLIP=10.0.0.7&PROG=/cgi-bin/kestrcl.exe&" + PRE + END},
        {.name = "ForwardedForWithoutDigitFallsBackToClientIp",
         .env = {"HTTP_X_FORWARDED_FOR=unknown", "HTTP_CLIENT_IP=ip 10.9.9.9"},
         .baseWire = "0&CLIP=10.9.9.9&PROG=/cgi-bin/kestrcl.exe&" + PRE + END},
        {.name = "NoDigitsAnywhereFallsBackToRemoteAddr",
         .env = {"HTTP_X_FORWARDED_FOR=unknown", "HTTP_CLIENT_IP=none"},
         .baseWire = HEAD + END},
        {.name = "ForwardedRunCutTo20",
         .env = {"HTTP_X_FORWARDED_FOR=" + std::string(5000, ' ') + "1234567890.1234567890.1234567890"},
         .baseWire = "0&CLIP=1234567890.123456789&PROG=/cgi-bin/kestrcl.exe&" + PRE + END},
        {.name = "ForwardedOtherNotationGivesLeadingDigits",
         .env = {"HTTP_X_FORWARDED_FOR=2001:db8::1"},
         .baseWire = "0&CLIP=2001&PROG=/cgi-bin/kestrcl.exe&" + PRE + END},
        {.name = "RemoteAddrCutTo511", .env = {"REMOTE_ADDR=" + std::string(1000, 'r')},
         .baseWire = "0&CLIP=" + std::string(511, 'r') + "&PROG=/cgi-bin/kestrcl.exe&" + PRE + END},
        {.name = "RemoteAddrSwitchOffSendsIP",
         .cnf = "PORT={PORT}\nHTTP_REMOTE_ADDR=0\n",
         .env = {"HTTP_X_FORWARDED_FOR=10.0.0.7", "HTTP_CLIENT_IP=10.9.9.9"},
         .baseWire = "0&CLIP=IP&PROG=/cgi-bin/kestrcl.exe&" + PRE + END},
        {.name = "ForwardedForSwitchOff",
         .cnf = "PORT={PORT}\nHTTP_X_FORWARDED_FOR=0\n",
         .env = {"HTTP_X_FORWARDED_FOR=10.0.0.7", "HTTP_CLIENT_IP=10.9.9.9"},
         .baseWire = "0&CLIP=10.9.9.9&PROG=/cgi-bin/kestrcl.exe&" + PRE + END},
        {.name = "BothHeaderSwitchesOff",
         .cnf = "PORT={PORT}\nHTTP_X_FORWARDED_FOR=0\nHTTP_CLIENT_IP=0\n",
         .env = {"HTTP_X_FORWARDED_FOR=10.0.0.7", "HTTP_CLIENT_IP=10.9.9.9"},
         .baseWire = HEAD + END},

        // ---- direct form and ports ----
        {.name = "DirectForm",
         .env = {"PATH_INFO=/X{PORT2}/search"},
         .base = kServe, .second = kServe,
         .secondWire = "0&PATH=/X{PORT2}/search&CLIP=10.1.2.3&PROG=/cgi-bin/kestrcl.exe&" + END,
         .trace = TRACE_OK2},
        {.name = "DashIForgetsPathInfo",
         .env = {"PATH_INFO=/X{PORT2}"}, .args = {"-i"},
         .base = kServe, .second = kServe,
         .baseWire = HEAD + END},
        {.name = "OpacDirectForm",
         .cnf = "PORT={PORT}\nOPAC=1\n",
         .env = {"PATH_INFO=/O{PORT2}"},
         .base = kServe, .second = kServe,
         .secondWire = "0&PATH=/O{PORT2}&OAI=0&CLIP=10.1.2.3&PROG=/cgi-bin/kestrcl.exe&" + END},
        {.name = "OpacXIsNotDirect",
         .cnf = "PORT={PORT}\nOPAC=1\n",
         .env = {"PATH_INFO=/X{PORT2}"},
         .base = kServe, .second = kServe,
         .baseWire = "0&PATH=/X{PORT2}&OAI=0&CLIP=10.1.2.3&PROG=/cgi-bin/kestrcl.exe&" + OPAC_PRE + END},
        {.name = "DirectFormWithoutDigitsIsPortZero",
         .env = {"PATH_INFO=/X"},
         .status = 1, .out = TIMEOUT_PAGE,
         .trace = OPEN + "@ConectarServerWeb -> '127.0.0.1' '0'\r\n@SOCKET_ERROR \r\n@timeout\r\n"},
        {.name = "DirectFormBelowBasePort",
         .env = {"PATH_INFO=/X{PORTm1}"},
         .status = 1, .out = TIMEOUT_PAGE,
         .trace = OPEN + "@ConectarServerWeb -> '127.0.0.1' '{PORTm1}'\r\n@SOCKET_ERROR \r\n@timeout\r\n"},
        {.name = "DirectFormPortBeyond16BitsIsNotWrapped",  // would otherwise reach the base port's server
         .cnf = "PORT={PORT2}\nLOG=1\n",
         .env = {"PATH_INFO=/X{PORTp65536}"},
         .status = 1, .out = TIMEOUT_PAGE,
         .trace = OPEN + "@ConectarServerWeb -> '127.0.0.1' '{PORTp65536}'\r\n@nPort '{PORTp65536}' nPuertoBase\r\n"
                         "@SOCKET_ERROR \r\n@timeout\r\n"},
        {.name = "BasePortBeyond16BitsIsNotWrapped",
         .cnf = "PORT={PORTp65536}\nLOG=1\n",
         .status = 1, .out = NOSERVER_PAGE,
         .trace = OPEN + "@ConectarServerWeb -> '127.0.0.1' '{PORTp65536}'\r\n@nPort '{PORTp65536}' nPuertoBase\r\n"
                         "@SOCKET_ERROR \r\n@NoServer\r\n"},
        {.name = "SinglePortBasePortBeyond16BitsIsNotWrapped",
         .cnf = "PORT={PORTp65536}\nMULTIPORT=0\nLOG=1\n",
         .base = {Peer::Handshake, 'B'},
         .status = 1, .out = NOSERVER_PAGE,
         .trace = OPEN + "@ConectarServerWeb -> '127.0.0.1' '{PORTp65536}'\r\n@bMultiport 0\r\n@SOCKET_ERROR \r\n@NoServer\r\n"},
        {.name = "LastPortLetsTheDirectFormReachIt",
         .cnf = "PORT={PORT}\nLASTPORT={PORT2}\nLOG=1\n",
         .env = {"PATH_INFO=/X{PORT2}/search"},
         .base = kServe, .second = kServe,
         .secondWire = "0&PATH=/X{PORT2}/search&CLIP=10.1.2.3&PROG=/cgi-bin/kestrcl.exe&" + END,
         .trace = TRACE_OK2},
        {.name = "DirectFormBeyondLastPortIsNotConnected",
         .cnf = "PORT={PORT}\nLASTPORT={PORT2m1}\nLOG=1\n",
         .env = {"PATH_INFO=/X{PORT2}/search"},
         .base = kServe, .second = kServe,
         .status = 1, .out = TIMEOUT_PAGE,
         .trace = OPEN + "@ConectarServerWeb -> '127.0.0.1' '{PORT2}'\r\n@SOCKET_ERROR \r\n@timeout\r\n"},
        {.name = "LastPortBelowBasePortLeavesTheBasePortInReach",
         .cnf = "LASTPORT=1\nPORT={PORT}\n",
         .env = {"PATH_INFO=/X{PORT}/a"},
         .baseWire = "0&PATH=/X{PORT}/a&CLIP=10.1.2.3&PROG=/cgi-bin/kestrcl.exe&" + END},
        {.name = "LastPortIsNotPort",  // neither key takes the other's line
         .cnf = "LASTPORT=1\nPORT={PORT}\nLASTPORT={PORT}\n",
         .baseWire = HEAD + END},
        {.name = "SinglePortNoHandshakeBeyondLastPort",
         .cnf = "PORT={PORT}\nMULTIPORT=0\nLASTPORT=7011\nLOG=1\n",
         .env = {"PATH_INFO=/X7012"},
         .base = {Peer::Handshake, 'B'},
         .status = 1, .out = TIMEOUT_PAGE,
         .trace = OPEN + "@ConectarServerWeb -> '127.0.0.1' '7012'\r\n@bMultiport 0\r\n@SOCKET_ERROR \r\n@timeout\r\n"},
        {.name = "SinglePortHandshakeUpToLastPort",
         .cnf = "PORT={PORT}\nMULTIPORT=0\nLASTPORT=7012\n",
         .env = {"PATH_INFO=/X7012"},
         .base = {Peer::Handshake, 'B'},
         .baseWire = "X07012" "0&PATH=/X7012&CLIP=10.1.2.3&PROG=/cgi-bin/kestrcl.exe&" + END},
        {.name = "DirectFormPortNobodyAnswers",
         .env = {"PATH_INFO=/X{PORT2}"},
         .status = 1, .out = TIMEOUT_PAGE,
         .trace = OPEN + "@ConectarServerWeb -> '127.0.0.1' '{PORT2}'\r\n@nPort '{PORT2}' nPuertoBase\r\n"
                         "@SOCKET_ERROR \r\n@timeout\r\n"},
        {.name = "GifShortCut",
         .env = {"PATH_INFO=/GIF/logo.gif"}, .args = {"-i"},
         .out = "", .trace = OPEN},
        {.name = "GifIsCaseSensitive", .env = {"PATH_INFO=/gif"}, .baseWire = "0&PATH=/gif&" + HEAD.substr(2) + END},

        // ---- single-port mode ----
        {.name = "HandshakeAccepted",
         .cnf = "PORT={PORT}\nMULTIPORT=0\nLOG=1\n",
         .env = {"PATH_INFO=/X7012/search"},
         .base = {Peer::Handshake, 'B'},
         .baseWire = "X07012" "0&PATH=/X7012/search&CLIP=10.1.2.3&PROG=/cgi-bin/kestrcl.exe&" + END,
         .trace = OPEN + "@ConectarServerWeb -> '127.0.0.1' '7012'\r\n@bMultiport 0\r\n" + RELAY + FINISH},
        {.name = "HandshakeOrdinaryRequest",
         .cnf = "PORT={PORT}\nMULTIPORT=0\n",
         .base = {Peer::Handshake, 'B'},
         .baseWire = "X{PORT}" + HEAD + END},
        {.name = "HandshakeRefusedForOtherPort",
         .cnf = "PORT={PORT}\nMULTIPORT=0\nLOG=1\n",
         .env = {"PATH_INFO=/X7012"},
         .base = {Peer::Handshake, 'N'},
         .baseWire = "X07012", .status = 1, .out = TIMEOUT_PAGE,
         .trace = OPEN + "@ConectarServerWeb -> '127.0.0.1' '7012'\r\n@bMultiport 0\r\n@SOCKET_ERROR \r\n@timeout\r\n"},
        {.name = "HandshakeRefusedForBasePort",
         .cnf = "PORT={PORT}\nMULTIPORT=0\n",
         .base = {Peer::Handshake, 'N'},
         .baseWire = "X{PORT}", .status = 1, .out = NOSERVER_PAGE},
        {.name = "HandshakeUnanswered",
         .cnf = "PORT={PORT}\nMULTIPORT=0\nLOG=1\n",
         .base = {Peer::HandshakeClose},
         .baseWire = "X{PORT}", .status = 1, .out = NOSERVER_PAGE,
         .trace = OPEN + START + "@bMultiport 0\r\n@TcpipEnviarBuffer (2) error='{ERR}'\r\n@SOCKET_ERROR \r\n@NoServer\r\n"},
        {.name = "HandshakeCannotNameHugePort",
         .cnf = "PORT={PORT}\nMULTIPORT=0\nLOG=1\n",
         .env = {"PATH_INFO=/X99999999999"},
         .status = 1, .out = TIMEOUT_PAGE,
         .trace = OPEN + "@ConectarServerWeb -> '127.0.0.1' '2147483647'\r\n@bMultiport 0\r\n@SOCKET_ERROR \r\n@timeout\r\n"},
        {.name = "SinglePortNobodyListening",
         .cnf = "PORT={PORT}\nMULTIPORT=0\nLOG=1\n",
         .base = kRefuse, .status = 1, .out = NOSERVER_PAGE,
         .trace = OPEN + START + "@bMultiport 0\r\n@SOCKET_ERROR \r\n@NoServer\r\n"},

        // ---- command line ----
        {.name = "DashLowerPSetsBothPorts", .cnf = "PORT={PORT}\n", .args = {"-p", "{PORT2}"},
         .base = kServe, .second = kServe, .secondWire = HEAD + END},
        {.name = "DashLowerPThenDirectForm", .cnf = "PORT=1\n", .env = {"PATH_INFO=/X{PORT2}"}, .args = {"-p", "{PORT}"},
         .base = kServe, .second = kServe,
         .secondWire = "0&PATH=/X{PORT2}&CLIP=10.1.2.3&PROG=/cgi-bin/kestrcl.exe&" + END},
        {.name = "DashHOverridesServer", .cnf = "PORT={PORT}\nSERVER=no-such-host.invalid\n", .args = {"-Hx", "127.0.0.1"},
         .baseWire = HEAD + END},
        {.name = "DashUpperPSetsProgramOnly", .args = {"-P", "other.exe"},
         .baseWire = "0&CLIP=10.1.2.3&PROG=other.exe&" + PRE + END},
        {.name = "DashDHSetsDirectory", .args = {"-DH", "/lib"},
         .baseWire = "0&CLIP=10.1.2.3&PROG=/cgi-bin/kestrcl.exe&KSCLIWEB=/lib&SERVER_NAME=lib.example&SERVER_PROTOCOL=HTTP/1.1&SERVER_PORT=80&" + END},
        {.name = "UnknownArgumentsIgnored", .args = {"foo", "-x", "-", "--p"}, .baseWire = HEAD + END},
        {.name = "OptionWithoutValueIgnored", .args = {"-P", "mine.exe", "-H"},
         .baseWire = "0&CLIP=10.1.2.3&PROG=mine.exe&" + PRE + END},
        {.name = "OptionValuesCutTo255",
         .args = {"-P", std::string(300, 'P'), "-DH", std::string(300, 'D')},
         .baseWire = "0&CLIP=10.1.2.3&PROG=" + std::string(255, 'P') + "&KSCLIWEB=" + std::string(255, 'D') +
                     "&SERVER_NAME=lib.example&SERVER_PROTOCOL=HTTP/1.1&SERVER_PORT=80&" + END},
        {.name = "HostOptionCutTo255",
         .args = {"-H", std::string(300, 'h')},
         .status = 1, .out = NOSERVER_PAGE,
         .trace = OPEN + "@ConectarServerWeb -> '" + std::string(255, 'h') + "' '{PORT}'\r\n" + NPORT +
                  "@SOCKET_ERROR \r\n@NoServer\r\n"},

        // ---- query words are not options ----
        {.name = "QueryWordsAreNotOptions",
         .env = {"QUERY_STRING=-p+{PORT2}"}, .args = {"-p", "{PORT2}"},
         .base = kServe, .second = kServe,
         .baseWire = HEAD + "-p+{PORT2}" + END},
        {.name = "QueryWordsDecodedBeforeComparing",
         .env = {"QUERY_STRING=-%48+no-such%2Ehost"}, .args = {"-DH", "/adm", "-H", "no-such.host"},
         .baseWire = "0&CLIP=10.1.2.3&PROG=/cgi-bin/kestrcl.exe&KSCLIWEB=/adm&SERVER_NAME=lib.example&SERVER_PROTOCOL=HTTP/1.1&SERVER_PORT=80&-%48+no-such%2Ehost" + END},
        {.name = "ShellEscapedQueryWordsAreNotOptions",
         .env = {"QUERY_STRING=-p+{PORT2}+x%26y%5c"}, .args = {"-p", "{PORT2}", "x\\&y\\\\"},
         .base = kServe, .second = kServe,
         .baseWire = HEAD + "-p+{PORT2}+x%26y%5c" + END},
        {.name = "WindowsShellEscapedQueryWordsAreNotOptions",
         .env = {"QUERY_STRING=-p+{PORT2}+a%25b%0Dc"}, .args = {"-p", "{PORT2}", "a\\%b\\\rc"},
         .base = kServe, .second = kServe,
         .baseWire = HEAD + "-p+{PORT2}+a%25b%0Dc" + END},
        {.name = "QueryWordEndsAtEncodedNul",  // the web server's argument ends where %00 decodes
         .env = {"QUERY_STRING=-p+{PORT2}+x%00y"}, .args = {"-p", "{PORT2}", "x"},
         .base = kServe, .second = kServe,
         .baseWire = HEAD + "-p+{PORT2}+x%00y" + END},
        {.name = "QueryWordsCappedByTheServerAreNotOptions",  // only the leading words became arguments
         .env = {"QUERY_STRING=-p+{PORT2}+z+z+z+z"}, .args = {"-DH", "/adm", "-p", "{PORT2}", "z", "z"},
         .base = kServe, .second = kServe,
         .baseWire = "0&CLIP=10.1.2.3&PROG=/cgi-bin/kestrcl.exe&KSCLIWEB=/adm&SERVER_NAME=lib.example&SERVER_PROTOCOL=HTTP/1.1&SERVER_PORT=80&-p+{PORT2}+z+z+z+z" + END},
        {.name = "QueryWordIsNeverAnOptionValue",
         .env = {"QUERY_STRING=/q"}, .args = {"-DH", "/q"},
         .baseWire = HEAD + "/q" + END},
        {.name = "QueryWithEqualsSignLeavesOptions",
         .env = {"QUERY_STRING=-DH+/q=1"}, .args = {"-DH", "/q=1"},
         .baseWire = "0&CLIP=10.1.2.3&PROG=/cgi-bin/kestrcl.exe&KSCLIWEB=/q=1&SERVER_NAME=lib.example&SERVER_PROTOCOL=HTTP/1.1&SERVER_PORT=80&-DH+/q=1" + END},
        {.name = "ArgumentsUnlikeQueryWordsAreOptions",
         .env = {"QUERY_STRING=zzz"}, .args = {"-DH", "/adm"},
         .baseWire = "0&CLIP=10.1.2.3&PROG=/cgi-bin/kestrcl.exe&KSCLIWEB=/adm&SERVER_NAME=lib.example&SERVER_PROTOCOL=HTTP/1.1&SERVER_PORT=80&zzz" + END},

        // ---- the configuration file ----
        {.name = "NoConfigurationFile",
         .cnfName = "", .args = {"-p", "{PORT}"},
         .baseWire = "0&CLIP=10.1.2.3&PROG=/cgi-bin/kestrcl.exe&" + PRE + END,
         .trace = "@file not found kestrcl.cnf\r\n"},
        {.name = "ConfigurationFileThatIsADirectory",  // unreadable, as a missing one
         .cnfIsDirectory = true, .args = {"-p", "{PORT}"},
         .baseWire = "0&CLIP=10.1.2.3&PROG=/cgi-bin/kestrcl.exe&" + PRE + END,
         .trace = "@file not found kestrcl.cnf\r\n"},
        {.name = "ConfigurationFileThatIsAFifo",  // read as empty: the gateway does not wait for a writer
         .cnfIsFifo = true, .args = {"-p", "{PORT}"},
         .baseWire = "0&CLIP=10.1.2.3&PROG=/cgi-bin/kestrcl.exe&" + PRE + END,
         .trace = ""},
        {.name = "DefaultHostAndBasePort", .cnf = "LOG=1\n", .env = {"PATH_INFO=/X6999"},
         .status = 1, .out = TIMEOUT_PAGE,
         .trace = OPEN + "@ConectarServerWeb -> '127.0.0.1' '6999'\r\n@SOCKET_ERROR \r\n@timeout\r\n"},
        {.name = "ConfigurationNamedAfterScript",
         .cnfName = "opac.cnf", .env = {"SCRIPT_NAME=/cgi-bin/opac.web.exe"},
         .baseWire = "0&CLIP=10.1.2.3&PROG=/cgi-bin/opac.web.exe&" + PRE + END, .trace = TRACE_OK},
        {.name = "ConfigurationWithoutScriptName",
         .env = {"SCRIPT_NAME"},
         .baseWire = "0&CLIP=10.1.2.3&PROG=kestrcl.exe&" + PRE + END},
        {.name = "BackslashPathsInScriptName",
         .cnfName = "opac.cnf", .env = {"SCRIPT_NAME=C:\\web.d\\opac.exe"},
         .baseWire = "0&CLIP=10.1.2.3&PROG=C:\\web.d\\opac.exe&" + PRE + END},
        {.name = "LongScriptNameCutTo255",
         .cnfName = std::string(100, 'k') + ".cnf", .env = {"SCRIPT_NAME=" + longScript},
         .baseWire = "0&CLIP=10.1.2.3&PROG=" + longScript.substr(0, 255) + "&" + PRE + END},
        {.name = "CrLfLineEnds", .cnf = "PORT={PORT}\r\n\r\nHOLD=5\r\r\nOPAC=1\n\r\n",
         .baseWire = "0&OAI=0&CLIP=10.1.2.3&PROG=/cgi-bin/kestrcl.exe&KSCLIWEB=/kestr&MODEL=1&SERVER_NAME=lib.example&SERVER_PROTOCOL=HTTP/1.1&SERVER_PORT=80&HOLD=5&" + END},
        {.name = "OaiWithTrailingSpaceIgnored", .cnf = "PORT={PORT}\nOAI=1 \nMODEL=3\n", .baseWire = HEAD + END},
        {.name = "OpacWithTrailingSpaceCounts", .cnf = "PORT={PORT}\nOPAC=1 \n",
         .baseWire = "0&OAI=0&CLIP=10.1.2.3&PROG=/cgi-bin/kestrcl.exe&" + OPAC_PRE + END},
        {.name = "ModelOnlyAfterOpac", .cnf = "PORT={PORT}\nMODEL=4\nSUBC=abc\nOPAC=1\n",
         .baseWire = "0&OAI=0&CLIP=10.1.2.3&PROG=/cgi-bin/kestrcl.exe&" + OPAC_PRE + END},
        {.name = "ModelAfterOpac", .cnf = "PORT={PORT}\nOPAC=1\nMODEL=4\nSUBC=abc\nHOLD=h&x\n",
         .baseWire = "0&OAI=0&CLIP=10.1.2.3&PROG=/cgi-bin/kestrcl.exe&KSCLIWEB=/kestr&MODEL=4&SERVER_NAME=lib.example&SERVER_PROTOCOL=HTTP/1.1&SERVER_PORT=80&HOLD=h&x&" + END},
        {.name = "OaiBeforeOpac", .cnf = "PORT={PORT}\nOAI=1\nOPAC=1\n",
         .baseWire = "0&OAI=1&CLIP=10.1.2.3&PROG=/cgi-bin/kestrcl.exe&" + OPAC_PRE + END},
        {.name = "OpacBeforeOai", .cnf = "PORT={PORT}\nOPAC=1\nOAI=1\n",
         .baseWire = "0&OAI=0&CLIP=10.1.2.3&PROG=/cgi-bin/kestrcl.exe&" + OPAC_PRE + END},
        {.name = "SettingKeys",
         .cnf = " PORT=1\nPORT={PORT}\nport=2\nHTTPDIR=/lib dir\nPROGRAM=prog.exe\nSERVER=127.0.0.1\nunknown line\n",
         .baseWire = "0&CLIP=10.1.2.3&PROG=prog.exe&KSCLIWEB=/lib dir&SERVER_NAME=lib.example&SERVER_PROTOCOL=HTTP/1.1&SERVER_PORT=80&" + END},
        {.name = "PortWithLettersIsZero", .cnf = "PORT={PORT}\nPORT=abc\nLOG=1\n",
         .status = 1, .out = NOSERVER_PAGE,
         .trace = OPEN + "@ConectarServerWeb -> '127.0.0.1' '0'\r\n@nPort '0' nPuertoBase\r\n@SOCKET_ERROR \r\n@NoServer\r\n"},
        {.name = "ServerValueCutTo255", .cnf = "PORT={PORT}\nSERVER=" + std::string(600, 's') + "\nLOG=1\n",
         .status = 1, .out = NOSERVER_PAGE,
         .trace = OPEN + "@ConectarServerWeb -> '" + std::string(255, 's') + "' '{PORT}'\r\n" + NPORT +
                  "@SOCKET_ERROR \r\n@NoServer\r\n"},
        {.name = "LineLongerThan1023IsSeveralLines",
         .cnf = "PORT=1\nHOLD=" + std::string(1018, 'a') + "PORT={PORT}\nOPAC=1\n",
         .baseWire = "0&OAI=0&CLIP=10.1.2.3&PROG=/cgi-bin/kestrcl.exe&KSCLIWEB=/kestr&MODEL=1&SERVER_NAME=lib.example&SERVER_PROTOCOL=HTTP/1.1&SERVER_PORT=80&HOLD=" +
                     std::string(255, 'a') + "&" + END},
        {.name = "LogBeforeLogPathInWorkingDirectory", .cnf = "PORT={PORT}\nLOG=1\nLOGPATH=sub/\n",
         .baseWire = HEAD + END, .trace = TRACE_OK},
        {.name = "LogAfterLogPathInThatDirectory", .cnf = "PORT={PORT}\nLOGPATH=sub/\nLOG=1\n",
         .baseWire = HEAD + END, .trace = TRACE_OK, .traceDir = "sub"},
        {.name = "SecondLogReopens", .cnf = "PORT={PORT}\nLOG=1\nLOG=1\n",
         .baseWire = HEAD + END, .trace = OPEN + TRACE_OK},
        {.name = "TracePathTooLongIsRefused", .cnf = "PORT={PORT}\nLOGPATH=" + std::string(60, 'h') + "/\nLOG=1\n",
         .baseWire = HEAD + END, .trace = ""},
        {.name = "TraceDirectoryMissing", .cnf = "PORT={PORT}\nLOGPATH=nowhere/\nLOG=1\n",
         .baseWire = HEAD + END, .trace = ""},
        {.name = "TraceDirectoryIsAFile", .cnf = "PORT={PORT}\nLOGPATH=kestrcl.cnf/\nLOG=1\n",
         .baseWire = HEAD + END, .trace = ""},
        {.name = "TraceDirectoryUnwritable", .cnf = "PORT={PORT}\nLOGPATH=/proc/\nLOG=1\n",  // even for root
         .baseWire = HEAD + END, .trace = ""},
        {.name = "ConfigurationEmpty", .cnf = "", .args = {"-p", "{PORT}"},
         .baseWire = "0&CLIP=10.1.2.3&PROG=/cgi-bin/kestrcl.exe&" + PRE + END},
        {.name = "ConfigurationWithoutFinalLineEnd", .cnf = "PORT={PORT}\nOPAC=1",
         .baseWire = "0&OAI=0&CLIP=10.1.2.3&PROG=/cgi-bin/kestrcl.exe&" + OPAC_PRE + END},
        {.name = "ConfigurationWithNulBytes",  // a line ends, for its value, at its first NUL
         .cnf = std::string("PORT={PORT}\nOPAC=1\nHOLD=h\0idden\n\0PORT=1\n", 40),
         .baseWire = "0&OAI=0&CLIP=10.1.2.3&PROG=/cgi-bin/kestrcl.exe&" +
                     Replace(OPAC_PRE, "HOLD=0&", "HOLD=h&") + END},
        {.name = "ConfigurationOfBinaryGarbage",
         .cnf = std::string("\xff\xfe\x00\x01PORT=9\r\x80\n\x1b[0mLOG=1\n", 23) + "\nPORT={PORT}\n" +
                std::string(5000, '\xee'),
         .baseWire = HEAD + END},

        // ---- fallback pages ----
        {.name = "NoServerPage", .base = kRefuse, .status = 1, .out = NOSERVER_PAGE, .trace = NOSERVER_TRACE},
        {.name = "NoServerPageRootedDirectory", .cnf = "PORT={PORT}\nHTTPDIR=kestr\n", .base = kRefuse, .status = 1,
         .out = Rooted("kestr/html/noserver.html?dir=kestr")},
        {.name = "NoServerPageDotDirectory", .cnf = "PORT={PORT}\nHTTPDIR=.kestr\n", .base = kRefuse, .status = 1,
         .out = Relative(".kestr/html/noserver.html?dir=.kestr")},
        {.name = "NoServerPageUrlAfterDirectory", .cnf = "PORT={PORT}\nNOSERVER=/portal/expired.html\n", .base = kRefuse,
         .status = 1, .out = Relative("/kestr//portal/expired.html?dir=/kestr")},
        {.name = "NoServerPageOpac", .cnf = "PORT={PORT}\nOPAC=1\n", .base = kRefuse, .status = 1,
         .out = Relative("/kestr/noserver.htm?dir=/kestr")},
        {.name = "NoServerPageEscapesValues", .cnf = "PORT={PORT}\nNOSERVER=it's<b>\\x\"\n", .args = {"-DH", "/a'b"},
         .base = kRefuse, .status = 1, .out = Relative("/a\\x27b/it\\x27s\\x3cb>\\x5cx\"?dir=/a\\x27b")},
        {.name = "NoServerPageEscapesLineBreaks", .cnf = "PORT={PORT}\nNOSERVER=a\rb.html\r\n", .args = {"-DH", "/d\r\ne"},
         .base = kRefuse, .status = 1, .out = Relative("/d\\x0d\\x0ae/a\\x0db.html?dir=/d\\x0d\\x0ae")},
        {.name = "TimeoutPageEscapesLineBreaks", .cnf = "PORT={PORT}\nTIMEOUTURL=t\r.html\n", .env = {"PATH_INFO=/X{PORT2}"},
         .args = {"-DH", ".\n"}, .status = 1, .out = DialogAware(".\\x0a/t\\x0d.html?dir=.\\x0a")},
        {.name = "TimeoutPage", .env = {"PATH_INFO=/X{PORT2}"}, .status = 1, .out = TIMEOUT_PAGE},
        {.name = "TimeoutPageRootedDirectory", .cnf = "PORT={PORT}\nHTTPDIR=kestr\n", .env = {"PATH_INFO=/X{PORT2}"},
         .status = 1, .out = Rooted("kestr/html/timeout.html?dir=kestr")},
        {.name = "TimeoutPageDotDirectory", .cnf = "PORT={PORT}\nHTTPDIR=./k\n", .env = {"PATH_INFO=/X{PORT2}"},
         .status = 1, .out = DialogAware("./k/html/timeout.html?dir=./k")},
        {.name = "TimeoutPageAbsoluteUrl", .cnf = "PORT={PORT}\nHTTPDIR=kestr\nTIMEOUTURL=/portal/expired.html\n",
         .env = {"PATH_INFO=/X{PORT2}"}, .status = 1, .out = Relative("/portal/expired.html?dir=kestr")},
        {.name = "TimeoutPageOpac", .cnf = "PORT={PORT}\nOPAC=1\nLOG=1\n", .env = {"PATH_INFO=/O{PORT2}"}, .status = 1,
         .out = DialogAware("/kestr/timeout.html?dir=/kestr"),
         .trace = OPEN + "@ConectarServerWeb -> '127.0.0.1' '{PORT2}'\r\n@nPort '{PORT2}' nPuertoBase\r\n"
                         "@SOCKET_ERROR \r\n@timeout\r\n"},
        {.name = "TimeoutPageEscapesValues", .cnf = "PORT={PORT}\nTIMEOUTURL=/t.html?a='1'\n",
         .env = {"PATH_INFO=/X{PORT2}"}, .args = {"-DH", "<d\\"}, .status = 1,
         .out = Relative("/t.html?a=\\x271\\x27?dir=\\x3cd\\x5c")},
        {.name = "TimeoutUrlCutTo511", .cnf = "PORT={PORT}\nTIMEOUTURL=/" + std::string(600, 'u') + "\n",
         .env = {"PATH_INFO=/X{PORT2}"}, .status = 1,
         .out = Relative("/" + std::string(510, 'u') + "?dir=/kestr")},
        {.name = "DirectoryCutTo255InPages", .cnf = "PORT={PORT}\nHTTPDIR=" + std::string(300, 'd') + "\n",
         .base = kRefuse, .status = 1,
         .out = Rooted(std::string(255, 'd') + "/html/noserver.html?dir=" + std::string(255, 'd'))},
    };
}

// GoogleTest calls this to print a parameter in failure messages. Printing only the name keeps
// 100,000-byte fields out of the output.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class GatewayCase : public ::testing::TestWithParam<Case> {};

// Replaces each key of values in text through Replace. The keys are closed by braces, so none is
// part of another, and the order in which the std::map visits them does not matter. {REPLY} and
// {ERR} are not keys here and stay in the text.
std::string Fill(std::string text, const std::map<std::string, std::string> &values) {
    for (auto &[k, v] : values) text = Replace(text, k, v);
    return text;
}

// Starts two peers and writes the configuration into a fresh working directory. It then runs the
// gateway once with the row's environment, arguments and body, and checks the bytes each peer
// received, the exit status, standard error, standard output and the trace file, in that order.
TEST_P(GatewayCase, BytesOnTheWireOutputStatusAndTrace) {
    const Case &c = GetParam();
    // FIFO rows are skipped where testsys::kNoFifos is set, and the skip message shows that value.
    if (c.cnfIsFifo && testsys::kNoFifos) GTEST_SKIP() << testsys::kNoFifos;
    // Both peers listen before the ports are known. low and high sort them by port, so {PORT}
    // always names the lower one.
    TestPeer a, b;
    TestPeer *low = a.port() < b.port() ? &a : &b;
    TestPeer *high = low == &a ? &b : &a;
    // If low is 40000 and high is 40001, then {PORTm1} is 39999, {PORT2m1} is 40000 and
    // {PORTp65536} is 105536. Cut to 16 bits, 105536 would be 40000 again, the base peer's port.
    const std::map<std::string, std::string> values = {
        {"{PORT}", std::to_string(low->port())},
        {"{PORT2}", std::to_string(high->port())},
        {"{PORTm1}", std::to_string(low->port() - 1)},
        {"{PORT2m1}", std::to_string(high->port() - 1)},
        {"{PORTp65536}", std::to_string(low->port() + 65536)},
    };
    // The setups are copied because the row is const. The second server gets its own reply text,
    // so a relayed reply shows which server answered. The base reply stays at the PeerSetup
    // default.
    PeerSetup baseSetup = c.base, secondSetup = c.second;
    secondSetup.reply = "Content-Type: text/plain\n\nfrom the second server";
    // Both peers are started before the gateway runs, because its connection attempts are what the
    // checks below look at.
    low->Start(baseSetup);
    high->Start(secondSetup);

    // The gateway runs in this temporary directory. The configuration file, its replacements and
    // every trace file live here.
    TempDir dir;
    std::filesystem::create_directory(dir.path / "sub");
    // A directory or a FIFO takes the configuration file's name instead of a real file. An empty
    // cnfName leaves no file at all.
    if (c.cnfIsDirectory) std::filesystem::create_directory(dir.path / c.cnfName);
    else if (c.cnfIsFifo) ASSERT_TRUE(testsys::MakeFifo(dir.path / c.cnfName));
    else if (!c.cnfName.empty()) WriteFile(dir.path / c.cnfName, Fill(c.cnf, values));
    // Placeholders are filled only after Environment has merged the overrides, so filled values
    // cannot change which names are set or removed.
    std::vector<std::string> env, args;
    for (auto &e : Environment(c.env)) env.push_back(Fill(e, values));
    for (auto &x : c.args) args.push_back(Fill(x, values));

    // The gateway runs once with the row's inputs, and r holds its exit, status, standard output,
    // standard error and process id.
    RunResult r = RunGateway(dir.path, env, args, c.body);
    // Both peers are stopped only after the gateway has returned. The checks below read the
    // connections they recorded.
    low->Stop();
    high->Stop();

    // If the gateway did not exit on its own, its status and output mean nothing, so the test
    // stops here.
    ASSERT_TRUE(r.exited) << "the gateway did not exit normally";
    EXPECT_EQ(r.status, c.status);
    // No row expects anything on standard error, not even the failing ones.
    EXPECT_EQ(r.err, "");

    // Gives, for one peer, the bytes received on each of its connections, in the order
    // connections() lists them.
    auto wires = [](TestPeer *p) {
        std::vector<std::string> w;
        for (auto &conn : p->connections()) w.push_back(conn.received);
        return w;
    };
    // Filling the expected wire lets rows write ports as placeholders. The comparison is of whole
    // lists, so an unexpected second connection fails as well.
    auto expectWire = [&](TestPeer *p, const std::optional<std::string> &want, const char *which) {
        std::vector<std::string> expected;
        if (want) expected.push_back(Fill(*want, values));
        EXPECT_EQ(wires(p), expected) << which << " server";
    };
    expectWire(low, c.baseWire, "base");
    expectWire(high, c.secondWire, "second");

    // A row that expects the second server to be reached expects its reply. Every other row
    // expects the base reply, even where the row's out contains no {REPLY}.
    const std::string reply = c.secondWire ? secondSetup.reply : baseSetup.reply;
    std::string out = Replace(Fill(c.out, values), "{REPLY}", reply);
    // A fallback page (status 1) is written before standard output is made untranslated: on
    // Windows its lines end in CR LF. A relayed reply is passed on byte for byte everywhere.
    if (c.status == 1) out = testsys::TextMode(out);
    // If standard output is longer than out, substr returns all of out and the comparison fails,
    // so this accepts only a true beginning.
    if (c.outMayBreakOff) EXPECT_EQ(r.out, out.substr(0, r.out.size())) << "not a beginning of the reply";
    else EXPECT_EQ(r.out, out);

    // Rows without a trace expectation end here, so their trace file, if any, is never opened.
    if (!c.trace) return;
    // TraceName builds the file name from the gateway's process id. An empty traceDir puts the
    // expected file directly in the working directory.
    std::filesystem::path traceFile = dir.path / c.traceDir / TraceName(r.pid);
    // This counts .log files under the whole working directory, sub included, so a trace written
    // anywhere there fails the check.
    if (c.trace->empty()) {
        size_t files = 0;
        for (auto &entry : std::filesystem::recursive_directory_iterator(dir.path))
            files += entry.path().extension() == ".log";
        EXPECT_EQ(files, 0u) << "no trace file expected";
        return;
    }
    // The file must exist before its permissions and contents are checked, so the test stops here
    // when it is missing.
    ASSERT_TRUE(std::filesystem::exists(traceFile)) << traceFile;
    // For the owner only on POSIX; on Windows the file takes its folder's access rights, which
    // the runtime reports as readable and writable for everyone.
    EXPECT_EQ(std::filesystem::status(traceFile).permissions(),
              testsys::kWindows ? std::filesystem::perms(0666)
                                : std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
        << "trace files are for the owner only";
    // Ports and {REPLY} are filled in as for standard output. Other placeholders, such as {ERR},
    // stay in the expected text and are left to MatchesWithErrors to compare.
    std::string expected = Replace(Fill(*c.trace, values), "{REPLY}", reply);
    // NormalizeTrace is given the process id along with the file's text, and the comparison works
    // on its result rather than the raw file.
    std::string actual = NormalizeTrace(ReadFile(traceFile), r.pid);
    EXPECT_TRUE(MatchesWithErrors(expected, actual)) << "expected:\n" << expected << "\nactual:\n" << actual;
}

// Each row's name becomes its test name. GoogleTest requires these names to be unique and made of
// letters, digits and underscores, which the table's names keep to.
INSTANTIATE_TEST_SUITE_P(Table, GatewayCase, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case> &row) { return row.param.name; });

}  // namespace
