// The exports of zt_usb3: thin layers over the process-wide controller,
// honouring the busy flag.
#include <atomic>
#include <exception>
#include <string>

#include "usbdriver/application_settings.h"
#include "usbdriver/failure_reason.h"
#include "usbdriver/transport_controller.h"
#include "usbdriver/zt_transport_api.h"

#define ZT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Set by zt_lock and for the time of zt_transport_initialise. The exchange
// makes the test-and-set of two initialisations atomic.
std::atomic<bool> g_busy{false};

zt::transport_controller& Controller() { return zt::transport_controller::GetInstance(); }

}  // namespace

// Clears the busy flag when the initialisation ends, however it ends.
struct BusyScope {
    ~BusyScope() { g_busy.store(false); }
};

ZT_EXPORT int zt_transport_initialise(std::vector<char> setting, ZtReceiveCallback event, ZtReceiveCallback acl,
                                      ZtReceiveCallback sco) {
    zt::WriteLog(zt::kLogTransport, 1, "zt_transport_initialise() %s", g_busy.load() ? "TRUE" : "FALSE");
    if (g_busy.exchange(true)) return ZT_TP_BUSY;
    BusyScope busy;
    zt::ClearFailure();
    int result = ZT_TP_ERROR;
    try {
        result = Controller().AddUser(std::string(setting.begin(), setting.end()), event, acl, sco);
    } catch (const std::exception& error) {
        zt::NoteFailure(std::string("the initialisation failed: ") + error.what());
        result = ZT_TP_ERROR;
    } catch (...) {
        zt::NoteFailure("the initialisation failed");
        result = ZT_TP_ERROR;
    }
    zt::WriteLog(zt::kLogTransport, 2, "zt_transport_initialise() return=%d", result);
    return result;
}

ZT_EXPORT bool zt_transport_send_command(int user, const uint8_t* packet, int length) {
    if (g_busy.load()) return false;
    return Controller().SendCommand(user, packet, length);
}

ZT_EXPORT bool zt_transport_send_data(int user, const uint8_t* packet, int length) {
    if (g_busy.load()) return false;
    return Controller().SendData(user, packet, length);
}

ZT_EXPORT std::string zt_transport_get_default_setting_string() {
    if (g_busy.load()) return {};
    return Controller().GetDefaultSettingString();
}

ZT_EXPORT bool zt_transport_has_more_button() {
    if (g_busy.load()) return false;
    return Controller().HasMoreButton();
}

ZT_EXPORT std::string zt_transport_show_more_dialog(std::string current) {
    if (g_busy.load()) return {};
    return Controller().ShowMoreDialog(std::move(current));
}

ZT_EXPORT bool zt_transport_set_sco_bandwidth(int bandwidth, int scoHandle, int mode) {
    if (g_busy.load()) return false;
    return Controller().SetScoBandwidth(bandwidth, scoHandle, mode);
}

ZT_EXPORT void zt_start_test_case(const char* name, const char* profile) {
    if (g_busy.load()) return;
    Controller().TestCaseStarted(name, profile);
}

ZT_EXPORT void zt_end_test_case(const char* name, int verdict) {
    if (g_busy.load()) return;
    Controller().TestCaseEnded(name, verdict);
}

ZT_EXPORT void zt_log_verdict_description(const char* text, int verdict) {
    if (g_busy.load()) return;
    Controller().LogVerdictDescription(text, verdict);
}

ZT_EXPORT bool zt_lock(bool lock) {
    g_busy.store(lock);
    return lock;
}

ZT_EXPORT bool zt_exit() { return Controller().Exit(); }

ZT_EXPORT bool zt_unload_sniffer_api() { return Controller().UnloadSnifferApi(); }

ZT_EXPORT bool zt_transport_handle_event(const uint8_t* event, int length) {
    return Controller().HandleEvent(nullptr, event, length);
}

ZT_EXPORT bool zt_transport_handle_data(const uint8_t* packet, int length) {
    return Controller().HandleData(nullptr, packet, length);
}

ZT_EXPORT bool zt_transport_handle_sco(const uint8_t* packet, int length) {
    Controller().HandleSco(nullptr, packet, length);
    return false;
}

ZT_EXPORT std::string zt_transport_failure_reason() { return zt::FailureReason(); }
