// Shorthands the family format files share (formats_*.cpp only): the family
// converters' log texts and null-buffer rule, and the common one-field and
// "Nothing to display" programs.
#pragma once

#include "codecs/codec_engine.h"
#include "platform/common/log_handler.h"

namespace codec::formats {

// Logged at level 4 and posted as an error event by the family encoders that
// check their octet buffer.
inline constexpr const char* kPassValidOctetPointer = "Please pass in a valid octet pointer.";
// Logged at level 8 in the engine category for an op code or condition
// without parameters to keep.
inline constexpr const char* kNothingToDisplay = "Nothing to display, length = %d";

inline constexpr FieldOp kNothingToDisplayOps[] = {Note(kvlog::kEngine, kvlog::kDetail, kNothingToDisplay)};

}  // namespace codec::formats

// A family converter: its method name, "name()" on entry and exit.
#define KV_FAMILY_DECODER(var, method, program, fixedLength) \
    const Converter var { #method, #method "()", #method "()", program, fixedLength }
// A family encoder that refuses a null octet buffer with the family's text.
#define KV_FAMILY_ENCODER(var, method, program, flags)                                          \
    const Converter var {                                                                       \
        #method, #method "()", #method "()", program, 0, static_cast<uint8_t>((flags) | kCheckBuffer), \
            kPassValidOctetPointer, kPassValidOctetPointer                                      \
    }
