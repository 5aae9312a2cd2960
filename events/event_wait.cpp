// The event wait: waitForEvent, its wait primitive waitForMessage, the
// stamping of the expected records, and the queue clean-up.
#include <algorithm>
#include <cstring>
#include <vector>

#include "events/event_log.h"
#include "events/event_state.h"
#include "events/expected_event.h"
#include "events/wait_primitive.h"
#include "platform/common/error_handler.h"
#include "platform/common/log_handler.h"
#include "platform/os/clock.h"
#include "runtime/db_interface.h"
#include "runtime/mmi_interface.h"
#include "runtime/stack_interface.h"
#include "stack/event_records.h"
#include "stack/stack_records.h"

namespace {

constexpr uint32_t kWaitHandleCount = TestCaseHandler::kWaitSlotCount;

// One module queue as the wait sees it: its data-ready slot and its texts.
// DB and EH events always end the wait in their dispatcher, so they are
// never compared and have no comparison texts.
struct WaitSource {
    int slot;
    const char* readFailure;
    const char* startLine;
    const char* comparisonLine;  // event op code, record's module name, record's op code
    const char* matchLine;
    int loopBackCategory;
};

const WaitSource kSources[] = {
    {1, "hci_buffer.Read failed.", "hci_received.", "Received HCI = 0x%.2X, Waiting for %s 0x%.2X",
     "Match found in HCI module.", kvlog::kHciLoopBack},
    {3, "att_buffer.Read failed.", "att_received.", "Received ATT = 0x%.2X, Waiting for %s 0x%.2X",
     "Match found in ATT module.", kvlog::kAtt},
    {5, "mmi_buffer.Read failed.", "mmi_received.", "Received MMI = 0x%.2X, Waiting for %s 0x%.2X",
     "Match found in MMI module.", kvlog::kPrompts},
    {7, "sec_buffer.Read failed.", "sec_received.", "Received SEC = 0x%.2X, Waiting for %s 0x%.2X",
     "Match found in SEC module.", kvlog::kSecLoopBack},
    {9, "db_buffer.Read failed.", nullptr, nullptr, nullptr, 0},
    {11, "eh_buffer.Read failed.", nullptr, nullptr, nullptr, 0},
    {13, "sdap_buffer.Read failed.", "sdap_received.", "Received SDAP = 0x%.2X, Waiting for %s 0x%.2X",
     "Match found in SDAP module.", kvlog::kSdapLoopBack},
    {15, "l2cap_buffer.Read failed.", "l2cap_received.", "Received L2CAP = 0x%.2X, Waiting for %s 0x%.2X",
     "Match found in L2CAP module.", kvlog::kL2capLoopBack},
};

const WaitSource* SourceOfSlot(int slot) {
    for (const WaitSource& source : kSources) {
        if (source.slot == slot) return &source;
    }
    return nullptr;
}

// The one event of a cycle, held by its owner; released when the cycle ends.
struct TakenEvent {
    StackEventPtr stack;
    MmiEventPtr mmi;
    DbEventPtr db;
    EhEventPtr eh;

    uint8_t module() const {
        if (stack) return stack->module();
        if (mmi) return mmi->header.module;
        if (db) return db->header.module;
        return eh ? eh->header.module : 0;
    }
    uint8_t opCode() const {
        if (stack) return stack->opCode();
        if (mmi) return mmi->header.opCode;
        if (db) return db->header.opCode;
        return eh ? eh->header.opCode : 0;
    }
};

template <typename Record, typename Ptr, typename Queue>
bool ReadQueue(Queue* queue, Ptr& out) {
    Record* raw = nullptr;
    if (!queue->Read(&raw) || raw == nullptr) return false;
    out.reset(raw);
    return true;
}

template <typename ReadFn>
bool ReadStack(ReadFn read, StackEventPtr& out) {
    StackEvent* raw = nullptr;
    if (read(&raw) == 0 || raw == nullptr) return false;
    out.reset(raw);
    return true;
}

// Takes one event of the slot's queue into out; false when the queue gave none.
bool ReadSlot(int slot, const std::string& key, CStackInterface* stack, TakenEvent& out) {
    switch (slot) {
        case 1: return ReadStack([&](StackEvent** e) { return stack->HCI_ReadBuffer(e); }, out.stack);
        case 3: return ReadStack([&](StackEvent** e) { return stack->ATT_ReadBuffer(e); }, out.stack);
        case 5: return ReadQueue<mmi_event>(CmmiInterface::GetInstance(key), out.mmi);
        case 7: return ReadStack([&](StackEvent** e) { return stack->SEC_ReadBuffer(e); }, out.stack);
        case 9: return ReadQueue<db_event>(CdbInterface::GetInstance(key), out.db);
        case 11: return ReadQueue<eh_event>(CErrorHandler::GetInstance(), out.eh);
        case 13: return ReadStack([&](StackEvent** e) { return stack->SDAP_ReadBuffer(e); }, out.stack);
        case 15: return ReadStack([&](StackEvent** e) { return stack->L2CAP_ReadBuffer(e); }, out.stack);
        default: return false;
    }
}

// Counts a running wait and keeps its frame on the stack of running waits;
// the outermost one starts a new restart budget and clears what an earlier
// nested wait may have left.
class WaitDepthGuard {
public:
    WaitDepthGuard(TestCaseHandler::EventState& state, TestCaseHandler::EventState::WaitFrame& frame)
        : state_(state) {
        if (state_.waitDepth++ == 0) {
            state_.automaticRestartUsed = false;
            state_.pendingVerdict = -1;
        }
        ++state_.waitsStarted;
        state_.frames.push_back(&frame);
    }
    ~WaitDepthGuard() {
        state_.frames.pop_back();
        --state_.waitDepth;
    }
    WaitDepthGuard(const WaitDepthGuard&) = delete;
    WaitDepthGuard& operator=(const WaitDepthGuard&) = delete;

private:
    TestCaseHandler::EventState& state_;
};

// The records the dispatchers of a nested wait serve: its own, then those of
// every enclosing wait that has not matched yet, innermost first, so that an
// event an enclosing step awaits is stamped and copied while the nested wait
// runs, and a later one does not overwrite what the first one left.
void CollectActiveRecords(const std::vector<TestCaseHandler::EventState::WaitFrame*>& frames,
                          ExpectedEventList& out) {
    for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame) {
        if ((*frame)->list == nullptr || (*frame)->matched) continue;
        for (ExpectedEvent* record : *(*frame)->list) out.AddTail(record);
    }
}

// The data-ready slot of a record's module (SEC_LE and SEC share one queue).
int SlotOfModule(uint8_t module) {
    static constexpr int kSlots[kModuleIdCount] = {1, 3, 5, 7, 7, 9, 11, 13, 15};
    return module < kModuleIdCount ? kSlots[module] : 0;
}

// A nested wait leaves in their queues the events of the modules that only
// enclosing waits which have matched await: their slots get a handle that is
// never signalled, so those events reach the next wait. The error queues are
// always served.
void MaskMatchedModules(const std::vector<TestCaseHandler::EventState::WaitFrame*>& frames, os::Handle never,
                        TestCaseHandler::WaitHandleArray& handles) {
    bool awaitedByMatched[kWaitHandleCount] = {};
    bool awaitedByOthers[kWaitHandleCount] = {};
    for (const TestCaseHandler::EventState::WaitFrame* frame : frames) {
        if (frame->list == nullptr) continue;
        for (const ExpectedEvent* record : *frame->list) {
            if (record == nullptr) continue;
            const int slot = SlotOfModule(record->moduleId);
            if (slot == 0) continue;
            (frame->matched ? awaitedByMatched : awaitedByOthers)[slot] = true;
        }
    }
    for (int slot = 1; slot < static_cast<int>(kWaitHandleCount); slot += 2) {
        if (slot == 9 || slot == 11) continue;
        if (awaitedByMatched[slot] && !awaitedByOthers[slot]) handles[static_cast<std::size_t>(slot)] = never;
    }
}

// The operator's typed answer into the matching edit-box record's buffer.
void CopyEditBoxAnswer(LogHandlerInterface* log, const mmi_event& event, ExpectedEvent& record) {
    if (record.resultBuffer == nullptr) return;
    auto* buffer = static_cast<char*>(record.resultBuffer);
    if (record.resultBufferSize == 0) {
        log->WriteLine(kvlog::kEngine, kvlog::kError,
                       "waitForEvent() - edit-box answer not copied: the result buffer has no size.");
        return;
    }
    if (event.answer.answerFlag == 0) {
        std::memset(buffer, 0, std::min<std::size_t>(2, record.resultBufferSize));
        return;
    }
    // A set flag without a text is an empty answer: the caller's buffer stays.
    if (event.answer.text == nullptr) return;
    const std::size_t length = std::min(std::strlen(event.answer.text), record.resultBufferSize - 1);
    std::memcpy(buffer, event.answer.text, length);
    buffer[length] = '\0';
}

// A nested wait's event that a record of an enclosing wait awaits: the
// innermost such wait remembers it and returns PASS once back in control.
// An ATT transaction time-out is taken by an enclosing wait only as that
// wait takes it itself: when no record before the one awaiting it is passed
// over. True when an enclosing wait took the event.
bool RememberEnclosingMatch(const std::vector<TestCaseHandler::EventState::WaitFrame*>& frames,
                            LogHandlerInterface* log, const TakenEvent& event, uint8_t module, uint8_t opCode) {
    const bool transactionTimeout = module == kModuleAtt && opCode == ::stack::att_op::kTransactionTimeoutInd;
    for (std::size_t i = frames.size() - 1; i-- > 0;) {
        TestCaseHandler::EventState::WaitFrame& frame = *frames[i];
        if (frame.list == nullptr || frame.matched) continue;
        for (ExpectedEvent* record : *frame.list) {
            if (record == nullptr) continue;
            if (record->moduleId != module || record->opCode != opCode) {
                if (transactionTimeout) break;
                continue;
            }
            if (event.mmi && record->opCode == kMmiOpAnswer) CopyEditBoxAnswer(log, *event.mmi, *record);
            frame.matched = true;
            frame.matchedOpCode = opCode;
            log->WriteLine(kvlog::kEngine, kvlog::kDetail, "Match found for an enclosing wait.");
            return true;
        }
    }
    return false;
}

}  // namespace

// ---- state ----------------------------------------------------------------------

TestCaseHandler::EventState& TestCaseHandler::Events() {
    std::lock_guard<std::mutex> guard(lock_);
    if (m_pEventState == nullptr) m_pEventState = new EventState(key_);
    return *m_pEventState;
}

BasicPixitContext* TestCaseHandler::TestContextOrDefault() {
    BasicPixitContext* context = GetTestContext();
    return context != nullptr ? context : &Events().defaultContext;
}

// ---- stamping ---------------------------------------------------------------------

void TestCaseHandler::setReturnType(ExpectedEventList* list, uint8_t opCode) {
    LogHandlerInterface* log = Events().log;
    log->WriteLine(kvlog::kEngine, kvlog::kEntry, "setReturnType()");
    if (list != nullptr) {
        for (ExpectedEvent* record : *list) {
            if (record != nullptr) record->returnType = record->opCode == opCode ? opCode : 0;
        }
    }
    log->WriteLine(kvlog::kEngine, kvlog::kExit, "setReturnType()");
}

// ---- wait primitive ------------------------------------------------------------------

int TestCaseHandler::waitForMessage(uint32_t count, const os::Handle* handles, uint32_t timeoutMs, uint32_t,
                                    uint32_t) {
    LogHandlerInterface* log = Events().log;
    log->WriteLine(kvlog::kEngine, kvlog::kEntry, "waitForMessage()");
    const uint32_t outcome = events::CurrentWaitPrimitive()(count, handles, timeoutMs);
    int slot = 0;
    if (outcome == os::kWaitTimeout) {
        log->WriteLine(kvlog::kEngine, kvlog::kDetail, "Wait timed out");
    } else if (outcome == os::kWaitObject0) {
        log->WriteLine(kvlog::kEngine, kvlog::kDetail, "WAIT_OBJECT_0");
    } else if (outcome > os::kWaitObject0 && outcome < os::kWaitObject0 + kWaitHandleCount) {
        const int n = static_cast<int>(outcome - os::kWaitObject0);
        log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kDetail, "WAIT_OBJECT_0 + %d", n);
        slot = (n % 2 == 1) ? n : 0;
    } else if (outcome == os::kWaitAbandoned0) {
        log->WriteLine(kvlog::kEngine, kvlog::kDetail, "Wait timeout abandoned (WAIT_ABANDONED_0)");
    } else if (outcome == os::kWaitIoCompletion) {
        log->WriteLine(kvlog::kEngine, kvlog::kDetail, "Wait timeout abandoned (WAIT_IO_COMPLETION)");
    } else if (outcome == os::kWaitFailed) {
        log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kDetail, "Wait timeout failed (WAIT_FAILED, code = %d)",
                                    os::GetLastError());
    } else {
        log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kDetail, "Wait failed for unknown reasons (wait_object = %X)",
                                    outcome);
    }
    log->WriteLine(kvlog::kEngine, kvlog::kExit, "waitForMessage()");
    return slot;
}

// ---- the wait ----------------------------------------------------------------------

int TestCaseHandler::waitForEvent(ExpectedEventList* list, uint32_t timeoutMs) {
    EventState& state = Events();
    EventState::WaitFrame frame;
    frame.list = list;
    const WaitDepthGuard depth(state, frame);
    LogHandlerInterface* log = state.log;
    log->WriteLine(kvlog::kEngine, kvlog::kEntry, "waitForEvent()");
    CStackInterface* stack = CStackInterface::GetInstance(GetKey());
    WaitHandleArray handles = GetWaitHandles();
    uint8_t filterFlag = 0;

    // A nested wait dispatches to the records of every running wait that
    // has not matched yet; what is left to matched ones stays queued.
    const bool nested = state.frames.size() > 1;
    ExpectedEventList activeRecords;
    ExpectedEventList* dispatchList = nested ? &activeRecords : list;
    auto refreshNested = [&] {
        activeRecords.RemoveAll();
        CollectActiveRecords(state.frames, activeRecords);
        handles = GetWaitHandles();
        MaskMatchedModules(state.frames, state.neverSignalled.handle(), handles);
    };
    // A nested wait that ends with INCONC, FAIL or NONE leaves its verdict to
    // the enclosing wait, which returns it after its dispatch.
    auto finish = [&](int verdict) {
        if (nested && (verdict == INCONC || verdict == FAIL || verdict == NONE)) state.pendingVerdict = verdict;
        return verdict;
    };

    for (;;) {
        if (nested) refreshNested();
        const int slot = waitForMessage(kWaitHandleCount, handles.data(), timeoutMs, 0, 0);
        const WaitSource* source = SourceOfSlot(slot);
        if (source == nullptr) {
            log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kDetail, "waitForMessage() return = %d", slot);
            log->WriteLine(kvlog::kEngine, kvlog::kExit, "waitForEvent() - TIME_OUT");
            return finish(TIME_OUT);
        }
        TakenEvent event;
        if (!ReadSlot(slot, GetKey(), stack, event)) log->WriteLine(kvlog::kEngine, kvlog::kError, source->readFailure);

        const unsigned long waitsBefore = state.waitsStarted;
        int verdict = NONE;
        switch (slot) {
            case 1: verdict = hciReceivedFromQueue(event.stack.get(), dispatchList); break;
            case 3: verdict = attReceivedFromQueue(event.stack.get(), dispatchList, &filterFlag); break;
            case 5: verdict = mmiReceivedFromQueue(event.mmi.get(), dispatchList); break;
            case 7: verdict = secReceivedFromQueue(event.stack.get(), dispatchList); break;
            case 9: verdict = dbReceivedFromQueue(event.db.get(), dispatchList); break;
            case 11: verdict = ehReceivedFromQueue(event.eh.get(), dispatchList); break;
            case 13: verdict = sdapReceivedFromQueue(event.stack.get(), dispatchList); break;
            case 15: verdict = l2capReceivedFromQueue(event.stack.get(), dispatchList); break;
        }
        if (state.waitsStarted != waitsBefore) {
            // Waits ran inside this dispatch: one that ended with INCONC, FAIL
            // or NONE ends this wait too (an operator's stop is not lost), and
            // an event this wait awaits that arrived meanwhile ends it with PASS.
            if (state.pendingVerdict >= 0) {
                verdict = state.pendingVerdict;
                state.pendingVerdict = -1;
                log->WriteLine(kvlog::kEngine, kvlog::kExit, "waitForEvent()");
                return finish(verdict);
            }
            if (frame.matched && verdict == PASS) {
                setReturnType(list, frame.matchedOpCode);
                log->WriteLine(kvlog::kEngine, kvlog::kDetail, "Match found during a nested wait.");
                log->WriteLine(kvlog::kEngine, kvlog::kExit, "waitForEvent()");
                return PASS;
            }
            // The nested waits stamped this list with their events: back to this one's.
            if (verdict == PASS && event.opCode() != kMmiOpAnswer) setReturnType(list, event.opCode());
        }
        if (verdict != PASS) {
            log->WriteLine(kvlog::kEngine, kvlog::kExit, "waitForEvent()");
            return finish(verdict);
        }
        if (slot == 3 && filterFlag != 0) {
            filterFlag = 0;
            log->WriteLine(kvlog::kEngine, kvlog::kDetail, "Loop Back-Matched none.");
            continue;
        }

        const uint8_t module = event.module();
        const uint8_t opCode = event.opCode();
        // A transaction time-out that an enclosing wait awaits is that
        // wait's, before this one's own rule can end it.
        if (nested && slot == 3 && opCode == ::stack::att_op::kTransactionTimeoutInd &&
            RememberEnclosingMatch(state.frames, log, event, module, opCode)) {
            log->WriteLine(source->loopBackCategory, kvlog::kDetail, "Loop Back");
            continue;
        }
        log->WriteLine(kvlog::kEngine, kvlog::kDetail, source->startLine);
        log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kDetail, "size = %d", list != nullptr ? list->GetCount() : 0);
        if (list != nullptr) {
            for (ExpectedEvent* record : *list) {
                if (record == nullptr) continue;
                log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kDetail, source->comparisonLine, opCode,
                                            events::RecordModuleName(record->moduleId), record->opCode);
                if (record->moduleId == module && record->opCode == opCode) {
                    log->WriteLine(kvlog::kEngine, kvlog::kDetail, source->matchLine);
                    if (event.mmi && record->opCode == kMmiOpAnswer) CopyEditBoxAnswer(log, *event.mmi, *record);
                    log->WriteLine(kvlog::kEngine, kvlog::kExit, "waitForEvent()");
                    return PASS;
                }
                // A transaction time-out that the record under comparison
                // does not await ends the wait.
                if (slot == 3 && opCode == ::stack::att_op::kTransactionTimeoutInd) return finish(INCONC);
            }
        }
        if (nested) RememberEnclosingMatch(state.frames, log, event, module, opCode);
        log->WriteLine(source->loopBackCategory, kvlog::kDetail, "Loop Back");
    }
}

// ---- clean-up ------------------------------------------------------------------------

namespace {

// Events a drain keeps: the operator's stop and every other error event of
// the EH and DB queues, which end the step instead of being thrown away.
struct KeptEvents {
    std::vector<EhEventPtr> eh;
    std::vector<DbEventPtr> db;
    bool empty() const { return eh.empty() && db.empty(); }
};

// Drains the queues until none gives an event for timeoutMs or the drain's
// bound has passed; keeps what KeptEvents holds (the first one ends the drain
// when endOnKept is set) and drops the rest without a handler.
void DrainQueues(TestCaseHandler& handler, uint32_t timeoutMs, bool endOnKept, KeptEvents& kept) {
    LogHandlerInterface* log = handler.Events().log;
    CStackInterface* stack = CStackInterface::GetInstance(handler.GetKey());
    const TestCaseHandler::WaitHandleArray handles = handler.GetWaitHandles();
    const uint32_t start = os::clock::TickCount();
    unsigned long dropped = 0;
    for (;;) {
        const uint32_t elapsed = os::clock::TickCount() - start;
        if (elapsed >= TestCaseHandler::kCleanUpQueueBoundMs) {
            log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kError,
                                        "cleanUpQueue() - events still arriving after %u ms; %lu events dropped.",
                                        TestCaseHandler::kCleanUpQueueBoundMs, dropped);
            break;
        }
        const uint32_t wait = std::min(timeoutMs, TestCaseHandler::kCleanUpQueueBoundMs - elapsed);
        const int slot = handler.waitForMessage(kWaitHandleCount, handles.data(), wait, 0, 0);
        if (SourceOfSlot(slot) == nullptr) {
            // A quiet spell cut short by the bound ends the drain as well.
            if (wait < timeoutMs) continue;
            break;
        }
        // The event and every block it carries go when it leaves scope.
        TakenEvent event;
        if (!ReadSlot(slot, handler.GetKey(), stack, event)) continue;
        if (event.eh) {
            kept.eh.push_back(std::move(event.eh));
        } else if (event.db) {
            kept.db.push_back(std::move(event.db));
        } else {
            ++dropped;
            continue;
        }
        if (endOnKept) break;
    }
    log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kDetail, "cleanUpQueue() - %lu events dropped.", dropped);
}

}  // namespace

void TestCaseHandler::cleanUpQueue(uint32_t timeoutMs) {
    LogHandlerInterface* log = Events().log;
    log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kEntry, "cleanUpQueue(), timeout = %d", timeoutMs);
    KeptEvents kept;
    DrainQueues(*this, timeoutMs, /*endOnKept=*/false, kept);
    // The kept events go back into their queues, in the order they came, so
    // that the next wait ends on them.
    for (EhEventPtr& event : kept.eh) {
        eh_event* raw = event.get();
        if (CErrorHandler::GetInstance()->Write(&raw)) event.release();
    }
    CdbInterface* db = CdbInterface::GetInstance(GetKey());
    for (DbEventPtr& event : kept.db) {
        db_event* raw = event.get();
        if (db->Write(&raw)) event.release();
    }
    log->WriteLine(kvlog::kEngine, kvlog::kExit, "cleanUpQueue()");
}

int TestCaseHandler::cleanUpQueueVerdict(uint32_t timeoutMs) {
    LogHandlerInterface* log = Events().log;
    log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kEntry, "cleanUpQueue(), timeout = %d", timeoutMs);
    KeptEvents kept;
    DrainQueues(*this, timeoutMs, /*endOnKept=*/true, kept);
    log->WriteLine(kvlog::kEngine, kvlog::kExit, "cleanUpQueue()");
    if (kept.empty()) return PASS;
    // The stop or error event ends the step as it ends a wait: its lines and
    // its text in the output window.
    int verdict = !kept.eh.empty() ? ehReceivedFromQueue(kept.eh.front().get(), nullptr)
                                   : dbReceivedFromQueue(kept.db.front().get(), nullptr);
    if (verdict == PASS) verdict = INCONC;
    log->WriteLine(kvlog::kEngine, kvlog::kError, "INCONC");
    return verdict;
}
