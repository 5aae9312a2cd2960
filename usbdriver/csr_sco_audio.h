// CsrScoAudio: the SCO test modes of a CSR driver on the data of one received
// SCO buffer: what is sent back for it (OFF: nothing; ECHO: the packets
// received 300 packets earlier; PLAY: the records of the audio file; RECORD:
// a fixed payload schedule, recording the packets 3 090 to 4 589 into the
// audio file), with the state these modes keep between buffers.
//
// A CSR SCO packet is 51 bytes: the SCO handle's low byte, its bits 8-11,
// the payload length 48 and 48 payload bytes; a buffer is 30 packets.
//
// The audio file: PLAY loads it when its SCO thread starts; RECORD writes a
// new file beside the old one and puts it in place only when a whole
// recording was written, so a recording that ends early (or a second one
// that has not got that far) leaves the previous file as it was.
//
// Ownership: one per CSR driver (every driver keeps its own table, ring and
// counters). THREAD-SAFETY: every member may be called from any thread; one
// lock (the echo lock) guards the whole state.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace zt {

// SCO test modes.
inline constexpr int kScoHandlingOff = 0;
inline constexpr int kScoHandlingEcho = 1;
inline constexpr int kScoHandlingPlay = 2;
inline constexpr int kScoHandlingRecord = 3;

inline constexpr size_t kScoPacketSize = 51;
inline constexpr size_t kScoHeaderSize = 3;
inline constexpr size_t kScoPayloadSize = 48;
inline constexpr uint8_t kScoPayloadLength = 0x30;
inline constexpr size_t kScoPacketsPerBuffer = 30;
inline constexpr size_t kScoBufferBytes = kScoPacketSize * kScoPacketsPerBuffer;  // 1 530
inline constexpr int kScoEchoPackets = 300;
inline constexpr int kScoEchoZeroRound = 6;
inline constexpr int kScoAudioRecords = 1500;
inline constexpr const char* kScoAudioFile = "raw_audio.sco";

// The RECORD schedule by packet counter.
inline constexpr int kScoRecordRampStart = 3000;
inline constexpr int kScoRecordStart = 3090;
inline constexpr int kScoRecordWrite = kScoRecordStart + kScoAudioRecords;  // 4 590
inline constexpr int kScoRecordRampEnd = 4680;

class CsrScoAudio {
public:
    CsrScoAudio();
    ~CsrScoAudio();
    CsrScoAudio(const CsrScoAudio&) = delete;
    CsrScoAudio& operator=(const CsrScoAudio&) = delete;

    // Takes the handle and mode; clears the pending bytes and the echo round
    // count and zeroes the audio table and the echo ring.
    void Configure(int scoHandle, int mode);
    // The packet counter starts again from 0 (every start of an SCO thread).
    void ResetCounter();

    // What starting a thread in the mode needs of the audio file at path:
    // PLAY loads it (else kScoAudioFile in the current folder), RECORD opens
    // its replacement for writing. False, after the message box "could not
    // open ...", when that fails; other modes need nothing.
    bool PrepareFile(int mode, const std::string& path);
    // Drops a recording that was not finished (its replacement file is removed).
    void CloseFile();

    // Processes one received buffer into out (room for kScoBufferBytes) and
    // returns the length to send. discarded receives the bytes left after the
    // last packet taken (ECHO and RECORD; else 0).
    size_t Process(const uint8_t* in, size_t count, uint8_t* out, size_t& discarded);

    int Mode() const;
    int Counter() const;
    std::array<uint8_t, kScoHeaderSize> Header() const;

    // Shannon entropy of the bytes in bits per byte.
    static double Entropy(const uint8_t* bytes, size_t count);
    // The diagnostic line of a received buffer: "Entropy for data block: ...".
    static std::string EntropyLine(const uint8_t* in, size_t count);
    // "length:%d: " and "%.2X " per byte.
    static std::string HexDump(const uint8_t* in, size_t count);

private:
    size_t PlayLocked(uint8_t* out);
    size_t ScanLocked(const uint8_t* in, size_t count, uint8_t* out, size_t& discarded);
    void RecordLocked(uint8_t* packet);
    void EchoLocked(uint8_t* packet);
    void WriteRecordingLocked();
    void CloseFileLocked();
    void SetHeaderLocked(uint8_t* packet) const;
    void CountPacketLocked();

    mutable std::mutex lock_;  // the echo lock
    uint16_t scoHandle_ = 0;
    std::array<uint8_t, kScoHeaderSize> header_{0, 0, kScoPayloadLength};
    int bytesNotSentYet_ = 0;
    int mode_ = kScoHandlingOff;
    int scoFilePackets_ = 0;  // the packet counter
    int scoEchoCount_ = 0;
    std::vector<uint8_t> echoRing_;    // kScoEchoPackets packets
    std::vector<uint8_t> audioTable_;  // kScoAudioRecords packets
    std::vector<uint8_t> gathered_;    // received bytes not yet scanned
    std::FILE* audioFile_ = nullptr;   // RECORD: the replacement being written
    std::string recordPath_;           // where the finished recording goes
    std::string recordTemp_;           // the replacement's own name
};

}  // namespace zt
