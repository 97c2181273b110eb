// kestrcl-load: a bounded load through the whole system, every reply checked. Starts the example
// application server and a lighttpd on loopback that runs kestrcl as its CGI program, sends a
// fixed number of requests from a number of keep-alive clients at once, and checks each answer:
//   - GET with a query string, and form POST: the page must report the payload's size and
//     SHA-256 as sent;
//   - multipart upload of a few MiB: the page must list the part, with the name, file name,
//     type, size and SHA-256 the server computed of what arrived;
//   - large reply (reply-bytes=N): the body must have N bytes with the SHA-256 of the server's
//     deterministic data.
// One request in every --measure-every goes through kestrcl-peak-probe, which records the
// gateway process's peak resident memory. Prints the requests, failures (no answer, an HTTP status
// other than 200, a gateway process left running), mismatches (an answer with other content),
// requests per second, latency percentiles and the peak gateway memory; exits with status 1 on
// any failure or mismatch, 2 on a usage or set-up error. The plan of requests follows from --seed.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tools/appserver_reply.h"
#include "tools/sha256.h"
#include "tools/testbed.h"

namespace {

using Clock = std::chrono::steady_clock;

// Command-line settings, with the defaults the usage text reports. The three program paths default
// to KESTRCL_BINARY, APPSERVER_BINARY and PROBE_BINARY, which must be defined when this file is
// compiled. The MiB pairs are inclusive ranges that SizeBetween turns into byte sizes.
struct Options {
    long requests = 20000;
    int concurrency = 16;
    uint64_t seed = 1;
    int measureEvery = 8;
    int uploadMinMiB = 1, uploadMaxMiB = 4;
    int replyMinMiB = 1, replyMaxMiB = 5;
    std::string kestrcl = KESTRCL_BINARY;
    std::string appserver = APPSERVER_BINARY;
    std::string probe = PROBE_BINARY;
};

// kKinds counts the kinds: it sizes kKindNames and main's per-kind tallies, so a new kind goes
// before it and needs a name at the same position in kKindNames.
enum Kind { kGet, kForm, kUpload, kReply, kKinds };
const char *const kKindNames[kKinds] = {"GET", "form POST", "upload", "large reply"};
constexpr int kVariants = 16;  // distinct upload contents and reply sizes, their digests computed once

// One upload or reply size shared by many requests. Uploads keep their bytes and the digest
// Sha256Hex computed of them. Replies keep only the size and the digest AppReplyDigest gives for
// it, which a received body is compared with.
struct Variant {
    std::string data;  // upload content (empty for replies)
    uint64_t size = 0;
    std::string sha256;
};

// The result of one request index, written only by the client thread that took that index and read
// by main after every thread has joined. failed covers no answer or a status other than 200, and
// mismatch an answer whose content differs. sent counts target and body bytes only, while received
// counts every byte read from the socket during the request, headers included.
struct Outcome {
    bool failed = false;
    bool mismatch = false;
    double millis = 0;
    uint64_t sent = 0, received = 0;
    std::string why;
};

// Prints the usage and ends the process with status 2, the status for usage and set-up errors; it
// never returns, so callers need no path after it.
[[noreturn]] void Usage(const char *program) {
    std::fprintf(stderr,
                 "usage: %s [--requests N] [--concurrency C] [--seed S] [--measure-every K]\n"
                 "          [--upload-mib MIN-MAX] [--reply-mib MIN-MAX]\n"
                 "          [--kestrcl PATH] [--appserver PATH] [--probe PATH]\n"
                 "  --requests N      requests to send (default 20000)\n"
                 "  --concurrency C   clients sending at once, each on its own keep-alive connection (16)\n"
                 "  --seed S          the plan of requests: kinds, sizes and texts (1)\n"
                 "  --measure-every K one request in K goes through the memory probe (8; 0: none)\n"
                 "  --upload-mib      sizes of the multipart uploads in MiB (1-4)\n"
                 "  --reply-mib       sizes of the large replies in MiB (1-5)\n",
                 program);
    std::exit(2);
}

// Reads an inclusive MiB range written as MIN-MAX: "2-8" gives 2 and 8. "3", "5-2" and "1-2000"
// are refused for a missing second number, a reversed pair and a high above 1024.
bool ParseRange(const char *text, int *low, int *high) {
    return std::sscanf(text, "%d-%d", low, high) == 2 && *low >= 0 && *high >= *low && *high <= 1024;
}

// Walks the arguments in order; the value lambda consumes the next argument and sends a flag with
// no value left to Usage. atol, atoi and strtoull give 0 for text that is no number. The final
// check refuses that for --requests and --concurrency, but for --measure-every 0 means no request
// is probed.
Options ParseOptions(int argc, char **argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> const char * {
            if (i + 1 >= argc) Usage(argv[0]);
            return argv[++i];
        };
        if (a == "--requests") o.requests = std::atol(value());
        else if (a == "--concurrency") o.concurrency = std::atoi(value());
        else if (a == "--seed") o.seed = std::strtoull(value(), nullptr, 10);
        else if (a == "--measure-every") o.measureEvery = std::atoi(value());
        else if (a == "--upload-mib") {
            if (!ParseRange(value(), &o.uploadMinMiB, &o.uploadMaxMiB)) Usage(argv[0]);
        } else if (a == "--reply-mib") {
            if (!ParseRange(value(), &o.replyMinMiB, &o.replyMaxMiB)) Usage(argv[0]);
        } else if (a == "--kestrcl") o.kestrcl = value();
        else if (a == "--appserver") o.appserver = value();
        else if (a == "--probe") o.probe = value();
        else Usage(argv[0]);
    }
    if (o.requests < 1 || o.concurrency < 1 || o.concurrency > 512 || o.measureEvery < 0) Usage(argv[0]);
    return o;
}

// Picks a byte size between the two MiB bounds, both included: for 1-4 the low is 1048576, the
// high 4194304, and the draw is reduced modulo 3145729. Equal bounds give exactly that size and
// take no draw from random, which shifts every later draw of the plan.
uint64_t SizeBetween(std::mt19937_64 &random, int lowMiB, int highMiB) {
    const uint64_t low = uint64_t(lowMiB) << 20, high = uint64_t(highMiB) << 20;
    return low + (high > low ? random() % (high - low + 1) : 0);
}

// Fills length characters from the 65-character alphabet, one draw each; sizeof counts the
// terminating zero, hence the minus one. Letters, digits, '-', '_' and '.' are unreserved in URLs,
// so the text needs no percent-encoding in a query string or form body.
std::string RandomText(std::mt19937_64 &random, size_t length) {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.";
    std::string s(length, ' ');
    for (char &c : s) c = kAlphabet[random() % (sizeof kAlphabet - 1)];
    return s;
}

// One table row of the application server's page; the checks in One search the page for rows built
// this way, so this markup must match what the page prints.
std::string Row(const std::string &key, const std::string &value) {
    return "<tr><th>" + key + "</th><td>" + value + "</td></tr>";
}

// The constructor derives the shared upload and reply variants from the seed, and Run starts the
// client threads. Each Client claims request indices from next_ and hands them to One, which
// builds, sends and checks that request. outcomes_ and kinds_ hold one element per index, and only
// the thread that claimed an index writes its elements.
class Load {
public:
    // o_ is a reference, so the Options must outlive this object. For each variant the draws come
    // in a fixed order (upload size, upload bytes, reply size), so a seed yields the same sixteen
    // variants; changing the order or adding a draw changes all of them.
    Load(const Options &o, int webPort) : o_(o), webPort_(webPort) {
        std::mt19937_64 random(o.seed);
        for (int k = 0; k < kVariants; ++k) {
            Variant &u = uploads_[k];
            u.size = SizeBetween(random, o.uploadMinMiB, o.uploadMaxMiB);
            u.data.resize(u.size);
            // One 64-bit draw per byte, kept to its low eight bits: a 4 MiB upload costs about
            // four million draws, done once here rather than per request.
            for (char &c : u.data) c = static_cast<char>(random());
            u.sha256 = Sha256Hex(u.data);
            Variant &r = replies_[k];
            r.size = SizeBetween(random, o.replyMinMiB, o.replyMaxMiB);
            r.sha256 = AppReplyDigest(r.size);
        }
    }

    void Run() {
        // Sized before any thread starts, so the threads only write distinct elements and the
        // vectors never reallocate under them.
        outcomes_.resize(static_cast<size_t>(o_.requests));
        kinds_.resize(static_cast<size_t>(o_.requests));
        auto start = Clock::now();
        std::vector<std::thread> clients;
        for (int c = 0; c < o_.concurrency; ++c) clients.emplace_back([this] { Client(); });
        for (std::thread &t : clients) t.join();
        // Wall time from before the first thread starts to after the last join; main divides the
        // request count by it. The constructor's digests are not included.
        seconds_ = std::chrono::duration<double>(Clock::now() - start).count();
    }

    const std::vector<Outcome> &outcomes() const { return outcomes_; }
    const std::vector<Kind> &kinds() const { return kinds_; }
    double seconds() const { return seconds_; }

private:
    // The 300-second limit applies to each send and receive on the socket, not to a whole request.
    // The measured latency includes any reconnect TbHttpRequest makes.
    void Client() {
        TbHttpClient client;
        client.port = webPort_;
        client.timeoutSeconds = 300;
        // The atomic post-increment hands each index to exactly one thread; once it reaches
        // requests, each thread's next increment ends its loop.
        for (long i; (i = next_++) < o_.requests;) {
            auto start = Clock::now();
            Outcome &out = outcomes_[static_cast<size_t>(i)];
            One(&client, i, &out);
            out.millis = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        }
        TbHttpClose(&client);
    }

    // The request of index i, sent and checked.
    void One(TbHttpClient *client, long i, Outcome *out) {
        // Each request has its own generator, seeded from the run's seed and its index. Its kind,
        // texts and variant therefore depend on those two alone, not on which thread sends it or
        // when: seed 1 and index 5 give 1000008.
        std::mt19937_64 random(o_.seed * 1000003u + static_cast<uint64_t>(i));
        const uint64_t pick = random() % 100;
        // pick runs from 0 to 99. Below 45 is a GET (45 in 100), up to 69 a form POST (25), up to
        // 84 an upload (15), and 85 to 99 a large reply (15).
        const Kind kind = pick < 45 ? kGet : pick < 70 ? kForm : pick < 85 ? kUpload : kReply;
        kinds_[static_cast<size_t>(i)] = kind;
        // The last index of each group of measureEvery is probed: with 8, indices 7, 15, 23 and
        // on. That makes requests / measureEvery of them, the count main expects in the peak
        // record.
        const bool measured = o_.measureEvery > 0 && i % o_.measureEvery == o_.measureEvery - 1;
        // measured.exe is the probe copied in by main; it runs kestrcl.exe, found through the
        // environment main gives lighttpd.
        const std::string program = measured ? "/cgi-bin/measured.exe" : "/cgi-bin/kestrcl.exe";
        const std::string id = std::to_string(i);
        const uint64_t before = client->received;

        std::string method = "GET", target, body, expectPayload;
        std::vector<std::string> headers;
        const Variant *variant = nullptr;
        switch (kind) {
        case kGet:
            // The query string is the payload: the index and up to 299 random characters, whose
            // size and digest the page must report.
            expectPayload = "i=" + id + "&q=" + RandomText(random, random() % 300);
            target = program + "/load/" + id + "?" + expectPayload;
            break;
        case kForm:
            method = "POST";
            target = program + "/form/" + id;
            // Up to 65535 random characters, so form bodies range from a few bytes to about 64
            // KiB.
            body = "i=" + id + "&text=" + RandomText(random, random() % 65536);
            expectPayload = body;
            headers.push_back("Content-Type: application/x-www-form-urlencoded");
            break;
        case kUpload: {
            method = "POST";
            variant = &uploads_[random() % kVariants];
            target = program + "/upload/" + id;
            const std::string boundary = "----kestrclload" + RandomText(random, 16);
            // The field name holds the request index, and the file name holds the variant's
            // position, found by pointer subtraction in uploads_; the check after the answer
            // builds the same names.
            body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file" + id +
                   "\"; filename=\"blob" + std::to_string(variant - uploads_) + ".bin\"\r\n" +
                   "Content-Type: application/octet-stream\r\n\r\n";
            body += variant->data;
            body += "\r\n--" + boundary + "--\r\n";
            headers.push_back("Content-Type: multipart/form-data; boundary=" + boundary);
            break;
        }
        case kReply:
            variant = &replies_[random() % kVariants];
            // reply-bytes names the size the body must have.
            target = program + "?reply-bytes=" + std::to_string(variant->size) + "&i=" + id;
            break;
        default:
            break;
        }

        TbHttpResponse response;
        // Sends on this client's keep-alive connection; TbHttpRequest adds Content-Length for a
        // non-empty body and may reconnect once.
        const bool answered = TbHttpRequest(client, method, target, headers, body, &response);
        out->sent = target.size() + body.size();
        out->received = client->received - before;
        // Both record the reason as kind, index and cause, such as "upload #42: HTTP status 502".
        // They are only used in return statements, so at most one of them runs per request.
        auto fail = [&](const std::string &why) {
            out->failed = true;
            out->why = std::string(kKindNames[kind]) + " #" + id + ": " + why;
        };
        auto mismatch = [&](const std::string &why) {
            out->mismatch = true;
            out->why = std::string(kKindNames[kind]) + " #" + id + ": " + why;
        };
        // A missing or non-200 answer is a failure, never a mismatch; content is checked only
        // after both pass.
        if (!answered) return fail("no complete answer");
        if (response.status != 200) return fail("HTTP status " + std::to_string(response.status));

        switch (kind) {
        case kGet:
        case kForm:
            // The size row and the digest row must stand next to each other, joined by one
            // newline: for the payload "i=3&q=ab" the page must hold the row for size 8 followed
            // by the row for its SHA-256.
            if (response.body.find(Row("size", std::to_string(expectPayload.size())) + "\n" +
                                   Row("sha256", Sha256Hex(expectPayload))) == std::string::npos)
                return mismatch("the page does not report the payload as sent");
            break;
        case kUpload: {
            // The part's row, in the order field name, file name, type, size and digest, with the
            // size and digest of the bytes this side sent.
            const std::string part = "<tr><td>file" + id + "</td><td>blob" + std::to_string(variant - uploads_) +
                                     ".bin</td><td>application/octet-stream</td><td>" + std::to_string(variant->size) +
                                     "</td><td>" + variant->sha256 + "</td></tr>";
            if (response.body.find(part) == std::string::npos)
                return mismatch("the page does not list the uploaded part as sent");
            break;
        }
        case kReply:
            // The length is checked first, so a short or long reply is reported with both sizes
            // before any digest is computed.
            if (response.body.size() != variant->size)
                return mismatch("reply of " + std::to_string(response.body.size()) + " bytes, not " +
                                std::to_string(variant->size));
            if (Sha256Hex(response.body) != variant->sha256) return mismatch("reply bytes differ (SHA-256)");
            break;
        default:
            break;
        }
    }

    const Options &o_;
    const int webPort_;
    Variant uploads_[kVariants];
    Variant replies_[kVariants];
    std::atomic<long> next_{0};
    std::vector<Outcome> outcomes_;
    std::vector<Kind> kinds_;
    double seconds_ = 0;
};

// Nearest-rank percentile with rounding. values is taken by copy so the caller's order is kept,
// and the index is p times (n - 1) plus 0.5, cut down. For 20000 values, p 0.99 gives index 19799
// and p 1.0 the largest value; no values give 0.
double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    size_t at = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

}  // namespace

// The do-while(false) block lets every set-up step break out to the shared cleanup with status 2
// and error set. status becomes 0 or 1 only when the load has run and been counted.
int main(int argc, char **argv) {
    const Options o = ParseOptions(argc, argv);
    // The folder holds lighttpd's configuration, logs and cgi-bin, the application server's port
    // file and the peak record; it is removed before main returns.
    const std::string dir = TbMakeTempDir("kestrcl-load-");
    if (dir.empty()) {
        std::fprintf(stderr, "kestrcl-load: cannot make a temporary folder\n");
        return 2;
    }
    TbAppServer app;
    TbWebServer web;
    std::string error;
    int status = 2;
    // Stops whichever servers are running. The Stop helpers set pid to -1, so the call after the
    // load and the one after the block never stop a server twice.
    auto stop = [&] {
        if (web.pid > 0) TbStopLighttpd(&web);
        if (app.pid > 0) TbStopAppServer(&app);
    };
    do {
        // No extra ports; app.ports[0] is the port kestrcl is pointed at.
        if (!TbStartAppServer(o.appserver, dir, 0, {"--quiet"}, &app, &error)) break;
        const std::string cgi = dir + "/cgi-bin";
        TbWebOptions web_options;
        // lighttpd passes these to every CGI program; the probe reads them to find the kestrcl
        // copy to run and the file to append each peak to.
        web_options.environment = {"KESTR_PROBE_PROGRAM=" + cgi + "/kestrcl.exe", "KESTR_PROBE_RECORD=" + dir + "/peaks"};
        if (!TbStartLighttpd(dir, web_options, &web, &error)) break;
        // kestrcl.exe and measured.exe each get a .cnf of the same name with the same settings,
        // pointing at the application server on loopback.
        const std::string cnf = "SERVER=127.0.0.1\nPORT=" + std::to_string(app.ports[0]) + "\n";
        if (!TbCopyFile(o.kestrcl, cgi + "/kestrcl.exe", 0755) || !TbCopyFile(o.probe, cgi + "/measured.exe", 0755) ||
            !TbWriteFile(cgi + "/kestrcl.cnf", cnf) || !TbWriteFile(cgi + "/measured.cnf", cnf)) {
            error = "cannot put kestrcl and its probe in " + cgi;
            break;
        }

        std::printf("kestrcl-load: %ld requests, %d at once, through lighttpd (port %d) and kestrcl to the example "
                    "application server (port %d)\n",
                    o.requests, o.concurrency, web.port, app.ports[0]);
        std::fflush(stdout);
        // The sixteen upload and reply variants, with their digests, are built here, before Run
        // starts its clock.
        Load load(o, web.port);
        load.Run();
        // Every request has its answer: no gateway process may still be running once lighttpd has
        // ended the last ones, which it does in its own time after their replies (a bound on the
        // wait, not a measure).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Counts processes running the kestrcl copy, including those the probe started; the probe
        // processes themselves run measured.exe and are not counted.
        int left = TbProcessesRunning(cgi + "/kestrcl.exe");
        // Polls every 20 ms until none are left or 30 seconds pass; whatever remains counts as
        // failures.
        while (left > 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            left = TbProcessesRunning(cgi + "/kestrcl.exe");
        }
        // The servers are stopped before the results are read, so the peak record is read after
        // lighttpd has ended.
        stop();

        long failures = left, mismatches = 0, perKind[kKinds] = {};
        uint64_t sent = 0, received = 0;
        std::vector<double> millis;
        int reported = 0;
        for (size_t i = 0; i < load.outcomes().size(); ++i) {
            const Outcome &r = load.outcomes()[i];
            failures += r.failed;
            mismatches += r.mismatch;
            // Every index below requests is claimed and passed to One, which sets its kind, so
            // each request is counted under exactly one kind.
            ++perKind[load.kinds()[i]];
            sent += r.sent;
            received += r.received;
            millis.push_back(r.millis);
            // Only the first ten failures or mismatches, in index order, are printed.
            if ((r.failed || r.mismatch) && reported++ < 10) std::fprintf(stderr, "  %s\n", r.why.c_str());
        }
        std::vector<long> peaks;
        {
            FILE *f = std::fopen((dir + "/peaks").c_str(), "r");
            // One KiB figure per line. A missing file gives no figures, and reading stops at the
            // first line that is no number.
            for (long kib; f != nullptr && std::fscanf(f, "%ld", &kib) == 1;) peaks.push_back(kib);
            if (f != nullptr) std::fclose(f);
        }
        // Each probed request should leave one line: 2500 for 20000 requests with 8. Missing lines
        // count as failures; extra lines do not.
        const long expectedMeasures = o.measureEvery > 0 ? o.requests / o.measureEvery : 0;
        if (static_cast<long>(peaks.size()) < expectedMeasures) {
            std::fprintf(stderr, "  %ld of %ld probed gateway processes left no figure\n",
                         expectedMeasures - static_cast<long>(peaks.size()), expectedMeasures);
            failures += expectedMeasures - static_cast<long>(peaks.size());
        }
        if (left > 0) std::fprintf(stderr, "  %d gateway processes still running after the last answer\n", left);

        std::printf("requests        %ld (GET %ld, form POST %ld, upload %ld, large reply %ld)\n", o.requests,
                    perKind[kGet], perKind[kForm], perKind[kUpload], perKind[kReply]);
        std::printf("failures        %ld\n", failures);
        std::printf("mismatches      %ld\n", mismatches);
        std::printf("requests/s      %.1f  (%.1f s in all; %.2f GB sent, %.2f GB received)\n",
                    static_cast<double>(o.requests) / load.seconds(), load.seconds(), static_cast<double>(sent) / 1e9,
                    static_cast<double>(received) / 1e9);
        std::printf("latency         p50 %.1f ms, p99 %.1f ms, max %.1f ms\n", Percentile(millis, 0.50),
                    Percentile(millis, 0.99), Percentile(millis, 1.0));
        if (!peaks.empty()) {
            std::vector<double> kib(peaks.begin(), peaks.end());
            std::printf("gateway memory  peak %.2f MiB, median %.2f MiB (VmHWM of %zu gateway processes)\n",
                        Percentile(kib, 1.0) / 1024, Percentile(kib, 0.5) / 1024, peaks.size());
        }
        status = failures == 0 && mismatches == 0 ? 0 : 1;
    } while (false);
    stop();
    // Status 2 here comes only from a set-up step that broke out of the block with error filled
    // in.
    if (status == 2) std::fprintf(stderr, "kestrcl-load: %s\n", error.c_str());
    if (status == 1) {
        std::printf("lighttpd error log (last lines):\n");
        std::string log = TbReadFile(dir + "/error.log");
        // Only the last 4000 bytes of lighttpd's error log are printed when a request failed or
        // mismatched.
        std::printf("%s\n", log.substr(log.size() > 4000 ? log.size() - 4000 : 0).c_str());
    }
    TbRemoveTree(dir);
    return status;
}
