// GattTestHelper: the forwarders a test function reaches the suite's objects
// through. The plain ones are expanded from the member list's table; the
// ones that add something follow it.
#include <string>
#include <vector>

#include "codecs/att_value_struct.h"
#include "events/basic_pixit_context.h"
#include "events/expected_event.h"
#include "gattdb/database_timer_helper.h"
#include "gattdb/db_records.h"
#include "gattproc/chci_handler.h"
#include "gattproc/gatt_test_helper.h"
#include "runtime/db_interface.h"
#include "runtime/mmi_interface.h"
#include "runtime/pics_pixit_processor.h"
#include "runtime/stack_interface.h"
#include "runtime/test_case_handler.h"
#include "valuetext/att_trace_formatter.h"

// Where each table row's target is reached, at each call.
#define KV_GATT_FACADE_TARGET_STACK CStackInterface::GetInstance(m_Name)
// Targets held as members are used directly, while the others are looked up under this helper's
// name, so a forwarder reaches the instance registered for the same name.
#define KV_GATT_FACADE_TARGET_CONTEXT m_Context
#define KV_GATT_FACADE_TARGET_PROMPTS CmmiInterface::GetInstance(m_Name)
#define KV_GATT_FACADE_TARGET_HANDLER m_TestCaseHandler
#define KV_GATT_FACADE_TARGET_TIMERS DatabaseTimerHelper::GetInstance(m_Name)
#define KV_GATT_FACADE_TARGET_PIXIT PicsPixitProcessor::GetInstance(m_Name)
#define KV_GATT_FACADE_TARGET_CODECS CdbInterface::GetInstance(m_Name)
#define KV_GATT_FACADE_TARGET_CHCI m_Chci
#define KV_GATT_FACADE_TARGET_TRACE m_AttTrace

// Builds one member function from a table row. The row's target is pasted onto
// KV_GATT_FACADE_TARGET_, so it must match one of the suffixes above: CONTEXT gives
// m_Context->call. The member column holds the name with its parameter list, and call uses those
// parameter names. The cast bridges differing return types, such as an int returned as bool, and
// also lets void rows use the same return statement.
#define KV_GATT_FACADE_DEFINE(target, result, member, call)                          \
    result GattTestHelper::member {                                                  \
        return static_cast<result>(KV_GATT_FACADE_TARGET_##target->call);            \
    }
// Each table row becomes a definition here, so a new row needs a target macro above and must not
// repeat a function defined by hand below.
KV_GATT_FACADE_FORWARDERS(KV_GATT_FACADE_DEFINE)
#undef KV_GATT_FACADE_DEFINE

bool GattTestHelper::deleteHostLinkKey(const uint8_t* address) {
    // The stack takes the six address octets through a character pointer.
    return CStackInterface::GetInstance(m_Name)->HCI_deleteHostLinkKey(reinterpret_cast<const char*>(address)) != 0;
}

// The caller gives just the text; the address of the IUT is read from the context at the time of
// the call.
bool GattTestHelper::find_iut_mmi(const char* text) {
    return CmmiInterface::GetInstance(m_Name)->find_iut_mmi(text, m_Context->GetBdAddrIut());
}

bool GattTestHelper::close_iut_mmi_msg_box(const char* text) {
    return CmmiInterface::GetInstance(m_Name)->close_iut_mmi_msg_box(text, m_Context->GetBdAddrIut());
}

bool GattTestHelper::UpdateFixedLengthAttributeValue(uint16_t handle, uint16_t offset, const uint8_t* octets,
                                                     uint16_t length) {
    // The handler takes the length before the octets and the offset last.
    return m_TestCaseHandler->UpdateFixedLengthAttributeValue(handle, length, octets, offset);
}

// The include handles are put after the insertion, so that the step works on the database with the
// new file in it. It runs whether or not the insertion succeeded, and the result returned is that
// of the insertion alone.
bool GattTestHelper::InsertDatabaseFile(std::string fileName) {
    const bool inserted = m_TestCaseHandler->InsertDatabaseFile(fileName);
    m_TestCaseHandler->PutGattIncludeHanldes();
    return inserted;
}

// Keeps the same order as InsertDatabaseFile, with the include handles put once after all the
// files and not after each one.
bool GattTestHelper::InsertAllLeDatabaseFiles() {
    const bool inserted = m_TestCaseHandler->InsertAllLeDatabaseFiles();
    m_TestCaseHandler->PutGattIncludeHanldes();
    return inserted;
}

// The include handles follow the insertion here too, and a false result does not skip them.
bool GattTestHelper::InsertNumberOfFiles(uint32_t count) {
    const bool inserted = m_TestCaseHandler->InsertNumberOfFiles(count);
    m_TestCaseHandler->PutGattIncludeHanldes();
    return inserted;
}

// The two pointers are packed into one TimerBlock, handle word first. Both have the same type, so
// swapping them would compile without an error.
void GattTestHelper::CreateTimerForNotification(uint32_t dueTime, uint32_t period, uint16_t* handleWord,
                                                uint16_t* conditionWord) {
    DatabaseTimerHelper::GetInstance(m_Name)->CreateTimerForNotification(dueTime, period,
                                                                         gattdb::TimerBlock{handleWord, conditionWord});
}

void GattTestHelper::CreateTimerForIndication(uint32_t dueTime, uint32_t period, uint16_t* handleWord,
                                              uint16_t* conditionWord) {
    DatabaseTimerHelper::GetInstance(m_Name)->CreateTimerForIndication(dueTime, period,
                                                                       gattdb::TimerBlock{handleWord, conditionWord});
}

// Takes a due time but no period, unlike the two timers above, as it signals once.
void GattTestHelper::CreateNotificationSignalOnceTimer(uint32_t dueTime, uint16_t* handleWord,
                                                       uint16_t* conditionWord) {
    DatabaseTimerHelper::GetInstance(m_Name)->CreateNotificationSignalOnceTimer(
        dueTime, gattdb::TimerBlock{handleWord, conditionWord});
}

void GattTestHelper::CreateIndSignalOnceTimer(uint32_t dueTime, uint16_t* handleWord, uint16_t* conditionWord) {
    DatabaseTimerHelper::GetInstance(m_Name)->CreateIndSignalOnceTimer(dueTime,
                                                                       gattdb::TimerBlock{handleWord, conditionWord});
}

// The peer address is not a parameter: it is the IUT's address from the context, so the context
// must be set before this is called.
void GattTestHelper::lePeripheralConfig(AdvertisingParameters* parameters) {
    m_Chci->lePeripheralConfig(parameters, m_Context->GetBdAddrIut());
}
