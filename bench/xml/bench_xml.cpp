// Load-and-free throughput of kestr's XML loaders beside libxml2 (DOM), expat (SAX) and
// pugixml (DOM), all measured in the same run on the same documents. Prints figures and
// ratios; asserts nothing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/xml/bench_documents.h"
#include "bench/xml/bench_others.h"
#include "platform/platform.h"
#include "xml/load.h"
#include "xml/token.h"
#include "xml/xml_tree.h"

namespace {

using Clock = std::chrono::steady_clock;


// Best time of `rounds` rounds of `loads` loads each, in seconds per load.
double SecondsPerLoad(const std::function<void()> &load, int rounds, int loads) {
    double best = 1e30;
    for (int r = 0; r < rounds; ++r) {
        auto start = Clock::now();
        for (int i = 0; i < loads; ++i) load();
        double s = std::chrono::duration<double>(Clock::now() - start).count() / loads;
        best = std::min(best, s);
    }
    return best;
}

struct Document {
    std::string name;
    std::string text;
    std::string path;
};

// ---- the parsers under test -------------------------------------------------------------

// Every load must succeed as a correct document; the tree is then freed.
void KestrCheckAndFree(XmlDocument *doc, const Document &d) {
    if (doc == nullptr || !doc->wellFormed || doc->error) {
        std::fprintf(stderr, "kestr failed to load %s\n", d.name.c_str());
        std::exit(1);
    }
    g_sink = g_sink + reinterpret_cast<uintptr_t>(doc->firstNode);
    XmlFreeDocument(doc);
}

// For orientation, not a loader: the tokenizer and scanners alone, item by item over the
// whole text, building nothing. The difference to the loaders is the cost of the tree.
void KestrScanOnly(const Document &d) {
    const char *p = d.text.data(), *end = p + d.text.size();
    int32_t encoding = d.text.find("ISO-8859-1") != std::string::npos ? 4 : 0;
    size_t items = 0;
    while (p < end) {
        int32_t kind;
        const char *next = XmlNextItem(encoding, p, end, &kind);
        if (kind == ITEM_ERROR || kind == ITEM_PARTIAL || next == p) {
            std::fprintf(stderr, "scan stopped in %s\n", d.name.c_str());
            std::exit(1);
        }
        ++items;
        p = next;
    }
    g_sink = g_sink + items;
}

void KestrFile(const Document &d) { KestrCheckAndFree(XmlParserFile(d.path.c_str()), d); }
void KestrText(const Document &d) { KestrCheckAndFree(XmlParserLargeBuffer(d.text.c_str()), d); }
void Libxml2(const Document &d) { OtherLibxml2(d.name.c_str(), d.text.data(), d.text.size()); }
void Expat(const Document &d) { OtherExpat(d.name.c_str(), d.text.data(), d.text.size()); }
void Pugixml(const Document &d) { OtherPugixml(d.name.c_str(), d.text.data(), d.text.size()); }

struct Parser {
    const char *name;
    void (*load)(const Document &);
};

const Parser kParsers[] = {
    {"kestr XmlParserFile", KestrFile}, {"kestr XmlParserLargeBuffer", KestrText}, {"libxml2 xmlReadMemory (DOM)", Libxml2},
    {"expat (SAX, every callback)", Expat}, {"pugixml (DOM)", Pugixml},
    {"(kestr scanners only, no tree)", KestrScanOnly},
};
constexpr int kParserCount = sizeof kParsers / sizeof kParsers[0];

// Under $TMPDIR (default /tmp); the process id in the name keeps two runs at once from
// overwriting each other's files.
std::string WriteTemp(const std::string &name, const std::string &text) {
    const char *tmp = std::getenv("TMPDIR");
    std::string dir = tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp";
    std::string path = dir + "/kestr-bench-" + std::to_string(PlatGetPid()) + "-" + name + ".xml";
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size()) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    std::fclose(f);
    return path;
}

}  // namespace

int main(int argc, char **argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    if (rounds < 1) rounds = 1;
    OthersStart();
    std::vector<Document> docs = {
        {"export-utf8", RecordExport(20u << 20, false), ""},
        {"export-latin1", RecordExport(20u << 20, true), ""},
        {"config-4k", ConfigurationDocument(), ""},
    };
    for (auto &d : docs) d.path = WriteTemp(d.name, d.text);

    std::printf("%-15s %-30s %10s %12s\n", "document", "parser", "MB/s", "us/load");
    std::vector<std::vector<double>> seconds(docs.size(), std::vector<double>(kParserCount));
    for (size_t di = 0; di < docs.size(); ++di) {
        const Document &d = docs[di];
        bool small = d.text.size() < 100000;
        int loads = small ? std::max(1, static_cast<int>(20000000 / d.text.size())) : 1;
        // The parsers take turns round by round, and each keeps its best round: on a shared
        // machine a burst of other work then falls on all of them alike instead of on one.
        for (const Parser &p : kParsers) p.load(d);  // warm up
        for (int pi = 0; pi < kParserCount; ++pi) seconds[di][pi] = 1e30;
        for (int r = 0; r < rounds; ++r) {
            for (int pi = 0; pi < kParserCount; ++pi) {
                const Parser &p = kParsers[pi];
                seconds[di][pi] = std::min(seconds[di][pi], SecondsPerLoad([&] { p.load(d); }, 1, loads));
            }
        }
        for (int pi = 0; pi < kParserCount; ++pi) {
            double s = seconds[di][pi];
            std::printf("%-15s %-30s %10.1f %12.2f\n", d.name.c_str(), kParsers[pi].name, d.text.size() / s / 1e6, s * 1e6);
        }
        std::printf("%-15s (%zu bytes)\n\n", "", d.text.size());
    }

    std::printf("ratios (speed of kestr / speed of the other; time ratio for the 4 KB target)\n");
    for (size_t di = 0; di < 2; ++di) {
        for (int k = 0; k < 2; ++k) {
            double ours = seconds[di][k];
            std::printf("%-15s %-27s vs expat %5.2f (target >= 1.00)  vs pugixml %5.2f (aim >= 0.50)  vs libxml2 %5.2f\n",
                        docs[di].name.c_str(), kParsers[k].name, seconds[di][3] / ours, seconds[di][4] / ours,
                        seconds[di][2] / ours);
        }
    }
    for (int k = 0; k < 2; ++k) {
        std::printf("%-15s %-27s time per load / libxml2's %5.3f (target <= 0.25)\n", docs[2].name.c_str(),
                    kParsers[k].name, seconds[2][k] / seconds[2][2]);
    }
    for (auto &d : docs) std::remove(d.path.c_str());

    // Many top-level nodes beside the same nodes under one root: appending a top-level node
    // must cost what appending a child costs (the other libraries refuse a document with
    // more than one root, so only kestr's loaders run here).
    std::printf("\n%-27s %-27s %12s\n", "80,000 <a/> elements", "parser", "us/load");
    std::string elements;
    for (int i = 0; i < 80000; ++i) elements += "<a/>";
    Document flat{"top-level", "<?xml version=\"1.0\"?>" + elements, ""};
    Document nested{"under-one-root", "<?xml version=\"1.0\"?><r>" + elements + "</r>", ""};
    flat.path = WriteTemp(flat.name, flat.text);
    nested.path = WriteTemp(nested.name, nested.text);
    for (int k = 0; k < 2; ++k) {
        double s[2] = {1e30, 1e30};
        const Document *both[2] = {&flat, &nested};
        for (const Document *d : both) kParsers[k].load(*d);
        for (int r = 0; r < rounds; ++r)
            for (int i = 0; i < 2; ++i) s[i] = std::min(s[i], SecondsPerLoad([&] { kParsers[k].load(*both[i]); }, 1, 1));
        for (int i = 0; i < 2; ++i)
            std::printf("%-27s %-27s %12.1f\n", both[i]->name.c_str(), kParsers[k].name, s[i] * 1e6);
        std::printf("%-27s %-27s %12.2f (time top-level / under one root; constant-time append: about 1)\n",
                    "ratio", kParsers[k].name, s[0] / s[1]);
    }
    std::remove(flat.path.c_str());
    std::remove(nested.path.c_str());
    OthersStop();
    return 0;
}
