// GattTestHelper: making the ATT bearer to the implementation under test,
// as LE central or peripheral and over BR/EDR, the MTU exchange, and a
// connection that must not come. The connect requests' results are not
// examined: a refused request shows as the wait's TIME_OUT.
#include <vector>

#include "events/basic_pixit_context.h"
#include "events/event_results.h"
#include "gattproc/chci_handler.h"
#include "gattproc/chci_support.h"
#include "gattproc/gatt_test_helper.h"
#include "gattproc/operator_prompt.h"
#include "gattproc/procedure_step.h"
#include "platform/common/format_std_string.h"
#include "runtime/pics_pixit_processor.h"
#include "runtime/stack_interface.h"
#include "runtime/test_case_handler.h"

namespace {

namespace aop = ::stack::att_op;
namespace hop = ::stack::hci_op;
using gattproc::ProcedureStep;
using gattproc::StepOptions;

constexpr uint16_t kDefaultValue1 = 50;
constexpr uint16_t kDefaultValue2 = 70;
constexpr uint16_t kDefaultValue3 = 0;
constexpr int kDefaultMtu = 23;
constexpr int kLargestMtu = 517;  // the largest ATT MTU
constexpr int kScanPasses = 10;
constexpr int kReportsPerPass = 20;
constexpr int kIutAdvertisingReports = 5;
constexpr uint8_t kScanFilterWhiteList = 1;
constexpr uint8_t kAddressTypeRandom = 1;
constexpr int kRoleIutCentral = 3;
constexpr const char* kCannotResolve =
    "VRO Cannot resolve the address or find public, static random address match with Pixit.";

StepOptions WithVerdict() {
    StepOptions options;
    options.exit = StepOptions::Exit::kNameAndVerdict;
    return options;
}

// Stopped, an error event or a handler's failure: the verdicts a loop of
// waits hands back at once.
bool EndsLoop(int verdict) { return verdict == INCONC || verdict == FAIL || verdict == NONE; }

}  // namespace

// The MTU step after a connection that gave PASS: TSPX_mtu_size (23 when
// it cannot be read); not 23: the exchange, whose verdict is returned. A
// refused exchange keeps the connection's PASS. A value outside 23..517
// would be cut to 16 bits: INCONC with nothing sent.
static int ExchangeConfiguredMtu(GattTestHelper& helper, ProcedureStep& step) {
    int mtu = kDefaultMtu;
    if (!helper.GetPicsPixit()->GetPixitInt("TSPX_mtu_size", &mtu)) {
        step.Line(kvlog::kDetail, "%s", "GetPixitInt failed.");
        mtu = kDefaultMtu;
    }
    if (mtu < kDefaultMtu || mtu > kLargestMtu) {
        step.Line(kvlog::kError, "TSPX_mtu_size value %d is outside %d..%d.", mtu, kDefaultMtu, kLargestMtu);
        step.Line(kvlog::kError, "%s", "INCONC");
        step.set_verdict(INCONC);
        return step.verdict();
    }
    if (mtu == kDefaultMtu) return step.verdict();
    if (!KV_STEP_REQUEST(step, ATT_cltExchangeMtuReq, static_cast<uint16_t>(mtu))) {
        step.set_verdict(PASS);
        return step.verdict();
    }
    step.Expect(kModuleAtt, aop::kExchangeMtuCfm);
    return step.Wait();
}

int GattTestHelper::GattConnect(const char* prompt, LeConnectParameters* parameters, void* /*reserved*/,
                                const char* closeText) {
    ProcedureStep step(*this, "GattConnect");
    LoadDeviceInfo();
    gattproc::OperatorPrompt dialog(m_Name);
    dialog.Show(prompt);

    if (m_Context->GetIutUseResolvableRandomAddress()) {
        bool found = false;
        std::vector<AdvertisingReportItem> reports;
        for (int pass = 0; pass < kScanPasses && !found; ++pass) {
            const int collected = CollectAdvertisingReports(kReportsPerPass, &reports);
            // A pass that timed out still has its reports searched; a stop or
            // an error ends the procedure with its verdict.
            if (EndsLoop(collected)) {
                step.set_verdict(collected);
                return step.verdict();
            }
            uint32_t index = 0;
            if (FindIutAdvertisingReport(&reports, &index) && index < reports.size()) {
                const AdvertisingReportItem& report = reports[index];
                m_Context->SetBdAddrIut(report.address);
                m_Context->SetPeerAddrRandom(report.addressType == kAddressTypeRandom);
                found = true;
            } else {
                reports.clear();
            }
        }
        if (!found) {
            step.Line(kvlog::kDetail, "%s", kCannotResolve);
            gattproc::OutputLine(kCannotResolve);
            step.set_verdict(INCONC);
            return step.verdict();  // the prompt stays open: the postamble closes it
        }
    } else {
        step.set_verdict(CollectAdvertisingReports(1, nullptr));
        if (step.verdict() != PASS) return step.verdict();
    }

    if (closeText != nullptr) {
        // A stop or an error event while the prompt closes ends the
        // procedure; a close event that does not come does not.
        const int closed = close_mmi_msg_box_verdict(closeText);
        if (EndsLoop(closed)) {
            step.set_verdict(closed);
            return step.verdict();
        }
    } else {
        dialog.Close();
    }

    const uint8_t peerType = static_cast<uint8_t>(parameters != nullptr ? parameters->peerAddressType
                                                                        : m_Context->GetPeerAddrType());
    const uint8_t ownType = static_cast<uint8_t>(parameters != nullptr ? parameters->ownAddressType
                                                                       : m_Context->GetOwnAddrType());
    const uint16_t value1 = parameters != nullptr ? static_cast<uint16_t>(parameters->value1) : kDefaultValue1;
    const uint16_t value2 = parameters != nullptr ? static_cast<uint16_t>(parameters->value2) : kDefaultValue2;
    const uint16_t value3 = parameters != nullptr ? static_cast<uint16_t>(parameters->value3) : kDefaultValue3;
    step.Stack()->ATT_ConnectReq(m_Context->GetBdAddrIut(), peerType, ownType, value1, value2, value3);
    step.Expect(kModuleAtt, aop::kConnectCfm);
    if (step.Wait("Connection setup successfully.") != PASS) return step.verdict();
    return ExchangeConfiguredMtu(*this, step);
}

int GattTestHelper::GattConnectBrEdr(const char* prompt, uint16_t* result) {
    ProcedureStep step(*this, "GattConnectBrEdr");
    LoadDeviceInfo();
    if (prompt != nullptr) {
        step.set_verdict(ShowPromptAndWait(prompt, 0, 0));
        if (step.verdict() != PASS) return step.verdict();
    }
    step.Stack()->ATT_ConnectBrEdrReq(m_Context->GetBdAddrIut());
    step.Expect(kModuleAtt, aop::kConnectBrEdrCfm, result);
    if (step.Wait("BR/EDR Connection setup successfully.") != PASS) return step.verdict();
    return ExchangeConfiguredMtu(*this, step);
}

int GattTestHelper::GattConnectDualMode(const char* prompt, LeConnectParameters* parameters, void* reserved,
                                        bool forceBrEdr, const char* closeText) {
    ProcedureStep step(*this, "GattConnectDualMode",
                       formatStdString("GattConnectDualMode, forceBrEdr = %d", forceBrEdr ? 1 : 0));
    if (m_Context->GetIutSetupAttOverBrEdr() || forceBrEdr) {
        step.set_verdict(GattConnectBrEdr(prompt, nullptr));
    } else {
        step.set_verdict(GattConnect(prompt, parameters, reserved, closeText));
    }
    return step.verdict();
}

int GattTestHelper::GattExchangeMTU(uint16_t mtu) {
    ProcedureStep step(*this, "GattExchangeMTU", formatStdString("GattExchangeMTU, mtu size = 0x%.4X", mtu));
    if (!KV_STEP_REQUEST(step, ATT_cltExchangeMtuReq, mtu)) return step.verdict();
    step.Expect(kModuleAtt, aop::kExchangeMtuCfm);
    return step.Wait("Exchange MTU Request completed successfully.");
}

int GattTestHelper::GetIutAdvertisingData(std::vector<AdvertisingReportItem>* list) {
    ProcedureStep step(*this, "GetIutAdvertisingData");
    // A set-up stopped or refused ends the procedure with its verdict.
    step.set_verdict(
        m_Chci->leCentralConfigVerdict(m_Context->GetPeerAddrType(), kScanFilterWhiteList, m_Context->GetBdAddrIut()));
    if (step.verdict() != PASS) return step.verdict();
    step.set_verdict(EnableScan(true));
    if (step.verdict() != PASS) return step.verdict();
    for (int i = 0; i < kIutAdvertisingReports; ++i) {
        step.Expect(kModuleHci, hop::kLeAdvertisingReport, list);
        if (step.Wait() != PASS) return step.verdict();  // scanning left on
    }
    step.set_verdict(EnableScan(false));
    return step.verdict();
}

int GattTestHelper::ReceiveGattConnect(const char* prompt, bool enableAdvertising) {
    ProcedureStep step(*this, "ReceiveGattConnect",
                       formatStdString("ReceiveGattConnect:   enableAdvertising = %d", enableAdvertising ? 1 : 0),
                       WithVerdict());
    LoadDeviceInfo();
    gattproc::OperatorPrompt dialog(m_Name, gattproc::OperatorPrompt::kCloseAtEnd);  // before the exit line

    if (!enableAdvertising) {
        step.set_verdict(EnableAdvertising(false));
        if (step.verdict() != PASS) return step.verdict();
    }
    step.set_verdict(leSetAdvertisingForConfirmation(false, nullptr));
    if (step.verdict() != PASS) return step.verdict();

    dialog.Show(prompt);
    step.Expect(kModuleAtt, aop::kConnectInd);
    step.Expect(kModuleHci, hop::kLeConnectionComplete);
    if (step.Wait() != PASS) return step.verdict();

    if (m_TestCaseHandler->GetMyRole() == kRoleIutCentral) {
        // The IUT made the link: make sure it carries an ATT channel. A
        // retrieval stopped or refused ends the procedure with its verdict;
        // one that times out leaves the connection's PASS.
        const bool hadChannel = CStackInterface::GetInstance(m_Name)->ATT_GetAtt_lcid() != 0;
        const int retrieved = RetrieveAttLcidVerdict();
        if (EndsLoop(retrieved) && !(hadChannel && retrieved == NONE)) {
            step.set_verdict(retrieved);
            return step.verdict();
        }
    }
    gattproc::OutputLine("Connection established successfully.");
    return step.verdict();
}

int GattTestHelper::RejectGattConnect(const char* prompt, uint32_t waitMs) {
    ProcedureStep step(*this, "RejectGattConnect", "RejectGattConnect", WithVerdict());
    gattproc::OperatorPrompt dialog(m_Name, gattproc::OperatorPrompt::kCloseAtEnd);
    step.set_verdict(leSetAdvertisingForConfirmation(false, nullptr));
    if (step.verdict() != PASS) return step.verdict();
    step.Expect(kModuleAtt, aop::kConnectInd);
    step.Expect(kModuleHci, hop::kLeConnectionComplete);

    if (waitMs != 0) {
        step.Await(waitMs);
        if (step.verdict() == PASS) {
            gattproc::OutputLine("FAIL: Connection is not expected.");
            step.set_verdict(FAIL);
        } else if (step.verdict() == TIME_OUT) {
            gattproc::OutputLine("PASS: Connection is not expected successfully.");
            gattproc::OutputLine("Reject connection successfully.");
            step.set_verdict(PASS);
        }
        // A stop, an error event or a handler's verdict is returned as it is.
        return step.verdict();
    }

    dialog.Show(prompt);
    if (step.Wait() != PASS) return step.verdict();
    step.set_verdict(SendHciDisconnectReq(0));
    if (step.verdict() == PASS) gattproc::OutputLine("Reject connection successfully.");
    return step.verdict();
}

int GattTestHelper::ReceiveGattConnectBrEdr(const char* prompt) {
    ProcedureStep step(*this, "ReceiveGattConnectBrEdr");
    LoadDeviceInfo();
    gattproc::OperatorPrompt dialog(m_Name, gattproc::OperatorPrompt::kCloseAtEnd);
    dialog.Show(prompt);
    step.Expect(kModuleAtt, aop::kConnectBrEdrInd);
    return step.Wait("BR/EDR Connection established successfully.");
}
