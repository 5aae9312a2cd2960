// Fuzz entry for the H4 framer: a byte stream from the UART, split into the
// pieces the reader happens to get. Built with libFuzzer under clang
// (FUZZ=ON); other builds replay the seed corpus in zt_serial_h4_framer_fuzz_replay.
//
// Input: octet 0 picks the ACL payload limit (bits 0-1: 1021, 27, 0 or
// 255); then records, each a length octet and that many stream octets, fed
// to the framer one record per Feed (a zero length feeds nothing). Every
// piece is copied into a buffer of exactly its length, so AddressSanitizer
// sees a read past it.
//
// Checked: every packet's length agrees with its header and fits the
// stack's buffer (header + 255 for events and SCO, header + the limit for
// ACL), and the packets, skipped bytes and dropped packets are the same as
// when the whole stream is fed at once.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "platform/zt_serial/h4_framer.h"

namespace {

using zt_serial::H4Framer;

// The packets of a run, end to end, with their types and lengths.
struct Packets {
    std::vector<uint8_t> bytes;
    std::vector<std::pair<uint8_t, size_t>> heads;
    void Add(uint8_t type, const uint8_t* packet, size_t length) {
        bytes.insert(bytes.end(), packet, packet + length);
        heads.emplace_back(type, length);
    }
    bool operator==(const Packets&) const = default;
};

constexpr size_t kLimits[] = {zt_serial::kDefaultMaxAclPayload, 27, 0, 255};

void CheckPacket(uint8_t type, const uint8_t* packet, size_t length, size_t maxAcl) {
    size_t header = 0;
    size_t body = 0;
    size_t most = 0;
    switch (type) {
        case zt_serial::kH4Event:
            header = 2;
            if (length >= header) body = packet[1];
            most = header + 255;
            break;
        case zt_serial::kH4Sco:
            header = 3;
            if (length >= header) body = packet[2];
            most = header + 255;
            break;
        case zt_serial::kH4Acl:
            header = 4;
            if (length >= header) body = packet[2] | (packet[3] << 8);
            most = header + maxAcl;
            break;
        default:
            std::abort();  // a type the framer does not deliver
    }
    if (packet == nullptr || length < header || length != header + body || length > most) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t maxAcl = kLimits[data[0] & 3];
    Packets pieces;
    H4Framer framer(
        [&](uint8_t type, const uint8_t* packet, size_t length) {
            CheckPacket(type, packet, length, maxAcl);
            pieces.Add(type, packet, length);
        },
        maxAcl);
    std::vector<uint8_t> stream;
    size_t pos = 1;
    while (pos < size) {
        const size_t length = std::min<size_t>(data[pos], size - pos - 1);
        ++pos;
        std::unique_ptr<uint8_t[]> piece(new uint8_t[length == 0 ? 1 : length]);
        std::memcpy(piece.get(), data + pos, length);
        framer.Feed(piece.get(), length);
        stream.insert(stream.end(), data + pos, data + pos + length);
        pos += length;
    }

    Packets whole;
    H4Framer once([&](uint8_t type, const uint8_t* packet, size_t length) { whole.Add(type, packet, length); },
                  maxAcl);
    std::unique_ptr<uint8_t[]> all(new uint8_t[stream.empty() ? 1 : stream.size()]);
    if (!stream.empty()) std::memcpy(all.get(), stream.data(), stream.size());
    once.Feed(all.get(), stream.size());
    if (pieces != whole || framer.SkippedBytes() != once.SkippedBytes() ||
        framer.DroppedPackets() != once.DroppedPackets()) {
        std::abort();
    }
    return 0;
}
