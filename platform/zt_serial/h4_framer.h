// H4Framer: turns the byte stream of a UART HCI transport into whole
// packets. Each packet starts with its type byte (0x02 ACL data, 0x03 SCO
// data, 0x04 event), then the packet's header, whose length field says how
// many bytes follow. The packet is handed on without its type byte.
//
// Lengths are bounded: an event carries at most 255 parameter bytes and an
// SCO packet 255 (both by their one-byte length); an ACL packet longer than
// the configured maximum is read past and dropped, so the stream stays in
// step. A byte that is no known type where a packet should start is skipped
// on its own (counted), and framing goes on with the next byte.
//
// H4 also frames packets for sending: the type byte, then the packet.
//
// THREAD-SAFETY: none; one reader thread owns a framer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace zt_serial {

inline constexpr uint8_t kH4Command = 0x01;
inline constexpr uint8_t kH4Acl = 0x02;
inline constexpr uint8_t kH4Sco = 0x03;
inline constexpr uint8_t kH4Event = 0x04;
inline constexpr size_t kDefaultMaxAclPayload = 1021;

class H4Framer {
public:
    using PacketFn = std::function<void(uint8_t type, const uint8_t* packet, size_t length)>;

    explicit H4Framer(PacketFn onPacket, size_t maxAclPayload = kDefaultMaxAclPayload);

    void Feed(const uint8_t* bytes, size_t count);

    size_t SkippedBytes() const { return skipped_; }
    size_t DroppedPackets() const { return dropped_; }

    // type + packet.
    static std::vector<uint8_t> Frame(uint8_t type, const uint8_t* packet, size_t length);

private:
    enum class Stage { kType, kHeader, kBody };
    void Begin(uint8_t type);

    PacketFn onPacket_;
    size_t maxAclPayload_;
    Stage stage_ = Stage::kType;
    uint8_t type_ = 0;
    size_t headerSize_ = 0;
    size_t bodySize_ = 0;
    size_t bodyHave_ = 0;
    bool dropping_ = false;
    std::vector<uint8_t> packet_;
    size_t skipped_ = 0;
    size_t dropped_ = 0;
};

}  // namespace zt_serial
