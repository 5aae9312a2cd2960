/*
 * Runs test cases by name: a name is looked up in a loaded table, the stack its row asks for is
 * selected and initialised, and the row's function is called for the verdict. The same table and a
 * path list yield the test tree text, and device searches use the same stack selection. There is
 * one handler for each key, made on first request. LoadTestCaseInformation has to come first,
 * because lookups find nothing without a table. A handler's fields are guarded by its lock_, while
 * stack selections of all handlers share one process-wide lock.
 */
#include "runtime/test_case_handler.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <strings.h>
#include <vector>

#include "gattdb/gatt_suite_registry.h"
#include "gattdb/uuid_registry.h"
#include "platform/common/error_handler.h"
#include "platform/common/log_handler.h"
#include "platform/common/stack_collection.h"
#include "runtime/db_interface.h"
#include "runtime/mmi_interface.h"
#include "runtime/stack_interface.h"

namespace {

constexpr const char* kNotFoundOutputLine =
    "ERROR:  Test case name %s is not found in the testcase p_ic_test_case_group_data[] table!";
constexpr const char* kNotFoundLogLine =
    " Test case name %s is not found in the testcase p_ic_test_case_group_data[] table!";

// Wait slots of each module pair.
constexpr int kSlotHci = 0;
// Each constant is the first slot of a pair and the second handle goes to the next index, so ATT
// fills slots 2 and 3. A new pair must therefore start at an unused even index.
constexpr int kSlotAtt = 2;
constexpr int kSlotMmi = 4;
constexpr int kSlotSec = 6;
constexpr int kSlotDb = 8;
constexpr int kSlotEh = 10;
constexpr int kSlotSdap = 12;
constexpr int kSlotL2cap = 14;

// Used when the filter text is empty, and also when the given number has both low bits clear.
constexpr uint32_t kDefaultDeviceType = 3;
constexpr uint32_t kDeviceTypeBits = 0x3;
constexpr uint32_t kDeviceTypeKeptBit = 0x80;

// Holds raw pointers that GetInstance hands out to callers, so an entry must not be deleted while
// a caller may still keep it.
struct Registry {
    std::mutex lock;
    std::map<std::string, TestCaseHandler*> handlers;
};

Registry& TheRegistry() {
    static auto* registry = new Registry;  // kept for the life of the process
    return *registry;
}

// One stack selection at a time, together with the copy of its wait handles,
// so two threads never interleave a selection and a copy.
std::mutex& SelectionLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

// The second argument must not be null; FindRow checks the name before it gets here.
bool EqualIgnoringCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// An empty prefix matches any text.
bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// The last part of a group path: without its final "/", the text after the
// last remaining "/".
std::string LastPart(const std::string& groupPath) {
    // For example "/A/B/" becomes "/A/B" and then "B"; a path without a slash comes back whole.
    std::string path = groupPath;
    if (!path.empty() && path.back() == '/') path.pop_back();
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The entry without its first n characters; empty when it is not longer.
std::string Without(const std::string& entry, std::size_t n) { return entry.size() > n ? entry.substr(n) : std::string(); }

}  // namespace

// ---- registry and construction ----------------------------------------------

TestCaseHandler* TestCaseHandler::GetInstance(const std::string& key) {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    // A reference to the map slot: a new key gets a null entry, which the next line fills in
    // place. Should the constructor throw, the slot stays null and a later call tries again.
    TestCaseHandler*& entry = registry.handlers[key];
    // The constructor runs with the registry lock held, so nothing it calls may come back to this
    // GetInstance on the same thread.
    if (entry == nullptr) entry = new TestCaseHandler(key);
    return entry;
}

// Only the MMI, database and error-handler pairs are filled here. The pairs that belong to the
// stack are filled by SetHandleArrays once a stack has been selected.
TestCaseHandler::TestCaseHandler(const std::string& key) : key_(key) {
    CmmiInterface* mmi = CmmiInterface::GetInstance(key);
    CdbInterface* db = CdbInterface::GetInstance(key);
    CErrorHandler* eh = CErrorHandler::GetInstance();
    m_waitHandleArray[kSlotMmi] = mmi->WaitHandle0();
    m_waitHandleArray[kSlotMmi + 1] = mmi->WaitHandle1();
    m_waitHandleArray[kSlotDb] = db->WaitHandle0();
    m_waitHandleArray[kSlotDb + 1] = db->WaitHandle1();
    m_waitHandleArray[kSlotEh] = eh->WaitHandle0();
    m_waitHandleArray[kSlotEh + 1] = eh->WaitHandle1();
    // The UUID registry of the GATT database, for every key; for the key
    // "GATT" it also holds 0x2905 and the types of the database folder's files.
    m_pUuidRegistry = new UuidRegistry;
    if (key == "GATT") gattdb::FillGattSuiteRegistry(m_pUuidRegistry, key);
}

// ---- table ---------------------------------------------------------------------

void TestCaseHandler::LoadTestCaseInformation(TCData* table, std::string* testPathList) {
    // The table has no length: a row with an empty name ends it, and a table without that row
    // would be read past its end.
    if (table != nullptr) {
        CStackCollection::StackInfoMap rows;
        for (TCData* row = table; !row->name.empty(); ++row) {
            // The map carries the addresses of the row's index and version, not copies, so a
            // change made through them lands in the row that SelectStack reads later.
            rows.emplace(row->name, std::make_pair(&row->stackIndex, &row->stackVersion));
        }
        CStackCollection::UpdateStackInfo(std::string(), key_, rows);
    }
    std::lock_guard<std::mutex> guard(lock_);
    // Only the pointers are kept, so both arrays must stay in place for as long as the handler may
    // use them.
    m_pTable = table;
    m_pTestPathList = testPathList;
}

// Returns the first row whose name matches without regard to case, as a pointer into the table
// itself. Null stands for a null name, no table or no match.
const TCData* TestCaseHandler::FindRow(const char* testCaseName) {
    if (testCaseName == nullptr) return nullptr;
    TCData* table = nullptr;
    {
        // The lock covers just the copy of the pointer; the rows are then read without it.
        std::lock_guard<std::mutex> guard(lock_);
        table = m_pTable;
    }
    if (table == nullptr) return nullptr;
    for (const TCData* row = table; !row->name.empty(); ++row) {
        if (EqualIgnoringCase(row->name, testCaseName)) return row;
    }
    return nullptr;
}

TestFunction TestCaseHandler::FindTestFunction(const char* testCaseName) {
    LogHandlerInterface* log = LogHandlerInterface::GetInstance(key_);
    if (testCaseName == nullptr) {
        log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kError, " Test case name is NULL.");
        return nullptr;
    }
    const TCData* row = FindRow(testCaseName);
    if (row == nullptr) {
        // A failure of the output window gets its own log line, and the not-found line below is
        // logged either way.
        if (!log->RTI_SendLogToOutputWindow(kNotFoundOutputLine, testCaseName)) {
            log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kError, "SendLogToOutputWindow failed.");
        }
        log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kError, kNotFoundLogLine, testCaseName);
        return nullptr;
    }
    return row->testFunction;
}

// Null has two meanings here: no such row, or a row without an activity check.
IsActiveFunction TestCaseHandler::FindIsActiveFunction(const char* testCaseName) {
    const TCData* row = FindRow(testCaseName);
    return row == nullptr ? nullptr : row->isActive;
}

bool TestCaseHandler::IsTestCaseActive(const char* testCaseName) {
    if (testCaseName == nullptr) return false;
    IsActiveFunction isActive = FindIsActiveFunction(testCaseName);
    // No check means active, so a name that is missing from the table counts as active too.
    return isActive == nullptr ? true : isActive();
}

// Gives -1 for null, 1 for a path that ends in "/", and 0 for anything else, the empty text
// included.
int TestCaseHandler::IsGroupPath(const char* path) {
    if (path == nullptr) return -1;
    const std::size_t length = std::strlen(path);
    return length > 0 && path[length - 1] == '/' ? 1 : 0;
}

// ---- stack -------------------------------------------------------------------

void TestCaseHandler::SetHandleArrays(const std::string& key) {
    CStackInterface* stack = CStackInterface::GetInstance(key);
    struct Pair {
        int slot;
        const os::Handle* handles;
    };
    // The stack is asked for its arrays before lock_ is taken, so no stack call runs under this
    // handler's lock.
    const Pair pairs[] = {
        {kSlotHci, stack->HCI_HandleArray()},   {kSlotAtt, stack->ATT_HandleArray()},
        {kSlotSec, stack->SEC_HandleArray()},   {kSlotSdap, stack->SDAP_HandleArray()},
        {kSlotL2cap, stack->L2CAP_HandleArray()},
    };
    std::lock_guard<std::mutex> guard(lock_);
    for (const Pair& pair : pairs) {
        // A module that gives no array leaves its two slots with the handles they held before.
        if (pair.handles == nullptr) continue;
        m_waitHandleArray[pair.slot] = pair.handles[0];
        m_waitHandleArray[pair.slot + 1] = pair.handles[1];
    }
}

bool TestCaseHandler::SelectStack(const std::string& key, const char* testCaseName) {
    const TCData* row = FindRow(testCaseName);
    if (row == nullptr) return false;
    bool selected = false;
    {
        std::lock_guard<std::mutex> guard(SelectionLock());
        // A negative index in the row selects index 0 with an empty version. Replacing another
        // stack includes a one-second pause, during which selections by other handlers wait on the
        // lock as well.
        selected = CStackInterface::GetInstance(key)->SelectStack(row->stackIndex,
                                                                  row->stackVersion.GetStringVersion());
        // Runs even after a failed selection. The binding then still holds its earlier module, so
        // the handles come from that one.
        SetHandleArrays(key);
    }
    if (!selected) return false;
    // Passes the transport callbacks to the new stack before its own initialisation. A result of
    // 0, also given when the stack lacks the export, makes the whole selection fail.
    return CStackInterface::GetInstance(key_)->RVK_InitStack() != 0;
}

// ---- test case ---------------------------------------------------------------

int TestCaseHandler::StartTestCase(const char* testCaseName) {
    // NONE is returned on the paths where the test function was not reached; INCONC marks an
    // exception.
    if (testCaseName == nullptr) return NONE;
    LogHandlerInterface* log = LogHandlerInterface::GetInstance(key_);
    try {
        // Looked up before the stack is touched, so an unknown name does not load or replace a
        // stack.
        TestFunction function = FindTestFunction(testCaseName);
        if (function == nullptr) {
            log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kError, "Failed to find the test function.");
            return NONE;
        }
        if (!SelectStack(key_, testCaseName)) {
            log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kError, "StartTestCase(): Stack selection failed.");
            return NONE;
        }
        CStackInterface::GetInstance(key_)->RVK_StartLogging(log->RTI_GetETSTickCount());
        log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kDetail, "Start Test Case: %s.", testCaseName);
        return function();
    } catch (...) {
        // The try block also covers the lookup and the stack selection, so an exception thrown
        // there ends as INCONC too.
        log->AppSetting_WriteVroLog(
            kvlog::kEngine, kvlog::kError,
            "Test Case: %s. Exception was caught during test case execution. Exiting the test case.", testCaseName);
        return INCONC;
    }
}

// ---- test tree -----------------------------------------------------------------

std::string TestCaseHandler::GetTestTree() {
    LogHandlerInterface* log = LogHandlerInterface::GetInstance(key_);
    std::vector<std::string> entries;
    {
        // The list is copied so that the lock is free again below, where IsTestCaseActive takes
        // the same non-recursive lock through FindRow.
        std::lock_guard<std::mutex> guard(lock_);
        if (m_pTestPathList != nullptr) {
            for (const std::string* entry = m_pTestPathList; !entry->empty(); ++entry) entries.push_back(*entry);
        }
    }
    std::string suite;
    // The suite is the text before the first "/" of the first entry, or that whole entry when it
    // has no slash.
    if (!entries.empty()) suite = entries.front().substr(0, entries.front().find('/'));
    log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kEntry, " %s number of test cases = %d", suite,
                                static_cast<int>(entries.size()));

    std::string tree = "START TEST_SUITE " + suite + "\n";
    std::vector<std::string> open;  // open group paths, innermost last
    // Must be called only while a group is open, since it reads the last element.
    auto closeTop = [&]() {
        tree += "END TEST_GROUP " + LastPart(open.back()) + "\n";
        open.pop_back();
    };
    // The entries without their suite part, in list order.
    std::vector<std::string> paths;
    paths.reserve(entries.size());
    // Cuts by length and keeps the leading slash: with suite "S", "S/A/TC_1" becomes "/A/TC_1".
    // The entries are expected to share the first one's suite.
    for (const std::string& entry : entries) paths.push_back(Without(entry, suite.size()));
    for (std::size_t i = 0; i < paths.size();) {
        const std::string& entry = paths[i];
        if (IsGroupPath(entry.c_str()) == 1) {
            // A group that does not lie inside the innermost open one closes it and is tried
            // again. With "/A/" and "/A/B/" open, "/C/" closes B, then A, and then opens at the
            // top. Each retry removes one open group, so the loop ends.
            if (!open.empty() && !StartsWith(entry, open.back())) {
                closeTop();
                continue;  // the same entry again, against the next group out
            }
            tree += "START TEST_GROUP " + LastPart(entry) + ", ACTIVE\n";
            open.push_back(entry);
            ++i;
            continue;
        }
        ++i;
        if (open.empty()) continue;  // a test case outside every group is left out
        std::string remainder = Without(entry, open.back().size());
        // Without "TC_" in the rest, the entry is taken to belong one group further out. With
        // "/A/" and "/A/LONG/" open, "/A/TC_1" is shorter than the inner path and leaves nothing;
        // after LONG is closed, cutting "/A/" gives "TC_1".
        if (remainder.find("TC_") == std::string::npos) {
            closeTop();
            // Closing the innermost group left none open: the entry is left
            // out, as a test case outside every group is.
            if (open.empty()) continue;
            remainder = Without(entry, open.back().size());
        }
        // The remainder serves as the test-case name, so it has to match a table row for that
        // row's activity check to count.
        const std::string line = remainder + (IsTestCaseActive(remainder.c_str()) ? ", ACTIVE" : ", NOT_ACTIVE");
        log->AppSetting_WriteVroLog(kvlog::kEngine, kvlog::kEntry, " Test case - %s\n", line);
        tree += line + "\n";
    }
    while (!open.empty()) closeTop();
    tree += "END TEST_SUITE " + suite + "\n";
    return tree;
}

// ---- device search ---------------------------------------------------------------

bool TestCaseHandler::RunDeviceSearchSetUp() {
    // The result is not looked at: the search goes to whatever stack the
    // binding holds.
    return SelectStack(key_, key_.c_str());
}

uint32_t TestCaseHandler::DeviceTypeOf(const std::string& deviceTypeFilter) {
    if (deviceTypeFilter.empty()) return kDefaultDeviceType;
    // The leading decimal number, clamped to int (0 when there is none).
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(deviceTypeFilter.c_str(), &end, 10);
    // A long can be wider than int; clamping first keeps the cast below from dropping high bits.
    if (value > INT_MAX) value = INT_MAX;
    if (value < INT_MIN) value = INT_MIN;
    uint32_t type = static_cast<uint32_t>(static_cast<int>(value));
    // With both low bits clear, only bit 0x80 survives and the default is added: "128" gives 0x83,
    // while "4" and "abc" give 3. "1" is kept as it is.
    if ((type & kDeviceTypeBits) == 0) type = (type & kDeviceTypeKeptBit) | kDefaultDeviceType;
    return type;
}

bool TestCaseHandler::StartDeviceSearch(const std::string& filter, const std::string& mask) {
    CStackInterface* stack = CStackInterface::GetInstance(key_);
    // The set-up uses the key itself as the test-case name, so it changes the stack only when the
    // table has a row of that name.
    RunDeviceSearchSetUp();
    return stack->DSR_StartDeviceSearch(filter, mask) != 0;
}

bool TestCaseHandler::StartDeviceSearchEx(const std::string& filter, const std::string& mask,
                                          const std::string& deviceTypeFilter) {
    // The pointer may be taken before the selection because the holder outlives every change of
    // the module.
    CStackInterface* stack = CStackInterface::GetInstance(key_);
    RunDeviceSearchSetUp();
    return stack->DSR_StartDeviceSearchEx(filter, mask, DeviceTypeOf(deviceTypeFilter)) != 0;
}

bool TestCaseHandler::GetDeviceSearchCache(const std::string& filter, const std::string& mask) {
    CStackInterface* stack = CStackInterface::GetInstance(key_);
    // Reading the cache goes through the same set-up, so this call can replace the stack as well.
    RunDeviceSearchSetUp();
    return stack->DSR_GetDeviceSearchCache(filter, mask) != 0;
}

bool TestCaseHandler::StopDeviceSearch() {
    // No set-up here: a selection could swap out the very stack on which the search is running.
    CStackInterface::GetInstance(key_)->DSR_StopDeviceSearch();
    return true;
}

// ---- small fields ------------------------------------------------------------------

DatabaseHelper* TestCaseHandler::GetDatabaseHelper() {
    std::lock_guard<std::mutex> guard(lock_);
    return m_pDatabaseHelper;
}

void TestCaseHandler::SetMyRole(int role) {
    std::lock_guard<std::mutex> guard(lock_);
    m_role = role;
}

int TestCaseHandler::GetMyRole() {
    std::lock_guard<std::mutex> guard(lock_);
    return m_role;
}

void TestCaseHandler::SetTestContext(BasicPixitContext* context) {
    std::lock_guard<std::mutex> guard(lock_);
    // Just the pointer is stored; the context must live for as long as callers may fetch it.
    m_pTestContext = context;
}

BasicPixitContext* TestCaseHandler::GetTestContext() {
    std::lock_guard<std::mutex> guard(lock_);
    return m_pTestContext;
}

// An address of all zeros counts as not set and gives null. Otherwise the result points at the
// member array, so a later SetPeerAddress changes what the caller reads through it.
const uint8_t* TestCaseHandler::GetPeerAddress() {
    std::lock_guard<std::mutex> guard(lock_);
    for (uint8_t octet : m_peerAddress) {
        if (octet != 0) return m_peerAddress;
    }
    return nullptr;
}

void TestCaseHandler::SetPeerAddress(const uint8_t* address) {
    std::lock_guard<std::mutex> guard(lock_);
    // Null clears the address, after which GetPeerAddress gives null; otherwise the source must
    // hold as many octets as the member array.
    if (address == nullptr) {
        std::memset(m_peerAddress, 0, sizeof m_peerAddress);
    } else {
        std::memcpy(m_peerAddress, address, sizeof m_peerAddress);
    }
}

void TestCaseHandler::SetFindByTypeValueNotFound(uint8_t flag) {
    std::lock_guard<std::mutex> guard(lock_);
    m_findByTypeValueNotFound = flag;
}

uint8_t TestCaseHandler::GetFindByTypeValueNotFound() {
    std::lock_guard<std::mutex> guard(lock_);
    return m_findByTypeValueNotFound;
}

void TestCaseHandler::SetForwardReadByTypeError(uint8_t flag) {
    std::lock_guard<std::mutex> guard(lock_);
    m_forwardReadByTypeError = flag;
}

uint8_t TestCaseHandler::GetForwardReadByTypeError() {
    std::lock_guard<std::mutex> guard(lock_);
    return m_forwardReadByTypeError;
}

uint16_t TestCaseHandler::GetServiceChangedCccdHandle() {
    std::lock_guard<std::mutex> guard(lock_);
    return m_handleServiceChangedCCCD;
}

TestCaseHandler::WaitHandleArray TestCaseHandler::GetWaitHandles() {
    std::lock_guard<std::mutex> guard(lock_);
    // Returned by value: a caller keeps the handles of that moment and must fetch them again after
    // a new stack selection.
    return m_waitHandleArray;
}
