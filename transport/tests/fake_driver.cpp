// A fake transport-driver library for the settings-page tests. Built three
// ways: FAKE_DRIVER_MORE exports the page's entry points under the driver
// interface's zt_ names (and, as decoys that answer otherwise, under the
// page's plain names too, so that a page taking the plain names first is
// seen), FAKE_DRIVER_PLAIN_NAMES under the page's plain names only,
// FAKE_DRIVER_NONE exports none of them. The test steers the answers
// through fake_driver_configure and reads the calls through
// fake_driver_last_more_argument / fake_driver_more_calls.
#include <string>

namespace {
bool g_hasMore = true;
std::string g_default = "VROUSB_CSR0_";
std::string g_moreAnswer = "CSRUSB_BTWUSB-1_";
std::string g_lastMoreArgument;
int g_moreCalls = 0;

[[maybe_unused]] bool HasMore() { return g_hasMore; }
[[maybe_unused]] std::string DefaultSetting() { return g_default; }
[[maybe_unused]] std::string ShowMore(std::string current) {
    ++g_moreCalls;
    g_lastMoreArgument = current;
    return g_moreAnswer;
}
}  // namespace

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

FAKE_EXPORT void fake_driver_configure(bool hasMore, const char* defaultSetting, const char* moreAnswer) {
    g_hasMore = hasMore;
    g_default = defaultSetting;
    g_moreAnswer = moreAnswer;
    g_moreCalls = 0;
    g_lastMoreArgument.clear();
}
FAKE_EXPORT const char* fake_driver_last_more_argument() { return g_lastMoreArgument.c_str(); }
FAKE_EXPORT int fake_driver_more_calls() { return g_moreCalls; }

// Always present, as in every driver.
FAKE_EXPORT int zt_transport_initialise() { return -1; }

#if defined(FAKE_DRIVER_MORE)
FAKE_EXPORT bool zt_transport_has_more_button() { return HasMore(); }
FAKE_EXPORT std::string zt_transport_get_default_setting_string() { return DefaultSetting(); }
FAKE_EXPORT std::string zt_transport_show_more_dialog(std::string current) { return ShowMore(std::move(current)); }
// Decoys: the zt_ names above must win.
FAKE_EXPORT bool transport_has_more_button() { return !HasMore(); }
FAKE_EXPORT std::string transport_get_default_setting_string() { return "VROUSB_CSR77_"; }
FAKE_EXPORT std::string transport_show_more_dialog(std::string) { return "VROUSB_CSR78_"; }
#elif defined(FAKE_DRIVER_PLAIN_NAMES)
FAKE_EXPORT bool transport_has_more_button() { return HasMore(); }
FAKE_EXPORT std::string transport_get_default_setting_string() { return DefaultSetting(); }
FAKE_EXPORT std::string transport_show_more_dialog(std::string current) { return ShowMore(std::move(current)); }
#endif
