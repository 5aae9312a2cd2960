/*
 * Cuts a byte stream into packets with a three-stage machine: type byte, header, body. All
 * progress is kept in members, so a packet may be spread over any number of Feed calls, and one
 * call may deliver several packets through the callback.
 */
#include "platform/zt_serial/h4_framer.h"

#include <algorithm>

namespace zt_serial {

H4Framer::H4Framer(PacketFn onPacket, size_t maxAclPayload)
    : onPacket_(std::move(onPacket)), maxAclPayload_(maxAclPayload) {
    // Room for the largest ACL packet kept. With a small limit an event can be longer, and the
    // buffer then grows.
    packet_.reserve(4 + maxAclPayload_);
}

// bodySize_ keeps its old value here; Feed sets it from the header before reading it.
void H4Framer::Begin(uint8_t type) {
    type_ = type;
    stage_ = Stage::kHeader;
    headerSize_ = type == kH4Acl ? 4 : type == kH4Sco ? 3 : 2;
    packet_.clear();
    bodyHave_ = 0;
    dropping_ = false;
}

void H4Framer::Feed(const uint8_t* bytes, size_t count) {
    size_t i = 0;
    while (i < count) {
        switch (stage_) {
            case Stage::kType: {
                uint8_t type = bytes[i++];
                if (type == kH4Event || type == kH4Acl || type == kH4Sco) {
                    Begin(type);
                } else {
                    ++skipped_;
                }
                break;
            }
            case Stage::kHeader: {
                packet_.push_back(bytes[i++]);
                if (packet_.size() < headerSize_) break;
                if (type_ == kH4Event) {
                    bodySize_ = packet_[1];
                } else if (type_ == kH4Sco) {
                    bodySize_ = packet_[2];
                } else {
                    bodySize_ = static_cast<size_t>(packet_[2]) | (static_cast<size_t>(packet_[3]) << 8);
                    // A body of exactly the limit is kept; one byte more is dropped.
                    dropping_ = bodySize_ > maxAclPayload_;
                }
                stage_ = Stage::kBody;
                // Going straight on matters for an empty body: after 04 10 00 no byte is left, and
                // the packet 10 00 must be delivered now, not at the next Feed.
                [[fallthrough]];
            }
            case Stage::kBody: {
                size_t take = std::min(count - i, bodySize_ - bodyHave_);
                // A packet being dropped is read past, not kept.
                if (!dropping_) packet_.insert(packet_.end(), bytes + i, bytes + i + take);
                bodyHave_ += take;
                i += take;
                if (bodyHave_ < bodySize_) break;
                if (dropping_) {
                    ++dropped_;
                } else {
                    // The pointer is good only during the call, since the buffer is cleared right
                    // after and used again.
                    onPacket_(type_, packet_.data(), packet_.size());
                }
                stage_ = Stage::kType;
                packet_.clear();
                break;
            }
        }
    }
}

std::vector<uint8_t> H4Framer::Frame(uint8_t type, const uint8_t* packet, size_t length) {
    std::vector<uint8_t> frame;
    frame.reserve(length + 1);
    frame.push_back(type);
    // A null packet gives the type byte alone, whatever the length says.
    if (packet != nullptr) frame.insert(frame.end(), packet, packet + length);
    return frame;
}

}  // namespace zt_serial
