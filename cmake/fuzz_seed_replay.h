// ReplaySeedCorpus: runs a fuzz entry over every regular file of a seed
// corpus folder, each seed in a buffer of exactly its length as libFuzzer
// hands it, and expects 0 from each. The seed's name goes to stderr first
// (a seed that breaks a property the entry checks ends the program) and is
// the trace of a failed expectation. Returns how many seeds ran.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

inline int ReplaySeedCorpus(const char* folder, int (*entry)(const uint8_t* data, size_t size)) {
    int seeds = 0;
    for (const auto& file : std::filesystem::directory_iterator(folder)) {
        if (!file.is_regular_file()) continue;
        std::ifstream in(file.path(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.empty() ? 1 : bytes.size()]);
        std::copy(bytes.begin(), bytes.end(), exact.get());
        std::fprintf(stderr, "seed %s\n", file.path().filename().c_str());
        SCOPED_TRACE(file.path().filename().string());
        EXPECT_EQ(entry(exact.get(), bytes.size()), 0);
        ++seeds;
    }
    return seeds;
}
