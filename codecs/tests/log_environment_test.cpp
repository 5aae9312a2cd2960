// Installs the tests' default log observer before any test runs.
#include <gtest/gtest.h>

#include "codecs/tests/codec_test_support.h"

namespace {
class DropCodecLines : public ::testing::Environment {
public:
    void SetUp() override { codec::SetLogObserver(&codec_test::DropLine, nullptr); }
};
[[maybe_unused]] ::testing::Environment* const kDropCodecLines =
    ::testing::AddGlobalTestEnvironment(new DropCodecLines);
}  // namespace
