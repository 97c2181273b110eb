// The test bed of the end-to-end tests and the gateway benchmarks: child processes that are
// always stopped, a lighttpd started on a free loopback port with a generated configuration,
// the example application server, and a small keep-alive HTTP client.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>

#include <functional>
#include <string>
#include <vector>

struct TbSpawn {
    std::vector<std::string> argv;
    // The whole environment of the child; with inheritEnvironment the parent's comes first.
    std::vector<std::string> env;
    bool inheritEnvironment = true;
    std::string cwd;         // empty: the parent's
    std::string stdinPath;   // empty: /dev/null
    std::string stdoutPath;  // empty: /dev/null
    std::string stderrPath;  // empty: the parent's standard error
};

// Starts a child process; it receives SIGTERM if the parent dies first, so nothing a test
// started outlives it. -1 when fork or exec failed.
pid_t TbStart(const TbSpawn &spawn);
// Waits at most timeoutMs for the child to end. true with its wait status (and resource
// usage, when usage is not null) once it has ended.
bool TbWait(pid_t pid, int timeoutMs, int *status, struct rusage *usage = nullptr);
// Sends signal, waits at most timeoutMs, then kills the child outright; returns its wait status.
int TbStop(pid_t pid, int signal, int timeoutMs);

// The number of processes running this program (their /proc/<pid>/exe is that path).
int TbProcessesRunning(const std::string &binary);

// A loopback port that nobody listens on at the moment of the call.
int TbFreeLoopbackPort();
// true once something accepts connections on the loopback port; false when timeoutMs passed
// or the owner process ended first.
bool TbWaitForPort(int port, pid_t owner, int timeoutMs);

std::string TbReadFile(const std::string &path);
bool TbWriteFile(const std::string &path, const std::string &data, int mode = 0644);
bool TbCopyFile(const std::string &from, const std::string &to, int mode);
std::string TbMakeTempDir(const char *prefix);
void TbRemoveTree(const std::string &path);

// A lighttpd serving one folder: <dir>/cgi-bin/ is reachable as /cgi-bin/, and a program there
// whose name ends in ".exe" runs as a CGI program. <dir>/error.log is its error log.
struct TbWebServer {
    pid_t pid = -1;
    int port = 0;
    std::string dir;
};
struct TbWebOptions {
    bool streamResponse = true;  // pass CGI output on as it comes instead of buffering it whole
    std::vector<std::string> environment;  // "NAME=value" items given to every CGI program
};
std::string TbLighttpdConfig(const std::string &dir, int port, const TbWebOptions &options);
std::string TbLighttpdPath();  // empty when lighttpd is not installed
bool TbStartLighttpd(const std::string &dir, const TbWebOptions &options, TbWebServer *out, std::string *error);
// The same with a configuration of the caller's: configure(port) prepares everything lighttpd
// is to serve on that port and gives the configuration file's path (empty when it could not).
bool TbStartLighttpdConfigured(const std::string &dir, const std::function<std::string(int port)> &configure,
                               TbWebServer *out, std::string *error);
void TbStopLighttpd(TbWebServer *server);

// The example application server on loopback, at a free base port and `extraPorts` ports after
// it; extra arguments are passed on (for example "--single-port").
struct TbAppServer {
    pid_t pid = -1;
    std::vector<int> ports;
};
bool TbStartAppServer(const std::string &binary, const std::string &dir, int extraPorts,
                      const std::vector<std::string> &extraArgs, TbAppServer *out, std::string *error);
// Stops the server with SIGTERM; its wait status.
int TbStopAppServer(TbAppServer *server);

// HTTP/1.1 requests over a keep-alive loopback connection (reopened when the server closed it).
struct TbHttpClient {
    int fd = -1;
    int port = 0;
    std::string pending;  // bytes read past the last response
    int timeoutSeconds = 0;  // a send or receive that waits longer fails the request; 0: no limit
    uint64_t received = 0;   // bytes read on the connections so far
};
struct TbHttpResponse {
    int status = 0;
    std::string headers;
    std::string body;
};
bool TbHttpGet(TbHttpClient *client, const std::string &target, TbHttpResponse *out);
// Any method, with extra header lines ("Name: value", without line ends) and a body sent with its
// Content-Length (none for an empty body). A kept-alive connection that the server closed before
// answering is reopened once; a response that breaks off fails the request.
bool TbHttpRequest(TbHttpClient *client, const std::string &method, const std::string &target,
                   const std::vector<std::string> &headers, const std::string &body, TbHttpResponse *out);
void TbHttpClose(TbHttpClient *client);
// The value of a header field of a response's header block ("" when absent).
std::string TbHeaderField(const std::string &headers, const std::string &name);

// curl run once with the arguments (the URL among them), its body and header block kept in files
// of dir; killed when it runs past timeoutSeconds beside its own --max-time. exitStatus is curl's
// (127: it could not be started; -1: it was killed).
struct TbCurlResult {
    int exitStatus = -1;
    int httpStatus = 0;
    std::string headers;
    std::string body;
};
TbCurlResult TbCurl(const std::string &dir, const std::vector<std::string> &args, int timeoutSeconds = 120);
// One curl for each URL, all started at once, then waited for: their exit statuses and bodies, in
// the URLs' order (each body through a file client<i> of dir).
std::vector<TbCurlResult> TbCurlAtOnce(const std::string &dir, const std::vector<std::string> &urls,
                                       int timeoutSeconds = 60);

// The demo's site, written by scripts/demo-site (script) with args (the script's own: its
// --fastcgi, the folder, the ports...), with kestrcl (the binary at kestrcl) put in the site's
// cgi-bin as kestrcl.exe: the lighttpd.conf to start it with, or "" when that failed. The
// script's standard error goes to errorPath when one is given.
std::string TbDemoSite(const std::string &script, const std::vector<std::string> &args, const std::string &siteDir,
                       const std::string &kestrcl, const std::string &errorPath = "");
