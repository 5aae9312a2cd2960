// The op-code tables: unique op codes, the number of names per module, the
// SEC rows' modules, the error rows, and agreement with the op codes the
// stack contract names.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "events/event_op_tables.h"

namespace {

// One op-code table with what the tests expect of it: a label for failure messages, its rows, how
// many there are, and the prefix its names share. The tests walk all the tables through Tables()
// and look up single codes with FindOpRow. The rows are a span, a view that copies nothing, so the
// tables behind it must outlive the case.
struct TableCase {
    const char* module;
    std::span<const EventOpRow> rows;
    std::size_t count;
    const char* prefix;
};

// The one place where the expected row counts stand. Adding or removing a row in a table means
// changing its number here, or the count check fails.
std::vector<TableCase> Tables() {
    return {
        {"HCI", events::HciOpRows(), 58, "HCI_MODULE_"},  {"ATT", events::AttOpRows(), 39, "ATT_MODULE_"},
        {"SEC", events::SecOpRows(), 22, "SEC_"},         {"SDAP", events::SdapOpRows(), 6, "SDAP_"},
        {"L2CAP", events::L2capOpRows(), 7, "L2CAP_MODULE_"},
    };
}

// Uniqueness matters because FindOpRow is given nothing but a table and an op code: with two rows
// for one code, one of them could not be reached. The sets are made anew for each table, so
// different tables may use the same code, as they do with 0xFF.
TEST(OpTablesTest, OpCodesAndNamesAreUniqueAndCounted) {
    for (const TableCase& table : Tables()) {
        SCOPED_TRACE(table.module);
        std::set<int> ops;
        std::set<std::string> names;
        for (const EventOpRow& row : table.rows) {
            // insert reports false in second when the value is already in the set. The cast to int
            // makes the message print a number, since an octet would be printed as a character.
            EXPECT_TRUE(ops.insert(row.opCode).second) << "op 0x" << std::hex << int(row.opCode);
            EXPECT_TRUE(names.insert(row.name).second) << row.name;
            // rfind with position 0 can match only at the start, so a result of 0 means that the
            // name begins with the prefix. SEC_ also covers the names that begin with SEC_LE_.
            EXPECT_EQ(std::string(row.name).rfind(table.prefix, 0), 0u) << row.name;
        }
        EXPECT_EQ(table.rows.size(), table.count);
    }
}

TEST(OpTablesTest, ErrorRowsAreLoggedAsErrors) {
    for (const TableCase& table : Tables()) {
        SCOPED_TRACE(table.module);
        // Each of the five tables has its error row at 0xFF.
        const EventOpRow* error = events::FindOpRow(table.rows, 0xFF);
        // An ASSERT and not an EXPECT, because the pointer is used right after it. It ends the
        // whole test, so later tables are not looked at once a row is missing.
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->nameLevel, 4);
        EXPECT_NE(std::string(error->name).find("ERROR"), std::string::npos);
    }
    // The SEC table serves two modules and so has a second error row, at 0xFE, which belongs to
    // the LE module. The loop above does not reach it.
    const EventOpRow* secLeError = events::FindOpRow(events::SecOpRows(), 0xFE);
    ASSERT_NE(secLeError, nullptr);
    EXPECT_STREQ(secLeError->name, "SEC_LE_MODULE_ERROR");
    EXPECT_EQ(secLeError->module, kModuleSecLe);
}

// Holds in both directions: a name that starts with SEC_LE_ must carry the LE module, and any
// other name in the table must not. A new row with the wrong module fails here under its own name.
TEST(OpTablesTest, SecRowsNameTheirModule) {
    for (const EventOpRow& row : events::SecOpRows()) {
        SCOPED_TRACE(row.name);
        // Tests the start of the name alone, so LE further along in a name does not count.
        const bool le = std::string(row.name).rfind("SEC_LE_", 0) == 0;
        EXPECT_EQ(row.module, le ? kModuleSecLe : kModuleSec);
    }
}

TEST(OpTablesTest, EveryOpCodeTheStackContractNamesIsKnown) {
    namespace s = ::stack;
    // Ties a constant of the stack contract to the table that has to know it. A constant whose
    // value drifts away from its row shows up as a failed lookup or, for the SEC rows, possibly as
    // a wrong module.
    struct Known {
        std::span<const EventOpRow> rows;
        uint8_t opCode;
        int module;  // -1: any module of the table
    };
    // The module is given just for the SEC rows, as that table mixes two modules and a code could
    // be present under the wrong one. For the other tables, finding the row is enough. A new
    // constant in the contract is not picked up by itself; it needs a line here.
    const Known known[] = {
        {events::HciOpRows(), s::hci_op::kConnectionComplete, -1},
        {events::HciOpRows(), s::hci_op::kDisconnectionComplete, -1},
        {events::HciOpRows(), s::hci_op::kEncryptionChange, -1},
        {events::HciOpRows(), s::hci_op::kLeLongTermKeyNegativeReplyComplete, -1},
        {events::HciOpRows(), s::hci_op::kWriteInquiryModeComplete, -1},
        {events::HciOpRows(), s::hci_op::kWriteExtendedInquiryResponseComplete, -1},
        {events::HciOpRows(), s::hci_op::kLeConnectionComplete, -1},
        {events::HciOpRows(), s::hci_op::kLeAdvertisingReport, -1},
        {events::HciOpRows(), s::hci_op::kLeConnectionUpdateComplete, -1},
        {events::HciOpRows(), s::hci_op::kLeLongTermKeyRequest, -1},
        {events::HciOpRows(), s::hci_op::kLeEncryptComplete, -1},
        {events::HciOpRows(), s::hci_op::kResetComplete, -1},
        {events::HciOpRows(), s::hci_op::kSetEventMaskComplete, -1},
        {events::HciOpRows(), s::hci_op::kLeSetEventMaskComplete, -1},
        {events::HciOpRows(), s::hci_op::kReadBdAddrComplete, -1},
        {events::HciOpRows(), s::hci_op::kWriteLeHostSupportedComplete, -1},
        {events::HciOpRows(), s::hci_op::kWriteSimplePairingModeComplete, -1},
        {events::HciOpRows(), s::hci_op::kLeClearWhiteListComplete, -1},
        {events::HciOpRows(), s::hci_op::kLeAddDeviceToWhiteListComplete, -1},
        {events::HciOpRows(), s::hci_op::kLeSetScanParametersComplete, -1},
        {events::HciOpRows(), s::hci_op::kLeSetScanEnableComplete, -1},
        {events::HciOpRows(), s::hci_op::kLeSetAdvertisingParametersComplete, -1},
        {events::HciOpRows(), s::hci_op::kLeSetAdvertisingDataComplete, -1},
        {events::HciOpRows(), s::hci_op::kLeSetScanResponseDataComplete, -1},
        {events::HciOpRows(), s::hci_op::kLeSetAdvertiseEnableComplete, -1},
        {events::HciOpRows(), s::hci_op::kWriteScanEnableComplete, -1},
        {events::HciOpRows(), s::hci_op::kWriteLocalNameComplete, -1},
        {events::HciOpRows(), s::hci_op::kWriteClassOfDeviceComplete, -1},
        {events::HciOpRows(), s::hci_op::kDeleteStoredLinkKeyComplete, -1},
        {events::HciOpRows(), s::hci_op::kReadLocalVersionInformationComplete, -1},
        {events::HciOpRows(), s::hci_op::kLeRandomComplete, -1},
        {events::HciOpRows(), s::hci_op::kLeSetRandomAddressComplete, -1},
        {events::HciOpRows(), s::hci_op::kSetReservedLtAddrComplete, -1},
        {events::HciOpRows(), s::hci_op::kDeleteReservedLtAddrComplete, -1},
        {events::HciOpRows(), s::hci_op::kReadLocalSupportedCommandsComplete, -1},
        {events::HciOpRows(), s::hci_op::kSetConnectionlessSlaveBroadcastDataComplete, -1},
        {events::HciOpRows(), s::hci_op::kSetConnectionlessSlaveBroadcastComplete, -1},
        {events::HciOpRows(), s::hci_op::kRawEventInd, -1},
        {events::AttOpRows(), s::att_op::kConnectInd, -1},
        {events::AttOpRows(), s::att_op::kSrvHandleValueCfm, -1},
        {events::AttOpRows(), s::att_op::kSrvWriteCommandInd, -1},
        {events::AttOpRows(), s::att_op::kConnectBrEdrInd, -1},
        {events::AttOpRows(), s::att_op::kConnectBrEdrCfm, -1},
        {events::AttOpRows(), s::att_op::kTransactionTimeoutInd, -1},
        {events::AttOpRows(), s::att_op::kSrvSignedWriteCommandInd, -1},
        {events::SecOpRows(), s::sec_op::kLeEncryptionKeyRequestInd, kModuleSecLe},
        {events::SecOpRows(), s::sec_op::kLePairRequestInd, kModuleSecLe},
        {events::SecOpRows(), s::sec_op::kLeKeyDistributionInd, kModuleSecLe},
        {events::SecOpRows(), s::sec_op::kLeKeyNotification, kModuleSecLe},
        {events::SecOpRows(), s::sec_op::kLePairingCompleteInd, kModuleSecLe},
        {events::SecOpRows(), s::sec_op::kLeLtkRemoveInd, kModuleSecLe},
        {events::SecOpRows(), s::sec_op::kLeLocalCsrkNotification, kModuleSecLe},
        {events::SecOpRows(), s::sec_op::kLeLongTermKeyRequestInd, kModuleSecLe},
        {events::SecOpRows(), s::sec_op::kLeLocalCsrkRequestInd, kModuleSecLe},
        {events::SecOpRows(), s::sec_op::kLeRemoteCsrkRequestInd, kModuleSecLe},
        {events::SecOpRows(), s::sec_op::kLeRemoteCsrkNotification, kModuleSecLe},
        {events::SecOpRows(), s::sec_op::kLeAccessCfm, kModuleSecLe},
        {events::SecOpRows(), s::sec_op::kLinkKeyRequestInd, kModuleSec},
        {events::SecOpRows(), s::sec_op::kPairingCompleteInd, kModuleSec},
        {events::SecOpRows(), s::sec_op::kLinkKeyNotification, kModuleSec},
        {events::SecOpRows(), s::sec_op::kConfirmationRequestInd, kModuleSec},
        {events::SecOpRows(), s::sec_op::kAuthorizationRequestInd, kModuleSec},
        {events::SecOpRows(), s::sec_op::kPinRequestInd, kModuleSec},
        {events::SecOpRows(), s::sec_op::kAccessCfm, kModuleSec},
        {events::SecOpRows(), s::sec_op::kLinkKeyRemoveInd, kModuleSec},
        {events::SdapOpRows(), s::sdap_op::kServiceSearchRsp, -1},
        {events::SdapOpRows(), s::sdap_op::kSearchCompleteRsp, -1},
        {events::SdapOpRows(), s::sdap_op::kServiceAttributeRsp, -1},
        {events::SdapOpRows(), s::sdap_op::kRemoteDeviceRsp, -1},
        {events::SdapOpRows(), s::sdap_op::kEnumRemoteDeviceRsp, -1},
        {events::L2capOpRows(), s::l2cap_op::kLeConnectionUpdateInd, -1},
        {events::L2capOpRows(), s::l2cap_op::kLeConnectionUpdateCfm, -1},
        {events::L2capOpRows(), s::l2cap_op::kGroupCloseCfm, -1},
        {events::L2capOpRows(), s::l2cap_op::kGroupAddMemberCfm, -1},
        {events::L2capOpRows(), s::l2cap_op::kGroupRemoveMemberCfm, -1},
        {events::L2capOpRows(), s::l2cap_op::kCnlDataInd, -1},
    };
    for (const Known& k : known) {
        // The trace names the code in hexadecimal, since the entries have no label of their own.
        SCOPED_TRACE(::testing::Message() << "op 0x" << std::hex << int(k.opCode));
        const EventOpRow* row = events::FindOpRow(k.rows, k.opCode);
        // Stops the test at the first unknown code, because the row is read below. Codes after it
        // in the list are then not checked in that run.
        ASSERT_NE(row, nullptr);
        // Skips the comparison for the entries marked -1; module numbers are expected to be 0 or
        // above.
        if (k.module >= 0) {
            EXPECT_EQ(row->module, k.module);
        }
    }
    // Every ATT op code of the contract from 0x01 to 0x22 is a row.
    for (int op = s::att_op::kConnectInd; op <= s::att_op::kSrvWriteCommandInd; ++op)
        EXPECT_NE(events::FindOpRow(events::AttOpRows(), static_cast<uint8_t>(op)), nullptr) << op;
}

}  // namespace
