// SnifferAPI.so: the protocol analyser stand-in. It records every call it is
// given, one text line per call, in a capture file: the file the environment
// variable KV_SNIFFER_CAPTURE names, else "sniffer_capture.txt" in the
// current folder. Lines:
//   Initialize | Terminate | StartApplication | ... (calls without arguments)
//   TestCaseStarted name=<name> profile=<profile or (none)>
//   TestCaseEnded name=<name> verdict=<n> ms=<n>
//   LogHci dir=<n> type=<n> len=<n> ms=<n> data=<hex bytes>
//   LogVerdictDescription verdict=<n> ms=<n> text=<text>
// Texts are written as given, with line breaks replaced by blanks; at most
// kMaxText characters of a text and kMaxPacket bytes of a packet are kept.
// Every function returns 0 (success), except SnifferInitialize: it returns
// the number in KV_SNIFFER_INIT_STATUS when that is set (tests of a failing
// analyser start). Built with KV_SNIFFER_WITHOUT_LAST_EXPORT, the module lacks
// SnifferLogVerdictDescription, the last name a binding resolves.
//
// THREAD-SAFETY: every function may be called from any thread.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#define KV_SNIFFER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr size_t kMaxText = 1024;
constexpr int kMaxPacket = 65539;
constexpr const char* kDefaultCapture = "sniffer_capture.txt";
constexpr const char* kName = "Kolvane capture";
constexpr const char* kVersion = "1.0";

std::mutex g_mutex;

// The status SnifferInitialize reports: 0, or a whole decimal number the
// environment gives.
int InitStatus() {
    const char* text = std::getenv("KV_SNIFFER_INIT_STATUS");
    if (text == nullptr || *text == '\0') return 0;
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < INT_MIN || value > INT_MAX) return 0;
    return static_cast<int>(value);
}

std::string Clean(const char* text) {
    if (text == nullptr) return "(none)";
    std::string out(text, strnlen(text, kMaxText));
    for (char& c : out) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return out;
}

void Record(const std::string& line) {
    std::lock_guard lock(g_mutex);
    const char* path = std::getenv("KV_SNIFFER_CAPTURE");
    FILE* file = std::fopen(path != nullptr && *path != '\0' ? path : kDefaultCapture, "a");
    if (file == nullptr) return;
    std::fputs(line.c_str(), file);
    std::fputc('\n', file);
    std::fclose(file);
}

}  // namespace

KV_SNIFFER_EXPORT int SnifferInitialize() {
    Record("Initialize");
    return InitStatus();
}
KV_SNIFFER_EXPORT int SnifferTerminate() {
    Record("Terminate");
    return 0;
}
KV_SNIFFER_EXPORT int SnifferGetInfo(int index, char* text, int size, int* out) {
    const char* value = index == 0 ? kName : index == 1 ? kVersion : "";
    if (text != nullptr && size > 0) {
        std::snprintf(text, static_cast<size_t>(size), "%s", value);
    }
    if (out != nullptr) *out = static_cast<int>(std::strlen(value));
    return 0;
}
KV_SNIFFER_EXPORT int SnifferStartApplication() {
    Record("StartApplication");
    return 0;
}
KV_SNIFFER_EXPORT int SnifferStopApplication() {
    Record("StopApplication");
    return 0;
}
KV_SNIFFER_EXPORT int SnifferStartSniffing() {
    Record("StartSniffing");
    return 0;
}
KV_SNIFFER_EXPORT int SnifferStopSniffing() {
    Record("StopSniffing");
    return 0;
}
KV_SNIFFER_EXPORT int SnifferOpenDisplay() {
    Record("OpenDisplay");
    return 0;
}
KV_SNIFFER_EXPORT int SnifferCloseDisplay() {
    Record("CloseDisplay");
    return 0;
}
KV_SNIFFER_EXPORT int SnifferTestCaseStarted(const char* name, const char* profile) {
    Record("TestCaseStarted name=" + Clean(name) + " profile=" + Clean(profile));
    return 0;
}
KV_SNIFFER_EXPORT int SnifferTestCaseEnded(const char* name, int verdict, int ms) {
    Record("TestCaseEnded name=" + Clean(name) + " verdict=" + std::to_string(verdict) + " ms=" + std::to_string(ms));
    return 0;
}
KV_SNIFFER_EXPORT int SnifferLogHci(int direction, int type, const uint8_t* packet, int length, int ms) {
    std::string line = "LogHci dir=" + std::to_string(direction) + " type=" + std::to_string(type) +
                       " len=" + std::to_string(length) + " ms=" + std::to_string(ms) + " data=";
    int n = packet == nullptr || length < 0 ? 0 : (length > kMaxPacket ? kMaxPacket : length);
    static const char kHex[] = "0123456789ABCDEF";
    for (int i = 0; i < n; ++i) {
        if (i > 0) line += ' ';
        line += kHex[packet[i] >> 4];
        line += kHex[packet[i] & 0xF];
    }
    Record(line);
    return 0;
}
#ifndef KV_SNIFFER_WITHOUT_LAST_EXPORT
KV_SNIFFER_EXPORT int SnifferLogVerdictDescription(const char* text, int verdict, int ms) {
    Record("LogVerdictDescription verdict=" + std::to_string(verdict) + " ms=" + std::to_string(ms) +
           " text=" + Clean(text));
    return 0;
}
#endif
