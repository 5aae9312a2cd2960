// Replays the line fuzz target's seed corpus through its entry point, so the
// g++ build runs the same harness on every test run.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "cmake/fuzz_seed_replay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

TEST(LineFuzzReplay, SeedCorpusRunsClean) {
    EXPECT_GE(ReplaySeedCorpus(KV_GATTDB_SEED_CORPUS, LLVMFuzzerTestOneInput), 5);
}
