// Whole requests with kestrcl resident, behind real web servers on loopback: lighttpd starting
// it through mod_fastcgi (the demo's own site, written by scripts/demo-site --fastcgi), and nginx
// passing requests to `kestrcl --fastcgi` with fastcgi_pass and kept connections. Then the same
// requests through lighttpd as CGI and as FastCGI, compared byte for byte at the application
// server; and a web server killed outright, which must leave no kestrcl behind.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/pages.h"
#include "tests/gateway/harness.h"
#include "tools/appserver_reply.h"
#include "tools/sha256.h"
#include "tools/testbed.h"

namespace {

using CurlResult = TbCurlResult;

// Wraps TbCurl so that exit status 127, taken here to mean curl could not be started, is recorded
// as a test failure instead of only surfacing through later checks. The result is still returned,
// so the caller's own assertions run too.
CurlResult Curl(const std::string &dir, const std::vector<std::string> &args) {
    CurlResult r = TbCurl(dir, args);
    if (r.exitStatus == 127) ADD_FAILURE() << "curl could not be started: scripts/setup installs it";
    return r;
}

using e2e::Row;

// Truncates each 64-bit draw of a Mersenne Twister to its low byte. A given size and seed
// therefore always give the same string, and any byte value, NUL included, can appear in it.
std::string Random(size_t size, uint64_t seed) {
    std::string s(size, '\0');
    std::mt19937_64 random(seed);
    for (char &c : s) c = static_cast<char>(random());
    return s;
}

// The processes whose parent is `parent` and whose program is kestrcl.
std::set<pid_t> KestrclChildren(pid_t parent) {
    std::set<pid_t> found;
    DIR *proc = opendir("/proc");
    if (!proc) return found;
    while (dirent *entry = readdir(proc)) {
        // Names in /proc that are not numbers, such as self, give atoi 0 and are skipped.
        pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        std::string stat = TbReadFile("/proc/" + std::to_string(pid) + "/stat");
        // The program name is in parentheses and may itself hold ')' or spaces, so its end is the
        // last ')'. The fields after it are separated by spaces.
        size_t close = stat.rfind(')');
        // Matches any program name that begins with kestrcl, because "(kestrcl" is searched for
        // anywhere in the line.
        if (close == std::string::npos || stat.find("(kestrcl", 0) == std::string::npos) continue;
        // After ')' come a space, the one-letter state and a space, so the parent pid starts four
        // characters on. For "123 (kestrcl) S 77 ...", close+4 points at "77".
        pid_t ppid = std::atoi(stat.c_str() + close + 4);  // ") S ppid"
        if (ppid == parent) found.insert(pid);
    }
    closedir(proc);
    return found;
}

bool Gone(pid_t pid) {
    // A child of ours (the test takes orphans in) is reaped; any other is looked for.
    waitpid(pid, nullptr, WNOHANG);
    // Signal 0 only checks that the process exists, and a non-zero result counts as gone. A zombie
    // still exists until it is reaped, which is why waitpid comes first.
    return kill(pid, 0) != 0;
}

// Polls every 10 ms until every pid is gone. The count covers only the sleeps, so the real wait
// runs somewhat past timeoutMs. An empty set gives true on the first pass, and a timeout of zero
// or less gives false without looking.
bool AllGone(const std::set<pid_t> &pids, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        bool all = true;
        for (pid_t p : pids) all = all && Gone(p);
        if (all) return true;
        usleep(10000);
    }
    return false;
}

// Reads a little of a reply and hangs up, as a browser that goes away.
bool HangUpMidReply(int port, const std::string &target) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The comma expression closes the socket and then returns false.
    if (connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) return close(fd), false;
    std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    // MSG_NOSIGNAL stops a server that has already hung up from raising SIGPIPE in the test
    // process. A short send counts as failure.
    bool ok = send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
    char buffer[4096];
    // A single recv is enough: success means some reply bytes arrived. The rest of the reply is
    // abandoned unread when the socket closes.
    ok = ok && recv(fd, buffer, sizeof buffer, 0) > 0;
    close(fd);
    return ok;
}

// Returns the first executable among the usual install paths, or an empty string, which StartNginx
// turns into a failed assertion.
std::string NginxPath() {
    for (const char *candidate : {"/usr/sbin/nginx", "/usr/local/sbin/nginx", "/usr/bin/nginx"})
        if (access(candidate, X_OK) == 0) return candidate;
    return {};
}

enum class Server { Lighttpd, Nginx };

// The application server, kestrcl resident and a web server in front of it, on loopback.
class ResidentBehind : public ::testing::TestWithParam<Server> {
  protected:
    // The order matters: the temporary folder comes first, then the application server, whose
    // ports and pid the web-server setups pass on. A fatal failure here skips the test body, but
    // TearDown still runs.
    void SetUp() override {
        dir_ = TbMakeTempDir("kestrcl-e2e-fcgi-");
        ASSERT_FALSE(dir_.empty());
        std::string error;
        ASSERT_TRUE(TbStartAppServer(APPSERVER_BINARY, dir_, 1, {}, &app_, &error)) << error;
        if (GetParam() == Server::Lighttpd) StartLighttpd();
        else StartNginx();
    }
    // Stops things in reverse order of start, and each stop is guarded by pid > 0, so a SetUp that
    // failed halfway stops only what it started. The nginx process is also held in web_, so
    // TbStopLighttpd ends it too. Logs are printed before the folder is removed.
    void TearDown() override {
        if (web_.pid > 0) TbStopLighttpd(&web_);
        if (resident_ > 0) TbStop(resident_, SIGTERM, 10000);
        if (app_.pid > 0) TbStopAppServer(&app_);
        if (HasFailure()) {
            std::printf("web server error log:\n%s\n", TbReadFile(dir_ + "/error.log").c_str());
            std::printf("kestrcl:\n%s\n", TbReadFile(dir_ + "/kestrcl.err").c_str());
        }
        TbRemoveTree(dir_);
    }

    // The demo's site with lighttpd starting kestrcl itself (two processes).
    void StartLighttpd() {
        // Chosen once outside the lambda, so every call of configure passes the same value, while
        // `port` comes from TbStartLighttpdConfigured.
        const int idle = TbFreeLoopbackPort();
        auto configure = [&](int port) -> std::string {
            return TbDemoSite(DEMO_SITE_SCRIPT,
                              {"--fastcgi", dir_, std::to_string(port), std::to_string(app_.ports[0]),
                               std::to_string(app_.ports[1]), std::to_string(idle), std::to_string(app_.pid)},
                              dir_, KESTRCL_BINARY, dir_ + "/demo-site.err");
        };
        std::string error;
        ASSERT_TRUE(TbStartLighttpdConfigured(dir_, configure, &web_, &error)) << error;
        // Requests go to whatever port the lighttpd starter settled on.
        webPort_ = web_.port;
    }

    // kestrcl --fastcgi in its folder, and nginx passing /cgi-bin/kestrcl.exe to it over kept
    // connections.
    void StartNginx() {
        const std::string nginx = NginxPath();
        ASSERT_FALSE(nginx.empty()) << "nginx is not installed (scripts/setup installs nginx-light)";
        // Every nginx temporary path in the config points under dir_/nginx/tmp, so nginx writes
        // nothing outside the test folder.
        mkdir((dir_ + "/cgi-bin").c_str(), 0755);
        mkdir((dir_ + "/nginx").c_str(), 0755);
        mkdir((dir_ + "/nginx/tmp").c_str(), 0755);
        // The resident runs with cgi-bin as its working directory, where this file points it at
        // the application server's first port.
        ASSERT_TRUE(TbWriteFile(dir_ + "/cgi-bin/kestrcl.cnf", "SERVER=127.0.0.1\nPORT=" + std::to_string(app_.ports[0]) + "\n"));
        const int fcgiPort = TbFreeLoopbackPort();
        TbSpawn k;
        k.argv = {KESTRCL_BINARY, "--fastcgi", "127.0.0.1:" + std::to_string(fcgiPort)};
        k.cwd = dir_ + "/cgi-bin";
        k.inheritEnvironment = false;
        k.stderrPath = dir_ + "/kestrcl.err";
        resident_ = TbStart(k);
        // On a time-out, the assertion message carries kestrcl's stderr.
        ASSERT_TRUE(TbWaitForPort(fcgiPort, resident_, 10000)) << TbReadFile(dir_ + "/kestrcl.err");
        webPort_ = TbFreeLoopbackPort();
        const std::string n = dir_ + "/nginx";
        // daemon off and master_process off keep nginx as the single process whose pid is
        // web_.pid. fastcgi_split_path_info turns "/cgi-bin/kestrcl.exe/books/42/loans" into
        // SCRIPT_NAME plus PATH_INFO "/books/42/loans". Because PATH_INFO is sent only
        // if_not_empty, a URL with no path carries none. keepalive together with fastcgi_keep_conn
        // reuses connections to the one resident. client_max_body_size admits the multi-megabyte
        // uploads.
        std::string conf =
            "daemon off;\nmaster_process off;\nworker_processes 1;\npid " + n + "/nginx.pid;\nerror_log " + dir_ + "/error.log;\n"
            "events { worker_connections 256; }\n"
            "http {\n  access_log off;\n  client_max_body_size 100m;\n"
            "  client_body_temp_path " + n + "/tmp/body;\n  fastcgi_temp_path " + n + "/tmp/fastcgi;\n"
            "  proxy_temp_path " + n + "/tmp/proxy;\n  uwsgi_temp_path " + n + "/tmp/uwsgi;\n  scgi_temp_path " + n + "/tmp/scgi;\n"
            "  upstream kestrcl { server 127.0.0.1:" + std::to_string(fcgiPort) + "; keepalive 4; }\n"
            "  server {\n    listen 127.0.0.1:" + std::to_string(webPort_) + ";\n    server_name 127.0.0.1;\n"
            "    location /cgi-bin/kestrcl.exe {\n"
            "      fastcgi_split_path_info ^(/cgi-bin/kestrcl\\.exe)(.*)$;\n"
            "      fastcgi_param QUERY_STRING $query_string;\n"
            "      fastcgi_param REQUEST_METHOD $request_method;\n"
            "      fastcgi_param CONTENT_TYPE $content_type;\n"
            "      fastcgi_param CONTENT_LENGTH $content_length;\n"
            "      fastcgi_param SCRIPT_NAME $fastcgi_script_name;\n"
            "      fastcgi_param PATH_INFO $fastcgi_path_info if_not_empty;\n"
            "      fastcgi_param SERVER_PROTOCOL $server_protocol;\n"
            "      fastcgi_param REMOTE_ADDR $remote_addr;\n"
            "      fastcgi_param SERVER_NAME $server_name;\n"
            "      fastcgi_param SERVER_PORT $server_port;\n"
            "      fastcgi_pass kestrcl;\n      fastcgi_keep_conn on;\n      fastcgi_buffering off;\n"
            "    }\n  }\n}\n";
        ASSERT_TRUE(TbWriteFile(n + "/nginx.conf", conf));
        TbSpawn spawn;
        // -p sets nginx's prefix to the test's own folder, and -c names the file just written.
        spawn.argv = {nginx, "-c", n + "/nginx.conf", "-p", n};
        spawn.stderrPath = dir_ + "/nginx.stderr";
        // web_ is filled in by hand, so TearDown stops nginx through the same call it uses for
        // lighttpd.
        web_.pid = TbStart(spawn);
        web_.port = webPort_;
        ASSERT_TRUE(TbWaitForPort(webPort_, web_.pid, 10000)) << TbReadFile(dir_ + "/nginx.stderr") << TbReadFile(dir_ + "/error.log");
    }

    // `rest` is appended right after "kestrcl.exe", so it starts with '/' for a path or '?' for a
    // query alone. An empty rest names the program itself.
    std::string Url(const std::string &rest) const {
        return "http://127.0.0.1:" + std::to_string(webPort_) + "/cgi-bin/kestrcl.exe" + rest;
    }
    CurlResult Get(const std::vector<std::string> &args) { return Curl(dir_, args); }
    // The kestrcl processes serving now: lighttpd's children, or the one started for nginx.
    std::set<pid_t> Serving() { return GetParam() == Server::Lighttpd ? KestrclChildren(web_.pid) : std::set<pid_t>{resident_}; }

    std::string dir_;
    TbWebServer web_;
    TbAppServer app_;
    // Stays -1 in the lighttpd case, where lighttpd starts kestrcl, and TearDown skips it then.
    pid_t resident_ = -1;
    int webPort_ = 0;
};

TEST_P(ResidentBehind, GetCarriesPathInfoQueryAndPreamble) {
    // The query arrives decoded in the q row as "a b". The sha256 row is of the raw query string,
    // so it checks the undecoded bytes.
    CurlResult r = Get({Url("/books/42/loans?q=a%20b&page=2")});
    ASSERT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.httpStatus, 200);
    for (const std::string &row :
         {Row("method", "0 (not POST (GET, HEAD, ...))"), Row("PATH", "/books/42/loans"), Row("CLIP", "127.0.0.1"),
          Row("PROG", "/cgi-bin/kestrcl.exe"), Row("KSCLIWEB", "/kestr"), Row("SERVER_NAME", "127.0.0.1"),
          Row("SERVER_PROTOCOL", "HTTP/1.1"), Row("SERVER_PORT", std::to_string(webPort_)), Row("q", "a b"),
          Row("page", "2"), Row("sha256", Sha256Hex("q=a%20b&page=2"))}) {
        EXPECT_NE(r.body.find(row), std::string::npos) << row << "\n" << r.body;
    }
    // Without a path, no PATH= item at all.
    CurlResult bare = Get({Url("?x=1")});
    // A URL with nothing between the program name and '?' must produce no PATH row at all.
    EXPECT_EQ(bare.body.find("<tr><th>PATH</th>"), std::string::npos) << bare.body;
    EXPECT_NE(bare.body.find(Row("x", "1")), std::string::npos) << bare.body;
}

TEST_P(ResidentBehind, FormPostAndMultipartUploadArriveWhole) {
    const std::string form = "title=Don+Quixote&year=1605&note=%C3%A9%26more";
    // The size and sha256 rows are of the undecoded body, so the form must reach the application
    // server byte for byte.
    CurlResult post = Get({"--data-binary", form, "-H", "Content-Type: application/x-www-form-urlencoded", Url("")});
    ASSERT_EQ(post.exitStatus, 0);
    for (const std::string &row : {Row("method", "1 (POST)"), Row("title", "Don Quixote"), Row("size", std::to_string(form.size())),
                                   Row("sha256", Sha256Hex(form))}) {
        EXPECT_NE(post.body.find(row), std::string::npos) << row << "\n" << post.body;
    }
    // An odd byte count, 5 MiB plus 321.
    const std::string upload = Random(5 * 1024 * 1024 + 321, 20261213);
    ASSERT_TRUE(TbWriteFile(dir_ + "/upload.bin", upload));
    // curl -F builds a multipart body. The expected row lists the field name, the file's base
    // name, the part type, the size and the digest.
    CurlResult r = Get({"-F", "note=hello", "-F", "file=@" + dir_ + "/upload.bin;type=application/octet-stream", Url("/upload")});
    ASSERT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.httpStatus, 200);
    EXPECT_NE(r.body.find(Row("method", "2 (POST multipart/form-data)")), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("<tr><td>file</td><td>upload.bin</td><td>application/octet-stream</td><td>" +
                          std::to_string(upload.size()) + "</td><td>" + Sha256Hex(upload) + "</td></tr>"),
              std::string::npos)
        << r.body;
}

TEST_P(ResidentBehind, ReplyOfTensOfMegabytesArrivesIntact) {
    const size_t size = 40 * 1024 * 1024 + 77;
    // 40 MiB plus 77 bytes. The body is checked against AppReplyDigest for the same size instead
    // of a stored copy.
    CurlResult r = Get({Url("?reply-bytes=" + std::to_string(size))});
    ASSERT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.httpStatus, 200);
    ASSERT_EQ(r.body.size(), size);
    EXPECT_EQ(Sha256Hex(r.body), AppReplyDigest(size));
}

TEST_P(ResidentBehind, ConcurrentRequestsEachGetTheirOwnReply) {
    // Url is passed as a callback, so the shared helper builds its URLs for this fixture's web
    // server.
    e2e::ExpectEachRequestItsOwnPage(dir_, [&](const std::string &rest) { return Url(rest); }, 12);
}

TEST_P(ResidentBehind, StoppedApplicationServerGivesTheNoServerPage) {
    // With nothing left at the configured port, kestrcl still answers 200 with a page whose script
    // sends the top window to the no-server page.
    TbStopAppServer(&app_);
    CurlResult r = Get({Url("/anything?a=1")});
    ASSERT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.httpStatus, 200);
    EXPECT_NE(r.headers.find("Content-Type: text/html"), std::string::npos) << r.headers;
    EXPECT_NE(r.headers.find("Cache-Control: no-cache"), std::string::npos) << r.headers;
    EXPECT_EQ(r.body, "<html><body><script>top.location.replace('/kestr/html/noserver.html?dir=/kestr');"
                      "</script></body></html>");
}

TEST_P(ResidentBehind, ABrowserThatGoesAwayMidReplyCostsNoProcess) {
    // For lighttpd this reads its kestrcl children from /proc, and for nginx it is the one
    // resident. Comparing the sets at the end shows that none ended and none was added.
    const std::set<pid_t> before = Serving();
    ASSERT_FALSE(before.empty());
    // A 50,000,000-byte reply is far more than the 4096 bytes read, so the web server is still
    // sending when the client closes.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(HangUpMidReply(webPort_, "/cgi-bin/kestrcl.exe?reply-bytes=50000000"));
    // A request after the hang-ups must still be served normally.
    CurlResult r = Get({Url("/after?z=9")});
    ASSERT_EQ(r.exitStatus, 0);
    EXPECT_NE(r.body.find(Row("z", "9")), std::string::npos) << r.body;
    EXPECT_EQ(Serving(), before) << "the same processes serve on";
}

// The name generator makes test names end in /Lighttpd or /Nginx.
INSTANTIATE_TEST_SUITE_P(WebServers, ResidentBehind, ::testing::Values(Server::Lighttpd, Server::Nginx),
                         [](const ::testing::TestParamInfo<Server> &s) { return s.param == Server::Lighttpd ? "Lighttpd" : "Nginx"; });

// ---- lighttpd gone ----

TEST(ResidentOrphans, LighttpdKilledOutrightLeavesNoKestrcl) {
    const std::string dir = TbMakeTempDir("kestrcl-e2e-orphans-");
    ASSERT_FALSE(dir.empty());
    // The test takes in the orphans, so that none is left as a zombie either.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    TbAppServer app;
    std::string error;
    ASSERT_TRUE(TbStartAppServer(APPSERVER_BINARY, dir, 1, {}, &app, &error)) << error;
    // Unlike the fixture, this passes no application-server pid and takes a fresh free port on
    // each call.
    auto configure = [&](int port) -> std::string {
        return TbDemoSite(DEMO_SITE_SCRIPT,
                          {"--fastcgi", dir, std::to_string(port), std::to_string(app.ports[0]),
                           std::to_string(app.ports[1]), std::to_string(TbFreeLoopbackPort())},
                          dir, KESTRCL_BINARY);
    };
    // Each signal gets its own lighttpd, started in the same folder against the same application
    // server.
    for (int signal : {SIGKILL, SIGTERM}) {
        TbWebServer web;
        ASSERT_TRUE(TbStartLighttpdConfigured(dir, configure, &web, &error)) << error;
        // One request is served first, so the kestrcl processes exist when they are counted.
        CurlResult r = Curl(dir, {"http://127.0.0.1:" + std::to_string(web.port) + "/cgi-bin/kestrcl.exe/x?y=1"});
        ASSERT_EQ(r.exitStatus, 0);
        std::set<pid_t> kestrcl = KestrclChildren(web.pid);
        // Two is the demo configuration's number of resident processes.
        EXPECT_EQ(kestrcl.size(), 2u);
        kill(web.pid, signal);
        // Reaps lighttpd itself, since it is the test's own child.
        TbWait(web.pid, 10000, nullptr);
        // Being subreaper, the test inherits the orphaned kestrcl processes. Gone reaps them, so a
        // zombie is not counted as still running. 30 seconds is only an upper bound.
        EXPECT_TRUE(AllGone(kestrcl, 30000)) << "kestrcl still running after lighttpd got signal " << signal;
    }
    TbStopAppServer(&app);
    // Restores normal reparenting for any tests that follow.
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    TbRemoveTree(dir);
}

// ---- The same request through lighttpd as CGI and as FastCGI ----

TEST(ResidentParity, SameBytesAtTheApplicationServerAsCgiThroughLighttpd) {
    // One TestPeer serves as the application server for both web servers and records the bytes
    // each connection received.
    gwtest::TestPeer peer;
    peer.Start(gwtest::PeerSetup{gwtest::Peer::Serve});
    // Index 0 is the CGI setup and index 1 the FastCGI one; the same indexing is used for web and
    // bodies.
    std::string dirs[2] = {TbMakeTempDir("kestrcl-e2e-cgi-"), TbMakeTempDir("kestrcl-e2e-fcgi-")};
    TbWebServer web[2];
    std::string error;
    // lighttpd with kestrcl as CGI, and with kestrcl resident (the demo's configurations).
    for (int i = 0; i < 2; ++i) {
        auto configure = [&](int port) -> std::string {
            std::vector<std::string> args = {dirs[i], std::to_string(port), std::to_string(peer.port()), "1", "2"};
            // The two configurations differ only by the leading --fastcgi.
            if (i == 1) args.insert(args.begin(), "--fastcgi");
            return TbDemoSite(DEMO_SITE_SCRIPT, args, dirs[i], KESTRCL_BINARY);
        };
        ASSERT_TRUE(TbStartLighttpdConfigured(dirs[i], configure, &web[i], &error)) << error;
    }
    const std::string upload = Random(2 * 1024 * 1024 + 5, 7);
    // A hand-built body with a fixed boundary, so both runs send identical bytes, which a
    // curl-generated boundary would not guarantee.
    std::string multipart = "--FIXEDBOUNDARY\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a.bin\"\r\n\r\n" +
                            upload + "\r\n--FIXEDBOUNDARY--\r\n";
    // Written once in the CGI folder and used by both runs, since curl is given its absolute path.
    ASSERT_TRUE(TbWriteFile(dirs[0] + "/multipart.bin", multipart));
    const std::vector<std::vector<std::string>> requests = {
        {"/cgi-bin/kestrcl.exe/books/42?q=a%20b&page=2"},
        {"/cgi-bin/kestrcl.exe/X" + std::to_string(peer.port()) + "/a%26CLIP=6.6.6.6"},
        {"-H", "X-Forwarded-For: 10.0.0.7, 10.0.0.1", "/cgi-bin/kestrcl.exe?words+only"},
        {"--data-binary", "a=1&b=%26", "/cgi-bin/kestrcl.exe/form"},
        {"-H", "Content-Type: multipart/form-data; boundary=FIXEDBOUNDARY", "--data-binary", "@" + dirs[0] + "/multipart.bin",
         "/cgi-bin/kestrcl.exe/upload"},
    };
    std::string bodies[2];
    // All CGI requests go first, then all FastCGI ones, one at a time. The peer's connections line
    // up the same way: connection r is CGI request r, and requests.size()+r is its FastCGI
    // counterpart.
    for (int i = 0; i < 2; ++i) {
        for (size_t r = 0; r < requests.size(); ++r) {
            std::vector<std::string> args = requests[r];
            args.back() = "http://127.0.0.1:" + std::to_string(web[i].port) + args.back();
            CurlResult c = Curl(dirs[i], args);
            EXPECT_EQ(c.exitStatus, 0);
            // The '|' separator keeps a shift of bytes between replies from comparing equal.
            bodies[i] += c.body + "|";
        }
    }
    // Both web servers and the peer are stopped before the recorded connections are read.
    for (auto &w : web) TbStopLighttpd(&w);
    peer.Stop();
    auto connections = peer.connections();
    // Exactly one application-server connection per request is expected, or the pairing by index
    // would be wrong.
    ASSERT_EQ(connections.size(), 2 * requests.size());
    EXPECT_EQ(bodies[0], bodies[1]);
    for (size_t r = 0; r < requests.size(); ++r) {
        // The web servers' ports differ: SERVER_PORT= is the one item that may.
        std::string cgi = gwtest::Replace(connections[r].received, "SERVER_PORT=" + std::to_string(web[0].port) + "&", "SERVER_PORT=P&");
        std::string fcgi = gwtest::Replace(connections[requests.size() + r].received,
                                           "SERVER_PORT=" + std::to_string(web[1].port) + "&", "SERVER_PORT=P&");
        // The full bytes are printed only when short; otherwise only the two sizes are shown.
        EXPECT_TRUE(cgi == fcgi) << "request " << r << ":\n"
                                 << (cgi.size() < 4000 ? cgi + "\nagainst\n" + fcgi : std::to_string(cgi.size()) + " bytes against " + std::to_string(fcgi.size()));
        // (the direct form has no preamble, and so no SERVER_PORT=)
        if (cgi.find("KSCLIWEB=") != std::string::npos) {
            // Makes sure the placeholder really replaced something when a preamble is present, so
            // the two runs are not equal merely because both lack SERVER_PORT.
            EXPECT_NE(cgi.find("SERVER_PORT=P&"), std::string::npos) << cgi.substr(0, 300);
        }
    }
    // Both folders are removed only after every connection has been compared.
    for (auto &d : dirs) TbRemoveTree(d);
}

}  // namespace
