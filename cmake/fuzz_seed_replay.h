// ReplaySeedCorpus: runs a fuzz entry over every regular file of a seed
// corpus folder (a binary seed is kept as NAME.hex, its octets in hex with
// any white space, and replayed decoded), each seed in a buffer of exactly its length as libFuzzer
// hands it, and expects 0 from each. The seed's name goes to stderr first
// (a seed that breaks a property the entry checks ends the program) and is
// the trace of a failed expectation. Returns how many seeds ran.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

// The octets of a seed file: a .hex file decoded, any other file as it is.
inline std::vector<uint8_t> SeedOctets(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (path.extension() != ".hex") return bytes;
    std::vector<uint8_t> octets;
    int high = -1;
    for (uint8_t c : bytes) {
        if (std::isspace(c)) continue;
        const int digit = std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10;
        EXPECT_TRUE(std::isxdigit(c)) << path << ": not a hex digit";
        if (high < 0) {
            high = digit;
        } else {
            octets.push_back(static_cast<uint8_t>(high << 4 | digit));
            high = -1;
        }
    }
    EXPECT_LT(high, 0) << path << ": an odd number of hex digits";
    return octets;
}

inline int ReplaySeedCorpus(const char* folder, int (*entry)(const uint8_t* data, size_t size)) {
    int seeds = 0;
    for (const auto& file : std::filesystem::directory_iterator(folder)) {
        if (!file.is_regular_file()) continue;
        const std::vector<uint8_t> bytes = SeedOctets(file.path());
        std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.empty() ? 1 : bytes.size()]);
        std::copy(bytes.begin(), bytes.end(), exact.get());
        std::fprintf(stderr, "seed %s\n", file.path().filename().c_str());
        SCOPED_TRACE(file.path().filename().string());
        EXPECT_EQ(entry(exact.get(), bytes.size()), 0);
        ++seeds;
    }
    return seeds;
}
