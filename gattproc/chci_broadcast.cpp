// ChciHandler: the connectionless slave broadcast commands, one row each.
#include "gattproc/chci_handler.h"
#include "gattproc/chci_hci_sequence.h"
#include "gattproc/chci_support.h"
#include "gattproc/gattproc_log.h"

namespace {

using gattproc::HciSequence;
using gattproc::Log;
namespace logcat = gattproc::logcat;
namespace op = ::stack::hci_op;

// LT_ADDR is a three-bit field in which 0 serves packets broadcast to all slaves, which leaves 1
// to 7 for assignment.
constexpr uint8_t kLtAddrMin = 1;
constexpr uint8_t kLtAddrMax = 7;

// What tells the four commands apart, apart from the request itself, which each method passes as a
// lambda.
struct BroadcastRow {
    // Used directly as a format string with the LT_ADDR as its one argument, so it must hold
    // exactly one integer conversion.
    const char* errorLine;  // format with the LT_ADDR
    const char* exitLine;
    // Must belong to the request the method sends, since this is the event the step waits for.
    uint8_t completion;
};

// Each row serves one method below. A new command needs a row, a method that writes its own entry
// line, and a lambda with the matching request.
constexpr BroadcastRow kSetReservedLtAddr{
    "SetReservedLtAddr() ERROR: LT_ADDR = 0x%.2X is not supported which shall be 1 to 7.", "SetReservedLtAddr()",
    op::kSetReservedLtAddrComplete};
constexpr BroadcastRow kDeleteReservedLtAddr{
    "DeleteReservedLtAddr() ERROR: LT_ADDR = 0x%.2X is not supported which shall be 1 to 7.",
    "DeleteReservedLtAddr()", op::kDeleteReservedLtAddrComplete};
constexpr BroadcastRow kSetCsbData{"SetCSBdata() ERROR: LT_ADDR = 0x%.2X is not supported which shall be 1 to 7.",
                                   "SetCSBdata()", op::kSetConnectionlessSlaveBroadcastDataComplete};
constexpr BroadcastRow kSetCsb{"SetCSB() ERROR: LT_ADDR = 0x%.2X is not supported which shall be 1 to 7.", "SetCSB()",
                               op::kSetConnectionlessSlaveBroadcastComplete};

// After the entry line: the LT_ADDR check, one HCI step, the exit line.
template <typename Request>
int RunBroadcast(const ChciHandler& chci, const BroadcastRow& row, uint8_t ltAddr, Request request) {
    // Checked before the sequence exists, so a refused value sends nothing: 0 and 8 both end in
    // INCONC, 1 and 7 go through.
    if (ltAddr < kLtAddrMin || ltAddr > kLtAddrMax) {
        // Logged at the exit level because it takes the place of the normal exit line on this
        // path.
        Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kExit, row.errorLine, ltAddr);
        return INCONC;
    }
    HciSequence hci(chci);
    // The step's result is not needed here: the sequence keeps the verdict, and the exit line is
    // written whether or not the step succeeded.
    hci.Step(request, row.completion);
    Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kExit, "%s", row.exitLine);
    return hci.verdict();
}

}  // namespace

// The lambda captures ltAddr by reference, which works because it is used within this call, while
// the parameter still exists. The same holds for the other three methods.
int ChciHandler::SetReservedLtAddr(uint8_t ltAddr) {
    Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kEntry, "SetReservedLtAddr(LT_ADDR=0x%.2X)", ltAddr);
    return RunBroadcast(*this, kSetReservedLtAddr, ltAddr,
                        [&](CStackInterface* s) { return s->HCI_setReservedLT_ADDR(ltAddr); });
}

int ChciHandler::DeleteReservedLtAddr(uint8_t ltAddr) {
    Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kEntry, "DeleteReservedLtAddr(LT_ADDR=0x%.2X)", ltAddr);
    return RunBroadcast(*this, kDeleteReservedLtAddr, ltAddr,
                        [&](CStackInterface* s) { return s->HCI_deleteReservedLT_ADDR(ltAddr); });
}

int ChciHandler::SetCSBdata(uint8_t ltAddr, uint8_t length, const uint8_t* data) {
    Log()->AppSetting_WriteVroLog(logcat::kProcedures, kvlog::kEntry, "SetCSBdata(LT_ADDR=0x%.2X, data length=0x%.2X)",
                                  ltAddr, length);
    // Null data are accepted with length 0, and the null pointer is then handed to the request.
    // With length 3 they are refused. This comes before the LT_ADDR check, so a call with both
    // arguments wrong reports the pointer.
    if (data == nullptr && length != 0) return gattproc::MissingPointer("SetCSBdata()", "the data");
    return RunBroadcast(*this, kSetCsbData, ltAddr,
                        [&](CStackInterface* s) { return s->HCI_setCSBdata(ltAddr, length, data); });
}

// Only the LT_ADDR is range-checked, and that also when enable is false. The packet type,
// intervals and timeout go to the stack as given.
int ChciHandler::SetCSB(bool enable, uint8_t ltAddr, uint16_t packetType, uint16_t intervalMin, uint16_t intervalMax,
                        uint16_t supervisionTimeout) {
    Log()->AppSetting_WriteVroLog(
        logcat::kProcedures, kvlog::kEntry,
        "SetCSB(b_enable=%s, LT_ADDR=0x%.2X, p_type=0x%.4X, i_min=0x%.4X, i_max=0x%.4X, s_to=0x%.4X)",
        enable ? "True" : "False", ltAddr, packetType, intervalMin, intervalMax, supervisionTimeout);
    return RunBroadcast(*this, kSetCsb, ltAddr, [&](CStackInterface* s) {
        // The request takes a number for the switch, so the bool is written out as 1 or 0.
        return s->HCI_setCSBdataEx(enable ? 1 : 0, ltAddr, packetType, intervalMin, intervalMax, supervisionTimeout);
    });
}
