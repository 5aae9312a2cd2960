// GattTestHelper: the frame of a test case. The preamble and the initial
// condition set the tester up, the postamble and the release condition take
// it down again; initializeTestCase and its dual-mode form choose the
// tester's role and make the connection, terminateTestCase ends it.
//
// The controller's configuration for the role (BR/EDR, LE central, LE
// peripheral) ends the preamble with its verdict when it fails, so that a
// set-up that did not happen never shows as a PASS of the preamble.
#include <cstdint>
#include <string>

#include "events/basic_pixit_context.h"
#include "gattdb/database_timer_helper.h"
#include "gattproc/chci_handler.h"
#include "gattproc/chci_support.h"
#include "gattproc/gatt_test_helper.h"
#include "gattproc/procedure_step.h"
#include "platform/common/format_std_string.h"
#include "runtime/mmi_interface.h"
#include "runtime/stack_interface.h"
#include "runtime/test_case_handler.h"

namespace {

using gattproc::Log;
using gattproc::ProcedureStep;
using gattproc::logcat::kProcedures;

constexpr uint32_t kDrainMs = 1000;  // each draining of the event queues
constexpr int kDefaultTransport = 1;
constexpr int kBrEdr = gattproc::kTransportBrEdr;
constexpr uint8_t kWhiteListFilter = 1;   // scan filter: the white list (the IUT)
constexpr uint8_t kNoScanFilter = 0;      // a resolvable IUT address is not in any white list
constexpr int kDefaultAdvDataFlags = 6;
constexpr const char* kRegisterSecurityFailed = "RegisterSecurity failed.";
constexpr const char* kUpdateSecurityFailed = "UpdateSecurity failed.";
constexpr const char* kRoleUnsupported = "Either Central or Peripheral role must be supported.";
constexpr const char* kMandatoryRoleMissing = "Please specify either Central or Peripheral role for mandatory role.";
constexpr const char* kDeleteLtkBody = "Please remove LTK from IUT before proceeding.";

void Line(int level, const char* text) { Log()->AppSetting_WriteVroLog(kProcedures, level, "%s", text); }

// A caller's text as the stack and the controller set-up take it.
const char* Text(const char* text) { return text != nullptr ? text : ""; }

bool IsTesterCentral(int role) { return role == 1 || role == 2; }
bool IsTesterPeripheral(int role) { return role == 3 || role == 4; }

// The verdict names of the postamble's mapping; null for a value that is
// no verdict.
const char* VerdictName(int verdict) {
    switch (verdict) {
        case FAIL: return "FAIL";
        case INCONC: return "INCONC";
        case PASS: return "PASS";
        case NONE: return "NONE";
        case TIME_OUT: return "TIME_OUT";
        default: return nullptr;
    }
}

// Security registration for the transport; failures are logged and the
// set-up goes on.
void RegisterAndUpdateSecurity(GattTestHelper& helper, int transport, const uint16_t* level) {
    if (!helper.RegisterSecurity(transport)) Line(kvlog::kDetail, kRegisterSecurityFailed);
    if (!helper.UpdateSecurity(transport, level)) Line(kvlog::kDetail, kUpdateSecurityFailed);
}

// The preamble's set-up of one transport: security, the controller's reset,
// then its configuration, BR/EDR for that transport and the role's own
// (leConfig) for LE. The first verdict that is not PASS ends it.
template <typename LeConfig>
int SetUpTransport(GattTestHelper& helper, ChciHandler& chci, int transport, const uint16_t* securityLevel,
                   const char* profile, const uint8_t* iut, LeConfig leConfig) {
    RegisterAndUpdateSecurity(helper, transport, securityLevel);
    const int verdict = chci.Init(transport);
    if (verdict != PASS) return verdict;
    if (transport == kBrEdr) return chci.brConfigVerdict(profile, iut, nullptr);
    return leConfig();
}

}  // namespace

AdvertisingParameters GattTestHelper::DefaultPeripheralParameters() const {
    AdvertisingParameters parameters{};
    parameters.transport = kDefaultTransport;
    parameters.advType = 0;
    parameters.addrType = m_Context->GetPeerAddrRandom() ? 1 : 0;
    parameters.advFilter = 0;
    parameters.AdvDataFlags = kDefaultAdvDataFlags;
    parameters.advDataLength = 0;
    parameters.scanRspDataLength = 0;
    return parameters;
}

int GattTestHelper::PreAmble(const char* profile, const char* testCaseName, int myRole, const int* centralTransport,
                             AdvertisingParameters* peripheralParameters, const uint16_t* securityLevel,
                             bool forceBrEdr) {
    const bool leOnly = m_Context->GetLeOnly();
    // Every path leaves through the exit line.
    ProcedureStep step(*this, "PreAmble",
                       formatStdString("PreAmble, myRole = %d, IUTIsBrEdr = %d, forceBrEdr = %d, leOnly = %d", myRole,
                                       m_Context->GetIutSetupAttOverBrEdr() ? 1 : 0, forceBrEdr ? 1 : 0,
                                       leOnly ? 1 : 0));
    profile = Text(profile);
    CStackInterface* stack = CStackInterface::GetInstance(m_Name);

    // An operator's stop or an error event during the drain ends the set-up.
    int verdict = m_TestCaseHandler->cleanUpQueueVerdict(kDrainMs);
    if (verdict != PASS) return verdict;
    m_TestCaseHandler->SetMyRole(myRole);
    stack->RVK_Sniff_StartTestCase(Text(testCaseName), profile);
    int mtu = 0;
    verdict = m_Context->LoadBasicPixitValues(&mtu);
    if (verdict != PASS) return verdict;
    stack->ATT_SetMTU_SIZE(mtu);
    if (leOnly) m_Context->SetIutSetupAttOverBrEdr(false);
    if (!m_TestCaseHandler->LoadDatabase(0)) Line(kvlog::kDetail, "LoadDatabase failed.");
    SetPrivacyFlag();
    const bool resolvable = m_Context->GetIutUseResolvableRandomAddress();
    Log()->AppSetting_WriteVroLog(kProcedures, kvlog::kDetail, "resolvableAddr = %d.", resolvable ? 1 : 0);
    m_Context->SetOwnAddrRandom(false);
    const uint8_t* iut = m_Context->GetBdAddrIut();

    if (m_Context->GetIutSetupAttOverBrEdr() || forceBrEdr) {
        verdict = SetUpTransport(*this, *m_Chci, kBrEdr, securityLevel, profile, iut, [] { return NONE; });
        if (verdict != PASS) return verdict;
        if (IsTesterPeripheral(myRole)) {
            verdict = m_Chci->brAdvertising(peripheralParameters, iut);
            if (verdict == PASS) verdict = leSetAdvertisingForConfirmation(false, nullptr);
        }
        return verdict;
    }

    m_TestCaseHandler->RetrieveSecurityInformation();
    if (IsTesterCentral(myRole)) {
        const int transport = centralTransport != nullptr ? *centralTransport : kDefaultTransport;
        return SetUpTransport(*this, *m_Chci, transport, securityLevel, profile, iut, [&] {
            return m_Chci->leCentralConfigVerdict(m_Context->GetPeerAddrType(),
                                                  resolvable ? kNoScanFilter : kWhiteListFilter, iut);
        });
    }

    AdvertisingParameters defaults{};
    AdvertisingParameters* record = peripheralParameters;
    if (record == nullptr) {
        defaults = DefaultPeripheralParameters();
        record = &defaults;
    }
    return SetUpTransport(*this, *m_Chci, record->transport, securityLevel, profile, iut,
                          [&] { return m_Chci->lePeripheralConfigVerdict(record, iut); });
}

int GattTestHelper::PostAmble(const char* testCaseName, int verdict) {
    ProcedureStep step(*this, "PostAmble", formatStdString("PostAmble, verdict = %d", verdict));
    CStackInterface* stack = CStackInterface::GetInstance(m_Name);
    DatabaseTimerHelper* timers = DatabaseTimerHelper::GetInstance(m_Name);

    timers->CleanAtExit();
    m_TestCaseHandler->SaveSecurityInformation();
    if (!CmmiInterface::GetInstance(m_Name)->close_mmi_msg_box())
        Log()->AppSetting_WriteVroLog(gattproc::logcat::kFramePromptClose, kvlog::kError, "%s",
                                      "close_mmi_msg_box failed.");

    stack->SEC_SetAutoStartSecurity(0);
    stack->SEC_SetIsAuthorized(0);
    stack->HCI_SetIsEncrypted(0);
    m_Context->SetLeOnly(false);
    m_Context->SetBrEdr(false);
    stack->ATT_SetDisableErrorChecking(0);
    stack->L2CAP_SetDisableErrorCheck(0);
    m_TestCaseHandler->SetFindByTypeValueNotFound(0);
    if (m_TestCaseHandler->GetDatabaseHelper() != nullptr) {
        m_TestCaseHandler->SetNotificationTimerDisabled(0);
        m_TestCaseHandler->SetInsufficientAuthentication(0);
    }

    // A scan that a failed procedure left on keeps the HCI queue filling with
    // advertising reports, and the drains below would never end: scanning
    // goes off first (its completion is drained with the rest).
    stack->HCI_leSetScanEnable(0, 0);

    // An operator's stop or an error event during a drain is not lost: the
    // test case is reported INCONC, and the disconnection that would follow
    // the drain is not asked for; the local clean-up still runs.
    bool stopped = false;
    auto drain = [&] {
        if (m_TestCaseHandler->cleanUpQueueVerdict(kDrainMs) != PASS) stopped = true;
    };
    // The link goes down whatever the test function left: the tester
    // central always asks; the tester peripheral only with an ATT channel.
    if (IsTesterCentral(m_TestCaseHandler->GetMyRole())) {
        GattDisconnect(true);
    } else if (stack->ATT_GetAtt_lcid() != 0) {
        drain();
        if (!stopped) GattDisconnect(true);
    } else {
        drain();
    }
    drain();
    if (!m_TestCaseHandler->FreeDatabase()) Line(kvlog::kDetail, "CloseDatabase failed.");
    stack->RVK_Sniff_EndTestCase(Text(testCaseName), verdict);
    stack->RVK_CleanAll();
    timers->CleanAtExit();

    // Only PASS is reported as PASS: a value that is no verdict is INCONC.
    int reported = verdict;
    const char* name = VerdictName(verdict);
    if (name == nullptr) {
        Log()->AppSetting_WriteVroLog(kProcedures, kvlog::kError, "invalid verdict %d", verdict);
        reported = INCONC;
    } else if (verdict == TIME_OUT || (stopped && verdict == PASS)) {
        reported = INCONC;
    }
    Line(kvlog::kDetail, name != nullptr ? name : "INCONC");
    return reported;
}

namespace {

// What initializeTestCase hands its two role steps.
struct LeSetUp {
    GattTestHelper* helper;
    const char* profile;
    const char* testCaseName;
    const int* centralTransport;
    AdvertisingParameters* peripheralParameters;
    const uint16_t* securityLevel;
    const char* connectPrompt;
    const char* receivePrompt;
    bool deleteLTK;
    bool forceSecurity;
    bool forceBrEdr;
    bool dualMode;
    const DualModeTestCaseParameters* dual;  // the dual-mode form only
};

// The LTK of the IUT deleted in the stack; on the first path the operator is
// asked to delete it in the IUT as well.
int DeleteLtk(const LeSetUp& s, bool prompt) {
    if (!s.deleteLTK) return PASS;
    GattTestHelper& helper = *s.helper;
    CStackInterface::GetInstance(helper.GetName())->SEC_deleteHostLtk(helper.GetContext()->GetBdAddrIut());
    if (!prompt) return PASS;
    const std::string text = "{1001,%s," + helper.GetName() + "}" + kDeleteLtkBody;
    return helper.promptIutToDeleteLTK(text.c_str());
}

// Tester central: the preamble, the LTK, the security switch, the connection.
int AsIutPeripheral(const LeSetUp& s, int myRole, bool promptForLtk) {
    GattTestHelper& helper = *s.helper;
    int verdict = helper.PreAmble(s.profile, s.testCaseName, myRole, s.centralTransport, nullptr, s.securityLevel,
                                  s.forceBrEdr);
    if (verdict != PASS) return verdict;
    verdict = DeleteLtk(s, promptForLtk);
    if (verdict != PASS) return verdict;
    if (s.forceSecurity) helper.GetContext()->SetSecurityEnabled(true);
    if (s.dualMode) return helper.GattConnectDualMode(s.connectPrompt, nullptr, nullptr, s.forceBrEdr, nullptr);
    return helper.GattConnect(s.connectPrompt, nullptr, nullptr, nullptr);
}

// Tester peripheral: the preamble, the LTK (never prompted), the security
// switch, the IUT's connection.
int AsIutCentral(const LeSetUp& s, int myRole) {
    GattTestHelper& helper = *s.helper;
    int verdict = helper.PreAmble(s.profile, s.testCaseName, myRole, nullptr, s.peripheralParameters, s.securityLevel,
                                  s.forceBrEdr);
    if (verdict != PASS) return verdict;
    verdict = DeleteLtk(s, false);
    if (verdict != PASS) return verdict;
    if (s.forceSecurity) helper.GetContext()->SetSecurityEnabled(true);
    if (s.dualMode)
        return helper.ReceiveGattConnectDualMode(s.dual->lePrompt.c_str(), s.dual->brEdrPrompt.c_str(),
                                                 s.dual->serviceUuids.data(), s.dual->numberOfService, false,
                                                 s.forceBrEdr, true);
    return helper.ReceiveGattConnect(s.receivePrompt, true);
}

// The role choice of initializeTestCase and its dual-mode form: which side
// of the IUT is tried first (mandatoryRole), and the tester's role on each.
int RunRoleChoice(const LeSetUp& setUp, bool centralRole, bool peripheralRole,
                  int mandatoryRole) {
    const char* failure = nullptr;
    int verdict = NONE;
    if (mandatoryRole == 2 || mandatoryRole == 4) {
        if (peripheralRole) verdict = AsIutPeripheral(setUp, 1, true);
        else if (centralRole) verdict = AsIutCentral(setUp, 3);
        else failure = kRoleUnsupported;
    } else if (mandatoryRole == 1 || mandatoryRole == 3) {
        if (centralRole) verdict = AsIutCentral(setUp, 4);
        else if (peripheralRole) verdict = AsIutPeripheral(setUp, 2, false);
        else failure = kRoleUnsupported;
    } else {
        failure = kMandatoryRoleMissing;
    }
    if (failure != nullptr) {
        Line(kvlog::kError, failure);
        gattproc::OutputLine(std::string("Error: ") + failure);
        return INCONC;
    }
    return verdict;
}

}  // namespace

int GattTestHelper::initializeTestCase(const char* profile, const char* testCaseName, const int* centralTransport,
                                       AdvertisingParameters* peripheralParameters, const uint16_t* securityLevel,
                                       bool centralRole, bool peripheralRole, const char* connectPrompt,
                                       const char* receivePrompt, int mandatoryRole, bool deleteLTK,
                                       bool forceSecurity) {
    ProcedureStep step(*this, "initializeTestCase",
                       formatStdString("initializeTestCase, centralRole = %d, peripheralRole = %d, mandatoryRole = "
                                       "%d, deleteLTK = %d, forceSecurity = %d",
                                       centralRole ? 1 : 0, peripheralRole ? 1 : 0, mandatoryRole, deleteLTK ? 1 : 0,
                                       forceSecurity ? 1 : 0));
    m_Context->SetLeOnly(true);
    const LeSetUp setUp{this,          profile,        testCaseName, centralTransport, peripheralParameters,
                        securityLevel, connectPrompt,  receivePrompt, deleteLTK,       forceSecurity,
                        false,         false,          nullptr};
    int verdict = RunRoleChoice(setUp,
                                centralRole, peripheralRole, mandatoryRole);
    if (verdict == PASS) verdict = m_TestCaseHandler->initiateLESecurity(true);
    return verdict;
}

int GattTestHelper::initializeDualModeTestCase(DualModeTestCaseParameters parameters) {
    ProcedureStep step(*this, "initializeDualModeTestCase",
                       formatStdString("initializeDualModeTestCase, centralRole = %d, peripheralRole = %d, "
                                       "mandatoryRole = %d, deleteLTK = %d, forceSecurity = %d, forceBrEdr = %d",
                                       parameters.centralRole ? 1 : 0, parameters.peripheralRole ? 1 : 0,
                                       parameters.mandatoryRole, parameters.deleteLTK ? 1 : 0,
                                       parameters.forceSecurity ? 1 : 0, parameters.forceBrEdr ? 1 : 0));
    // The record holds six service UUIDs; a count beyond them would read
    // past the array.
    if (parameters.numberOfService < 0 || parameters.numberOfService > gattproc::kDualModeServiceUuids) {
        Log()->AppSetting_WriteVroLog(kProcedures, kvlog::kError,
                                      "initializeDualModeTestCase - numberOfService = %d is outside 0..%d.",
                                      parameters.numberOfService, gattproc::kDualModeServiceUuids);
        return INCONC;
    }
    const LeSetUp setUp{this,
                        parameters.profile.c_str(),
                        parameters.testCaseName.c_str(),
                        parameters.centralTransport,
                        parameters.peripheralParameters,
                        parameters.securityLevel,
                        parameters.connectPrompt.c_str(),
                        nullptr,
                        parameters.deleteLTK,
                        parameters.forceSecurity,
                        parameters.forceBrEdr,
                        true,
                        &parameters};
    int verdict = RunRoleChoice(setUp,
                                parameters.centralRole, parameters.peripheralRole, parameters.mandatoryRole);
    if (verdict == PASS) verdict = m_TestCaseHandler->initiateDualModeSecurity(true);
    return verdict;
}

int GattTestHelper::terminateTestCase(const char* disconnectPrompt, const char* receiveDisconnectPrompt,
                                      bool automatic) {
    ProcedureStep step(*this, "terminateTestCase", formatStdString("terminateTestCase, automatic = %d", automatic ? 1 : 0));
    int verdict = NONE;
    if (IsTesterPeripheral(m_TestCaseHandler->GetMyRole())) {
        verdict = ReceiveGattDisconnect(receiveDisconnectPrompt);
    } else if (automatic) {
        verdict = GattDisconnect(false);
    } else {
        verdict = ShowPromptAndWait(disconnectPrompt, 0, 0);
        if (verdict == PASS) verdict = GattDisconnect(false);
    }
    return verdict;
}

int GattTestHelper::InitialCondition(const char* profile_name, const char* testcase_name,
                                     ConditionCallback p_init_callback, void* p_parameters) {
    ProcedureStep step(
        *this, "InitialCondition",
        formatStdString(
            "InitialCondition(profile_name = %s, testcase_name = %s, p_init_callback = %lx, p_parameters = %lx)",
            Text(profile_name), Text(testcase_name),
            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p_init_callback)),
            static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p_parameters))));
    CStackInterface* stack = CStackInterface::GetInstance(m_Name);
    int verdict = m_TestCaseHandler->cleanUpQueueVerdict(kDrainMs);
    int mtu = 0;
    if (verdict == PASS) {
        stack->RVK_Sniff_StartTestCase(Text(testcase_name), Text(profile_name));
        verdict = m_Context->LoadBasicPixitValues(&mtu);
    }
    if (verdict == PASS) {
        stack->ATT_SetMTU_SIZE(mtu);
        if (!RegisterSecurity(kBrEdr)) {
            gattproc::OutputLine(kRegisterSecurityFailed);
            Line(kvlog::kDetail, kRegisterSecurityFailed);
        }
        if (!UpdateSecurity(kBrEdr, nullptr)) {
            gattproc::OutputLine(kUpdateSecurityFailed);
            Line(kvlog::kDetail, kUpdateSecurityFailed);
        }
        verdict = m_Chci->Init(kBrEdr);
        if (verdict == PASS && p_init_callback != nullptr) verdict = p_init_callback(p_parameters);
    }
    step.SetExitText(verdict == PASS ? "InitialCondition() initialize successfully."
                                     : "InitialCondition() initialize failed.");
    return verdict;
}

int GattTestHelper::ReleaseCondition(ConditionCallback p_callback, void* p_parameters) {
    ProcedureStep step(*this, "ReleaseCondition",
                       formatStdString("ReleaseCondition(p_callback = %lx, p_parameters = %lx)",
                                       static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p_callback)),
                                       static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p_parameters))));
    // A stop or an error event during the drain ends the release INCONC
    // before the caller's step runs.
    int verdict = m_TestCaseHandler->cleanUpQueueVerdict(kDrainMs);
    if (!UpdateSecurity(kBrEdr, nullptr)) {
        if (!Log()->SendOutputLine(kUpdateSecurityFailed)) Line(kvlog::kDetail, "SendLogToOutputWindow() failed.");
        Line(kvlog::kDetail, kUpdateSecurityFailed);
    }
    if (verdict == PASS && p_callback != nullptr) verdict = p_callback(p_parameters);
    step.SetExitText(verdict == PASS ? "ReleaseCondition() release successfully." : "ReleaseCondition() release failed.");
    return verdict;
}
