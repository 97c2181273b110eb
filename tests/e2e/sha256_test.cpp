// SHA-256 against the published test vectors, and against coreutils' sha256sum around every
// padding boundary, fed whole and in uneven pieces.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/sha256.h"

namespace {

// The failure message prints only the input's size, since one input is a million bytes. The
// 56-byte message leaves no room in its block for the padding byte and the 8-byte length, so its
// padding adds a whole block.
TEST(Sha256, KnownVectors) {
    struct Case {
        std::string input;
        const char *digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case &c : cases) EXPECT_EQ(Sha256Hex(c.input), c.digest) << c.input.size() << " bytes";
}

// Writes data to a temporary file named with the process id, runs sha256sum on it and returns the
// first 64 characters of its output line, which are the digest. If popen fails or nothing is read,
// the result is empty, and the caller's size check fails.
std::string Coreutils(const std::string &data) {
    auto path = std::filesystem::temp_directory_path() / ("sha256-oracle-" + std::to_string(getpid()));
    std::ofstream(path, std::ios::binary) << data;
    std::string command = "sha256sum " + path.string();
    FILE *pipe = popen(command.c_str(), "r");
    char line[128] = {};
    if (pipe) {
        if (!fgets(line, sizeof line, pipe)) line[0] = '\0';
        pclose(pipe);
    }
    std::filesystem::remove(path);
    return std::string(line).substr(0, 64);
}

TEST(Sha256, MatchesCoreutilsAcrossPaddingBoundariesAndPieces) {
    std::string data;
    for (int i = 0; i < 300; ++i) data += static_cast<char>((i * 131 + 7) & 0xff);
    // A 55-byte input is the longest whose padding byte and 8-byte length fit in one 64-byte
    // block, so 55/56 and 119/120 straddle that edge; 63, 64, 65, 128 and 191 sit around whole
    // blocks.
    for (size_t length : {1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 191u, 300u}) {
        std::string piece = data.substr(0, length);
        std::string expected = Coreutils(piece);
        ASSERT_EQ(expected.size(), 64u);
        EXPECT_EQ(Sha256Hex(piece), expected) << length;
        // The same bytes in pieces of 1, 2, 3, ... bytes.
        Sha256 ctx;
        Sha256Start(&ctx);
        // The step grows by one after each piece, and std::min clips the last piece: a length of 7
        // is fed as 1, 2, 3 and then 1 byte.
        for (size_t at = 0, step = 1; at < length; at += step, ++step) {
            Sha256Add(&ctx, piece.data() + at, std::min(step, length - at));
        }
        EXPECT_EQ(Sha256FinishHex(&ctx), expected) << length << " in pieces";
    }
}

}  // namespace
