// Replays the decode fuzz target's seed corpus through its entry point, so
// the g++ build runs the same harness on every test run.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "cmake/fuzz_seed_replay.h"
#include "codecs/tests/codec_test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

TEST(FuzzReplay, SeedCorpusRunsClean) {
    codec_test::QuietLog quiet;
    EXPECT_GE(ReplaySeedCorpus(KV_CODECS_SEED_CORPUS, LLVMFuzzerTestOneInput), 10);
}
