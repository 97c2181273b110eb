// Test support for the transport: a log pointed at a temporary file, and real peers on
// ephemeral loopback ports, driven from a thread of their own.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/platform.h"
#include "tests/support/system.h"

// The diagnostics log configured with the fields "level" and "text", the delimiter "|" and the
// module "tcp" at "all", writing to a file of its own. Each record reads "[label]|text". The file
// is shared with the test's death-test children, so that what they write can be looked at too.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    // Everything written so far, with a line feed in front so that every record, the first too,
    // can be looked for as "\n[label]|text\n".
    std::string Text() const;
    // Whether the record of that level (1, 4 or 8) and exact text was written.
    bool Has(uint32_t level, std::string_view text) const;
    // Position of the record in Text(), or npos.
    size_t Find(uint32_t level, std::string_view text) const;
    // Whether a record reads before + a time stamp text + after.
    bool HasStamped(uint32_t level, std::string_view before, std::string_view after = "") const;
    const std::filesystem::path &File() const { return file_; }

private:
    testsys::SharedTempDir dir_{"kestr-tcpip-"};
    std::filesystem::path file_;
    FILE *stream_ = nullptr;
};

std::string Record(uint32_t level, std::string_view text);

// Whether text is a time stamp text: "2024-03-05 07:08:09|2".
bool IsStamp(std::string_view text);

// A one-shot signal between the test and a peer thread.
class Gate {
public:
    void Open();
    void Wait();

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

// A listening socket on 127.0.0.1 at an ephemeral port, made with the platform layer directly
// so that it writes no records of its own.
class Listener {
public:
    Listener();
    ~Listener();
    uint16_t Port() const { return port_; }
    PlatSocket Socket() const { return socket_; }
    PlatSocket Accept();
    void Close();

private:
    PlatSocket socket_ = PLAT_INVALID_SOCKET;
    uint16_t port_ = 0;
};

// A peer that accepts one connection on its own listener and runs script on it in a thread;
// the connection is closed after the script. The destructor waits for the thread.
class Peer {
public:
    explicit Peer(std::function<void(PlatSocket)> script);
    ~Peer();
    uint16_t Port() const { return listener_.Port(); }
    void Join();

private:
    Listener listener_;
    std::thread thread_;
};

// A platform-level client connection to 127.0.0.1:port (no records); -1 on failure.
PlatSocket ConnectLoopback(uint16_t port);
// Sends all of data; false on failure.
bool SendAll(PlatSocket s, std::string_view data);
// Receives until the peer closes (or a failure); everything received.
std::string ReceiveAll(PlatSocket s);
using testsys::CloseWithReset;
// Waits until s is readable (a reset or close has arrived).
void WaitReadable(PlatSocket s);
// Waits until everything that arrived on s has been taken by its reader.
void WaitDrained(PlatSocket s);
// A free port: one that was just bound and released.
uint16_t UnusedPort();
using testsys::ExhaustDescriptors;
using testsys::ReleaseDescriptors;
