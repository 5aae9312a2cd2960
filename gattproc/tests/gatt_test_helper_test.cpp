// The helper core: the registry and its bindings, the prompt texts, security
// registration, the device-info file and the link-security queries.
#include <atomic>
#include <thread>

#include "gattdb/link_security.h"
#include "gattproc/tests/support/gattproc_fixture.h"
#include "runtime/pics_pixit_processor.h"
#include "valuetext/att_trace_formatter.h"

namespace gptest {
namespace {

using HelperTest = GattProcFixture;

// Looking up a known name gives the same pointer again, and a new name makes a new helper with a
// context of its own. The checks with rfind(text, 0) == 0 ask whether the prompt starts with the
// text. The %s in it is still unfilled at this point.
TEST_F(HelperTest, RegistryGivesOneHelperPerName) {
    EXPECT_EQ(GattTestHelper::GetInstance(key_), helper_);
    GattTestHelper* other = GattTestHelper::GetInstance(key_ + "-other");
    ASSERT_NE(other, helper_);
    EXPECT_NE(other->GetContext(), helper_->GetContext());
    EXPECT_EQ(other->GetName(), key_ + "-other");
    EXPECT_EQ(other->m_ConnectPrompt.rfind("{1001,%s," + key_ + "-other}Please initiate", 0), 0u);
    EXPECT_EQ(GattTestHelper::GetInstance("GATT")->m_ConnectPrompt.rfind("{1001,%s,GATT}Please initiate", 0), 0u);
}

// The partner objects are found under the helper's own name, so each must be the instance that its
// class gives for key_. The handler and the chci object get the helper's context by pointer, which
// means that a change made through context_ is seen by them too.
TEST_F(HelperTest, ConstructorBindsTheObjectsOfItsNameAndLendsTheContext) {
    EXPECT_EQ(helper_->GetTestCaseHandler(), handler_);
    EXPECT_EQ(helper_->GetPicsPixit(), PicsPixitProcessor::GetInstance(key_));
    EXPECT_EQ(helper_->GetChci(), ChciHandler::GetInstance(key_));
    EXPECT_EQ(helper_->GetAttTrace(), AttTraceFormatter::GetInstance(key_));
    EXPECT_EQ(handler_->GetTestContext(), context_);
    EXPECT_EQ(chci_->Context(), context_);
    EXPECT_EQ(context_->GetSuiteName(), key_);
    EXPECT_FALSE(helper_->GetServiceChangedIndication());
}

// One prompt field, picked by pointer to member, with the code and the text expected in it.
struct PromptRow {
    std::string GattTestHelper::*field;
    const char* text;  // after the code group "{<code>,%s,<name>}"
    const char* code;
};

TEST_F(HelperTest, PromptTextsCarryTheirCodeAndTheName) {
    const PromptRow rows[] = {
        {&GattTestHelper::m_ConnectPrompt,
         "Please initiate a GATT connection to the VRO.\n\nDescription: Verify that the Implementation Under Test "
         "(IUT) can initiate GATT connect request to VRO.",
         "1001"},
        {&GattTestHelper::m_ConnectBrEdrPrompt,
         "Please initiate a GATT connection over BR/EDR to the VRO.\n\nDescription: Verify that the Implementation "
         "Under Test (IUT) can initiate GATT connect request over BR/EDR to VRO.",
         "1002"},
        {&GattTestHelper::m_DisconnectOkPrompt, "Please press OK button to disconnect the link.", "1004"},
        {&GattTestHelper::m_DisconnectPrompt,
         "Please initiate a GATT disconnection to the VRO.\n\nDescription: Verify that the Implementation Under Test "
         "(IUT) can initiate GATT disconnect request to VRO.",
         "1005"},
        {&GattTestHelper::m_ConnectablePrompt,
         "Please prepare IUT into a connectable mode.\n\nDescription: Verify that the Implementation Under Test (IUT) "
         "can accept GATT connect request from VRO.",
         "1007"},
    };
    // The expected string is put together from the row and key_. With code 1004, for example, it
    // begins {1004,%s, and then comes the name, so a format call made with this prompt needs
    // exactly one string argument.
    for (const PromptRow& row : rows) {
        SCOPED_TRACE(row.code);
        EXPECT_EQ(helper_->*row.field, std::string("{") + row.code + ",%s," + key_ + "}" + row.text);
    }
}

// Helpers are made on the test thread while another thread looks one up (as
// the database's timer threads do); run under ThreadSanitizer by hand.
TEST_F(HelperTest, GetInstanceFromAnotherThreadWhileHelpersAreMade) {
    std::atomic<bool> done{false};
    // The reader thread just counts, and the assertion is made on the test thread after the join.
    std::atomic<int> mismatches{0};
    // The lambda uses done, mismatches and the fixture by reference, so the thread has to be
    // joined before any of them goes away.
    std::thread reader([&] {
        while (!done.load()) {
            if (GattTestHelper::GetInstance(key_) != helper_) ++mismatches;
            (void)gattdb::CurrentLinkSecurityInformation(key_);
        }
    });
    std::vector<GattTestHelper*> made;
    // Each new name adds an entry to the registry while the reader looks up key_ in it, both
    // directly and through the database's security query.
    for (int i = 0; i < 20; ++i) made.push_back(GattTestHelper::GetInstance(key_ + "-" + std::to_string(i)));
    // Must come before the join: the reader loops until it sees this flag, and join would
    // otherwise wait without end.
    done.store(true);
    reader.join();
    EXPECT_EQ(mismatches.load(), 0);
    // The second lookup shows that later additions neither moved nor replaced the helpers made
    // earlier.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(GattTestHelper::GetInstance(key_ + "-" + std::to_string(i)), made[i]);
}

// One call of RegisterSecurity. The calls are listed in the order they must be made, and a level
// of -1 marks the mode that makes no LE registration.
struct RegisterRow {
    const char* name;
    int mode;
    const char* pixitType;   // null: not stored
    const char* pixitValue;
    std::vector<std::string> calls;
    int level;               // of the LE registrations, -1: none
};

// Mode 2 makes a single BR/EDR registration. Modes 0 and 1 first drop the existing LE
// registrations, then register incoming and outgoing. The level is 0x4000 when the confirmation
// PIXIT is a BOOLEAN with the value TRUE. If it is absent, FALSE or of another type, the level is
// 0x2000.
TEST_F(HelperTest, RegisterSecurityPassesTheModesLevel) {
    const RegisterRow rows[] = {
        {"BrEdr", 2, nullptr, nullptr, {"RVK_SECRegisterSecurity"}, -1},
        {"LeMissing", 0, nullptr, nullptr,
         {"RVK_SEC_LE_Unregister_All_LE_Security", "RVK_SEC_LE_Register_Incoming_LE_Security",
          "RVK_SEC_LE_Register_Outgoing_LE_Security"},
         0x2000},
        {"LeConfirmation", 1, "BOOLEAN", "TRUE",
         {"RVK_SEC_LE_Unregister_All_LE_Security", "RVK_SEC_LE_Register_Incoming_LE_Security",
          "RVK_SEC_LE_Register_Outgoing_LE_Security"},
         0x4000},
        {"LeNoConfirmation", 1, "BOOLEAN", "FALSE",
         {"RVK_SEC_LE_Unregister_All_LE_Security", "RVK_SEC_LE_Register_Incoming_LE_Security",
          "RVK_SEC_LE_Register_Outgoing_LE_Security"},
         0x2000},
        {"LeMistyped", 1, "INTEGER", "1",
         {"RVK_SEC_LE_Unregister_All_LE_Security", "RVK_SEC_LE_Register_Incoming_LE_Security",
          "RVK_SEC_LE_Register_Outgoing_LE_Security"},
         0x2000},
    };
    // The order of the rows matters. A stored PIXIT value is not removed between rows, so
    // LeMissing has to run before the first row that stores one.
    for (const RegisterRow& row : rows) {
        SCOPED_TRACE(row.name);
        control_->ClearJournal();
        if (row.pixitType != nullptr)
            Pixit("TSPX_secure_simple_pairing_pass_key_confirmation", row.pixitType, row.pixitValue);
        EXPECT_TRUE(helper_->RegisterSecurity(row.mode));
        // The lookup goes by the start of the name, so it returns the BR/EDR and LE calls
        // together. An extra call, or two in the wrong order, fails the comparison.
        EXPECT_EQ(Calls("RVK_SEC"), row.calls);
        if (row.level < 0) {
            EXPECT_EQ(ArgValue("RVK_SECRegisterSecurity", 0), 0u);
            EXPECT_EQ(ArgValue("RVK_SECRegisterSecurity", 1), 31u);
        } else {
            for (const char* name : {"RVK_SEC_LE_Register_Incoming_LE_Security", "RVK_SEC_LE_Register_Outgoing_LE_Security"}) {
                EXPECT_EQ(ArgValue(name, 0), 1u);
                EXPECT_EQ(ArgValue(name, 1), static_cast<uint64_t>(row.level));
            }
        }
    }
    // These lines come from the first row. They are still there after the loop because
    // ClearJournal empties the record of calls and not the captured log.
    EXPECT_TRUE(HasLine(kvlog::kEntry, "RegisterSecurity - mode = 2"));
    EXPECT_TRUE(HasLine(kvlog::kExit, "RegisterSecurity"));
}

// The outgoing registration is the last call in LE mode, and its zero result turns the return
// value to false. In mode 2 the one registration decides it.
TEST_F(HelperTest, RegisterSecurityGivesTheLastCallsResult) {
    ASSERT_TRUE(control_->SetResult("RVK_SEC_LE_Register_Outgoing_LE_Security", 0));
    EXPECT_FALSE(helper_->RegisterSecurity(1));
    ASSERT_TRUE(control_->SetResult("RVK_SECRegisterSecurity", 0));
    EXPECT_FALSE(helper_->RegisterSecurity(2));
}

TEST_F(HelperTest, UpdateSecurityRows) {
    const uint16_t level = 0x1234;
    // Mode 2 toggles the BR/EDR security, and the check expects 1 as the argument, not the level
    // that was passed in.
    EXPECT_TRUE(helper_->UpdateSecurity(2, &level));
    EXPECT_EQ(Calls("RVK_SEC"), std::vector<std::string>{"RVK_SECToggleSecurity"});
    EXPECT_EQ(ArgValue("RVK_SECToggleSecurity", 0), 1u);

    control_->ClearJournal();
    EXPECT_TRUE(helper_->UpdateSecurity(1, &level));
    EXPECT_EQ(Calls("RVK_SEC"), (std::vector<std::string>{"RVK_SEC_LE_Change_Incoming_LE_Security",
                                                          "RVK_SEC_LE_Change_Outgoing_LE_Security"}));
    EXPECT_EQ(ArgValue("RVK_SEC_LE_Change_Outgoing_LE_Security", 1), 0x1234u);

    control_->ClearJournal();
    // The failing result is set before the null case on purpose. With no level there is no call,
    // so the result cannot matter and the answer is true. The next call has a level, reaches the
    // outgoing change and returns false.
    ASSERT_TRUE(control_->SetResult("RVK_SEC_LE_Change_Outgoing_LE_Security", 0));
    EXPECT_TRUE(helper_->UpdateSecurity(1, nullptr));
    EXPECT_TRUE(Calls("RVK_SEC").empty());
    EXPECT_FALSE(helper_->UpdateSecurity(1, &level));
}

// The flag is set to before, the file is loaded, and after is what the flag must then hold. Rows
// where the two differ show a change. Rows where they are equal show that the flag was kept.
struct DeviceInfoRow {
    const char* name;
    std::optional<std::string> file;  // nullopt: no file
    bool before;
    bool after;
};

// Finding the key anywhere in the first word is enough to set the flag, and the number 1 alone
// turns it on. A 0, a 2, a missing number, a non-number or one too large turns it off. A missing
// file or a word without the key leaves it as it was.
TEST_F(HelperTest, LoadDeviceInfoRows) {
    // This word is 24 + 1976 = 2000 characters long. The key is seen at its start, but the word is
    // read up to a bound, and what is left of it stands where the number should be, so the flag
    // goes off.
    const std::string longWordWithKey = "ServiceChangedIndication" + std::string(1976, 'x') + " 1\n";
    // Here the key ends at character 1124, beyond the part of the word that is read. It counts as
    // another word, and the 1 after it has no effect.
    const std::string longWordKeyLate = std::string(1100, 'x') + "ServiceChangedIndication 1\n";
    const DeviceInfoRow rows[] = {
        {"Missing", std::nullopt, true, true},
        {"On", "ServiceChangedIndication 1\n", false, true},
        {"Two", "ServiceChangedIndication 2\n", true, false},
        {"Off", "ServiceChangedIndication 0\n", true, false},
        {"OtherWordKeepsOff", "Something 1\n", false, false},
        {"OtherWordKeepsOn", "Something 0\n", true, true},
        {"NoNumber", "ServiceChangedIndication\n", true, false},
        {"NotANumber", "ServiceChangedIndication yes\n", true, false},
        {"HugeNumber", "ServiceChangedIndication 99999999999999999999999\n", true, false},
        {"KeyInsideTheWord", "xServiceChangedIndicationx 1\n", false, true},
        {"LongWordRestIsNoNumber", longWordWithKey, true, false},
        {"LongWordKeyBeyondTheBound", longWordKeyLate, false, false},
    };
    for (const DeviceInfoRow& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one folder, so a file left by an earlier run would hide the missing-file
        // case. Removing a file that does not exist is not an error.
        std::filesystem::remove(stateFolder_ / "DeviceInfo.txt");
        if (row.file) WriteStateFile("DeviceInfo.txt", *row.file);
        helper_->SetServiceChangedIndication(row.before);
        // Without this, an exit line logged for an earlier row could satisfy the check for this
        // one.
        common::test::ClearCaptured();
        helper_->LoadDeviceInfo();
        EXPECT_EQ(helper_->GetServiceChangedIndication(), row.after);
        EXPECT_TRUE(HasLine(kvlog::kEntry, "LoadDeviceInfo()"));
        // The exit line is expected exactly when a file was there. For a missing file the
        // procedure logs its entry and returns without it.
        EXPECT_EQ(HasLine(kvlog::kExit, std::string("LoadDeviceInfo() - service changed = ") +
                                            (row.after ? "TRUE" : "FALSE")),
                  row.file.has_value());
    }
}

// The queries take the IUT address from the context, so it has to be set first. isAuthenticated
// works in two steps: it fetches the current security information, here 5, and passes that on as
// the level to SEC_LE_IsAuthenticated.
TEST_F(HelperTest, LinkSecurityQueriesAskForTheIutAddress) {
    const uint8_t iut[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    context_->SetBdAddrIut(iut);
    ASSERT_TRUE(control_->SetState("RVK_SEC_LE_Get_Current_Security_Information", 5));
    ASSERT_TRUE(control_->SetState("SEC_LE_IsAuthenticated", 1));

    EXPECT_EQ(helper_->getCurrentSecurityInformation(), 5);
    EXPECT_EQ(ArgOctets("RVK_SEC_LE_Get_Current_Security_Information", 0), std::vector<uint8_t>(iut, iut + 6));
    EXPECT_TRUE(HasLine(kvlog::kEntry, "getCurrentSecurityInformation()"));
    EXPECT_TRUE(HasLine(kvlog::kExit, "getCurrentSecurityInformation()"));

    EXPECT_TRUE(helper_->isAuthenticated());
    EXPECT_TRUE(HasLine(kvlog::kDetail, "level = 0x0005"));
    EXPECT_EQ(ArgValue("SEC_LE_IsAuthenticated", 0), 5u);

    // The database's access checks of the suite reach the helper.
    common::test::ClearCaptured();
    // These database functions get just the suite name and find the helper through it. The entry
    // line in the freshly cleared log proves that the answer came by that way.
    EXPECT_TRUE(gattdb::IsLinkAuthenticated(key_));
    EXPECT_EQ(gattdb::CurrentLinkSecurityInformation(key_), 5);
    EXPECT_TRUE(HasLine(kvlog::kEntry, "isAuthenticated"));
}

// The value 0xFFFF stands for no security information. The second step is then skipped, and the
// answer is false although SEC_LE_IsAuthenticated is set to say yes.
TEST_F(HelperTest, NoSecurityInformationIsNotAuthenticated) {
    ASSERT_TRUE(control_->SetState("RVK_SEC_LE_Get_Current_Security_Information", 0xFFFF));
    ASSERT_TRUE(control_->SetState("SEC_LE_IsAuthenticated", 1));
    EXPECT_FALSE(helper_->isAuthenticated());
    EXPECT_TRUE(control_->Calls("SEC_LE_IsAuthenticated").empty());
    EXPECT_TRUE(HasLine(kvlog::kDetail, "level = 0xFFFF"));
}

TEST_F(HelperTest, LinkStateForwarders) {
    ASSERT_TRUE(control_->SetState("ATT_GetMTU_SIZE", 158));
    EXPECT_EQ(helper_->GetMtuSize(), 158);
    const uint8_t random[6] = {1, 2, 3, 4, 5, 0xC6};
    // Setting a random address stores the six octets and also marks the own address as random.
    // Going back to the public address clears that mark.
    helper_->SetOwnRandomAddress(random);
    EXPECT_TRUE(context_->GetOwnAddrRandom());
    EXPECT_EQ(std::vector<uint8_t>(context_->GetOwnAddress(), context_->GetOwnAddress() + 6),
              std::vector<uint8_t>(random, random + 6));
    helper_->UsePublicOwnAddress();
    EXPECT_FALSE(context_->GetOwnAddrRandom());
    // The peer's address type is derived from the context's flag: 1 for random and 0 for public.
    context_->SetPeerAddrRandom(true);
    EXPECT_EQ(helper_->GetPeerAddrType(), 1);
    context_->SetPeerAddrRandom(false);
    EXPECT_EQ(helper_->GetPeerAddrType(), 0);
}

// The first argument is the bondable choice and the second asks to wait. Without the wait, the
// access request goes out once and the bondable mode is not set, even though true was passed.
TEST_F(HelperTest, InitiateLeSecurityWithoutWaitIgnoresBondable) {
    context_->SetSecurityEnabled(true);
    EXPECT_EQ(helper_->InitiateLeSecurity(true, false), PASS);
    EXPECT_EQ(Calls("SEC_leAccessReq").size(), 1u);
    EXPECT_TRUE(Calls("RVK_SEC_LE_Set_Bondable_Mode").empty());
}

// With security off in the context, the waiting form returns PASS at once and sends no access
// request, so PASS by itself does not mean that the link was secured.
TEST_F(HelperTest, InitiateLeSecurityWithWaitSkipsWhenSecurityIsOff) {
    context_->SetSecurityEnabled(false);
    EXPECT_EQ(helper_->InitiateLeSecurity(true, true), PASS);
    EXPECT_TRUE(Calls("SEC_leAccessReq").empty());
}

}  // namespace
}  // namespace gptest
