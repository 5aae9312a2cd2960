// The exports of a transport driver module, one form for zt_usb3 and
// zt_serial: DriverExports<Controller> holds every export's busy-flag handling
// and log lines over the module's one controller (Controller::GetInstance()),
// and ZT_DRIVER_EXPORTS(Controller) defines the named C exports over it.
//
// The macro is expanded in a source file of the module itself: the static
// libraries a module links keep their symbols hidden, so an export must live
// in the module's own objects. The busy flag is a member of the instance, so
// each module has its own.
//
// A controller gives: AddUser(setting, event, acl, sco), SendCommand,
// SendData, GetDefaultSettingString, HasMoreButton, ShowMoreDialog,
// SetScoBandwidth, TestCaseStarted, TestCaseEnded, LogVerdictDescription,
// Exit, UnloadSnifferApi, and HandleEvent/HandleData/HandleSco(packet, length)
// for the traffic a host read by other means. A controller that answers the
// setting, dialog, SCO-bandwidth and SCO-handle exports from constants gives
// those as static members: such an export then does not make the controller.
//
// THREAD-SAFETY: every export may be called from any thread; the busy flag is
// atomic and the controller locks its own state.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "zt_driver_common/application_settings.h"
#include "zt_driver_common/failure_reason.h"
#include "zt_driver_common/zt_transport_api.h"

#define ZT_EXPORT extern "C" __attribute__((visibility("default")))

namespace zt {

template <typename Controller>
class DriverExports {
public:
    static int Initialise(std::vector<char> setting, ZtReceiveCallback event, ZtReceiveCallback acl,
                          ZtReceiveCallback sco) {
        WriteLog(kLogTransport, 1, "zt_transport_initialise() %s", busy_.load() ? "TRUE" : "FALSE");
        // The exchange makes the test-and-set of two initialisations atomic.
        if (busy_.exchange(true)) return ZT_TP_BUSY;
        BusyScope busy;
        ClearFailure();
        int result = ZT_TP_ERROR;
        try {
            result = Get().AddUser(std::string(setting.begin(), setting.end()), event, acl, sco);
        } catch (const std::exception& error) {
            NoteFailure(std::string("the initialisation failed: ") + error.what());
            result = ZT_TP_ERROR;
        } catch (...) {
            NoteFailure("the initialisation failed");
            result = ZT_TP_ERROR;
        }
        WriteLog(kLogTransport, 2, "zt_transport_initialise() return=%d", result);
        return result;
    }

    static bool SendCommand(int user, const uint8_t* packet, int length) {
        if (busy_.load()) return false;
        return Get().SendCommand(user, packet, length);
    }
    static bool SendData(int user, const uint8_t* packet, int length) {
        if (busy_.load()) return false;
        return Get().SendData(user, packet, length);
    }
    static std::string GetDefaultSettingString() {
        if (busy_.load()) return {};
        if constexpr (requires { Controller::GetDefaultSettingString(); }) {
            return Controller::GetDefaultSettingString();
        } else {
            return Get().GetDefaultSettingString();
        }
    }
    static bool HasMoreButton() {
        if (busy_.load()) return false;
        if constexpr (requires { Controller::HasMoreButton(); }) {
            return Controller::HasMoreButton();
        } else {
            return Get().HasMoreButton();
        }
    }
    static std::string ShowMoreDialog(std::string current) {
        if (busy_.load()) return {};
        if constexpr (requires { Controller::ShowMoreDialog(std::string()); }) {
            return Controller::ShowMoreDialog(std::move(current));
        } else {
            return Get().ShowMoreDialog(std::move(current));
        }
    }
    static bool SetScoBandwidth(int bandwidth, int scoHandle, int mode) {
        if (busy_.load()) return false;
        if constexpr (requires { Controller::SetScoBandwidth(0, 0, 0); }) {
            return Controller::SetScoBandwidth(bandwidth, scoHandle, mode);
        } else {
            return Get().SetScoBandwidth(bandwidth, scoHandle, mode);
        }
    }
    static void StartTestCase(const char* name, const char* profile) {
        if (busy_.load()) return;
        Get().TestCaseStarted(name, profile);
    }
    static void EndTestCase(const char* name, int verdict) {
        if (busy_.load()) return;
        Get().TestCaseEnded(name, verdict);
    }
    static void LogVerdictDescription(const char* text, int verdict) {
        if (busy_.load()) return;
        Get().LogVerdictDescription(text, verdict);
    }
    // Set by zt_lock and for the time of zt_transport_initialise.
    static bool Lock(bool lock) {
        busy_.store(lock);
        return lock;
    }
    static bool Busy() { return busy_.load(); }
    static bool Exit() { return Get().Exit(); }
    static bool UnloadSnifferApi() { return Get().UnloadSnifferApi(); }
    static bool HandleEvent(const uint8_t* event, int length) { return Get().HandleEvent(event, length); }
    static bool HandleData(const uint8_t* packet, int length) { return Get().HandleData(packet, length); }
    // The packet is handed on; the export's answer is always false.
    static bool HandleSco(const uint8_t* packet, int length) {
        if constexpr (requires { Controller::HandleSco(packet, length); }) {
            Controller::HandleSco(packet, length);
        } else {
            Get().HandleSco(packet, length);
        }
        return false;
    }
    static std::string FailureReason() { return zt::FailureReason(); }

private:
    // Clears the busy flag when the initialisation ends, however it ends.
    struct BusyScope {
        ~BusyScope() { busy_.store(false); }
    };
    static Controller& Get() { return Controller::GetInstance(); }

    static inline std::atomic<bool> busy_{false};
};

}  // namespace zt

// The 17 exports every driver module has, by name, over DriverExports<Controller>.
#define ZT_DRIVER_EXPORTS(Controller)                                                                             \
    using ZtModuleExports = zt::DriverExports<Controller>;                                                        \
    ZT_EXPORT int zt_transport_initialise(std::vector<char> setting, ZtReceiveCallback event,                     \
                                          ZtReceiveCallback acl, ZtReceiveCallback sco) {                         \
        return ZtModuleExports::Initialise(std::move(setting), event, acl, sco);                                  \
    }                                                                                                             \
    ZT_EXPORT bool zt_transport_send_command(int user, const uint8_t* packet, int length) {                       \
        return ZtModuleExports::SendCommand(user, packet, length);                                                \
    }                                                                                                             \
    ZT_EXPORT bool zt_transport_send_data(int user, const uint8_t* packet, int length) {                          \
        return ZtModuleExports::SendData(user, packet, length);                                                   \
    }                                                                                                             \
    ZT_EXPORT std::string zt_transport_get_default_setting_string() {                                             \
        return ZtModuleExports::GetDefaultSettingString();                                                        \
    }                                                                                                             \
    ZT_EXPORT bool zt_transport_has_more_button() { return ZtModuleExports::HasMoreButton(); }                    \
    ZT_EXPORT std::string zt_transport_show_more_dialog(std::string current) {                                    \
        return ZtModuleExports::ShowMoreDialog(std::move(current));                                               \
    }                                                                                                             \
    ZT_EXPORT bool zt_transport_set_sco_bandwidth(int bandwidth, int scoHandle, int mode) {                       \
        return ZtModuleExports::SetScoBandwidth(bandwidth, scoHandle, mode);                                      \
    }                                                                                                             \
    ZT_EXPORT void zt_start_test_case(const char* name, const char* profile) {                                    \
        ZtModuleExports::StartTestCase(name, profile);                                                            \
    }                                                                                                             \
    ZT_EXPORT void zt_end_test_case(const char* name, int verdict) { ZtModuleExports::EndTestCase(name, verdict); } \
    ZT_EXPORT void zt_log_verdict_description(const char* text, int verdict) {                                    \
        ZtModuleExports::LogVerdictDescription(text, verdict);                                                    \
    }                                                                                                             \
    ZT_EXPORT bool zt_lock(bool lock) { return ZtModuleExports::Lock(lock); }                                     \
    ZT_EXPORT bool zt_exit() { return ZtModuleExports::Exit(); }                                                  \
    ZT_EXPORT bool zt_unload_sniffer_api() { return ZtModuleExports::UnloadSnifferApi(); }                        \
    ZT_EXPORT bool zt_transport_handle_event(const uint8_t* event, int length) {                                  \
        return ZtModuleExports::HandleEvent(event, length);                                                       \
    }                                                                                                             \
    ZT_EXPORT bool zt_transport_handle_data(const uint8_t* packet, int length) {                                  \
        return ZtModuleExports::HandleData(packet, length);                                                       \
    }                                                                                                             \
    ZT_EXPORT bool zt_transport_handle_sco(const uint8_t* packet, int length) {                                   \
        return ZtModuleExports::HandleSco(packet, length);                                                        \
    }                                                                                                             \
    ZT_EXPORT std::string zt_transport_failure_reason() { return ZtModuleExports::FailureReason(); }
