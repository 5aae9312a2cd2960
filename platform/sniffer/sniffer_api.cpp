// SnifferAPI.so: the protocol analyser stand-in. It accepts every call; it
// records the calls only when asked to, one text line per call, in a capture
// file.
//
// When it records: the environment variable KV_SNIFFER_CAPTURE names the
// capture file, an absolute path. The variable is read when the analyser is
// initialised (SnifferInitialize), never on a call that records: a test that
// changes it initialises the analyser again, as a new driver does. Unset,
// empty or relative, nothing is recorded, and every call returns at once
// without formatting anything or touching a file.
//
// The capture file: opened once and kept open, reopened only when the
// variable names another file; created owner-only (0600, an existing file of
// ours is made 0600 too); opened with O_NOFOLLOW, so a link in its place is
// refused, and taken only when it is a regular file; lines are appended. It
// holds at most KV_SNIFFER_CAPTURE_LIMIT octets (read with the name; default
// kDefaultLimit), counting what the file already held: the line that would
// pass the limit is replaced by the closing line "CaptureStopped limit=<n>",
// and nothing more is recorded into that file.
//
// Lines (each assembled in a buffer sized up front, written with one call):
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
// THREAD-SAFETY: every function may be called from any thread. A call that
// does not record reads one atomic flag; recording calls write under one lock.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <new>
#include <string>
#include <string_view>

#define KV_SNIFFER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr size_t kMaxText = 1024;
constexpr int kMaxPacket = 65539;
constexpr uint64_t kDefaultLimit = 64ull << 20;
constexpr const char* kName = "Kolvane capture";
constexpr const char* kVersion = "1.0";

// A whole decimal number from the environment, or fallback.
long long EnvNumber(const char* name, long long fallback, long long low, long long high) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    char* end = nullptr;
    errno = 0;
    long long value = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < low || value > high) return fallback;
    return value;
}

// The capture file and its bound. Fields other than recording are guarded by
// mutex; recording is true only while an open file may still take lines.
// Nothing in it lives on the heap: the object is never destroyed (a driver's
// reader thread may still report while the process exits), and a module
// that is unloaded leaves nothing allocated behind.
struct Capture {
    std::atomic<bool> recording{false};
    std::mutex mutex;
    char path[PATH_MAX] = {};  // the name of the open (or refused) file; empty: none asked for
    int fd = -1;
    uint64_t written = 0;
    uint64_t limit = kDefaultLimit;
};

Capture& TheCapture() {
    alignas(Capture) static unsigned char storage[sizeof(Capture)];
    static Capture* capture = new (storage) Capture;
    return *capture;
}

std::string ClosingLine(uint64_t limit) { return "CaptureStopped limit=" + std::to_string(limit) + "\n"; }

void CloseLocked(Capture& c) {
    c.recording.store(false, std::memory_order_relaxed);
    if (c.fd >= 0) ::close(c.fd);
    c.fd = -1;
}

// Opens the file for appending: owner-only, never through a link, regular
// files only. -1 when refused.
int OpenCaptureFile(const std::string& path, uint64_t& size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    if (st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) ::fchmod(fd, st.st_mode & 0700);
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    size = static_cast<uint64_t>(st.st_size);
    return fd;
}

// Reads the capture settings; opens the file when they name another one.
void ReadCaptureSettings() {
    Capture& c = TheCapture();
    const char* env = std::getenv("KV_SNIFFER_CAPTURE");
    std::string path = env != nullptr && env[0] == '/' ? env : "";
    const auto limit = static_cast<uint64_t>(EnvNumber("KV_SNIFFER_CAPTURE_LIMIT", static_cast<long long>(kDefaultLimit),
                                                       0, LLONG_MAX));
    if (path.size() >= sizeof c.path) path.clear();  // a name no file can have
    std::lock_guard lock(c.mutex);
    if (path == c.path) return;
    CloseLocked(c);
    std::memcpy(c.path, path.c_str(), path.size() + 1);
    c.written = 0;
    c.limit = limit;
    if (path.empty()) return;
    uint64_t size = 0;
    c.fd = OpenCaptureFile(path, size);
    if (c.fd < 0) return;
    c.written = size;
    // A file already at its bound takes nothing more.
    if (size + ClosingLine(limit).size() > limit) {
        CloseLocked(c);
        return;
    }
    c.recording.store(true, std::memory_order_release);
}

// The module is unloaded: its capture file is closed.
__attribute__((destructor)) void CloseAtUnload() {
    Capture& c = TheCapture();
    std::lock_guard lock(c.mutex);
    CloseLocked(c);
}

bool Recording() { return TheCapture().recording.load(std::memory_order_acquire); }

// Writes one whole line (ending '\n') with one call, or the closing line
// when the line would pass the limit.
void Write(const std::string& line) {
    Capture& c = TheCapture();
    std::lock_guard lock(c.mutex);
    if (!c.recording.load(std::memory_order_relaxed)) return;
    const std::string closing = ClosingLine(c.limit);
    const std::string& out = c.written + line.size() + closing.size() > c.limit ? closing : line;
    ssize_t n = ::write(c.fd, out.data(), out.size());
    if (n > 0) c.written += static_cast<uint64_t>(n);
    // A short or failed write ends the capture rather than leave a torn line.
    if (&out == &closing || n != static_cast<ssize_t>(out.size())) CloseLocked(c);
}

// A text as recorded: cut to kMaxText characters, line breaks as blanks.
std::string Clean(const char* text) {
    if (text == nullptr) return "(none)";
    std::string out(text, strnlen(text, kMaxText));
    for (char& c : out) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return out;
}

// The parts joined into one line with its '\n', allocated once.
std::string Line(std::initializer_list<std::string_view> parts) {
    size_t size = 1;
    for (std::string_view part : parts) size += part.size();
    std::string line;
    line.reserve(size);
    for (std::string_view part : parts) line.append(part);
    line.push_back('\n');
    return line;
}

void Record(const char* call) {
    if (Recording()) Write(Line({call}));
}

}  // namespace

KV_SNIFFER_EXPORT int SnifferInitialize() {
    ReadCaptureSettings();
    Record("Initialize");
    return static_cast<int>(EnvNumber("KV_SNIFFER_INIT_STATUS", 0, INT_MIN, INT_MAX));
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
    if (!Recording()) return 0;
    Write(Line({"TestCaseStarted name=", Clean(name), " profile=", Clean(profile)}));
    return 0;
}
KV_SNIFFER_EXPORT int SnifferTestCaseEnded(const char* name, int verdict, int ms) {
    if (!Recording()) return 0;
    Write(Line({"TestCaseEnded name=", Clean(name), " verdict=", std::to_string(verdict), " ms=", std::to_string(ms)}));
    return 0;
}
KV_SNIFFER_EXPORT int SnifferLogHci(int direction, int type, const uint8_t* packet, int length, int ms) {
    if (!Recording()) return 0;
    char head[96];
    int headSize = std::snprintf(head, sizeof head, "LogHci dir=%d type=%d len=%d ms=%d data=", direction, type, length, ms);
    if (headSize < 0) return 0;
    const size_t n = packet == nullptr || length < 0 ? 0 : static_cast<size_t>(length > kMaxPacket ? kMaxPacket : length);
    // "HH" per byte, a blank between bytes, the '\n'.
    std::string line(static_cast<size_t>(headSize) + (n > 0 ? 3 * n - 1 : 0) + 1, ' ');
    std::memcpy(line.data(), head, static_cast<size_t>(headSize));
    static const char kHex[] = "0123456789ABCDEF";
    char* at = line.data() + headSize;
    for (size_t i = 0; i < n; ++i, at += 3) {
        at[0] = kHex[packet[i] >> 4];
        at[1] = kHex[packet[i] & 0xF];
    }
    line.back() = '\n';
    Write(line);
    return 0;
}
#ifndef KV_SNIFFER_WITHOUT_LAST_EXPORT
KV_SNIFFER_EXPORT int SnifferLogVerdictDescription(const char* text, int verdict, int ms) {
    if (!Recording()) return 0;
    Write(Line({"LogVerdictDescription verdict=", std::to_string(verdict), " ms=", std::to_string(ms),
                " text=", Clean(text)}));
    return 0;
}
#endif
