// GattTestHelper core: the registry, the constructor's bindings and prompt
// texts, security registration and the device-info file.
#include "gattproc/gatt_test_helper.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "events/basic_pixit_context.h"
#include "events/state_files.h"
#include "gattdb/link_security.h"
#include "gattproc/chci_handler.h"
#include "gattproc/gattproc_log.h"
#include "platform/os/files.h"
#include "runtime/pics_pixit_processor.h"
#include "runtime/stack_interface.h"
#include "runtime/test_case_handler.h"
#include "valuetext/att_trace_formatter.h"

namespace {

using gattproc::Log;
namespace logcat = gattproc::logcat;

// One helper per name. The mutex covers lookup and creation together, so two threads that ask for
// the same new name get the same object.
struct Registry {
    std::mutex lock;
    std::map<std::string, GattTestHelper*> helpers;
};

Registry& TheRegistry() {
    // Allocated and never deleted, so static destruction at exit does not take the map or its
    // mutex from a thread that still calls GetInstance.
    static auto* registry = new Registry;  // kept for the life of the process
    return *registry;
}

// The prompt texts: code group, then body.
struct PromptText {
    const char* code;
    const char* body;
};
constexpr PromptText kConnect{"1001",
    "Please initiate a GATT connection to the VRO.\n\nDescription: Verify that the Implementation Under Test (IUT) "
    "can initiate GATT connect request to VRO."};
constexpr PromptText kConnectBrEdr{"1002",
    "Please initiate a GATT connection over BR/EDR to the VRO.\n\nDescription: Verify that the Implementation Under "
    "Test (IUT) can initiate GATT connect request over BR/EDR to VRO."};
constexpr PromptText kDisconnectOk{"1004", "Please press OK button to disconnect the link."};
constexpr PromptText kDisconnect{"1005",
    "Please initiate a GATT disconnection to the VRO.\n\nDescription: Verify that the Implementation Under Test (IUT) "
    "can initiate GATT disconnect request to VRO."};
constexpr PromptText kConnectable{"1007",
    "Please prepare IUT into a connectable mode.\n\nDescription: Verify that the Implementation Under Test (IUT) can "
    "accept GATT connect request from VRO."};

// Joined by concatenation, so the %s in the code group passes through as text. With the name
// "GATT", kDisconnectOk becomes "{1004,%s,GATT}Please press OK button to disconnect the link."
std::string Prompt(const PromptText& prompt, const std::string& name) {
    return std::string("{") + prompt.code + ",%s," + name + "}" + prompt.body;
}

constexpr uint8_t kSecurityRegistrationMode = 2;
constexpr uint32_t kBrEdrSecurityLevel = 31;
constexpr uint16_t kLeRegistrationId = 1;
constexpr uint16_t kLeLevelPassKeyConfirmation = 0x4000;
constexpr uint16_t kLeLevelDefault = 0x2000;
// Must stay equal to the width in the "%1023s" scan of LoadDeviceInfo, whose buffer adds one more
// character for the terminator.
constexpr std::size_t kMaxDeviceInfoWord = 1023;
constexpr const char* kServiceChangedKey = "ServiceChangedIndication";

}  // namespace

GattTestHelper* GattTestHelper::GetInstance(std::string name) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    // operator[] inserts a null pointer for a new name, and the reference lets the assignment
    // below fill that same entry. The constructor runs with the lock held, so nothing it calls may
    // come back to GetInstance on this thread: the mutex is not recursive.
    GattTestHelper*& helper = registry.helpers[name];
    if (helper == nullptr) helper = new GattTestHelper(std::move(name));
    return helper;
}

// Members are initialised in the order the class declares them, which puts m_Name after the four
// bound objects. The initialisers therefore read the parameter name, which must not be moved from
// here.
GattTestHelper::GattTestHelper(std::string name)
    : m_TestCaseHandler(TestCaseHandler::GetInstance(name)),
      m_PicsPixit(PicsPixitProcessor::GetInstance(name)),
      m_Chci(ChciHandler::GetInstance(name)),
      m_AttTrace(AttTraceFormatter::GetInstance(name)),
      m_Name(name),
      m_Context(new BasicPixitContext(name)) {
    m_TestCaseHandler->SetTestContext(m_Context);
    m_Chci->SetTestParameters(m_Context);
    m_ServiceChangedIndication.store(false);
    m_ConnectPrompt = Prompt(kConnect, m_Name);
    m_ConnectBrEdrPrompt = Prompt(kConnectBrEdr, m_Name);
    m_DisconnectOkPrompt = Prompt(kDisconnectOk, m_Name);
    m_DisconnectPrompt = Prompt(kDisconnect, m_Name);
    m_ConnectablePrompt = Prompt(kConnectable, m_Name);
    // The database's access checks of this suite ask the helper (they may
    // run on timer threads; the helper is never deleted).
    gattdb::RegisterLinkSecurity(m_Name, gattdb::LinkSecurityQueries{
                                             [this] { return isAuthenticated(); },
                                             [this] { return getCurrentSecurityInformation(); },
                                         });
}

// The queries registered by the constructor capture this, so they are withdrawn before anything of
// the helper is torn down.
GattTestHelper::~GattTestHelper() {
    gattdb::UnregisterLinkSecurity(m_Name);
    delete m_Context;
}

// Mode 2 registers BR/EDR security; every other mode registers LE security, incoming and outgoing
// under one id and with one level. For LE the result is that of the outgoing registration.
bool GattTestHelper::RegisterSecurity(int mode) {
    Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kEntry, "RegisterSecurity - mode = %d", mode);
    CStackInterface* stack = CStackInterface::GetInstance(m_Name);
    bool result = false;
    if (mode == kSecurityRegistrationMode) {
        result = stack->RVK_SECRegisterSecurity(0, kBrEdrSecurityLevel) != 0;
    } else {
        // Earlier LE registrations are dropped first, so that the two calls below start from none
        // and the id carries the level chosen now.
        stack->RVK_SEC_LE_Unregister_All_LE_Security();
        bool confirmation = false;
        const bool read = m_PicsPixit->GetPixitBool("TSPX_secure_simple_pairing_pass_key_confirmation", &confirmation);
        // A PIXIT value that cannot be read counts like one that is false: both give the default
        // level 0x2000, and only a value read as true gives 0x4000.
        const uint16_t level = read && confirmation ? kLeLevelPassKeyConfirmation : kLeLevelDefault;
        stack->RVK_SEC_LE_Register_Incoming_LE_Security(kLeRegistrationId, level);
        result = stack->RVK_SEC_LE_Register_Outgoing_LE_Security(kLeRegistrationId, level) != 0;
    }
    Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kExit, "RegisterSecurity");
    return result;
}

// Addresses the LE registrations by the id RegisterSecurity gave them. Mode 2 ignores level; in
// any other mode a null level means no change, calls nothing on the stack and returns true.
bool GattTestHelper::UpdateSecurity(int mode, const uint16_t* level) {
    Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kEntry, "UpdateSecurity - mode = %d", mode);
    CStackInterface* stack = CStackInterface::GetInstance(m_Name);
    bool result = true;
    if (mode == kSecurityRegistrationMode) {
        result = stack->RVK_SECToggleSecurity(1) != 0;
    } else if (level != nullptr) {
        stack->RVK_SEC_LE_Change_Incoming_LE_Security(kLeRegistrationId, *level);
        result = stack->RVK_SEC_LE_Change_Outgoing_LE_Security(kLeRegistrationId, *level) != 0;
    }
    Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kExit, "UpdateSecurity");
    return result;
}

bool GattTestHelper::GetServiceChangedIndication() const { return m_ServiceChangedIndication.load(); }

void GattTestHelper::SetServiceChangedIndication(bool on) { m_ServiceChangedIndication.store(on); }

// Sets the switch only when the file's first word holds the key; otherwise the earlier value
// stays. "ServiceChangedIndication 1" turns it on, "ServiceChangedIndication 0" turns it off, and
// "Other 1" leaves it.
void GattTestHelper::LoadDeviceInfo() {
    Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kEntry, "LoadDeviceInfo()");
    // Only a regular file: a FIFO placed there would block the test case for good.
    std::FILE* file = os::OpenRegularFileStream(events::StateFilePath(events::kDeviceInfoFileName), "r");
    // With no file to read, the switch keeps its value and no exit line is written.
    if (file == nullptr) return;
    // The first word, at most 1023 characters (the rest of a longer word is
    // what the number is read from, and is no number).
    char word[kMaxDeviceInfoWord + 1] = {};
    // The key may stand anywhere in the word, and the scan takes all characters up to the next
    // white space. In "ServiceChangedIndication=1" the "=1" belongs to the word, so no number is
    // left to read and the switch goes off.
    if (std::fscanf(file, "%1023s", word) == 1 && std::string(word).find(kServiceChangedKey) != std::string::npos) {
        // The next decimal number (0 when none), read as text so that a
        // number beyond int cannot overflow.
        char digits[32] = {};
        long value = 0;
        // The blank in the format also skips line ends, so the number may stand on a later line.
        // strtol stops at the first character that does not fit and clamps at the limits of long:
        // "+1", "01" and "1-2" all give 1, while "12" gives 12 and turns the switch off.
        if (std::fscanf(file, " %31[-+0123456789]", digits) == 1) value = std::strtol(digits, nullptr, 10);
        m_ServiceChangedIndication.store(value == 1);
    }
    std::fclose(file);
    Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kExit, "LoadDeviceInfo() - service changed = %s",
                                  m_ServiceChangedIndication.load() ? "TRUE" : "FALSE");
}
