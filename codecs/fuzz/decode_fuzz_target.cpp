// Fuzz entry for the decoder dispatch, then the encoder dispatch on what it
// decoded. Built with libFuzzer under clang (FUZZ=ON); under g++ the test
// FuzzReplay runs the same entry over the seed corpus.
//
// Input: octet 0 picks the UUID form, the rest follows:
//   mode 0: a 2-octet UUID (octets 1-2), the value after it
//   mode 1: the UUID of dispatch row (octets 1-2 mod the row count), the value after it
//   mode 2: a 16-octet UUID (octets 1-16), the value after it
//   mode 3: octet 0 bits 2-4 give a UUID length 0-7 (bit 5: null UUID), the UUID, then the value
// Octet 0 bit 6 set (reuse): the rest is a sequence of records, each a
// length octet and that many octets of an input as above (bit 6 ignored);
// all of them decode into one structure, released after each decode but
// never cleared, as a caller reusing a structure does.
// The value is copied into a buffer of exactly its length, and the encoding
// goes into exactly 512 octets, so AddressSanitizer sees any overrun.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "codecs/codec_dispatch.h"
#include "codecs/codec_log.h"
#include "codecs/dispatch_table.h"

namespace {

constexpr uint8_t kReuseBit = 0x40;

// Decodes one input into decoded, then encodes what it decoded.
void DecodeOne(const uint8_t* data, size_t size, AttValueStruct& decoded) {
    if (size < 1) return;
    const uint8_t mode = data[0] & 3;
    uint8_t uuid[16] = {};
    int32_t uuidLength = 2;
    bool nullUuid = false;
    size_t pos = 1;
    auto take = [&](size_t n) {
        const size_t have = size > pos ? std::min(n, size - pos) : 0;
        std::memcpy(uuid, data + pos, have);
        pos += have;
    };
    switch (mode) {
        case 0: take(2); break;
        case 1: {
            take(2);
            const auto rows = codec::DispatchRows();
            const codec::DispatchRow& row = rows[(uuid[0] | (uuid[1] << 8)) % rows.size()];
            uuid[0] = static_cast<uint8_t>(row.uuid);
            uuid[1] = static_cast<uint8_t>(row.uuid >> 8);
            break;
        }
        case 2:
            uuidLength = 16;
            take(16);
            break;
        default:
            uuidLength = (data[0] >> 2) & 7;
            nullUuid = (data[0] & 0x20) != 0;
            take(static_cast<size_t>(uuidLength));
            break;
    }
    const size_t n = std::min<size_t>(size > pos ? size - pos : 0, 0xFFFF);
    std::unique_ptr<uint8_t[]> value(new uint8_t[n == 0 ? 1 : n]);
    if (n > 0) std::memcpy(value.get(), data + pos, n);

    std::unique_ptr<uint8_t[]> uuidCopy(new uint8_t[uuidLength == 0 ? 1 : uuidLength]);
    std::memcpy(uuidCopy.get(), uuid, static_cast<size_t>(uuidLength));

    codec::ErrorSink sink;  // events dropped
    const int32_t result = codec::DecodeValue(sink, uuidLength, nullUuid ? nullptr : uuidCopy.get(),
                                              static_cast<uint16_t>(n), value.get(), &decoded);
    if (result != codec::kDecodeDone && result != codec::kDecodeBadUuidLength && result != codec::kDecodeLengthRefused)
        std::abort();
    if (result == codec::kDecodeDone) {
        std::unique_ptr<uint8_t[]> out(new uint8_t[codec::kMaxValueOctets]);
        uint32_t count = 0;
        const int32_t encoded = codec::EncodeValue(sink, &decoded, out.get(), &count);
        if (count > codec::kMaxValueOctets || (encoded != codec::kEncodeDone && encoded != codec::kEncodeNothing))
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Log lines are formatted but not written, so the run measures the codecs.
    codec::SetLogObserver([](void*, int, int, const std::string&) {}, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    AttValueStruct decoded{};
    if ((data[0] & kReuseBit) == 0) {
        DecodeOne(data, size, decoded);
        ReleaseAttValueStruct(&decoded);
        return 0;
    }
    size_t pos = 1;
    while (pos < size) {
        const size_t length = std::min<size_t>(data[pos], size - pos - 1);
        ++pos;
        // Each record in a buffer of exactly its length.
        std::unique_ptr<uint8_t[]> record(new uint8_t[length == 0 ? 1 : length]);
        std::memcpy(record.get(), data + pos, length);
        if (length > 0) record[0] &= static_cast<uint8_t>(~kReuseBit);
        DecodeOne(record.get(), length, decoded);
        ReleaseAttValueStruct(&decoded);
        pos += length;
    }
    return 0;
}
