// The CSR SCO modes on buffers, without a device: long echo runs and the
// entropy figures.
#include "usbdriver/csr_sco_audio.h"

#include <gtest/gtest.h>

#include <cmath>

#include "usbdriver/tests/sco_test_support.h"

namespace {

using namespace zt_test;

constexpr int kHandle = 0x0ABC;

TEST(CsrScoAudio, EchoZeroWindowsRepeatEvery1500PacketsAfterThe1799th) {
    zt::CsrScoAudio audio;
    audio.Configure(kHandle, zt::kScoHandlingEcho);
    uint8_t out[zt::kScoBufferBytes];
    const int buffers = 300;  // 9 000 packets
    std::vector<Bytes> sent;
    for (int b = 0; b < buffers; ++b) {
        // The packet numbers run on from buffer to buffer, 30 in each, so output packet i can be
        // compared with input i - 300 over the whole run.
        Bytes in = CsrBuffer(kHandle, b * 30);
        size_t discarded = 0;
        ASSERT_EQ(audio.Process(in.data(), in.size(), out, discarded), zt::kScoBufferBytes);
        EXPECT_EQ(discarded, 0u);
        for (size_t p = 0; p < 30; ++p) sent.emplace_back(out + p * 51, out + (p + 1) * 51);
    }
    for (int i = 0; i < buffers * 30; ++i) {
        // The first 300 outputs are zero because the echo lags by 300 packets. Later windows start
        // every 1800 packets: 1799 to 2098, 3599 to 3898 and so on, with 1500 echoed packets
        // between them.
        bool zero = i < 300 || (i >= 1799 && (i - 1799) % 1800 < 300);
        SCOPED_TRACE(i);
        if (zero) {
            // A zero packet still has its header, handle 0x0ABC low byte first and length 0x30 =
            // 48; only the payload is zero.
            Bytes expected{0xBC, 0x0A, 0x30};
            expected.resize(51, 0);
            ASSERT_EQ(sent[i], expected);
        } else {
            ASSERT_EQ(sent[i], CsrPacket(kHandle, i - 300));
        }
    }
    EXPECT_LT(audio.Counter(), zt::kScoEchoPackets);
}

TEST(CsrScoAudio, ModesWithoutOutputAndHeaderOfTheHandle) {
    zt::CsrScoAudio audio;
    audio.Configure(0x1FFF, zt::kScoHandlingOff);
    // The handle is cut to 12 bits, so 0x1FFF becomes FF 0F.
    EXPECT_EQ(audio.Header(), (std::array<uint8_t, 3>{0xFF, 0x0F, 0x30}));
    Bytes in = CsrBuffer(0x1FFF, 0);
    uint8_t out[zt::kScoBufferBytes];
    size_t discarded = 0;
    EXPECT_EQ(audio.Process(in.data(), in.size(), out, discarded), 0u);
    // A mode value that is not known gives no output, just like the off mode.
    audio.Configure(0x1FFF, 9);
    EXPECT_EQ(audio.Process(in.data(), in.size(), out, discarded), 0u);
}

TEST(CsrScoAudio, EntropyInBitsPerByte) {
    struct Case {
        Bytes bytes;
        double bits;
    };
    Bytes all;
    for (int i = 0; i < 512; ++i) all.push_back(static_cast<uint8_t>(i));
    // 512 bytes hold each value twice, which gives the full 8 bits. Three of four equal bytes give
    // 0.75 * log2(4/3) + 0.25 * 2 = 0.811278. Empty input must give 0.
    const Case cases[] = {{{}, 0.0}, {Bytes(100, 7), 0.0}, {{1, 2, 1, 2}, 1.0}, {all, 8.0}, {{0, 0, 0, 1}, 0.811278}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.size());
        EXPECT_NEAR(zt::CsrScoAudio::Entropy(c.bytes.data(), c.bytes.size()), c.bits, 1e-6);
    }
    EXPECT_EQ(zt::CsrScoAudio::HexDump(Bytes{0x0A, 0xFF}.data(), 2), "length:2: 0A FF ");
}

}  // namespace
