// kestrcl.exe as IIS starts a FastCGI program: the server end of a named pipe as its standard
// input, the pipe's name in _FCGI_X_PIPE_ (or no standard output at all), and an event in
// _FCGI_SHUTDOWN_EVENT_ that asks it to end. This program plays IIS: it creates the pipe and the
// event, starts kestrcl.exe, connects to the pipe and speaks FastCGI over it, while a thread of
// its own plays the application server on loopback and records every byte it receives.
//
// usage: test_fastcgi_pipe KESTRCL.EXE      (exit status 0 when every check held)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock.h>

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Counts failed checks across both scenarios; main turns it into the exit status, and Scenario
// stops early when it is already non-zero after starting the process.
int failures = 0;

// Records and prints a failure but never stops execution, so the checks that follow still run (and
// may fail in turn).
#define CHECK(condition, ...)                                      \
    do {                                                           \
        if (!(condition)) {                                        \
            ++failures;                                            \
            std::printf("FAILED %s:%d: %s: ", __FILE__, __LINE__, #condition); \
            std::printf(__VA_ARGS__);                              \
            std::printf("\n");                                     \
        }                                                          \
    } while (0)

// Each forwarded request is complete once the received bytes end with this marker, and every
// expected wire string below ends with it.
const std::string kEnd = "\n###FIN###\n";
const std::string kReply = "Content-Type: text/plain\n\nfrom the application server\n";

// The application server: one connection after another, each read up to the end marker,
// answered and closed.
struct Peer {
    SOCKET listener = INVALID_SOCKET;
    int port = 0;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::vector<std::string> received;
    CRITICAL_SECTION lock;

    // Binds loopback with port 0 (the value-initialised sockaddr), so the system picks a free
    // port, which getsockname then reads back into port for the .cnf file.
    Peer() {
        InitializeCriticalSection(&lock);
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a);
        int length = sizeof a;
        getsockname(listener, reinterpret_cast<sockaddr *>(&a), &length);
        port = ntohs(a.sin_port);
        listen(listener, 8);
        // The thread starts only after listen, so kestrcl.exe can connect as soon as the
        // constructor returns.
        thread = std::thread([this] { Loop(); });
    }
    // Setting stop first lets Loop see it within one 50 ms select timeout (or after the connection
    // in hand), so join returns.
    ~Peer() {
        stop = true;
        thread.join();
        closesocket(listener);
        DeleteCriticalSection(&lock);
    }
    void Loop() {
        while (!stop) {
            fd_set r;
            FD_ZERO(&r);
            FD_SET(listener, &r);
            timeval tv{0, 50000};
            // A 50000 microsecond (50 ms) timeout keeps rechecking stop; Winsock ignores the first
            // argument of select.
            if (select(0, &r, nullptr, nullptr, &tv) <= 0) continue;
            SOCKET c = accept(listener, nullptr, nullptr);
            if (c == INVALID_SOCKET) continue;
            std::string got;
            char buffer[65536];
            // Reads until the tail matches kEnd; while fewer than 11 bytes have arrived the
            // compare is skipped and reading goes on.
            while (got.size() < kEnd.size() || got.compare(got.size() - kEnd.size(), kEnd.size(), kEnd) != 0) {
                int n = recv(c, buffer, sizeof buffer, 0);
                // On close or error the partial data is still answered and recorded, so a short
                // request shows up as a mismatch instead of a hang.
                if (n <= 0) break;
                got.append(buffer, static_cast<size_t>(n));
            }
            send(c, kReply.data(), static_cast<int>(kReply.size()), 0);
            closesocket(c);
            // received is shared with the main thread's Received, hence the lock; the entry is
            // added only after the reply is sent and the socket closed.
            EnterCriticalSection(&lock);
            received.push_back(got);
            LeaveCriticalSection(&lock);
        }
    }
    // Returns a copy taken under the lock so the caller can read it while Loop keeps appending.
    std::vector<std::string> Received() {
        EnterCriticalSection(&lock);
        std::vector<std::string> copy = received;
        LeaveCriticalSection(&lock);
        return copy;
    }
};

// ---- FastCGI, the web server's side ----

void Header(std::string &out, int type, int id, size_t length) {
    // FastCGI header: version 1, type, request id and content length big-endian, then padding
    // length 0 and a reserved byte; e.g. id 2 with 30000 bytes gives 00 02 and 75 30.
    out += static_cast<char>(1);
    out += static_cast<char>(type);
    out += static_cast<char>(id >> 8);
    out += static_cast<char>(id & 0xFF);
    out += static_cast<char>(length >> 8);
    out += static_cast<char>(length & 0xFF);
    out += '\0';
    out += '\0';
}

void Record(std::string &out, int type, int id, const std::string &content) {
    Header(out, type, id, content.size());
    out += content;
}

// Each length is a single byte, the short FastCGI form, which holds only for names and values
// under 128 bytes, as all of this test's are.
std::string Pair(const std::string &name, const std::string &value) {
    std::string p;
    p += static_cast<char>(name.size());
    p += static_cast<char>(value.size());
    return p + name + value;
}

// Sends BEGIN_REQUEST (type 1), the PARAMS stream (type 4) and the STDIN stream (type 5), each
// stream closed by an empty record.
std::string Request(int id, bool keep, const std::vector<std::pair<std::string, std::string>> &params, const std::string &body) {
    std::string out;
    // Role 1 (responder) as two big-endian bytes, then the flags byte whose value 1 is
    // FCGI_KEEP_CONN.
    std::string begin = {0, 1, static_cast<char>(keep ? 1 : 0), 0, 0, 0, 0, 0};
    Record(out, 1, id, begin);
    std::string p;
    for (auto &[n, v] : params) p += Pair(n, v);
    Record(out, 4, id, p);
    Record(out, 4, id, "");
    if (!body.empty()) Record(out, 5, id, body);
    Record(out, 5, id, "");
    return out;
}

// One synchronous WriteFile; true only when every byte went out.
bool WriteAll(HANDLE h, const std::string &data) {
    DWORD wrote = 0;
    return WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &wrote, nullptr) && wrote == data.size();
}

// ReadFile on a byte-mode pipe may return fewer bytes than asked, so it loops; zero bytes read
// counts as the end of the connection.
bool ReadExact(HANDLE h, char *out, size_t length) {
    while (length > 0) {
        DWORD got = 0;
        if (!ReadFile(h, out, static_cast<DWORD>(length), &got, nullptr) || got == 0) return false;
        out += got;
        length -= got;
    }
    return true;
}

struct Answer {
    bool complete = false;
    std::string stdoutBytes;
    unsigned appStatus = 0;
    int protocolStatus = -1;
};

// Reads records until the END_REQUEST of the request.
Answer ReadAnswer(HANDLE h, int id) {
    Answer a;
    for (;;) {
        unsigned char head[8];
        // A pipe that ends before END_REQUEST leaves complete false, which the checks then report.
        if (!ReadExact(h, reinterpret_cast<char *>(head), 8)) return a;
        // Content length from bytes 4 and 5; the padding (byte 6) is read too and dropped by the
        // resize, e.g. length 16 with padding 0 reads 16 bytes.
        size_t length = static_cast<size_t>(head[4]) << 8 | head[5];
        std::string content(length + head[6], '\0');
        if (!content.empty() && !ReadExact(h, content.data(), content.size())) return a;
        content.resize(length);
        int rid = head[2] << 8 | head[3];
        // Only STDOUT (type 6) of this request is collected; every other record is read and
        // discarded.
        if (head[1] == 6 && rid == id) a.stdoutBytes += content;
        // END_REQUEST (type 3) has an 8-byte body: a big-endian 4-byte application status, then
        // the protocol status byte.
        if (head[1] == 3 && rid == id && length == 8) {
            auto *b = reinterpret_cast<const unsigned char *>(content.data());
            a.appStatus = static_cast<unsigned>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3];
            a.protocolStatus = b[4];
            a.complete = true;
            return a;
        }
    }
}

// The pipe has a single instance, so CreateFile fails while another client holds it or the server
// end is not yet waiting; up to 200 attempts, each followed by a wait of up to 100 ms.
HANDLE ConnectPipe(const std::string &name) {
    for (int tries = 0; tries < 200; ++tries) {
        HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h != INVALID_HANDLE_VALUE) return h;
        WaitNamedPipeA(name.c_str(), 100);
    }
    return INVALID_HANDLE_VALUE;
}

struct Started {
    PROCESS_INFORMATION process{};
    HANDLE pipe = INVALID_HANDLE_VALUE;
    HANDLE shutdown = nullptr;
    std::string name;
};

// Starts kestrcl.exe in dir as IIS would: the pipe's server end as standard input. With
// namePipe, _FCGI_X_PIPE_ names it and standard output is the null device; without, standard
// output is left out altogether.
bool Start(const std::string &program, const std::string &dir, bool namePipe, Started *s) {
    // The process id and a per-call serial give each Start its own pipe name.
    static int serial = 0;
    s->name = "\\\\.\\pipe\\kestrcl-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++serial);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    // One duplex instance, with an inheritable handle so the child receives it as standard input.
    s->pipe = CreateNamedPipeA(s->name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                               65536, 65536, 0, &inherit);
    // Manual-reset, initially unsignalled, and inheritable, so the handle value passed below is
    // valid in the child.
    s->shutdown = CreateEventA(&inherit, TRUE, FALSE, nullptr);
    if (s->pipe == INVALID_HANDLE_VALUE || s->shutdown == nullptr) return false;
    HANDLE nul = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);

    std::string env;
    auto add = [&](const std::string &item) { env += item + '\0'; };
    add("SystemRoot=C:\\windows");
    // The handle is passed as its decimal value; inherited handles keep the same value in the
    // child process.
    add("_FCGI_SHUTDOWN_EVENT_=" + std::to_string(reinterpret_cast<uintptr_t>(s->shutdown)));
    if (namePipe) add("_FCGI_X_PIPE_=" + s->name);
    // The block holds only these variables and ends with one more NUL after the last entry's own
    // NUL.
    env += '\0';

    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = s->pipe;
    // INVALID_HANDLE_VALUE leaves the child without any standard output.
    si.hStdOutput = namePipe ? nul : INVALID_HANDLE_VALUE;
    si.hStdError = nul;
    std::string command = "\"" + program + "\"";
    // bInheritHandles TRUE passes the pipe, the event and NUL down; CreateProcessA may write to
    // the command line, hence the mutable buffer.
    BOOL ok = CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, env.data(), dir.c_str(), &si,
                             &s->process);
    // The child holds its own copy by now, so the parent's handle is no longer needed.
    CloseHandle(nul);
    return ok != 0;
}

void Scenario(const std::string &program, bool namePipe) {
    Peer peer;
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    // The -a and -b suffixes keep the two scenarios' directories apart.
    std::string dir = std::string(temp) + "kestrcl-pipe-" + std::to_string(GetCurrentProcessId()) + (namePipe ? "-a" : "-b");
    CreateDirectoryA(dir.c_str(), nullptr);
    {
        FILE *f = std::fopen((dir + "\\kestrcl.cnf").c_str(), "wb");
        // Points kestrcl.exe at this scenario's Peer.
        std::fprintf(f, "PORT=%d\r\n", peer.port);
        std::fclose(f);
    }
    Started s;
    CHECK(Start(program, dir, namePipe, &s), "kestrcl.exe could not be started");
    if (failures) return;

    const std::vector<std::pair<std::string, std::string>> get = {
        {"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "a=1&b=2"}, {"SCRIPT_NAME", "/cgi-bin/kestrcl.exe"},
        {"REMOTE_ADDR", "10.1.2.3"}, {"PATH_INFO", "/books/42"}};
    std::string body(100000, '\0');
    // A position-dependent pattern that includes NUL bytes, so any moved or changed byte breaks
    // the comparison; e.g. i = 1 gives 7919 >> 3 = 989, stored as 221.
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 7919) >> 3);
    const std::vector<std::pair<std::string, std::string>> post = {
        {"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", std::to_string(body.size())},
        {"SCRIPT_NAME", "/cgi-bin/kestrcl.exe"}, {"REMOTE_ADDR", "10.1.2.3"}};

    // Two requests on one connection (FCGI_KEEP_CONN), then one on a connection of its own.
    HANDLE client = ConnectPipe(s.name);
    CHECK(client != INVALID_HANDLE_VALUE, "no connection to the pipe");
    CHECK(WriteAll(client, Request(1, true, get, "")), "sending the first request");
    Answer first = ReadAnswer(client, 1);
    CHECK(first.complete && first.protocolStatus == 0 && first.appStatus == 0, "first answer incomplete");
    CHECK(first.stdoutBytes == kReply, "first reply: %s", first.stdoutBytes.c_str());
    std::string postRequest;
    {
        std::string out;
        std::string begin = {0, 1, 1, 0, 0, 0, 0, 0};
        Record(out, 1, 2, begin);
        std::string p;
        for (auto &[n, v] : post) p += Pair(n, v);
        Record(out, 4, 2, p);
        Record(out, 4, 2, "");
        // The body of 100000 bytes cannot fit a 16-bit record length, so it goes out as records of
        // 30000, 30000, 30000 and 10000 bytes.
        for (size_t at = 0; at < body.size(); at += 30000) Record(out, 5, 2, body.substr(at, 30000));
        Record(out, 5, 2, "");
        postRequest = out;
    }
    CHECK(WriteAll(client, postRequest), "sending the second request");
    Answer second = ReadAnswer(client, 2);
    CHECK(second.complete && second.stdoutBytes == kReply, "second answer");
    // Closing ends the kept connection and frees the single pipe instance for the next CreateFile.
    CloseHandle(client);

    client = ConnectPipe(s.name);
    CHECK(client != INVALID_HANDLE_VALUE, "no second connection to the pipe");
    // Without keep-conn this request is the only one on its connection.
    CHECK(WriteAll(client, Request(3, false, get, "")), "sending the third request");
    Answer third = ReadAnswer(client, 3);
    CHECK(third.complete && third.stdoutBytes == kReply, "third answer");
    CloseHandle(client);

    std::vector<std::string> wire = peer.Received();
    // The GET prefix: PATH comes from PATH_INFO, CLIP from REMOTE_ADDR, PROG from SCRIPT_NAME; the
    // query string follows it on the wire.
    const std::string head = "0&PATH=/books/42&CLIP=10.1.2.3&PROG=/cgi-bin/kestrcl.exe&KSCLIWEB=/kestr&SERVER_NAME=&"
                             "SERVER_PROTOCOL=&SERVER_PORT=&";
    // One application-server connection is expected per FastCGI request, whether or not the pipe
    // connection was kept.
    CHECK(wire.size() == 3, "%zu connections at the application server", wire.size());
    if (wire.size() == 3) {
        CHECK(wire[0] == head + "a=1&b=2" + kEnd, "first request on the wire: %s", wire[0].c_str());
        // The POST starts with 1 instead of 0, has no PATH because no PATH_INFO was sent, and
        // carries the body after the prefix.
        CHECK(wire[1] == "1&CLIP=10.1.2.3&PROG=/cgi-bin/kestrcl.exe&KSCLIWEB=/kestr&SERVER_NAME=&SERVER_PROTOCOL=&"
                         "SERVER_PORT=&" + body + kEnd,
              "the body did not arrive unchanged (%zu bytes)", wire[1].size());
        // The same GET on a fresh pipe connection must be forwarded byte for byte as the first.
        CHECK(wire[2] == wire[0], "third request on the wire");
    }

    // The shutdown event ends the process, which waits for its next client meanwhile.
    SetEvent(s.shutdown);
    // Waits up to 30 seconds for the process to end after the event is set.
    DWORD waited = WaitForSingleObject(s.process.hProcess, 30000);
    CHECK(waited == WAIT_OBJECT_0, "kestrcl.exe did not end after the shutdown event");
    // Preset to 99 so a failed GetExitCodeProcess cannot pass as exit status 0.
    DWORD code = 99;
    GetExitCodeProcess(s.process.hProcess, &code);
    CHECK(code == 0, "exit status %lu", code);
    // Only a process that did not end is terminated, so no child outlives the scenario.
    if (waited != WAIT_OBJECT_0) TerminateProcess(s.process.hProcess, 9);
    CloseHandle(s.process.hProcess);
    CloseHandle(s.process.hThread);
    CloseHandle(s.pipe);
    CloseHandle(s.shutdown);
    DeleteFileA((dir + "\\kestrcl.cnf").c_str());
    RemoveDirectoryA(dir.c_str());
}

}  // namespace

// Exit status 2 for wrong usage, 1 when any check failed, 0 otherwise.
int main(int argc, char **argv) {
    if (argc != 2) {
        std::printf("usage: %s KESTRCL.EXE\n", argv[0]);
        return 2;
    }
    WSADATA data;
    // Winsock 1.1 matches the winsock.h header included above; Peer needs it before its first
    // socket call.
    WSAStartup(MAKEWORD(1, 1), &data);
    Scenario(argv[1], true);
    // The second run passes no _FCGI_X_PIPE_ and gives the child no standard output.
    Scenario(argv[1], false);
    std::printf(failures ? "%d check(s) failed\n" : "all checks held\n", failures);
    return failures ? 1 : 0;
}
