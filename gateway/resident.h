// The resident (FastCGI) process: how a start is told from a CGI one, and its loop of
// connections until the web server goes away or it is asked to stop.
#pragma once

#include "platform/platform.h"

// What a start is.
enum : int {
    MODO_CGI = 0,        // an ordinary CGI request: serve it and end
    MODO_RESIDENTE = 1,  // a FastCGI responder: serve connections until asked to stop
    MODO_ERROR = 2,      // asked to be resident, but it cannot be (said on standard error)
};

struct ArranqueResidenteWeb {
    int kind;             // PLAT_STDIN_LISTENING_SOCKET or PLAT_STDIN_SERVER_PIPE: what the web
                          // server handed over; PLAT_STDIN_OTHER: the socket of --fastcgi
    PlatSocket listener;  // the listening socket (not for the pipe)
    int argc;             // the command line every request is served with: the program's name
    char *argv[256];      // and the gateway's own options, without the resident mode's
};

// Tells a resident start from a CGI one. It is resident when standard input is a listening
// socket or the named pipe of IIS, or when the arguments hold --fastcgi ADDRESS:PORT (then it
// listens there itself); a process started with a request in its environment (REQUEST_METHOD
// set) is a CGI program whatever its arguments say, so that no query string can turn it into a
// server. --directory DIR makes the resident process work in DIR (where the .cnf files are). The
// arguments that remain are the gateway's options, applied to every request.
int ModoResidenteWeb(int argc, char **argv, ArranqueResidenteWeb *arranque);

// Serves connection after connection, one at a time, until a stop is requested (SIGTERM and the
// like, or on Windows the shutdown event of IIS), the web server that started the process has
// gone (its parent, unless it was started detached), or the listening socket has been closed;
// the request in hand is always finished first. Returns the process's exit status.
int ServirResidenteWeb(const ArranqueResidenteWeb &arranque);
