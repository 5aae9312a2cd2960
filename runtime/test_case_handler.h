// TestCaseHandler: the engine object of a test suite, one per ETS instance
// key. It holds the suite's test-case table, selects and brings up the
// protocol stack for a test case or a device search, starts test functions,
// builds the test tree text for the host, and keeps the state that the event
// wait and the event handlers of a running test case share: the 16 wait
// slots (two per module queue), the peer address, the pending security
// request and the role.
//
// Wait slots: 2k and 2k+1 hold the two handles of one module queue, modules
// in this order: 0-1 HCI, 2-3 ATT, 4-5 MMI, 6-7 SEC (also SEC_LE), 8-9 DB,
// 10-11 EH, 12-13 SDAP, 14-15 L2CAP. The odd slot is the queue's data-ready
// event. The MMI, DB and EH pairs are filled by the constructor, the stack's
// five pairs at every stack selection (SetHandleArrays).
//
// GATT database: the constructor makes the handler's UUID registry (the key
// "GATT" records 0x2905 in it); LoadDatabase builds the database file object
// (CdbHelper) and the request side (DatabaseHelper), which the handler owns
// until FreeDatabase or the next LoadDatabase; the members and forwarders are
// declared by gattdb/test_case_handler_database.inc.
//
// Event wait and event handlers: declared by events/test_case_handler_events.inc
// (with the ATT and security lists it includes) and defined in events/; the
// Current Time text is the value-text object's (defined in valuetext/).
//
// OWNERSHIP: handlers are made by GetInstance, kept in a process-wide
// registry and never destroyed. The table and the test path list belong to
// the suite (constant data); the test context belongs to its GATT test helper.
//
// THREAD-SAFETY: GetInstance may be called from any thread. StartTestCase
// runs on the test-case thread; device search and GetTestTree on host
// threads. The table pointers, the wait slots and the small fields are
// locked; the stack selection and the copy of the stack's wait handles are
// one locked step. The host must still not start a device search while a
// test case runs (both bring the same stack up).
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os/handle.h"
#include "runtime/test_case_table.h"

class CdbHelper;
class DatabaseHelper;
class UuidRegistry;
class BasicPixitContext;
namespace stack {
struct LeSecurityInfo;
}
struct AttValueStruct;
// Event records and the expected-event list of the event wait's members.
class ExpectedEventList;
class StackEvent;
union mmi_event;
union db_event;
union eh_event;

class TestCaseHandler {
public:
    static constexpr int kWaitSlotCount = 16;
    using WaitHandleArray = std::array<os::Handle, kWaitSlotCount>;
    static constexpr int kPeerAddressLength = 6;

    // The handler of the key, created with that key on first use; never null.
    static TestCaseHandler* GetInstance(const std::string& key);

    // Has Common write each row's stack index and version, then keeps the
    // table and the list (either may be null).
    void LoadTestCaseInformation(TCData* table, std::string* testPathList);
    // Copies the stack's handle pairs (binding of key) into slots 0-3, 6-7
    // and 12-15; a pair the stack does not give leaves its slots as they are.
    void SetHandleArrays(const std::string& key);
    // Selects the stack of the name's row through the binding of key, copies
    // its wait handles, and brings it up (RVK_InitStack). False without a
    // table, without a row, when the selection fails or the stack refuses.
    bool SelectStack(const std::string& key, const char* testCaseName);
    // Runs the named test case on the calling thread; its verdict, NONE when
    // it cannot start, INCONC when its test function throws.
    int StartTestCase(const char* testCaseName);

    // The first row whose name equals the name ignoring case.
    TestFunction FindTestFunction(const char* testCaseName);
    IsActiveFunction FindIsActiveFunction(const char* testCaseName);
    bool IsTestCaseActive(const char* testCaseName);
    // 1 when the path ends with "/", 0 when not, -1 for a null path.
    static int IsGroupPath(const char* path);
    // The test tree text of the test path list, one line-feed-ended line each.
    std::string GetTestTree();

    // Device search through the stack of this handler's key; each call
    // selects and brings the stack up again first.
    bool StartDeviceSearch(const std::string& filter, const std::string& mask);
    bool StartDeviceSearchEx(const std::string& filter, const std::string& mask,
                             const std::string& deviceTypeFilter);
    bool GetDeviceSearchCache(const std::string& filter, const std::string& mask);
    bool StopDeviceSearch();
    // The device type a device-type filter text gives: 3 for an empty or
    // unreadable text; a value with neither bit 0 nor bit 1 becomes
    // (value AND 0x80) OR 3; other values as they are.
    static uint32_t DeviceTypeOf(const std::string& deviceTypeFilter);

    // ---- GATT database: the request side of the loaded database, or null
    // while none is loaded (the other members: gattdb's include below).
    DatabaseHelper* GetDatabaseHelper();

    void SetMyRole(int role);
    int GetMyRole();
    void SetTestContext(BasicPixitContext* context);
    BasicPixitContext* GetTestContext();
    // The peer address of the current connection, or null while it is all zero.
    const uint8_t* GetPeerAddress();
    // Written by the connection handlers; null clears it.
    void SetPeerAddress(const uint8_t* address);
    void SetFindByTypeValueNotFound(uint8_t flag);
    uint8_t GetFindByTypeValueNotFound();
    void SetForwardReadByTypeError(uint8_t flag);
    uint8_t GetForwardReadByTypeError();
    uint16_t GetServiceChangedCccdHandle();

    // ---- Event wait and event handlers: declared by events/, defined there.
#include "events/test_case_handler_events.inc"
    // ---- end of event wait

    // ---- GATT database members: declared by gattdb/, defined there.
#include "gattdb/test_case_handler_database.inc"
    // ---- end of GATT database

    // The text of a decoded Current Time value, through the value-text object
    // of this handler's key (defined in valuetext/).
    void GetFormattedCurrentTimeText(const AttValueStruct* value, std::string* text);

    // A copy of the 16 wait slots.
    WaitHandleArray GetWaitHandles();
    const std::string& GetKey() const { return key_; }

    TestCaseHandler(const TestCaseHandler&) = delete;
    TestCaseHandler& operator=(const TestCaseHandler&) = delete;

private:
    explicit TestCaseHandler(const std::string& key);
    ~TestCaseHandler() = default;  // handlers live for the process

    // The first row (up to the terminating one) whose name equals name
    // ignoring case, or null.
    const TCData* FindRow(const char* testCaseName);
    bool RunDeviceSearchSetUp();

    mutable std::mutex lock_;  // guards the fields below
    CdbHelper* m_pDbHelper = nullptr;            // owned; the database subsystem's
    DatabaseHelper* m_pDatabaseHelper = nullptr;  // owned; the database subsystem's
    UuidRegistry* m_pUuidRegistry = nullptr;      // owned; the database subsystem's
    TCData* m_pTable = nullptr;
    std::string* m_pTestPathList = nullptr;
    WaitHandleArray m_waitHandleArray{};
    uint32_t m_pendingPairingId = 0;
    std::string m_pendingPromptText;
    uint8_t m_pendingSecurityAddress[kPeerAddressLength] = {};
    uint8_t m_peerAddress[kPeerAddressLength] = {};
    std::string key_;
    int m_role = 0;
    uint8_t m_findByTypeValueNotFound = 0;
    uint8_t m_forwardReadByTypeError = 0;
    BasicPixitContext* m_pTestContext = nullptr;
    uint16_t m_handleServiceChangedCCCD = 0;
};
