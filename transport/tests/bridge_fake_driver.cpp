// A scripted transport-driver library for the bridge tests. Built three ways:
// BRIDGE_FAKE_FULL exports every driver entry point, BRIDGE_FAKE_MINIMAL only
// the three required ones, BRIDGE_FAKE_BROKEN lacks zt_transport_send_command.
//
// zt_transport_initialise plays the scripted answers in order (the last one
// repeats); every call is written to a journal ("init CSR0_", "lock 1",
// "exit", ...) that the test reads. fake_bridge_deliver hands a packet to the
// receive callback the last initialisation was given.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// C linkage keeps the plain name that a look-up by name needs, and default visibility exports it
// even when the library is built with hidden symbols.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Receive = bool (*)(const uint8_t*, int);

// Guards all the state below, since a test thread may script the fake while another delivers
// packets. It is not recursive.
std::mutex g_mutex;
std::vector<int> g_answers{0};
size_t g_next = 0;
std::string g_journal;
// Backs the pointer that fake_bridge_journal returns, which stays good until the next call of that
// function.
std::string g_journalCopy;
// The index is the channel of fake_bridge_deliver: 0 event, 1 ACL, 2 SCO.
Receive g_callbacks[3] = {};
std::string g_moreAnswer;
int g_initialisations = 0;    // since the last script
std::string g_lastRemainder;  // of the last initialisation

// Takes the lock itself, so a function that also needs g_mutex must call this before locking; the
// other order would deadlock.
void Note(const std::string& line) {
    std::lock_guard lock(g_mutex);
    g_journal += line;
    g_journal += ';';
}

}  // namespace

FAKE_EXPORT void fake_bridge_script(const int* answers, int count, const char* moreAnswer) {
    std::lock_guard lock(g_mutex);
    g_answers.assign(answers, answers + count);
    // At least one answer must exist, or the size minus 1 in zt_transport_initialise would wrap
    // around.
    if (g_answers.empty()) g_answers.push_back(0);
    g_next = 0;
    g_initialisations = 0;
    g_journal.clear();
    g_moreAnswer = moreAnswer != nullptr ? moreAnswer : "";
    // After a new script nothing can be delivered until the next initialisation supplies
    // callbacks.
    for (auto& callback : g_callbacks) callback = nullptr;
}

FAKE_EXPORT const char* fake_bridge_journal() {
    std::lock_guard lock(g_mutex);
    g_journalCopy = g_journal;
    return g_journalCopy.c_str();
}

FAKE_EXPORT bool fake_bridge_deliver(int channel, const uint8_t* packet, int length) {
    Receive callback;
    {
        // The lock covers only the read of the pointer. The callback runs without it, because a
        // receiver that calls back into this library would otherwise block on the same mutex.
        std::lock_guard lock(g_mutex);
        if (channel < 0 || channel > 2) return false;
        callback = g_callbacks[channel];
    }
    return callback != nullptr && callback(packet, length);
}

FAKE_EXPORT int zt_transport_initialise(std::vector<char> setting, Receive event, Receive acl, Receive sco) {
    // The setting arrives as characters without a terminator, so the text is built from the range.
    Note("init " + std::string(setting.begin(), setting.end()));
    std::lock_guard lock(g_mutex);
    ++g_initialisations;
    g_lastRemainder.assign(setting.begin(), setting.end());
    g_callbacks[0] = event;
    g_callbacks[1] = acl;
    g_callbacks[2] = sco;
    // With the answers 5 and -1, three calls give 5, -1 and -1: g_next stops at 2, and the last
    // element is used from then on.
    int answer = g_answers[g_next < g_answers.size() ? g_next : g_answers.size() - 1];
    if (g_next < g_answers.size()) ++g_next;
    return answer;
}

FAKE_EXPORT bool zt_transport_send_data(int user, const uint8_t*, int length) {
    Note("data " + std::to_string(user) + " " + std::to_string(length));
    return true;
}

#if !defined(BRIDGE_FAKE_BROKEN)
FAKE_EXPORT bool zt_transport_send_command(int user, const uint8_t*, int length) {
    Note("command " + std::to_string(user) + " " + std::to_string(length));
    return true;
}
#endif

#if defined(BRIDGE_FAKE_FULL)
// "reason <n> for <remainder>" of the n-th initialisation since the script.
FAKE_EXPORT std::string zt_transport_failure_reason() {
    std::lock_guard lock(g_mutex);
    return "reason " + std::to_string(g_initialisations) + " for " + g_lastRemainder;
}
FAKE_EXPORT bool zt_transport_send_sco(int user, const uint8_t*, int length) {
    Note("sco " + std::to_string(user) + " " + std::to_string(length));
    return true;
}
FAKE_EXPORT bool zt_transport_has_more_button() { return true; }
FAKE_EXPORT std::string zt_transport_show_more_dialog(std::string current) {
    // Journals the setting the dialog was opened with; the scripted answer does not depend on it.
    Note("more " + current);
    std::lock_guard lock(g_mutex);
    return g_moreAnswer;
}
FAKE_EXPORT bool zt_transport_set_sco_bandwidth(int bandwidth, int handle, int mode) {
    Note("bandwidth " + std::to_string(bandwidth) + " " + std::to_string(handle) + " " + std::to_string(mode));
    return true;
}
// Returns nothing, so a caller can learn only from the journal that it ran. A null name or profile
// is written as empty text, since a std::string must not be built from null.
FAKE_EXPORT void zt_start_test_case(const char* name, const char* profile) {
    Note(std::string("start ") + (name ? name : "") + " " + (profile ? profile : ""));
}
FAKE_EXPORT void zt_end_test_case(const char* name, int verdict) {
    Note(std::string("end ") + (name ? name : "") + " " + std::to_string(verdict));
}
FAKE_EXPORT void zt_log_verdict_description(const char* text, int verdict) {
    Note(std::string("verdict ") + (text ? text : "") + " " + std::to_string(verdict));
}
FAKE_EXPORT bool zt_lock(bool lock) {
    Note(std::string("lock ") + (lock ? "1" : "0"));
    // Echoes the argument, so a test can tell a forwarded result from a fixed one.
    return lock;
}
FAKE_EXPORT bool zt_exit() {
    Note("exit");
    return true;
}
FAKE_EXPORT bool zt_unload_sniffer_api() {
    Note("unload sniffer");
    return true;
}
FAKE_EXPORT bool zt_transport_handle_event(const uint8_t*, int length) {
    Note("handle event " + std::to_string(length));
    return true;
}
FAKE_EXPORT bool zt_transport_handle_data(const uint8_t*, int length) {
    Note("handle data " + std::to_string(length));
    return true;
}
FAKE_EXPORT bool zt_transport_handle_sco(const uint8_t*, int length) {
    Note("handle sco " + std::to_string(length));
    // False, unlike the event and data handlers, so a bridge that ignored the driver's result
    // would be noticed.
    return false;
}
#endif
