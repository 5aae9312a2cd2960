// A driver module's exports bound by name, as the transport bridge binds
// them: the tests of zt_usb3 and its USB device path load the module and
// call through these. An export the module lacks stays null.
#pragma once

#include "platform/os/library.h"
#include "zt_driver_common/zt_transport_api.h"

namespace zt::testing {

// Looks up a driver's entry points by name and keeps the typed pointers together, so a test can
// call a module it is not linked against. The caller loads the module, passes its handle to
// BindExports and calls through the returned struct. The pointers lead into the module's code, so
// they can be used only while it stays loaded.
struct BoundExports {
    zt_api::Initialise initialise;
    zt_api::Send sendCommand;
    zt_api::Send sendData;
    zt_api::GetDefaultSettingString defaultSetting;
    zt_api::HasMoreButton hasMore;
    zt_api::ShowMoreDialog showMore;
    zt_api::SetScoBandwidth setSco;
    zt_api::StartTestCase start;
    zt_api::EndTestCase end;
    zt_api::LogVerdictDescription verdict;
    zt_api::Lock lock;
    zt_api::Exit exit;
    zt_api::UnloadSnifferApi unloadSniffer;
    zt_api::Handle handleEvent;
    zt_api::Handle handleData;
    zt_api::Handle handleSco;
    zt_api::FailureReason failureReason;
};

inline BoundExports BindExports(os::Module m) {
    // Value initialisation makes every pointer null, so a field added without a lookup below is
    // null and not garbage.
    BoundExports x{};
    x.initialise = os::GetProc<zt_api::Initialise>(m, "zt_transport_initialise");
    // Both send exports have the same type, as do the three handle exports, so the compiler cannot
    // notice swapped names.
    x.sendCommand = os::GetProc<zt_api::Send>(m, "zt_transport_send_command");
    x.sendData = os::GetProc<zt_api::Send>(m, "zt_transport_send_data");
    x.defaultSetting = os::GetProc<zt_api::GetDefaultSettingString>(m, "zt_transport_get_default_setting_string");
    x.hasMore = os::GetProc<zt_api::HasMoreButton>(m, "zt_transport_has_more_button");
    x.showMore = os::GetProc<zt_api::ShowMoreDialog>(m, "zt_transport_show_more_dialog");
    x.setSco = os::GetProc<zt_api::SetScoBandwidth>(m, "zt_transport_set_sco_bandwidth");
    x.start = os::GetProc<zt_api::StartTestCase>(m, "zt_start_test_case");
    x.end = os::GetProc<zt_api::EndTestCase>(m, "zt_end_test_case");
    x.verdict = os::GetProc<zt_api::LogVerdictDescription>(m, "zt_log_verdict_description");
    x.lock = os::GetProc<zt_api::Lock>(m, "zt_lock");
    x.exit = os::GetProc<zt_api::Exit>(m, "zt_exit");
    x.unloadSniffer = os::GetProc<zt_api::UnloadSnifferApi>(m, "zt_unload_sniffer_api");
    x.handleEvent = os::GetProc<zt_api::Handle>(m, "zt_transport_handle_event");
    x.handleData = os::GetProc<zt_api::Handle>(m, "zt_transport_handle_data");
    x.handleSco = os::GetProc<zt_api::Handle>(m, "zt_transport_handle_sco");
    // This export is optional for a driver; test the pointer before calling it.
    x.failureReason = os::GetProc<zt_api::FailureReason>(m, "zt_transport_failure_reason");
    return x;
}

}  // namespace zt::testing
