// One FastCGI connection from the web server, served request after request: the records are
// read and answered here, and each responder request is run as the CGI request it stands for
// (gateway/request.h), its PARAMS playing the environment, its STDIN stream the body, its
// STDOUT records the standard output.
//
// One request at a time (FCGI_MPXS_CONNS 0): another request begun on the same connection gets
// FCGI_CANT_MPX_CONN. The body goes to the application server as its records arrive, and the
// reply goes back in STDOUT records of at most 65,535 bytes as it arrives; nothing is held whole.
// A malformed record ends the connection, with a trace record on standard error ("time [pid]@"
// and the text, as in a trace file) saying what was wrong with it.
#pragma once

#include "platform/platform.h"

// The web server's end of one connection: a connected socket, or the named pipe IIS hands over.
struct EnlaceFastCgiWeb {
    PlatSocket socket;    // PLAT_INVALID_SOCKET for the pipe
    bool pipe;
    PlatSocket listener;  // where other connections wait (PLAT_INVALID_SOCKET: none to watch)
};

// Serves the connection until the web server closes it, a request without FCGI_KEEP_CONN has
// been answered, a malformed record arrives, or a stop is requested between requests. A kept
// connection that has served a request and waits for the next also makes way for a connection
// waiting at the listener: one process serves one connection at a time, and an idle one must
// not hold up the others. The options (argv[1] to argv[argc - 1]) apply to every request. A
// socket is closed before it returns; the pipe is left to the caller.
void AtenderConexionFastCgiWeb(EnlaceFastCgiWeb enlace, int argc, char **argv);
