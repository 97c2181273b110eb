// The example application server's reading of gateway requests and its replies.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tools/appserver_reply.h"
#include "tools/appserver_request.h"
#include "tools/sha256.h"

namespace {

using Items = std::vector<std::pair<std::string, std::string>>;

// Turns the head items into ordered key/value pairs, so one EXPECT_EQ compares the whole head and
// prints both lists when they differ.
Items HeadOf(const AppRequest &r) {
    Items items;
    for (const AppHeadItem &i : r.head) items.emplace_back(i.key, i.value);
    return items;
}

// The first character is the method digit. For '2', the boundary runs from after the digit to the
// first '&'. Head items follow in their order of arrival, and the rest is payload: after a
// trailing '&' it is empty, and in the multipart case it starts after the line feed. In PATH only
// %26, %0D and %0A are decoded, so "%41" and the trailing "%2" stay literal.
TEST(AppParseRequest, SplitsHeadPreambleAndPayload) {
    struct Case {
        const char *name;
        std::string raw;
        char digit;
        std::string boundary;
        Items head;
        bool opac;
        bool preamble;
        std::string payload;
    };
    const Case cases[] = {
        {"GET with query string",
         "0&CLIP=10.1.2.3&PROG=kestrcl.exe&KSCLIWEB=/kestr&SERVER_NAME=h&SERVER_PROTOCOL=HTTP/1.1&SERVER_PORT=80&a=1&b=2",
         '0', "",
         {{"CLIP", "10.1.2.3"}, {"PROG", "kestrcl.exe"}, {"KSCLIWEB", "/kestr"}, {"SERVER_NAME", "h"},
          {"SERVER_PROTOCOL", "HTTP/1.1"}, {"SERVER_PORT", "80"}},
         false, true, "a=1&b=2"},
        {"GET without query string", "0&CLIP=&PROG=p&KSCLIWEB=/k&SERVER_NAME=&SERVER_PROTOCOL=&SERVER_PORT=&", '0', "",
         {{"CLIP", ""}, {"PROG", "p"}, {"KSCLIWEB", "/k"}, {"SERVER_NAME", ""}, {"SERVER_PROTOCOL", ""}, {"SERVER_PORT", ""}},
         false, true, ""},
        {"direct form with a path holding '&', a line break and a '%' of its own",
         "0&PATH=/X7012/a%26b=c%0D%0A%41%2&CLIP=127.0.0.1&PROG=/cgi-bin/k.exe&q=1", '0', "",
         {{"PATH", "/X7012/a&b=c\r\n%41%2"}, {"CLIP", "127.0.0.1"}, {"PROG", "/cgi-bin/k.exe"}}, false, false, "q=1"},
        {"OPAC preamble",
         "1&PATH=/p&OAI=1&CLIP=IP&PROG=opac.exe&KSCLIWEB=/o&MODEL=3&SERVER_NAME=s&SERVER_PROTOCOL=HTTP/1.0&SERVER_PORT=8&HOLD=0&x=y",
         '1', "",
         {{"PATH", "/p"}, {"OAI", "1"}, {"CLIP", "IP"}, {"PROG", "opac.exe"}, {"KSCLIWEB", "/o"}, {"MODEL", "3"},
          {"SERVER_NAME", "s"}, {"SERVER_PROTOCOL", "HTTP/1.0"}, {"SERVER_PORT", "8"}, {"HOLD", "0"}},
         true, true, "x=y"},
        {"multipart head ends with a line feed",
         "2--XyZ&CLIP=1.2.3.4&PROG=k&KSCLIWEB=/k&SERVER_NAME=a&SERVER_PROTOCOL=b&SERVER_PORT=c&\n--XyZ\r\nbody", '2', "--XyZ",
         {{"CLIP", "1.2.3.4"}, {"PROG", "k"}, {"KSCLIWEB", "/k"}, {"SERVER_NAME", "a"}, {"SERVER_PROTOCOL", "b"},
          {"SERVER_PORT", "c"}},
         false, true, "--XyZ\r\nbody"},
    };
    // ASSERT stops at the first text that fails to parse, since the later checks would only repeat
    // that failure.
    for (const Case &c : cases) {
        AppRequest r;
        ASSERT_TRUE(AppParseRequest(c.raw, &r)) << c.name;
        EXPECT_EQ(r.methodDigit, c.digit) << c.name;
        EXPECT_EQ(r.boundary, c.boundary) << c.name;
        EXPECT_EQ(HeadOf(r), c.head) << c.name;
        EXPECT_EQ(r.opac, c.opac) << c.name;
        EXPECT_EQ(r.preamble, c.preamble) << c.name;
        EXPECT_EQ(r.payload, c.payload) << c.name;
    }
}

// Refused inputs: an empty text, a method digit outside the cases above ('9'), an HTTP request
// line, and a digit with nothing after it.
TEST(AppParseRequest, RefusesWhatIsNoRequest) {
    AppRequest r;
    for (const char *raw : {"", "9&CLIP=&", "GET / HTTP/1.1", "0"}) EXPECT_FALSE(AppParseRequest(raw, &r)) << raw;
}

// The result is the place of the marker's leading '\n'. "0&a=1" has 5 characters, so the first
// marker is at 5. The marker is 11 characters long, so the search from 6 passes it, then "rest" (5
// + 11 + 4), and finds the second marker at 20. A marker cut short is npos.
TEST(AppFindEndMarker, FindsTheFirstMarkerFromTheGivenPlace) {
    std::string data = "0&a=1\n###FIN###\nrest\n###FIN###\n";
    EXPECT_EQ(AppFindEndMarker(data, 0), 5u);
    EXPECT_EQ(AppFindEndMarker(data, 6), 20u);
    EXPECT_EQ(AppFindEndMarker("0&a=1\n###FIN##", 0), std::string::npos);
}

TEST(AppFormFields, DecodesNamesAndValues) {
    // The text splits into six pieces at '&'. The empty one between "&&" is dropped, which leaves
    // five fields. A name splits from its value at the first raw '=' before decoding, so "x%3Dy"
    // becomes the name "x=y". '+' and %20 become spaces, a field without '=' keeps only its name,
    // and the malformed escapes in "%zz%4" stay as they are.
    auto fields = AppFormFields("q=a%20b+c&empty=&flag&bad=%zz%4&&x%3Dy=1");
    ASSERT_EQ(fields.size(), 5u);
    EXPECT_EQ(fields[0].name, "q");
    EXPECT_EQ(fields[0].value, "a b c");
    EXPECT_EQ(fields[1].value, "");
    EXPECT_EQ(fields[2].name, "flag");
    EXPECT_EQ(fields[3].value, "%zz%4");
    EXPECT_EQ(fields[4].name, "x=y");
}

TEST(AppMultipartParts, ReportsEachPartWithItsDigest) {
    // The binary part holds "\r\n--C", which looks almost like the delimiter "\r\n--B", so the
    // part must still end at the real one and keep all 7 bytes.
    std::string binary("\0\r\n--C\xff", 7);  // a delimiter never occurs inside a part
    std::string body = "--B\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nHello\r\n"
                       "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.bin\"\r\n"
                       "Content-Type: application/octet-stream\r\n\r\n" + binary + "\r\n--B--\r\n";
    auto parts = AppMultipartParts(body, "--B");
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].name, "title");
    EXPECT_EQ(parts[0].fileName, "");
    EXPECT_EQ(parts[0].size, 5u);
    EXPECT_EQ(parts[0].sha256, Sha256Hex("Hello"));
    EXPECT_EQ(parts[1].name, "file");
    EXPECT_EQ(parts[1].fileName, "a.bin");
    EXPECT_EQ(parts[1].contentType, "application/octet-stream");
    EXPECT_EQ(parts[1].size, binary.size());
    EXPECT_EQ(parts[1].sha256, Sha256Hex(binary));
    // A body cut short yields the complete parts only.
    EXPECT_EQ(AppMultipartParts(body.substr(0, body.size() - 20), "--B").size(), 1u);
    EXPECT_TRUE(AppMultipartParts(body, "--Other").empty());
}

// The page has a CGI header, a blank line, and then the HTML. The PATH value and the decoded form
// value %3Cx%3E are both HTML-escaped, so no raw "<b>" appears anywhere.
TEST(AppBuildPage, ShowsHeadPayloadDigestEscaped) {
    AppRequest r;
    ASSERT_TRUE(AppParseRequest("1&PATH=/<b>&CLIP=1.2.3.4&PROG=k&name=%3Cx%3E&n=2", &r));
    std::string page = AppBuildPage(r, 7012);
    EXPECT_EQ(page.rfind("Content-Type: text/html; charset=utf-8\r\n", 0), 0u);
    EXPECT_NE(page.find("\r\n\r\n<!DOCTYPE html>"), std::string::npos);
    EXPECT_NE(page.find("Request received on port 7012"), std::string::npos);
    EXPECT_NE(page.find("<tr><th>PATH</th><td>/&lt;b&gt;</td></tr>"), std::string::npos);
    EXPECT_NE(page.find("<tr><th>size</th><td>" + std::to_string(r.payload.size()) + "</td></tr>"), std::string::npos);
    EXPECT_NE(page.find("<tr><th>sha256</th><td>" + Sha256Hex(r.payload) + "</td></tr>"), std::string::npos);
    EXPECT_NE(page.find("<tr><th>name</th><td>&lt;x&gt;</td></tr>"), std::string::npos);
    EXPECT_EQ(page.find("<b>"), std::string::npos);
}

// Only a plain run of digits is accepted. A missing value, a trailing letter, a sign and a
// 20-digit overflow all give -1, as does a request without the field. 30000000 is accepted and
// 17179869185 (2^34 + 1) is refused, so the upper limit lies between them.
TEST(AppRequestedReplyBytes, ReadsOnlyAWellFormedCount) {
    struct Case {
        const char *payload;
        int64_t expected;
    };
    const Case cases[] = {{"reply-bytes=0", 0},         {"a=1&reply-bytes=30000000", 30000000},
                          {"reply-bytes=", -1},         {"reply-bytes=12x", -1},
                          {"reply-bytes=-5", -1},       {"reply-bytes=99999999999999999999", -1},
                          {"reply-bytes=17179869185", -1}, {"other=3", -1}};
    for (const Case &c : cases) {
        AppRequest r;
        ASSERT_TRUE(AppParseRequest(std::string("0&CLIP=&PROG=p&") + c.payload, &r));
        EXPECT_EQ(AppRequestedReplyBytes(r), c.expected) << c.payload;
    }
}

TEST(AppReplyData, SameBytesWhateverTheSlicingAndBlocksDiffer) {
    const size_t total = 3 * 65536 + 123;
    std::string whole(total, '\0');
    AppReplyData(0, whole.data(), total);
    std::string sliced(total, '\0');
    // Each step is step * 3 % 70001 + 1, so the pieces are uneven and some cross the 65536-byte
    // block borders. The bytes must not depend on where a slice starts.
    for (size_t at = 0, step = 1; at < total; at += step, step = step * 3 % 70001 + 1) {
        size_t n = std::min(step, total - at);
        AppReplyData(at, sliced.data() + at, n);
    }
    EXPECT_EQ(whole, sliced);
    // Each block carries its index, so two blocks never read the same.
    EXPECT_NE(whole.substr(0, 65536), whole.substr(65536, 65536));
    // Only the first 16 bytes of a block differ: they hold the block index as 16 zero-padded
    // digits, and the other 65520 bytes repeat in every block.
    EXPECT_EQ(whole.substr(16, 65520), whole.substr(65536 + 16, 65520));
    EXPECT_EQ(whole.substr(2 * 65536, 16), "0000000000000002");
    // Text throughout: no zero byte and nothing outside printable ASCII.
    EXPECT_EQ(std::count_if(whole.begin(), whole.end(), [](char c) { return c < 0x21 || c > 0x7e; }), 0);
}

}  // namespace
