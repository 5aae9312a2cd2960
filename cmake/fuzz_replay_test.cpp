// Replays a fuzz target's seed corpus through its entry point, so builds
// without libFuzzer run the same harness on every test run. A seed that
// breaks a property the entry checks aborts the test program.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

TEST(FuzzReplay, SeedCorpusRunsClean) {
    if (LLVMFuzzerInitialize != nullptr) {
        int argc = 0;
        char** argv = nullptr;
        LLVMFuzzerInitialize(&argc, &argv);
    }
    int seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(KV_FUZZ_SEED_CORPUS)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Each seed in a buffer of exactly its length, as libFuzzer hands it.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.empty() ? 1 : bytes.size()]);
        std::copy(bytes.begin(), bytes.end(), exact.get());
        // Named first: a seed that breaks a property ends the program.
        std::fprintf(stderr, "seed %s\n", entry.path().filename().c_str());
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_EQ(LLVMFuzzerTestOneInput(exact.get(), bytes.size()), 0);
        ++seeds;
    }
    EXPECT_GT(seeds, 0);
}
