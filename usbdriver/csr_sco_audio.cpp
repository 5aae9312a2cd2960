// The CSR SCO test modes on received buffers.
#include "usbdriver/csr_sco_audio.h"

#include <fmt/printf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/os/message_box.h"
#include "zt_driver_common/application_settings.h"

namespace zt {
namespace {

// Turns one received SCO buffer into the bytes to send back, depending on the mode. PLAY ignores
// the input and fills the output from the audio table; ECHO and RECORD first let ScanLocked line
// up the matching packets in the output and then rewrite each one in place. The Locked methods
// expect lock_ to be held, and since it is not recursive they must not call the public members
// that take it. The modes share one packet counter, which Configure leaves alone and ResetCounter
// clears. Configure also zeroes the audio table, so a PLAY file has to be loaded by PrepareFile
// after it.
constexpr mode_t kAudioFileMode = 0644;

// Writes 0, 3, 6 and so on up to 3 * 47 = 141, so no value wraps within a byte.
void Ramp(uint8_t* payload) {
    for (size_t j = 0; j < kScoPayloadSize; ++j) payload[j] = static_cast<uint8_t>(3 * j);
}

}  // namespace

CsrScoAudio::CsrScoAudio()
    : echoRing_(kScoEchoPackets * kScoPacketSize, 0),
      audioTable_(kScoAudioRecords * kScoPacketSize, 0),
      gathered_(kScoBufferBytes, 0) {}

CsrScoAudio::~CsrScoAudio() {
    std::lock_guard lock(lock_);
    CloseFileLocked();
}

void CsrScoAudio::Configure(int scoHandle, int mode) {
    std::lock_guard lock(lock_);
    scoHandle_ = static_cast<uint16_t>(scoHandle);
    // Handle 0x0123 gives the header 23 01 30. Bits 12-15 are masked off, and ScanLocked compares
    // all three bytes, so a packet with any of those bits set does not match.
    header_ = {static_cast<uint8_t>(scoHandle & 0xFF), static_cast<uint8_t>((scoHandle >> 8) & 0x0F),
               kScoPayloadLength};
    mode_ = mode;
    bytesNotSentYet_ = 0;
    scoEchoCount_ = 0;
    std::fill(audioTable_.begin(), audioTable_.end(), 0);
    std::fill(echoRing_.begin(), echoRing_.end(), 0);
}

void CsrScoAudio::ResetCounter() {
    std::lock_guard lock(lock_);
    scoFilePackets_ = 0;
}

int CsrScoAudio::Mode() const {
    std::lock_guard lock(lock_);
    return mode_;
}

int CsrScoAudio::Counter() const {
    std::lock_guard lock(lock_);
    return scoFilePackets_;
}

std::array<uint8_t, kScoHeaderSize> CsrScoAudio::Header() const {
    std::lock_guard lock(lock_);
    return header_;
}

bool CsrScoAudio::PrepareFile(int mode, const std::string& path) {
    // The message is built under the lock but shown after the block ends, so Process is not held
    // up while the box is open.
    std::string failure;
    {
        std::lock_guard lock(lock_);
        // An unfinished recording is dropped first, whatever the new mode, so its temporary file
        // does not stay behind.
        CloseFileLocked();
        if (mode == kScoHandlingPlay) {
            std::FILE* file = std::fopen(path.c_str(), "rb");
            if (file == nullptr) file = std::fopen(kScoAudioFile, "rb");
            if (file == nullptr) {
                failure = ApplicationSettings::Format("could not open either %s or %s for reading", path,
                                                      kScoAudioFile);
            } else {
                // A short file is not an error: the table is zeroed first, so a file of 100
                // records (5 100 bytes) leaves records 100 to 1 499 as zeros.
                std::fill(audioTable_.begin(), audioTable_.end(), 0);
                for (int i = 0; i < kScoAudioRecords; ++i) {
                    if (std::fread(audioTable_.data() + i * kScoPacketSize, 1, kScoPacketSize, file) !=
                        kScoPacketSize) {
                        break;
                    }
                }
                std::fclose(file);
            }
        } else if (mode == kScoHandlingRecord) {
            // The recording goes to a file of its own first; the old one stays until it is complete.
            std::string temp = path + ".XXXXXX";
            // mkstemp replaces the X's inside temp, which afterwards holds the real name. The file
            // lies in the same folder as path, so the later rename stays within one file system.
            int fd = ::mkstemp(temp.data());
            std::FILE* file = nullptr;
            // mkstemp creates the file readable by its owner only; the mode is widened here
            // because the rename carries it over to the finished recording.
            if (fd >= 0) {
                ::fchmod(fd, kAudioFileMode);
                file = ::fdopen(fd, "wb");
                // When fdopen fails the descriptor still belongs to this method, so it is closed
                // here and the empty file removed.
                if (file == nullptr) {
                    ::close(fd);
                    std::remove(temp.c_str());
                }
            }
            if (file == nullptr) {
                failure = ApplicationSettings::Format("could not open %s for writing", path);
            } else {
                // A non-null audioFile_ means that a recording is pending and that recordTemp_
                // names an existing file; CloseFileLocked relies on both.
                audioFile_ = file;
                recordPath_ = path;
                recordTemp_ = temp;
            }
        }
    }
    if (failure.empty()) return true;
    os::MessageBox(failure, "", os::kMbOk);
    return false;
}

void CsrScoAudio::CloseFile() {
    std::lock_guard lock(lock_);
    CloseFileLocked();
}

// Does nothing once WriteRecordingLocked has run, because that clears audioFile_; a finished
// recording is therefore not touched by a later close.
void CsrScoAudio::CloseFileLocked() {
    if (audioFile_ == nullptr) return;
    std::fclose(audioFile_);
    audioFile_ = nullptr;
    std::remove(recordTemp_.c_str());
}

void CsrScoAudio::SetHeaderLocked(uint8_t* packet) const { std::memcpy(packet, header_.data(), kScoHeaderSize); }

void CsrScoAudio::CountPacketLocked() {
    // RECORD counts on past its schedule; the counter stops short of overflowing.
    if (scoFilePackets_ < INT_MAX) ++scoFilePackets_;
}

size_t CsrScoAudio::Process(const uint8_t* in, size_t count, uint8_t* out, size_t& discarded) {
    discarded = 0;
    std::lock_guard lock(lock_);
    switch (mode_) {
        case kScoHandlingPlay:
            return PlayLocked(out);
        case kScoHandlingEcho:
        case kScoHandlingRecord: {
            size_t length = ScanLocked(in, count, out, discarded);
            // The length is a multiple of 51, so each step lands on a packet that ScanLocked
            // copied.
            for (size_t p = 0; p < length; p += kScoPacketSize) {
                if (mode_ == kScoHandlingRecord) {
                    RecordLocked(out + p);
                } else {
                    EchoLocked(out + p);
                }
            }
            return length;
        }
        // OFF and unknown modes send nothing.
        default:
            return 0;
    }
}

size_t CsrScoAudio::PlayLocked(uint8_t* out) {
    for (size_t i = 0; i < kScoPacketsPerBuffer; ++i) {
        int c = scoFilePackets_;
        // The counter may come from another mode, for example past 1 500 after RECORD; such a
        // value starts the table from record 0.
        if (c < 0 || c >= kScoAudioRecords) c = 0;
        uint8_t* packet = out + i * kScoPacketSize;
        std::memcpy(packet, audioTable_.data() + static_cast<size_t>(c) * kScoPacketSize, kScoPacketSize);
        // The stored header is replaced because the file may have been recorded under another
        // handle, and zeroed records have no header at all.
        SetHeaderLocked(packet);
        // Wraps after record 1 499, so the table repeats every 50 buffers of 30 packets.
        scoFilePackets_ = c + 1 >= kScoAudioRecords ? 0 : c + 1;
    }
    return kScoBufferBytes;
}

// Finds packets by sliding one byte at a time until the header matches, then jumping a whole
// packet. Once in step it therefore never looks for a header inside a payload.
size_t CsrScoAudio::ScanLocked(const uint8_t* in, size_t count, uint8_t* out, size_t& discarded) {
    size_t have = static_cast<size_t>(bytesNotSentYet_);
    // Limits the copy to the room left in gathered_, which holds one buffer of 1 530 bytes.
    size_t take = std::min(count, gathered_.size() - have);
    if (take > 0) std::memcpy(gathered_.data() + have, in, take);
    have += take;
    size_t packets = 0;
    size_t end = 0;
    // A packet starts at any position whose three bytes are the header and whose 51 bytes are all there.
    for (size_t p = 0; p + kScoPacketSize <= have && packets < kScoPacketsPerBuffer;) {
        if (std::memcmp(gathered_.data() + p, header_.data(), kScoHeaderSize) == 0) {
            std::memcpy(out + packets * kScoPacketSize, gathered_.data() + p, kScoPacketSize);
            ++packets;
            p += kScoPacketSize;
            end = p;
        } else {
            ++p;
        }
    }
    // Counts only what follows the last packet. With 2 stray bytes, 29 packets and 49 bytes of the
    // next in a 1 530-byte buffer, end is 1 481 and discarded is 49; the 2 skipped bytes are not
    // included. Without a match, everything copied counts.
    discarded = have - end;
    // Bytes that did not form a packet are dropped.
    bytesNotSentYet_ = 0;
    return packets * kScoPacketSize;
}

// Replaces the payload by counter: zeros for 0 to 2 999, the ramp for 3 000 to 3 089, zeros while
// recording 3 090 to 4 589, the ramp again for 4 590 to 4 679, then zeros. The header stays as
// received.
void CsrScoAudio::RecordLocked(uint8_t* packet) {
    const int c = scoFilePackets_;
    uint8_t* payload = packet + kScoHeaderSize;
    if (c < kScoRecordRampStart) {
        std::memset(payload, 0, kScoPayloadSize);
    } else if (c < kScoRecordStart) {
        Ramp(payload);
    } else if (c < kScoRecordWrite) {
        // The packet must be copied before its payload is zeroed below. Counter 3 090 fills record
        // 0 and 4 589 fills record 1 499.
        std::memcpy(audioTable_.data() + static_cast<size_t>(c - kScoRecordStart) * kScoPacketSize, packet,
                    kScoPacketSize);
        std::memset(payload, 0, kScoPayloadSize);
    } else if (c == kScoRecordWrite) {
        Ramp(payload);
        // Reached once per run, since the counter only climbs until ResetCounter.
        WriteRecordingLocked();
    } else if (c < kScoRecordRampEnd) {
        Ramp(payload);
    } else {
        std::memset(payload, 0, kScoPayloadSize);
    }
    CountPacketLocked();
}

void CsrScoAudio::WriteRecordingLocked() {
    if (audioFile_ != nullptr) {
        bool whole = true;
        for (int i = 0; i < kScoAudioRecords && whole; ++i) {
            whole = std::fwrite(audioTable_.data() + static_cast<size_t>(i) * kScoPacketSize, 1, kScoPacketSize,
                                audioFile_) == kScoPacketSize;
        }
        // fclose flushes the buffered data, so its result decides too. It stands before the && so
        // that the file is closed even after a failed write.
        whole = std::fclose(audioFile_) == 0 && whole;
        audioFile_ = nullptr;
        // Only a whole recording replaces the previous one.
        if (!whole || std::rename(recordTemp_.c_str(), recordPath_.c_str()) != 0) {
            std::remove(recordTemp_.c_str());
            WriteLog(kLogTransport, 2, "could not write the recording to %s", recordPath_);
        }
    }
    std::fill(audioTable_.begin(), audioTable_.end(), 0);
}

void CsrScoAudio::EchoLocked(uint8_t* packet) {
    // Read the slot before storing into it: the packet stored 300 packets earlier goes out.
    size_t slot = static_cast<size_t>(scoFilePackets_ % kScoEchoPackets) * kScoPacketSize;
    // The slot and the packet trade contents, so one of them needs a copy.
    uint8_t earlier[kScoPacketSize];
    std::memcpy(earlier, echoRing_.data() + slot, kScoPacketSize);
    std::memcpy(echoRing_.data() + slot, packet, kScoPacketSize);
    ++scoFilePackets_;
    if (scoFilePackets_ >= kScoEchoPackets) {
        scoFilePackets_ = 0;
        // Counts full passes over the ring. Until the first is complete the slots still hold the
        // zeros from Configure.
        ++scoEchoCount_;
    }
    if (scoEchoCount_ == kScoEchoZeroRound) {
        std::memset(packet, 0, kScoPacketSize);
    } else {
        // Brings round 7 back to 1, so counting from a fresh start, 300 of every 1 800 packets go
        // out as zeros. The ring keeps storing meanwhile.
        if (scoEchoCount_ > kScoEchoZeroRound) scoEchoCount_ -= kScoEchoZeroRound;
        std::memcpy(packet, earlier, kScoPacketSize);
    }
    // Needed in both cases, as a zeroed packet and an unused slot carry no header.
    SetHeaderLocked(packet);
}

// The result lies between 0 (one repeated value) and 8 (all 256 values equally frequent). Two
// values at half each give 0.5 * 1 + 0.5 * 1 = 1. Empty input gives 0 instead of dividing by zero.
double CsrScoAudio::Entropy(const uint8_t* bytes, size_t count) {
    if (count == 0) return 0.0;
    size_t counts[256] = {};
    for (size_t i = 0; i < count; ++i) ++counts[bytes[i]];
    double entropy = 0.0;
    for (size_t n : counts) {
        // A value that does not occur adds nothing and would make 1 / p infinite.
        if (n == 0) continue;
        double p = static_cast<double>(n) / static_cast<double>(count);
        entropy += p * std::log2(1.0 / p);
    }
    return entropy;
}

std::string CsrScoAudio::EntropyLine(const uint8_t* in, size_t count) {
    std::vector<uint8_t> combined;
    std::vector<uint8_t> lo;
    std::vector<uint8_t> hi;
    // Takes packets at fixed steps of 51 bytes without checking headers, so the input has to start
    // on a packet; an incomplete tail is ignored.
    for (size_t p = 0; p + kScoPacketSize <= count; p += kScoPacketSize) {
        combined.insert(combined.end(), in + p + kScoHeaderSize, in + p + kScoPacketSize);
    }
    // Even offsets go to lo and odd ones to hi, the byte order of little-endian 16-bit samples. A
    // payload has 48 bytes, so the pairing holds across packets.
    for (size_t i = 0; i < combined.size(); ++i) (i % 2 == 0 ? lo : hi).push_back(combined[i]);
    return fmt::sprintf("Entropy for data block: hi:%f  lo:%f  combined:%f\n", Entropy(hi.data(), hi.size()),
                        Entropy(lo.data(), lo.size()), Entropy(combined.data(), combined.size()));
}

// The bytes 0A FF give "length:2: 0A FF " with a trailing space.
std::string CsrScoAudio::HexDump(const uint8_t* in, size_t count) {
    std::string text = fmt::sprintf("length:%d: ", count);
    for (size_t i = 0; i < count; ++i) text += fmt::sprintf("%.2X ", in[i]);
    return text;
}

}  // namespace zt
