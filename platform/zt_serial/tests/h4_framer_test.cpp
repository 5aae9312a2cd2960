// H4 framing of the UART byte stream.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/zt_serial/h4_framer.h"

namespace zt_serial {
namespace {

using Bytes = std::vector<uint8_t>;

// A packet as the callback receives it: the type apart, the bytes without it.
struct Packet {
    uint8_t type;
    Bytes bytes;
    bool operator==(const Packet&) const = default;
};

// What one run over a stream produced: the packets in order, and the framer's two counters read
// after the last piece.
struct Framed {
    std::vector<Packet> packets;
    size_t skipped = 0;
    size_t dropped = 0;
};

// Feeds the stream in pieces of the given size (0: all at once).
Framed Frame(const Bytes& stream, size_t piece, size_t maxAcl = kDefaultMaxAclPayload) {
    Framed run;
    // The bytes are copied during the callback, so the later comparison does not depend on how
    // long the framer keeps its buffer.
    H4Framer framer([&](uint8_t type, const uint8_t* p, size_t n) { run.packets.push_back({type, Bytes(p, p + n)}); },
                    maxAcl);
    // An empty stream leaves piece at 0, but then the loop below does not run.
    if (piece == 0) piece = stream.size();
    for (size_t i = 0; i < stream.size(); i += piece) {
        framer.Feed(stream.data() + i, std::min(piece, stream.size() - i));
    }
    run.skipped = framer.SkippedBytes();
    run.dropped = framer.DroppedPackets();
    return run;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// These samples leave out the type byte, which the tests put in front. Their length fields must
// match the bytes that follow: 0x04 here for four parameter bytes, 0x03 0x00 (low byte first) for
// three in kAcl, 0x02 for two in kSco.
const Bytes kResetComplete{0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00};
const Bytes kAcl{0x01, 0x20, 0x03, 0x00, 0xAA, 0xBB, 0xCC};
const Bytes kSco{0x06, 0x00, 0x02, 0x11, 0x22};

// The stream is 24 bytes long. Piece size 1 splits every header, while 5 ends the first piece
// inside the first event. The closing event has length 0 and so must be delivered on its header
// alone.
TEST(H4Framer, PacketsArriveWholeInAnyPieces) {
    const Bytes stream = Concat({{kH4Event}, kResetComplete, {kH4Acl}, kAcl, {kH4Sco}, kSco, {kH4Event, 0x13, 0x00}});
    const std::vector<Packet> expected = {
        {kH4Event, kResetComplete}, {kH4Acl, kAcl}, {kH4Sco, kSco}, {kH4Event, {0x13, 0x00}}};
    for (size_t piece : {0, 1, 2, 3, 5, 7}) {
        SCOPED_TRACE(piece);
        Framed run = Frame(stream, piece);
        EXPECT_EQ(run.packets, expected);
        EXPECT_EQ(run.skipped, 0u);
    }
}

// Three stray bytes before the event and two before the ACL packet make 5. 0x01, the type of a
// command, counts as stray here because commands only go towards the controller.
TEST(H4Framer, UnknownTypeBytesAreSkippedOneByOne) {
    const Bytes stream = Concat({{0x00, 0x55, 0xFF}, {kH4Event}, kResetComplete, {0x01, 0x07}, {kH4Acl}, kAcl});
    Framed run = Frame(stream, 1);
    EXPECT_EQ(run.packets, (std::vector<Packet>{{kH4Event, kResetComplete}, {kH4Acl, kAcl}}));
    EXPECT_EQ(run.skipped, 5u);
}

// The length 0x0010 is 16, over the maximum of 8. The payload must be counted off, not searched
// for types, or its 0x04 bytes would start false packets and swallow the real event. The dropped
// count is in packets, not bytes.
TEST(H4Framer, AclLongerThanTheMaximumIsReadPastAndDropped) {
    Bytes big{0x01, 0x00, 0x10, 0x00};  // 16 payload bytes
    big.resize(4 + 16, 0x04);           // payload bytes that look like type bytes
    const Bytes stream = Concat({{kH4Acl}, big, {kH4Event}, kResetComplete});
    for (size_t piece : {0, 1, 6}) {
        SCOPED_TRACE(piece);
        Framed run = Frame(stream, piece, 8);
        EXPECT_EQ(run.packets, (std::vector<Packet>{{kH4Event, kResetComplete}}));
        EXPECT_EQ(run.dropped, 1u);
    }
    // At the maximum it passes.
    Framed exact = Frame(Concat({{kH4Acl}, big}), 0, 16);
    EXPECT_EQ(exact.packets.size(), 1u);
}

// A length byte of 0xFF gives 2 + 255 = 257 bytes, the most an event can hold. With the type byte
// that is 258, fed in three pieces.
TEST(H4Framer, LargestEventIsTaken) {
    Bytes event{0xFF, 0xFF};
    event.resize(2 + 255, 0x42);
    Framed run = Frame(Concat({{kH4Event}, event}), 100);
    ASSERT_EQ(run.packets.size(), 1u);
    EXPECT_EQ(run.packets[0].bytes.size(), 257u);
}

TEST(H4Framer, FramesForSendingLeadWithTheType) {
    const Bytes command{0x03, 0x0C, 0x00};
    EXPECT_EQ(H4Framer::Frame(kH4Command, command.data(), command.size()), (Bytes{0x01, 0x03, 0x0C, 0x00}));
}

}  // namespace
}  // namespace zt_serial
