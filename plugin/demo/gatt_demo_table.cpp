// The table of the GATT demonstration suite (kolvane_gatt_demo.ets): the
// suite's own row and TC_GATT_DEMO_DISCOVER_READ, one test case that runs the
// procedure chain against the implementation under test as the tester
// central: the preamble, the connection, the primary services, the
// characteristics of the first service, a read of its first readable value
// (its text to the output window), the disconnection and the postamble.
// The module is built from the same libraries, exports and DllMain as
// Kolvane.ets; only the table differs.
#include <cstdint>
#include <string>
#include <vector>

#include "codecs/att_uuid.h"
#include "codecs/att_value_struct.h"
#include "gattproc/gatt_test_helper.h"
#include "platform/common/format_std_string.h"
#include "platform/common/log_handler.h"
#include "runtime/db_interface.h"
#include "runtime/plugin_exports.h"
#include "runtime/test_case_table.h"
#include "valuetext/att_results.h"
#include "valuetext/att_trace_formatter.h"

namespace {

constexpr const char* kTestCaseName = "TC_GATT_DEMO_DISCOVER_READ";
constexpr const char* kProfile = "GATT";
constexpr int kTesterCentral = 1;
constexpr uint16_t kPrimaryService = 0x2800;
constexpr uint8_t kPropertyRead = 0x02;
constexpr std::size_t kUuid16Octets = 2;
constexpr std::size_t kUuid128Octets = 16;

void Output(const std::string& text) { LogHandlerInterface::GetInstance("")->SendOutputLine(text); }

// The first characteristic declaration whose properties allow a read, or null.
const GATT_HandleValue* FirstReadable(const std::vector<GATT_HandleValue>& declarations) {
    for (const GATT_HandleValue& declaration : declarations)
        if ((declaration.value.value.characteristic.properties & kPropertyRead) != 0) return &declaration;
    return nullptr;
}

// The text of the octets read, decoded as the characteristic's type.
std::string ValueText(const std::string& suite, const AttUuid& type, const GATT_OctValue& read) {
    AttTraceFormatter* formatter = AttTraceFormatter::GetInstance(suite);
    uint8_t uuid[kUuid128Octets] = {};
    std::size_t uuidLength = kUuid16Octets;
    if (type.format == kUuidFormat128) {
        for (std::size_t i = 0; i < kUuid128Octets; ++i) uuid[i] = type.gatt_uuid128.uuid128[i];
        uuidLength = kUuid128Octets;
    } else {
        uuid[0] = static_cast<uint8_t>(type.gatt_uuid16.uuid16);
        uuid[1] = static_cast<uint8_t>(type.gatt_uuid16.uuid16 >> 8);
    }
    AttValueStruct decoded{};
    std::string text;
    const uint16_t length = read.length <= GATT_OctValue::kOctets ? read.length : GATT_OctValue::kOctets;
    if (CdbInterface::GetInstance(suite)->OctetToAttValueStruct(static_cast<int32_t>(uuidLength), uuid, length,
                                                                read.value, &decoded) == 0)
        formatter->AttValueToText(&decoded, &text);
    ReleaseAttValueStruct(&decoded);
    return text;
}

// The steps between the preamble and the postamble; the first verdict that
// is not PASS ends them.
int DiscoverAndRead(GattTestHelper& helper) {
    int verdict = helper.GattConnect(helper.m_ConnectablePrompt.c_str(), nullptr, nullptr, nullptr);
    if (verdict != PASS) return verdict;

    AttUuid primary{};
    primary.format = kUuidFormat16;
    primary.gatt_uuid16.uuid16 = kPrimaryService;
    std::vector<GATT_GroupHandleValue> services;
    verdict = helper.discoverAllPrimaryServices(primary, &services);
    if (verdict != PASS) return verdict;
    if (services.empty()) {
        Output("Fail: IUT has no primary service.");
        return FAIL;
    }

    const GATT_GroupHandleValue& first = services.front();
    std::vector<GATT_HandleValue> declarations;
    verdict = helper.GattDiscoverAllCharacteristicsOfService(first.startingHandle, first.endingGroupHandle,
                                                             &declarations);
    if (verdict != PASS) return verdict;
    const GATT_HandleValue* readable = FirstReadable(declarations);
    if (readable == nullptr) {
        Output(formatStdString("Inconc: the first primary service (0x%.4X-0x%.4X) has no readable characteristic.",
                               first.startingHandle, first.endingGroupHandle));
        return INCONC;
    }

    const AttCharacteristicValue& characteristic = readable->value.value.characteristic;
    GATT_OctValue read{};
    verdict = helper.GattRead(characteristic.valueHandle, &read);
    if (verdict != PASS) return verdict;
    const std::string text = ValueText(helper.GetName(), characteristic.type, read);
    Output(formatStdString("Value of handle 0x%.4X: %s", characteristic.valueHandle, text));

    return helper.GattDisconnect(false);
}

int GattDemoDiscoverRead() {
    GattTestHelper* helper = GattTestHelper::GetInstance(kPluginSuiteName);
    int verdict = helper->PreAmble(kProfile, kTestCaseName, kTesterCentral, nullptr, nullptr, nullptr, false);
    if (verdict == PASS) verdict = DiscoverAndRead(*helper);
    return helper->PostAmble(kTestCaseName, verdict);
}

}  // namespace

TCData p_ic_test_case_group_data[] = {
    {"Kolvane", nullptr, nullptr, "", 0, CStackVersion()},
    {kTestCaseName, GattDemoDiscoverRead, nullptr, "", 0, CStackVersion()},
    {"", nullptr, nullptr, "", 0, CStackVersion()},
};

namespace {
std::string g_testPaths[] = {
    "Kolvane/GATT_DEMO/",
    std::string("Kolvane/GATT_DEMO/") + kTestCaseName,
    "",
};
}  // namespace

std::string* const g_suiteTestPathList = g_testPaths;
const IcxData* const g_suiteIcxTable = nullptr;
