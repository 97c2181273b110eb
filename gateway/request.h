// One request, from its variables to its answer: the steps a CGI program takes between its
// start and its end, the same in both modes. The channel in force (gateway/channel.h) supplies
// the variables and the body and takes the answer.
#pragma once

// Serves the request and returns the exit status a CGI program ends with: 0 after a completed
// exchange and after the "/GIF" short-cut, 1 after a fallback page. Nothing it does ends the
// process. Every setting starts from its built-in value, so nothing of an earlier request is
// left in force; the trace log is closed again before it returns.
//
// The options come from argv. With palabrasDeConsulta, the trailing arguments that a web server
// made from the query string are left out (a CGI program's command line); without it every
// argument counts (the resident process's own command line, which holds no request's words).
int AtenderPeticionWeb(int argc, char **argv, bool palabrasDeConsulta);
