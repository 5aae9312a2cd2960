// Replays the line fuzz target's seed corpus through its entry point, so the
// g++ build runs the same harness on every test run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

TEST(LineFuzzReplay, SeedCorpusRunsClean) {
    int seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(KV_GATTDB_SEED_CORPUS)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_EQ(LLVMFuzzerTestOneInput(data.data(), data.size()), 0);
        ++seeds;
    }
    EXPECT_GE(seeds, 5);
}
