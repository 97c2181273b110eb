// Whole requests: curl talks HTTP to a lighttpd started by the test on a free loopback port,
// lighttpd runs the real kestrcl as its CGI program, and kestrcl talks to the example
// application server. Every process the test starts is stopped when it ends.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <random>
#include <string>
#include <vector>

#include "tests/e2e/pages.h"
#include "tools/appserver_reply.h"
#include "tools/sha256.h"
#include "tools/testbed.h"

namespace {

using CurlResult = TbCurlResult;

// Each test gets its own temporary folder, a lighttpd on a free loopback port, and kestrcl copied
// in as its CGI program. A test starts the application server itself, so it can choose the ports,
// arguments and configuration.
class EndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = TbMakeTempDir("kestrcl-e2e-");
        ASSERT_FALSE(dir_.empty());
        std::string error;
        // TbWebOptions{} gives the default web server setup. Any failure here ends SetUp before
        // kestrcl is copied.
        ASSERT_TRUE(TbStartLighttpd(dir_, TbWebOptions{}, &web_, &error)) << error;
        // Mode 0755 makes the copy executable, which lighttpd needs to run it as a CGI program.
        ASSERT_TRUE(TbCopyFile(KESTRCL_BINARY, dir_ + "/cgi-bin/kestrcl.exe", 0755));
    }
    // The application server is stopped before lighttpd, and the pid checks skip processes that
    // were never started. Logs are printed only on failure, before the folder that holds them is
    // removed.
    void TearDown() override {
        if (app_.pid > 0) TbStopAppServer(&app_);
        if (web_.pid > 0) TbStopLighttpd(&web_);
        if (HasFailure()) {
            std::printf("lighttpd error log:\n%s\n", TbReadFile(dir_ + "/error.log").c_str());
            std::printf("application server:\n%s\n", TbReadFile(dir_ + "/appserver.err").c_str());
        }
        TbRemoveTree(dir_);
    }

    // extraPorts asks for that many ports beyond the first one, and app_.ports lists them with the
    // base port first.
    void StartAppServer(int extraPorts, std::vector<std::string> args = {}) {
        std::string error;
        ASSERT_TRUE(TbStartAppServer(APPSERVER_BINARY, dir_, extraPorts, args, &app_, &error)) << error;
    }
    // The gateway's configuration file, beside it in the CGI folder (its working directory).
    void Configure(const std::string &lines) {
        ASSERT_TRUE(TbWriteFile(dir_ + "/cgi-bin/kestrcl.cnf", lines));
    }
    // Anything after kestrcl.exe becomes the path info and query string that the gateway forwards.
    std::string Url(const std::string &rest) const {
        return "http://127.0.0.1:" + std::to_string(web_.port) + "/cgi-bin/kestrcl.exe" + rest;
    }

    // Exit status 127 means the shell could not find curl. The failure is recorded, but the result
    // is still returned, so the caller's own exitStatus check fails too.
    CurlResult Curl(std::vector<std::string> args) {
        CurlResult r = TbCurl(dir_, args);
        if (r.exitStatus == 127) ADD_FAILURE() << "curl could not be started: scripts/setup installs it";
        return r;
    }

    std::string dir_;
    TbWebServer web_;
    TbAppServer app_;
};

using e2e::Row;

// The size row is 14 because the payload hashed and counted is the raw query "q=a%20b&page=2",
// still undecoded, while the q row shows the decoded value. CLIP is curl's loopback address, and
// the method is 0 for GET.
TEST_F(EndToEnd, GetWithQueryStringCarriesPathInfoAndPreamble) {
    StartAppServer(0);
    Configure("SERVER=127.0.0.1\nPORT=" + std::to_string(app_.ports[0]) + "\n");
    CurlResult r = Curl({Url("/books/42/loans?q=a%20b&page=2")});
    ASSERT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.httpStatus, 200);
    std::string port = std::to_string(web_.port);
    for (const std::string &row :
         {Row("method", "0 (not POST (GET, HEAD, ...))"), Row("PATH", "/books/42/loans"), Row("CLIP", "127.0.0.1"),
          Row("PROG", "/cgi-bin/kestrcl.exe"), Row("KSCLIWEB", "/kestr"), Row("SERVER_NAME", "127.0.0.1"),
          Row("SERVER_PROTOCOL", "HTTP/1.1"), Row("SERVER_PORT", port), Row("q", "a b"), Row("page", "2"),
          Row("size", "14"), Row("sha256", Sha256Hex("q=a%20b&page=2"))}) {
        EXPECT_NE(r.body.find(row), std::string::npos) << row << "\n" << r.body;
    }
    EXPECT_NE(r.body.find("Request for the application (with preamble)."), std::string::npos);
}

TEST_F(EndToEnd, PathInfoCannotForgeHeadItems) {
    // lighttpd decodes %26 in the path: PATH_INFO arrives as /a&CLIP=6.6.6.6&x. The application
    // server must still see the real client address and the whole path.
    StartAppServer(0);
    Configure("PORT=" + std::to_string(app_.ports[0]) + "\n");
    CurlResult r = Curl({Url("/a%26CLIP=6.6.6.6%26x?q=1")});
    ASSERT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.httpStatus, 200);
    // The forged items stay inside one PATH value, with their '&' written as &amp;.
    EXPECT_NE(r.body.find(Row("PATH", "/a&amp;CLIP=6.6.6.6&amp;x")), std::string::npos) << r.body;
    EXPECT_NE(r.body.find(Row("CLIP", "127.0.0.1")), std::string::npos) << r.body;
    // No table cell ends with the forged address, so it never became a head item of its own.
    EXPECT_EQ(r.body.find("6.6.6.6</td>"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find(Row("q", "1")), std::string::npos) << r.body;
}

// The form value %C3%A9%26more arrives decoded as UTF-8 "é&more", with the '&' escaped in the
// page. The size and digest are those of the raw body.
TEST_F(EndToEnd, FormPostBodyArrivesWhole) {
    StartAppServer(0);
    Configure("PORT=" + std::to_string(app_.ports[0]) + "\n");
    std::string form = "title=Don+Quixote&year=1605&note=%C3%A9%26more";
    CurlResult r = Curl({"--data-binary", form, "-H", "Content-Type: application/x-www-form-urlencoded", Url("")});
    ASSERT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.httpStatus, 200);
    for (const std::string &row : {Row("method", "1 (POST)"), Row("title", "Don Quixote"), Row("year", "1605"),
                                   Row("note", "\xC3\xA9&amp;more"), Row("size", std::to_string(form.size())),
                                   Row("sha256", Sha256Hex(form))}) {
        EXPECT_NE(r.body.find(row), std::string::npos) << row << "\n" << r.body;
    }
    // A URL without path info gives no PATH row.
    EXPECT_EQ(r.body.find("<tr><th>PATH</th>"), std::string::npos);
}

TEST_F(EndToEnd, MultipartUploadOfSeveralMegabytesArrivesIntact) {
    StartAppServer(0);
    Configure("PORT=" + std::to_string(app_.ports[0]) + "\n");
    std::string upload(3 * 1024 * 1024 + 4321, '\0');
    // A fixed seed makes the upload the same on every run. Its random bytes exercise the multipart
    // reading with data that is not text.
    std::mt19937_64 random(20261212);
    for (char &c : upload) c = static_cast<char>(random());
    ASSERT_TRUE(TbWriteFile(dir_ + "/upload.bin", upload));
    CurlResult r = Curl({"-F", "note=hello", "-F", "file=@" + dir_ + "/upload.bin;type=application/octet-stream",
                         Url("/upload")});
    ASSERT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.httpStatus, 200);
    EXPECT_NE(r.body.find(Row("method", "2 (POST multipart/form-data)")), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("<tr><th>boundary</th><td>--"), std::string::npos);
    // In a field that is not a file, the file name and content type columns are empty, and 5 is
    // the length of "hello".
    EXPECT_NE(r.body.find("<tr><td>note</td><td></td><td></td><td>5</td><td>" + Sha256Hex("hello") + "</td></tr>"),
              std::string::npos)
        << r.body;
    EXPECT_NE(r.body.find("<tr><td>file</td><td>upload.bin</td><td>application/octet-stream</td><td>" +
                          std::to_string(upload.size()) + "</td><td>" + Sha256Hex(upload) + "</td></tr>"),
              std::string::npos)
        << r.body;
}

TEST_F(EndToEnd, ReplyOfTensOfMegabytesArrivesIntact) {
    StartAppServer(0);
    Configure("PORT=" + std::to_string(app_.ports[0]) + "\n");
    const size_t size = 40 * 1024 * 1024 + 77;
    CurlResult r = Curl({Url("?reply-bytes=" + std::to_string(size))});
    ASSERT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.httpStatus, 200);
    EXPECT_NE(r.headers.find("Content-Type: application/octet-stream"), std::string::npos) << r.headers;
    ASSERT_EQ(r.body.size(), size);
    // The reply is 40 MiB + 77 bytes. AppReplyDigest computes its expected hash locally, so a
    // lost, duplicated or reordered byte changes the digest.
    EXPECT_EQ(Sha256Hex(r.body), AppReplyDigest(size));
}

// A path of the form /X<port>/ sends the request straight to that application server port, which
// is not the configured one. The page says there was no preamble and shows no KSCLIWEB row.
TEST_F(EndToEnd, DirectFormReachesTheNamedServerPortWithoutPreamble) {
    StartAppServer(1);
    Configure("PORT=" + std::to_string(app_.ports[0]) + "\n");
    std::string second = std::to_string(app_.ports[1]);
    CurlResult r = Curl({Url("/X" + second + "/search?x=1")});
    ASSERT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.httpStatus, 200);
    EXPECT_NE(r.body.find("Request received on port " + second), std::string::npos) << r.body;
    EXPECT_NE(r.body.find(Row("PATH", "/X" + second + "/search")), std::string::npos);
    EXPECT_NE(r.body.find("Request for this server port (no preamble)."), std::string::npos);
    EXPECT_EQ(r.body.find("<tr><th>KSCLIWEB</th>"), std::string::npos);
}

TEST_F(EndToEnd, SinglePortModeGoesThroughTheHandshake) {
    StartAppServer(1, {"--single-port"});
    // With MULTIPORT=0 the gateway connects only to the base port and names the wanted port in the
    // handshake. The server runs with --single-port, so it listens on the base port alone.
    Configure("PORT=" + std::to_string(app_.ports[0]) + "\nMULTIPORT=0\n");
    std::string second = std::to_string(app_.ports[1]);
    CurlResult r = Curl({Url("/X" + second + "/a")});
    ASSERT_EQ(r.exitStatus, 0);
    EXPECT_NE(r.body.find("Request received on port " + second), std::string::npos) << r.body;
    // A path without /X<port> goes to the base port itself, and its query still arrives.
    CurlResult base = Curl({Url("/main?y=2")});
    EXPECT_NE(base.body.find("Request received on port " + std::to_string(app_.ports[0])), std::string::npos);
    EXPECT_NE(base.body.find(Row("y", "2")), std::string::npos);
}

TEST_F(EndToEnd, NoServerPageWhenNoApplicationServerRuns) {
    // A free port has nothing listening on it, so the connection fails and the gateway answers
    // with its no-server page.
    Configure("PORT=" + std::to_string(TbFreeLoopbackPort()) + "\n");
    CurlResult r = Curl({Url("/anything?a=1")});
    ASSERT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.httpStatus, 200);
    EXPECT_NE(r.headers.find("Content-Type: text/html\r\n"), std::string::npos) << r.headers;
    EXPECT_NE(r.headers.find("Cache-Control: no-cache\r\n"), std::string::npos) << r.headers;
    // The whole body is a script that sends the top window to the no-server page, with /kestr as
    // the dir argument.
    EXPECT_EQ(r.body, "<html><body><script>top.location.replace('/kestr/html/noserver.html?dir=/kestr');"
                      "</script></body></html>");
}

TEST_F(EndToEnd, ConcurrentRequestsEachGetTheirOwnReply) {
    StartAppServer(0);
    Configure("PORT=" + std::to_string(app_.ports[0]) + "\n");
    // Eight requests at once. The helper checks that each reply belongs to its own request and not
    // to another one.
    e2e::ExpectEachRequestItsOwnPage(dir_, [&](const std::string &rest) { return Url(rest); }, 8);
}

// The demo's own site, as scripts/demo-site writes it and scripts/demo serves it: what a browser
// gets from the start page and from the pages the gateway's fallback pages send it to.
class DemoSite : public EndToEnd {
  protected:
    // This does not call EndToEnd::SetUp. The application server starts first, because the site
    // script needs its two ports and its pid, and also the idle port for the time-out link.
    void SetUp() override {
        dir_ = TbMakeTempDir("kestrcl-demo-site-");
        ASSERT_FALSE(dir_.empty());
        StartAppServer(1);
        // An ASSERT inside StartAppServer returns only from that helper, so SetUp has to check for
        // a fatal failure itself before going on.
        if (HasFatalFailure()) return;
        idlePort_ = TbFreeLoopbackPort();
        // TbStartLighttpdConfigured calls this with the web port it picked, and the site script
        // writes the site for that port. The script's errors go to demo-site.err, which is printed
        // if the start fails.
        auto configure = [&](int port) -> std::string {
            return TbDemoSite(DEMO_SITE_SCRIPT,
                              {dir_, std::to_string(port), std::to_string(app_.ports[0]), std::to_string(app_.ports[1]),
                               std::to_string(idlePort_), std::to_string(app_.pid)},
                              dir_, KESTRCL_BINARY, dir_ + "/demo-site.err");
        };
        std::string error;
        ASSERT_TRUE(TbStartLighttpdConfigured(dir_, configure, &web_, &error))
            << error << TbReadFile(dir_ + "/demo-site.err");
    }
    std::string Site(const std::string &path) const { return "http://127.0.0.1:" + std::to_string(web_.port) + path; }
    // A free loopback port with nothing listening. A link to it lets the gateway reach its
    // time-out page.
    int idlePort_ = 0;
};

TEST_F(DemoSite, StartPageIsServedAsHtml) {
    CurlResult r = Curl({Site("/")});
    ASSERT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.httpStatus, 200);
    EXPECT_NE(r.headers.find("Content-Type: text/html"), std::string::npos) << r.headers;
    EXPECT_NE(r.body.find("<h1>kestrcl behind lighttpd</h1>"), std::string::npos) << r.body;
    // The start page names the real application server pid in its stop instruction.
    EXPECT_NE(r.body.find("Stopping the application server (<code>kill " + std::to_string(app_.pid) +
                          "</code>) shows the no-server page"),
              std::string::npos)
        << r.body;
}

// The test follows the chain a browser would: the start page links to the idle port, the gateway's
// fallback page points to timeout.html, and that page exists and is served as HTML.
TEST_F(DemoSite, TimeOutLinkLandsOnARealPage) {
    const std::string link = "/cgi-bin/kestrcl.exe/X" + std::to_string(idlePort_) + "/search";
    CurlResult start = Curl({Site("/")});
    EXPECT_NE(start.body.find("<a href=\"" + link + "\">"), std::string::npos) << start.body;
    CurlResult fallback = Curl({Site(link)});
    ASSERT_EQ(fallback.exitStatus, 0);
    EXPECT_NE(fallback.body.find("var url='/kestr/html/timeout.html?dir=/kestr';"), std::string::npos)
        << fallback.body;
    CurlResult target = Curl({Site("/kestr/html/timeout.html?dir=/kestr")});
    ASSERT_EQ(target.exitStatus, 0);
    EXPECT_EQ(target.httpStatus, 200);
    EXPECT_NE(target.headers.find("Content-Type: text/html"), std::string::npos) << target.headers;
    EXPECT_NE(target.body.find("<h1>Server port not answering</h1>"), std::string::npos) << target.body;
}

// Once the application server is stopped, every gateway request falls back to the no-server page,
// and that page must exist in the demo site.
TEST_F(DemoSite, StoppedApplicationServerLeadsToTheNoServerPage) {
    TbStopAppServer(&app_);
    CurlResult fallback = Curl({Site("/cgi-bin/kestrcl.exe/books/42/loans?q=a")});
    ASSERT_EQ(fallback.exitStatus, 0);
    EXPECT_NE(fallback.body.find("top.location.replace('/kestr/html/noserver.html?dir=/kestr');"), std::string::npos)
        << fallback.body;
    CurlResult target = Curl({Site("/kestr/html/noserver.html?dir=/kestr")});
    ASSERT_EQ(target.exitStatus, 0);
    EXPECT_EQ(target.httpStatus, 200);
    EXPECT_NE(target.headers.find("Content-Type: text/html"), std::string::npos) << target.headers;
    EXPECT_NE(target.body.find("<h1>No application server</h1>"), std::string::npos) << target.body;
}

}  // namespace
