// SHA-256 (FIPS 180-4), small and streaming: the example application server reports the
// digest of every payload it receives, and the end-to-end tests and benchmarks check replies
// with it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct Sha256 {
    std::array<uint32_t, 8> state;
    std::array<uint8_t, 64> block;
    size_t blockUsed;
    uint64_t totalBytes;
};

void Sha256Start(Sha256 *ctx);
void Sha256Add(Sha256 *ctx, const void *data, size_t length);
// Finishes the digest into out (32 bytes). The context must be started again before reuse.
void Sha256Finish(Sha256 *ctx, uint8_t out[32]);
// Finishes the digest and returns it as 64 lower-case hexadecimal digits.
std::string Sha256FinishHex(Sha256 *ctx);
// One-shot digest of a buffer, as lower-case hexadecimal.
std::string Sha256Hex(std::string_view data);
