/*
 * Shared helpers that run a small system on loopback. They start, wait for and stop child
 * processes, give lighttpd a configuration that runs .exe files under /cgi-bin/ as CGI programs,
 * start it on a free port, start the example application server and read the ports it reports,
 * speak HTTP/1.1 over a keep-alive connection, and run curl. Servers start through TbStart, are
 * waited for by polling, and end through TbStop, which follows its signal with SIGKILL after a
 * timeout. An HTTP client keeps its socket, and any bytes read past the last response, in pending,
 * which ReadResponse consumes one response at a time.
 */
#include "tools/testbed.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

// The pointers point into texts, which must stay alive and unchanged while they are used; the
// trailing null ends the list as exec requires.
std::vector<char *> CStrings(std::vector<std::string> &texts) {
    std::vector<char *> out;
    for (std::string &t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

// Runs in the child after fork. An empty path means /dev/null, except that standard error is then
// left as inherited. A file that cannot be opened ends the child with status 126.
void Redirect(const std::string &path, int fd, int flags) {
    if (path.empty() && fd == STDERR_FILENO) return;
    int opened = open(path.empty() ? "/dev/null" : path.c_str(), flags, 0644);
    if (opened < 0) _exit(126);
    dup2(opened, fd);
    close(opened);
}

// info starts zeroed, so with WNOHANG si_pid stays 0 while the child has not ended. Any error,
// such as a pid that is not this process's child, counts as not running.
bool StillRunning(pid_t pid) {
    siginfo_t info{};
    // WNOWAIT leaves an ended child to be reaped (and its status read) by TbWait.
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
    return info.si_pid == 0;
}

sockaddr_in Loopback(int port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return sa;
}

int ConnectLoopback(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in sa = Loopback(port);
    if (connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Loops over partial sends and EINTR. MSG_NOSIGNAL turns a closed peer into an error return
// instead of SIGPIPE, and a send timeout also ends in false.
bool SendAll(int fd, const std::string &data) {
    size_t sent = 0;
    while (sent < data.size()) {
        ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Reads more bytes into client->pending; false at close or failure.
bool ReadMore(TbHttpClient *client) {
    // Up to 64 KiB per call. Every byte is added to received, which callers compare before and
    // after a request.
    char buffer[65536];
    ssize_t n;
    do {
        n = recv(client->fd, buffer, sizeof buffer, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    client->pending.append(buffer, static_cast<size_t>(n));
    client->received += static_cast<uint64_t>(n);
    return true;
}

std::string HeaderField(const std::string &headers, const std::string &name) {
    return TbHeaderField(headers, name);
}

// Each limit bounds one blocked send or receive call, not a whole request; zero or less leaves the
// socket without limits.
void SetTimeouts(int fd, int seconds) {
    if (seconds <= 0) return;
    timeval limit{seconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

}  // namespace

// Returns the value of the first line whose name matches regardless of case and is followed
// directly by a colon, without its trailing CR and leading spaces: "content-length:  42\r" gives
// "42". An absent header gives an empty string, as does an empty one.
std::string TbHeaderField(const std::string &headers, const std::string &name) {
    std::istringstream lines(headers);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() <= name.size() || line[name.size()] != ':') continue;
        if (strncasecmp(line.c_str(), name.c_str(), name.size()) != 0) continue;
        size_t start = line.find_first_not_of(' ', name.size() + 1);
        return start == std::string::npos ? std::string() : line.substr(start);
    }
    return {};
}

namespace {

// Reads one response on the client's connection; false when the connection ended first.
bool ReadResponse(TbHttpClient *client, TbHttpResponse *out) {
    size_t headEnd;
    while ((headEnd = client->pending.find("\r\n\r\n")) == std::string::npos) {
        if (!ReadMore(client)) return false;
    }
    // headers keeps the CRLF of the last header line; the blank line is dropped from pending,
    // leaving only the body and whatever follows it.
    out->headers = client->pending.substr(0, headEnd + 2);
    client->pending.erase(0, headEnd + 4);
    // The status is the number after the first space of the status line: "HTTP/1.1 404 Not Found"
    // gives 404.
    out->status = std::atoi(out->headers.c_str() + out->headers.find(' ') + 1);
    out->body.clear();
    std::string length = HeaderField(out->headers, "Content-Length");
    // Only a Connection value of exactly close, in any case, ends the connection after this
    // response.
    bool closeAfter = strcasecmp(HeaderField(out->headers, "Connection").c_str(), "close") == 0;
    // Each chunk is a hex size line, the data and a CRLF; strtoul stops at any chunk extension.
    // For "1a\r\n" plus 26 bytes and CRLF, lineEnd is 2, and 2+2+26+2 = 32 bytes leave pending.
    if (strcasecmp(HeaderField(out->headers, "Transfer-Encoding").c_str(), "chunked") == 0) {
        for (;;) {
            size_t lineEnd;
            while ((lineEnd = client->pending.find("\r\n")) == std::string::npos) {
                if (!ReadMore(client)) return false;
            }
            size_t size = std::strtoul(client->pending.c_str(), nullptr, 16);
            while (client->pending.size() < lineEnd + 2 + size + 2) {
                if (!ReadMore(client)) return false;
            }
            out->body.append(client->pending, lineEnd + 2, size);
            client->pending.erase(0, lineEnd + 2 + size + 2);
            // The last chunk (size 0) carries no trailers here: its CRLF has been taken.
            if (size == 0) break;
        }
    } else if (!length.empty()) {
        size_t size = std::strtoull(length.c_str(), nullptr, 10);
        // Bytes beyond the body stay in pending for the next response on this connection.
        while (client->pending.size() < size) {
            if (!ReadMore(client)) return false;
        }
        out->body = client->pending.substr(0, size);
        client->pending.erase(0, size);
    } else {
        closeAfter = true;
        while (ReadMore(client)) {}
        out->body.swap(client->pending);
    }
    if (closeAfter) TbHttpClose(client);
    return true;
}

}  // namespace

// Starts spawn.argv[0], looked up through PATH, with the arguments, environment, directory and
// redirections of spawn. Returns the child's pid, or -1 when fork fails. Failures after fork show
// as exit statuses: 125 parent already gone, 126 directory or redirection, 127 exec.
pid_t TbStart(const TbSpawn &spawn) {
    // Everything the child needs is prepared before fork: after it only async-signal-safe calls.
    std::vector<std::string> argv = spawn.argv;
    std::vector<std::string> env;
    if (spawn.inheritEnvironment) {
        for (char **e = environ; *e; ++e) env.emplace_back(*e);
    }
    env.insert(env.end(), spawn.env.begin(), spawn.env.end());
    std::vector<char *> cArgv = CStrings(argv);
    std::vector<char *> cEnv = CStrings(env);
    pid_t parent = getpid();

    pid_t pid = fork();
    if (pid != 0) return pid;
    // The child gets SIGTERM if its parent goes away; the getppid check covers a parent that was
    // gone before this call.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(125);
    // An ignored SIGPIPE and a blocked signal mask would survive exec, so both are reset to the
    // defaults for the new program.
    signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (!spawn.cwd.empty() && chdir(spawn.cwd.c_str()) != 0) _exit(126);
    Redirect(spawn.stdinPath, STDIN_FILENO, O_RDONLY);
    Redirect(spawn.stdoutPath, STDOUT_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
    Redirect(spawn.stderrPath, STDERR_FILENO, O_WRONLY | O_CREAT | O_APPEND);
    execvpe(cArgv[0], cArgv.data(), cEnv.data());
    _exit(127);
}

// Polls wait4 without blocking every 2 ms until the child is reaped or timeoutMs passes; zero or
// less checks once. status and usage are filled only on reaping. A wait error other than EINTR,
// such as an already reaped pid, gives false.
bool TbWait(pid_t pid, int timeoutMs, int *status, struct rusage *usage) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int st = 0;
        struct rusage ru{};
        pid_t r = wait4(pid, &st, WNOHANG, &ru);
        if (r == pid) {
            if (status) *status = st;
            if (usage) *usage = ru;
            return true;
        }
        if (r < 0 && errno != EINTR) return false;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Sends sig, waits up to timeoutMs, then sends SIGKILL and waits up to 10 s more. Returns the wait
// status, or -1 if the child was never reaped. A pid of 0 or less is refused, since kill would
// then reach a process group or every process.
int TbStop(pid_t pid, int sig, int timeoutMs) {
    if (pid <= 0) return -1;
    int status = -1;
    kill(pid, sig);
    if (TbWait(pid, timeoutMs, &status)) return status;
    kill(pid, SIGKILL);
    TbWait(pid, 10000, &status);
    return status;
}

// Counts processes whose /proc/<pid>/exe has the same device and inode as binary. A missing binary
// gives 0, and processes whose exe cannot be read are skipped.
int TbProcessesRunning(const std::string &binary) {
    // The same file, not the same text: /proc gives the path with every link resolved, which a
    // TMPDIR through a link or with doubled slashes would not match.
    struct stat wanted;
    if (stat(binary.c_str(), &wanted) != 0) return 0;
    int running = 0;
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name[0] < '0' || name[0] > '9') continue;
        struct stat program;
        if (stat((entry.path() / "exe").c_str(), &program) == 0 && program.st_dev == wanted.st_dev &&
            program.st_ino == wanted.st_ino)
            ++running;
    }
    return running;
}

// Binds port 0 so the kernel picks a free loopback port, reads it and closes the socket. The port
// is free only at that moment, so another process may take it before the caller binds.
int TbFreeLoopbackPort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in sa = Loopback(0);
    socklen_t len = sizeof sa;
    int port = -1;
    if (bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) == 0) {
        port = ntohs(sa.sin_port);
    }
    close(fd);
    return port;
}

// Tries to connect every 10 ms and is true once one succeeds. An owner that has ended cuts the
// wait short, and StillRunning leaves it unreaped for TbStop.
bool TbWaitForPort(int port, pid_t owner, int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
        int fd = ConnectLoopback(port);
        if (fd >= 0) {
            close(fd);
            return true;
        }
        if (owner > 0 && !StillRunning(owner)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A missing or unreadable file gives an empty string.
std::string TbReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Creates or truncates the file; open applies mode, less the umask, only when it creates the file.
// True only when every byte was written and close succeeded.
bool TbWriteFile(const std::string &path, const std::string &data, int mode) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return close(fd) == 0 && done == data.size();
}

// Overwrites an existing target; chmod afterwards sets mode exactly, whatever the source's
// permissions or the umask.
bool TbCopyFile(const std::string &from, const std::string &to, int mode) {
    std::error_code ec;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    return !ec && chmod(to.c_str(), static_cast<mode_t>(mode)) == 0;
}

// mkdtemp replaces the six X's and creates the folder with mode 0700; empty on failure.
std::string TbMakeTempDir(const char *prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    if (!mkdtemp(pattern.data())) return {};
    return pattern;
}

void TbRemoveTree(const std::string &path) {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
}

std::string TbLighttpdConfig(const std::string &dir, int port, const TbWebOptions &options) {
    std::string c;
    c += "server.document-root = \"" + dir + "/htdocs\"\n";
    c += "server.bind = \"127.0.0.1\"\n";
    c += "server.port = " + std::to_string(port) + "\n";
    c += "server.errorlog = \"" + dir + "/error.log\"\n";
    c += "server.upload-dirs = ( \"" + dir + "/tmp\" )\n";
    c += "server.modules = ( \"mod_alias\", \"mod_cgi\", \"mod_setenv\" )\n";
    if (options.streamResponse) c += "server.stream-response-body = 2\n";
    c += "index-file.names = ( \"index.html\" )\n";
    c += "alias.url = ( \"/cgi-bin/\" => \"" + dir + "/cgi-bin/\" )\n";
    // cgi.assign with an empty handler runs each .exe under /cgi-bin/ directly as the CGI program.
    c += "$HTTP[\"url\"] =~ \"^/cgi-bin/\" {\n  cgi.assign = ( \".exe\" => \"\" )\n}\n";
    if (!options.environment.empty()) {
        c += "setenv.add-environment = (";
        for (size_t i = 0; i < options.environment.size(); ++i) {
            const std::string &item = options.environment[i];
            size_t eq = item.find('=');
            c += (i ? ", " : " ") + std::string("\"") + item.substr(0, eq) + "\" => \"" + item.substr(eq + 1) + "\"";
        }
        c += " )\n";
    }
    return c;
}

// The first of three fixed locations that is executable; empty if none is.
std::string TbLighttpdPath() {
    for (const char *candidate : {"/usr/sbin/lighttpd", "/usr/local/sbin/lighttpd", "/usr/bin/lighttpd"}) {
        if (access(candidate, X_OK) == 0) return candidate;
    }
    return {};
}

bool TbStartLighttpd(const std::string &dir, const TbWebOptions &options, TbWebServer *out, std::string *error) {
    // mkdir errors are ignored, so the folders may already exist; the configuration file is
    // rewritten for each port tried.
    for (const char *sub : {"/htdocs", "/cgi-bin", "/tmp"}) mkdir((dir + sub).c_str(), 0755);
    std::string config = dir + "/lighttpd.conf";
    auto configure = [&](int port) { return TbWriteFile(config, TbLighttpdConfig(dir, port, options)) ? config : ""; };
    return TbStartLighttpdConfigured(dir, configure, out, error);
}

bool TbStartLighttpdConfigured(const std::string &dir, const std::function<std::string(int port)> &configure,
                               TbWebServer *out, std::string *error) {
    std::string lighttpd = TbLighttpdPath();
    if (lighttpd.empty()) {
        *error = "lighttpd is not installed (scripts/setup installs it)";
        return false;
    }
    // The free port can be taken between the probe and lighttpd's bind: try a few.
    for (int attempt = 0; attempt < 5; ++attempt) {
        int port = TbFreeLoopbackPort();
        // A port of 0 or less, or a configuration that could not be written, ends the start at
        // once with no further attempt.
        std::string config = port > 0 ? configure(port) : "";
        if (config.empty()) {
            *error = "cannot prepare lighttpd's configuration in " + dir;
            return false;
        }
        TbSpawn spawn;
        spawn.argv = {lighttpd, "-D", "-f", config};
        spawn.stderrPath = dir + "/lighttpd.stderr";
        pid_t pid = TbStart(spawn);
        // lighttpd counts as started only once the port accepts connections within 10 s; if
        // lighttpd ends early, the wait is cut short.
        if (pid > 0 && TbWaitForPort(port, pid, 10000)) {
            *out = TbWebServer{pid, port, dir};
            return true;
        }
        // An attempt that did not come up is stopped before the next; after a failed fork the -1
        // pid makes this do nothing.
        TbStop(pid, SIGTERM, 2000);
    }
    *error = "lighttpd did not start: " + TbReadFile(dir + "/lighttpd.stderr") + TbReadFile(dir + "/error.log");
    return false;
}

// pid becomes -1, so a second stop does nothing.
void TbStopLighttpd(TbWebServer *server) {
    TbStop(server->pid, SIGTERM, 5000);
    server->pid = -1;
}

// Starts the server on port 0 with a port file, removing any old file first so stale ports are
// never read. The file is polled every 10 ms for up to 10 s while the server runs, and its numbers
// in order become ports.
bool TbStartAppServer(const std::string &binary, const std::string &dir, int extraPorts,
                      const std::vector<std::string> &extraArgs, TbAppServer *out, std::string *error) {
    std::string portFile = dir + "/appserver.ports";
    unlink(portFile.c_str());
    TbSpawn spawn;
    spawn.argv = {binary, "--host", "127.0.0.1", "--port", "0", "--extra-ports", std::to_string(extraPorts),
                  "--port-file", portFile};
    spawn.argv.insert(spawn.argv.end(), extraArgs.begin(), extraArgs.end());
    spawn.stdoutPath = dir + "/appserver.out";
    spawn.stderrPath = dir + "/appserver.err";
    pid_t pid = TbStart(spawn);
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (pid > 0 && Clock::now() < deadline && StillRunning(pid)) {
        std::istringstream ports(TbReadFile(portFile));
        std::vector<int> list;
        for (int p; ports >> p;) list.push_back(p);
        if (!list.empty()) {
            *out = TbAppServer{pid, list};
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    TbStop(pid, SIGTERM, 2000);
    *error = "the example application server did not start: " + TbReadFile(dir + "/appserver.err");
    return false;
}

int TbStopAppServer(TbAppServer *server) {
    int status = TbStop(server->pid, SIGTERM, 10000);
    server->pid = -1;
    return status;
}

bool TbHttpGet(TbHttpClient *client, const std::string &target, TbHttpResponse *out) {
    return TbHttpRequest(client, "GET", target, {}, "", out);
}

bool TbHttpRequest(TbHttpClient *client, const std::string &method, const std::string &target,
                   const std::vector<std::string> &headers, const std::string &body, TbHttpResponse *out) {
    // Host is always 127.0.0.1. Content-Length goes out only for a non-empty body, so an empty
    // POST carries none.
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const std::string &h : headers) request += h + "\r\n";
    if (!body.empty()) request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    request += "\r\n";
    // A kept-alive connection may have been closed by the server meanwhile: one fresh try, only
    // when nothing of an answer came.
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool fresh = client->fd < 0;
        if (fresh) {
            client->fd = ConnectLoopback(client->port);
            client->pending.clear();
            if (client->fd < 0) return false;
            SetTimeouts(client->fd, client->timeoutSeconds);
        }
        const uint64_t before = client->received;
        bool sent = SendAll(client->fd, request) && SendAll(client->fd, body);
        if (sent && ReadResponse(client, out)) return true;
        // If any byte of an answer arrived, the request may have been handled, so it is not sent
        // again; a failure on a fresh connection is not retried either.
        bool answered = client->received != before;
        TbHttpClose(client);
        if (fresh || answered) return false;
    }
    return false;
}

// pending is cleared with the socket, so bytes from one connection never reach a response on the
// next.
void TbHttpClose(TbHttpClient *client) {
    if (client->fd >= 0) close(client->fd);
    client->fd = -1;
    client->pending.clear();
}

// curl writes the body and headers to files and prints the status code on standard output. The
// files are removed first, so a run that wrote nothing reads as empty, with httpStatus 0. curl
// gets its own limit plus 30 s before it is killed; exitStatus is -1 when it did not exit
// normally.
TbCurlResult TbCurl(const std::string &dir, const std::vector<std::string> &args, int timeoutSeconds) {
    TbCurlResult r;
    const std::string bodyFile = dir + "/curl.body", headerFile = dir + "/curl.headers", codeFile = dir + "/curl.out";
    for (const std::string &f : {bodyFile, headerFile, codeFile}) unlink(f.c_str());
    TbSpawn spawn;
    spawn.argv = {"curl", "-sS", "--max-time", std::to_string(timeoutSeconds), "-o", bodyFile, "-D", headerFile,
                  "-w", "%{http_code}"};
    spawn.argv.insert(spawn.argv.end(), args.begin(), args.end());
    spawn.stdoutPath = codeFile;
    pid_t pid = TbStart(spawn);
    int status = -1;
    if (!TbWait(pid, (timeoutSeconds + 30) * 1000, &status)) status = TbStop(pid, SIGKILL, 1000);
    r.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.httpStatus = std::atoi(TbReadFile(codeFile).c_str());
    r.headers = TbReadFile(headerFile);
    r.body = TbReadFile(bodyFile);
    return r;
}

// Every curl is started before any is waited for, so the requests run at the same time. Each body
// lands in its own client file, and only the exit status and body are returned.
std::vector<TbCurlResult> TbCurlAtOnce(const std::string &dir, const std::vector<std::string> &urls,
                                       int timeoutSeconds) {
    std::vector<pid_t> clients;
    for (size_t i = 0; i < urls.size(); ++i) {
        TbSpawn spawn;
        spawn.argv = {"curl", "-sS", "--max-time", std::to_string(timeoutSeconds), urls[i]};
        spawn.stdoutPath = dir + "/client" + std::to_string(i);
        clients.push_back(TbStart(spawn));
    }
    std::vector<TbCurlResult> results(urls.size());
    for (size_t i = 0; i < urls.size(); ++i) {
        int status = -1;
        if (!TbWait(clients[i], (timeoutSeconds + 30) * 1000, &status)) status = TbStop(clients[i], SIGKILL, 1000);
        results[i].exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        results[i].body = TbReadFile(dir + "/client" + std::to_string(i));
    }
    return results;
}

// Runs the script with bash for up to 30 s, with standard error to errorPath; an unsuccessful run
// gives an empty string. Otherwise it copies kestrcl to siteDir/cgi-bin/kestrcl.exe and returns
// the path siteDir/lighttpd.conf without checking that the file exists.
std::string TbDemoSite(const std::string &script, const std::vector<std::string> &args, const std::string &siteDir,
                       const std::string &kestrcl, const std::string &errorPath) {
    TbSpawn spawn;
    spawn.argv = {"bash", script};
    spawn.argv.insert(spawn.argv.end(), args.begin(), args.end());
    spawn.stderrPath = errorPath;
    int status = -1;
    pid_t pid = TbStart(spawn);
    if (!TbWait(pid, 30000, &status)) status = TbStop(pid, SIGKILL, 1000);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return TbCopyFile(kestrcl, siteDir + "/cgi-bin/kestrcl.exe", 0755) ? siteDir + "/lighttpd.conf" : "";
}
