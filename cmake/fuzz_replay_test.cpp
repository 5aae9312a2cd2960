// Replays a fuzz target's seed corpus through its entry point, so builds
// without libFuzzer run the same harness on every test run. A seed that
// breaks a property the entry checks aborts the test program.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "cmake/fuzz_seed_replay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

TEST(FuzzReplay, SeedCorpusRunsClean) {
    if (LLVMFuzzerInitialize != nullptr) {
        int argc = 0;
        char** argv = nullptr;
        LLVMFuzzerInitialize(&argc, &argv);
    }
    EXPECT_GT(ReplaySeedCorpus(KV_FUZZ_SEED_CORPUS, LLVMFuzzerTestOneInput), 0);
}
