// The security-manager handlers over the simulated stack: LE keys by type,
// role, LTK and address; CSRKs; the keys distributed from fixed octets; the
// link-key store through the events; PIN and confirmation PIXITs; the
// prompts and their answers by tag; the access confirmations.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "events/key_random.h"
#include "events/link_key_file.h"
#include "events/state_files.h"
#include "events/tests/events_fixture.h"
#include "platform/os/handle.h"
#include "runtime/mmi_interface.h"
#include "runtime/ts_parameter_handler.h"
#include "stack/event_records.h"

namespace {

using events_test::EventsFixture;
using events_test::kEngine;
namespace rec = sim::records;
namespace sop = stack::sec_op;
using Octets = std::vector<uint8_t>;

// As text in array order this is 112233445516, the form used in the key file and in the delete
// call. The log lines print the octets reversed, as 0x165544332211. The six values differ, so a
// swapped order shows up.
const uint8_t kPeer[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x16};
const uint8_t kIut[6] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
// The link-key tests use these octets as a link key as well. Written in hex they begin
// 1020304050607080, the text that the log search looks for.
const uint8_t kLtk[16] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 1, 2, 3, 4, 5, 6, 7, 8};
const uint8_t kRand[8] = {9, 8, 7, 6, 5, 4, 3, 2};

Octets Of(const uint8_t* octets, std::size_t count) { return Octets(octets, octets + count); }

// Builds a stored key record for kPeer. The record starts out zeroed, so with zeroLtk the key
// simply stays at 16 zero octets while EDIV, Rand and the rest remain valid. That isolates the
// zero key as the one reason for a refusal.
stack::LeSecurityInfo Keys(uint8_t keyType, uint32_t roleOfKeys, bool zeroLtk = false) {
    stack::LeSecurityInfo info{};
    std::memcpy(info.PeerAddress, kPeer, 6);
    info.PeerAddressType = 0;
    info.KeyType = keyType;
    info.EncryptionKeySize = 12;
    if (!zeroLtk) std::memcpy(info.ltk, kLtk, 16);
    info.ediv = 0x1234;
    std::memcpy(info.RandValue, kRand, 8);
    info.csrk[0] = 0xC5;
    info.RoleofKeys = roleOfKeys;
    return info;
}

// Most tests here hand a record straight to the handler, without the wait loop, and then read the
// simulated stack's journal to see what was answered. Prompts are the exception: their answers
// come back through the MMI queue and have to be taken from there and passed on by the test.
class SecHandlersTest : public EventsFixture {
protected:
    void SetUp() override {
        EventsFixture::SetUp();
        context_ = std::make_unique<BasicPixitContext>(key_);
        context_->SetBdAddrIut(kIut);
        context_->SetTimeGuard(2000);
        handler_->SetTestContext(context_.get());
        char folder[] = "/tmp/kv-sec-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        folder_ = folder;
        events::test::SetStateFolder(folder_);
    }
    void TearDown() override {
        // These overrides are set through free functions and not through the fixture, so they are
        // put back here to keep fixed octets, a failing source or an old folder from reaching the
        // next test.
        events::test::SetKeyOctets(std::nullopt);
        events::test::SetKeySourceFails(false);
        events::test::SetStateFolder(std::nullopt);
        ::unlink((folder_ + "/link_key.txt").c_str());
        ::rmdir(folder_.c_str());
        common::test::SetAutoImplicitSend(std::nullopt);
        // The installed answer function uses this fixture's answer_, so it has to be gone before
        // the fixture is destroyed.
        common::test::SetAutoImplicitSendAnswer(nullptr);
        handler_->SetMyRole(0);
        handler_->SetTestContext(nullptr);
        handler_->cleanUpQueue(0);
        // A test may leave prompt answers unread. They are released here so that a later reader
        // does not take one for its own.
        DrainPrompts();
        EventsFixture::TearDown();
    }

    // Dispatches one SEC record as the wait would; the verdict.
    int Dispatch(StackEvent* raw, ExpectedEventList* list = nullptr) {
        // Takes ownership of the raw record, which is released when this method returns. The
        // handler gets a borrowed pointer, so callers can build the record inside the call.
        StackEventPtr event(raw);
        return handler_->secReceivedFromQueue(event.get(), list);
    }
    std::vector<sim::SimCall> Calls(const char* name) { return control_->Calls(name); }
    void Pixit(const char* name, const char* type, const char* value) {
        CTSParameterHandler::StoreParameter(key_, name, type, value);
    }
    // This consumes what it finds: one event is read and released. Asking twice for the same error
    // therefore gives true and then, if no other event is queued, false.
    bool ErrorEventQueued() {
        eh_event* event = nullptr;
        if (!CErrorHandler::GetInstance()->Read(&event)) return false;
        ReleaseEhEvent(event);
        return true;
    }

    // Prompts go to the host's automatic answer, which answers with answer_.
    void AnswerPromptsWith(std::optional<std::string> answer) {
        // The answer is kept in the fixture and looked up when a prompt asks for it, so a later
        // call changes what the installed function returns. An empty optional is how the tests
        // answer No or leave a prompt unanswered.
        answer_ = std::move(answer);
        common::test::SetAutoImplicitSend(true);
        common::test::SetAutoImplicitSendAnswer(
            [this](const std::string&, uint32_t) -> std::optional<std::string> { return answer_; });
    }
    // The answer event a prompt thread posted (null after 5 s).
    MmiEventPtr TakeAnswer() {
        CmmiInterface* mmi = CmmiInterface::GetInstance(key_);
        // The prompt is answered on another thread, so the handle has to be waited for before
        // reading. A timeout and an empty queue both give null, which the callers check before
        // they use the event.
        if (os::WaitForSingleObject(mmi->WaitHandle1(), 5000) != os::kWaitObject0) return nullptr;
        mmi_event* event = nullptr;
        if (!mmi->Read(&event)) return nullptr;
        return MmiEventPtr(event);
    }
    void DrainPrompts() {
        CmmiInterface* mmi = CmmiInterface::GetInstance(key_);
        mmi_event* event = nullptr;
        while (mmi->Read(&event)) ReleaseMmiEvent(event);
    }
    // Feeds a made-up answer straight to the handler, past the prompt and its queue. This lets a
    // test choose text, flag and tag freely, including combinations that the automatic answer
    // would not give.
    void Answer(const char* text, uint8_t flag, uint32_t tag) {
        MmiEventPtr event(MakeMmiAnswerEvent(text, flag, tag));
        handler_->mmiReceivedFromQueue(event.get(), nullptr);
    }

    std::unique_ptr<BasicPixitContext> context_;
    std::string folder_;
    std::optional<std::string> answer_;
};

// ---- LE keys -------------------------------------------------------------------------------

TEST_F(SecHandlersTest, EncryptionKeyRequestByKeyTypeRoleAndLtk) {
    // The requested and stored key types are separate because they need not be equal: a stored 5
    // serves a request for 4, but a stored 4 does not serve a request for 5. Likewise, role is the
    // handler's own and roleOfKeys belongs to the stored record.
    struct Case {
        const char* name;
        uint8_t requested;
        uint8_t stored;
        int role;
        uint32_t roleOfKeys;
        bool zeroLtk;
        bool accepted;
    };
    const Case cases[] = {
        {"same type", 4, 4, 1, 1, false, true},
        {"request 4 takes a stored 5", 4, 5, 1, 1, false, true},
        {"request 5 refuses a stored 4", 5, 4, 1, 1, false, false},
        {"role 2 with keys of role 1", 4, 4, 2, 1, false, true},
        {"role 2 with keys of role 0", 4, 4, 2, 0, false, false},
        {"role 3 with keys of role 0", 4, 4, 3, 0, false, true},
        {"role 4 with keys of role 1", 4, 4, 4, 1, false, false},
        {"role 5 with keys of role 0", 4, 4, 5, 0, false, false},
        {"role 5 with keys of role 1", 4, 4, 5, 1, false, false},
        {"zero LTK", 4, 4, 1, 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs an empty key list. If the record of type 5 from the second row were still
        // there, the third row's request for type 5 would find it and be accepted.
        control_->Reset();
        handler_->SetMyRole(c.role);
        control_->AddLeSecurityInfo(Keys(c.stored, c.roleOfKeys, c.zeroLtk));
        EXPECT_EQ(Dispatch(rec::SecLeEncryptionKeyRequest(kPeer, 0, c.requested)), PASS);
        const auto answers = Calls("SEC_encryptionKeyRequestRsp");
        ASSERT_EQ(answers.size(), 1u);
        const auto& a = answers[0].args;
        EXPECT_EQ(*a[0].octets, Of(kPeer, 6));  // the requester, either way
        EXPECT_EQ(a[1].value, c.accepted ? 1u : 0u);
        // An accepted answer names the type that was found, a refused one repeats the type that
        // was asked for. In the second row a request for 4 is thus answered with 5, and in the
        // third the refusal of a request for 5 also carries 5.
        EXPECT_EQ(a[2].value, c.accepted ? c.stored : c.requested);
        EXPECT_EQ(*a[3].octets, c.accepted ? Of(kLtk, 16) : Octets(16, 0));
        EXPECT_EQ(a[4].value, c.accepted ? 0x1234u : 0u);
        EXPECT_EQ(*a[5].octets, c.accepted ? Of(kRand, 8) : Octets(8, 0));
        // The security status is set once for either outcome, 1 with a key and 0 without, so a
        // refusal also has to reach the stack here.
        const auto status = Calls("SEC_SetSecurityStatusForLTK");
        ASSERT_EQ(status.size(), 1u);
        EXPECT_EQ(status[0].args[0].value, c.accepted ? 1u : 0u);
        // Comparing the two booleans checks both directions: the line must be there on a refusal
        // and must be missing on success. That is why the captured lines are cleared at the end of
        // each row.
        EXPECT_EQ(common::test::HasLogLine(kEngine, 4, "Error happened, Could not find Link Key."), !c.accepted);
        common::test::ClearCaptured();
    }
}

TEST_F(SecHandlersTest, LongTermKeyRequestMatchesEdivRandAddressAndType) {
    // The remaining seven octets are zero. The other address differs from kPeer in its first octet
    // alone, so a comparison that skipped that octet would wrongly accept it.
    uint8_t otherRand[8] = {1};
    uint8_t otherPeer[6] = {0x99, 0x22, 0x33, 0x44, 0x55, 0x16};
    struct Case {
        const char* name;
        const uint8_t* address;
        uint8_t type;
        uint16_t ediv;
        const uint8_t* rand;
        bool accepted;
    };
    // The first row matches in full and each later row changes a single field. A refusal therefore
    // points to the one comparison that caused it.
    const Case cases[] = {
        {"all match", kPeer, 0, 0x1234, kRand, true},
        {"EDIV differs", kPeer, 0, 0x1235, kRand, false},
        {"Rand differs", kPeer, 0, 0x1234, otherRand, false},
        {"address differs", otherPeer, 0, 0x1234, kRand, false},
        {"type differs", kPeer, 1, 0x1234, kRand, false},
    };
    // Role 5 is a telling choice, since the encryption-key test expects it to be refused with keys
    // of either role. The first row is accepted here all the same.
    handler_->SetMyRole(5);  // the role is not looked at
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        control_->Reset();
        control_->AddLeSecurityInfo(Keys(4, 0));
        Dispatch(rec::SecLeLongTermKeyRequest(c.address, c.type, c.ediv, c.rand));
        const auto answers = Calls("SEC_longTermKeyRequestRsp");
        ASSERT_EQ(answers.size(), 1u);
        const auto& a = answers[0].args;
        EXPECT_EQ(*a[0].octets, Of(c.address, 6));
        EXPECT_EQ(a[1].value, c.accepted ? 1u : 0u);
        EXPECT_EQ(a[2].value, c.accepted ? 4u : 0u);  // a refusal carries key type 0
        EXPECT_EQ(*a[3].octets, c.accepted ? Of(kLtk, 16) : Octets(16, 0));
        // The 12 is the key size from the stored record. A refusal has no record to take it from
        // and reports 16.
        EXPECT_EQ(a[4].value, c.accepted ? 12u : 16u);
    }
}

TEST_F(SecHandlersTest, CsrkRequestsTakeTheKeysOfTheirRole) {
    struct Case {
        uint8_t op;
        uint32_t roleOfKeys;
        bool accepted;
    };
    // The two requests want opposite records: the local CSRK comes from keys of role 0, the remote
    // one from keys of role 1. Each is tried with the right and the wrong role.
    for (const Case& c : {Case{sop::kLeLocalCsrkRequestInd, 0, true}, Case{sop::kLeLocalCsrkRequestInd, 1, false},
                          Case{sop::kLeRemoteCsrkRequestInd, 1, true}, Case{sop::kLeRemoteCsrkRequestInd, 0, false}}) {
        SCOPED_TRACE(::testing::Message() << "op " << int(c.op) << " role of keys " << c.roleOfKeys);
        control_->Reset();
        // The counter is given a recognisable value. A local answer carries 77 even when it is
        // refused, while a remote answer carries 0 even when it is accepted.
        control_->SetState("SEC_GetSecSignCounter", 77);
        control_->AddLeSecurityInfo(Keys(4, c.roleOfKeys));
        const bool local = c.op == sop::kLeLocalCsrkRequestInd;
        Dispatch(rec::SecLeCsrkRequest(c.op, kPeer, 0, 6));
        const auto answers = Calls(local ? "SEC_localCsrkRequestRsp" : "SEC_remoteCsrkRequestRsp");
        ASSERT_EQ(answers.size(), 1u);
        const auto& a = answers[0].args;
        EXPECT_EQ(*a[0].octets, Of(kPeer, 6));
        EXPECT_EQ(a[2].value, c.accepted ? 1u : 0u);
        // An accepted answer has the stored type 4. The request asks for type 6, and a refused
        // local answer repeats that 6, whereas a refused remote answer gives 4. The type alone
        // therefore does not tell a remote refusal from a success.
        EXPECT_EQ(a[3].value, c.accepted ? 4u : (local ? 6u : 4u));
        EXPECT_EQ((*a[4].octets)[0], c.accepted ? 0xC5 : 0);
        EXPECT_EQ(a[5].value, local ? 77u : 0u);
    }
}

TEST_F(SecHandlersTest, LtkRemoveFreesEveryRecord) {
    // The records are identical on purpose: three entries with the same address, type and role
    // must all go, not just the first match.
    for (int i = 0; i < 3; ++i) control_->AddLeSecurityInfo(Keys(4, 1));
    Dispatch(rec::Record(kModuleSecLe, sop::kLeLtkRemoveInd));
    EXPECT_TRUE(CStackInterface::GetInstance(key_)->SEC_LE_SecurityInformationList()->empty());
}

TEST_F(SecHandlersTest, TheStackDropsTheDeletedHostLtkOnly) {
    stack::LeSecurityInfo other = Keys(4, 1);
    other.PeerAddress[0] = 0x99;
    control_->AddLeSecurityInfo(Keys(4, 1));
    control_->AddLeSecurityInfo(other);
    // This second record of kPeer differs from the first in key type and role. Both have to go,
    // which shows that the deletion goes by address. The record with 0x99 in front lies between
    // them and must survive.
    control_->AddLeSecurityInfo(Keys(5, 0));
    CStackInterface::GetInstance(key_)->SEC_deleteHostLtk(kPeer);
    const stack::LeSecurityList* list = CStackInterface::GetInstance(key_)->SEC_LE_SecurityInformationList();
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(list->front()->PeerAddress[0], 0x99);
}

TEST_F(SecHandlersTest, KeysAreDistributedFromTheRandomSourceInDrawOrder) {
    // One distribution draws 58 octets: 16 for the LTK, 8 for Rand, 2 for EDIV, 16 for the IRK and
    // 16 for the CSRK. Octet n has the value n + 1, so each slice below shows where in the draw it
    // came from. A change to the drawing order breaks these checks.
    Octets fixed(58);
    for (std::size_t i = 0; i < fixed.size(); ++i) fixed[i] = static_cast<uint8_t>(i + 1);
    events::test::SetKeyOctets(fixed);
    const uint8_t identity[6] = {0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6};
    // The identity address differs from the IUT address set in SetUp, so the checks on the first
    // and the seventh argument can tell the two apart.
    std::memcpy(context_->GetOwnIdentityAddress(), identity, 6);
    control_->SetState("SEC_GetSecSignCounter", 5);
    EXPECT_EQ(Dispatch(rec::SecLeKeyDistribution(0x07)), PASS);
    const auto answers = Calls("SEC_keyDistributionRsp");
    ASSERT_EQ(answers.size(), 1u);
    const auto& a = answers[0].args;
    EXPECT_EQ(*a[0].octets, Of(kIut, 6));
    EXPECT_EQ(a[1].value, 7u);
    EXPECT_EQ(*a[2].octets, Octets(fixed.begin(), fixed.begin() + 16));       // LTK
    EXPECT_EQ(*a[4].octets, Octets(fixed.begin() + 16, fixed.begin() + 24));  // Rand
    // EDIV comes from offsets 24 and 25, which hold 25 and 26, with the low octet first: 25 + 26 *
    // 256 = 6681, or 0x1A19. It is drawn after Rand although it stands before Rand in the argument
    // list.
    EXPECT_EQ(a[3].value, 25u | 26u << 8);                                    // EDIV
    EXPECT_EQ(*a[5].octets, Octets(fixed.begin() + 26, fixed.begin() + 42));  // IRK
    EXPECT_EQ(*a[6].octets, Of(identity, 6));
    EXPECT_EQ(a[7].value, 0u);
    EXPECT_EQ(*a[8].octets, Octets(fixed.begin() + 42, fixed.end()));  // CSRK
    EXPECT_EQ(a[9].value, 5u);

    // Without random octets nothing is distributed and the wait ends.
    control_->ClearJournal();
    // A failing source has to stop the handler before it calls the stack, since the response would
    // otherwise carry keys that were not filled from random octets. The journal was cleared so
    // that the earlier call does not count.
    events::test::SetKeySourceFails(true);
    EXPECT_EQ(Dispatch(rec::SecLeKeyDistribution(0x07)), INCONC);
    EXPECT_TRUE(Calls("SEC_keyDistributionRsp").empty());
}

TEST_F(SecHandlersTest, TheKernelSourceDrawsDifferentKeysEachTime) {
    // Fixed octets would make both draws equal, so they are switched off explicitly. The
    // comparison with 16 zeros catches a key buffer that was left unfilled.
    events::test::SetKeyOctets(std::nullopt);
    Dispatch(rec::SecLeKeyDistribution(1));
    Dispatch(rec::SecLeKeyDistribution(1));
    const auto answers = Calls("SEC_keyDistributionRsp");
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_NE(*answers[0].args[2].octets, *answers[1].args[2].octets);
    EXPECT_NE(*answers[0].args[2].octets, Octets(16, 0));
}

// ---- link keys -------------------------------------------------------------------------------

TEST_F(SecHandlersTest, LinkKeyNotificationThenRequestThenRemove) {
    // No file yet: refused.
    Dispatch(rec::SecWithAddress(kModuleSec, sop::kLinkKeyRequestInd, kPeer));
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 8, "Could not open link_key.txt"));

    // The notification writes the file that the next request reads. Three requests are made in
    // this test, before the key is stored, while it is stored and after its removal, and their
    // answers are checked together further down in that order.
    Dispatch(rec::SecLinkKeyNotification(kPeer, kLtk));
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 8, "Successfully stored link key to link_key.txt bdAddr=0x332211"));
    struct stat info {};
    ASSERT_EQ(::stat((folder_ + "/link_key.txt").c_str(), &info), 0);
    // The file holds a link key, so its mode must give read and write to the owner and nothing to
    // group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    Dispatch(rec::SecWithAddress(kModuleSec, sop::kLinkKeyRequestInd, kPeer));
    // The result has to be set before the remove event, because the handler calls this function
    // while it handles the event. With the result 1 the line about a successful removal is
    // expected.
    control_->SetResult("HCI_deleteHostLinkKey", 1);
    Dispatch(rec::SecWithAddress(kModuleSec, sop::kLinkKeyRemoveInd, kPeer));
    Dispatch(rec::SecWithAddress(kModuleSec, sop::kLinkKeyRequestInd, kPeer));

    const auto answers = Calls("SEC_linkKeyRequestRsp");
    ASSERT_EQ(answers.size(), 3u);
    // A refusal still passes a full key field, filled with 16 zero octets. The last two arguments
    // tell the outcomes apart too: 1 and 0 for the refusal, 5 and 3 for the stored key.
    const Octets refused[] = {Octets(16, 0)};
    EXPECT_EQ(answers[0].args[1].value, 0u);
    EXPECT_EQ(*answers[0].args[2].octets, refused[0]);
    EXPECT_EQ(answers[0].args[3].value, 1u);
    EXPECT_EQ(answers[0].args[4].value, 0u);
    EXPECT_EQ(*answers[1].args[0].octets, Of(kPeer, 6));
    EXPECT_EQ(answers[1].args[1].value, 1u);
    EXPECT_EQ(*answers[1].args[2].octets, Of(kLtk, 16));
    EXPECT_EQ(answers[1].args[3].value, 5u);
    EXPECT_EQ(answers[1].args[4].value, 3u);
    EXPECT_EQ(answers[2].args[1].value, 0u);  // the removed key is gone
    const auto deleted = Calls("HCI_deleteHostLinkKey");
    ASSERT_EQ(deleted.size(), 1u);
    // The delete call takes the address as text in array order, while the log line checked next
    // prints the same octets reversed. Mixing up the two forms would address a different device.
    EXPECT_EQ(*deleted[0].args[0].text, "112233445516");
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 8, "Successfully removed link key for bdAddr=0x165544332211"));
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 2, "secLinkKeyRemoveIndHandler()."));
    // The file is left empty: its first key word is missing.
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 8, "link key not found."));
    // Key material must not reach the log. The search covers every captured line for the first
    // eight octets of the key in hex, so a new log line that prints the key in that form fails
    // here.
    for (const common::test::LogLine& line : common::test::LogLines()) {
        EXPECT_EQ(line.text.find("1020304050607080"), std::string::npos) << line.text;
    }
}

TEST_F(SecHandlersTest, ALinkedKeyFileAnswersNothing) {
    // The target holds a valid entry for kPeer. If the symbolic link were followed, the request
    // would be granted, so the refusal shows that it is not. The target lies in the same folder
    // and is removed at the end, as TearDown could not remove the folder otherwise.
    const std::string target = folder_ + "/elsewhere";
    std::ofstream(target) << "00112233445566778899AABBCCDDEEFF\n112233445516\n";
    ASSERT_EQ(::symlink(target.c_str(), (folder_ + "/link_key.txt").c_str()), 0);
    Dispatch(rec::SecWithAddress(kModuleSec, sop::kLinkKeyRequestInd, kPeer));
    Dispatch(rec::SecLinkKeyNotification(kPeer, kLtk));
    const auto answers = Calls("SEC_linkKeyRequestRsp");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].args[1].value, 0u);
    // The notification came in while the link was in place. Reading back the old key shows that
    // the store did not write through the link either.
    std::ifstream in(target);
    std::string first;
    in >> first;
    EXPECT_EQ(first, "00112233445566778899AABBCCDDEEFF");
    ::unlink(target.c_str());
}

// ---- PIN, confirmation, authorization --------------------------------------------------------

TEST_F(SecHandlersTest, StaticPinAndInvalidPixits) {
    struct Case {
        const char* name;
        const char* dynamicPin;  // null: not stored
        const char* pin;         // null: not stored
        bool accepted;
        const char* line;        // the PIXIT line of a refusal
    };
    // The length rows sit on both sides of the limits: 4 and 16 characters pass, 0 and 17 are
    // refused. An empty PIN code and one that is not stored are different cases with different
    // lines, and a missing dynamic switch is refused even though a usable PIN code is there.
    const Case cases[] = {
        {"four characters", "FALSE", "1234", true, nullptr},
        {"sixteen characters", "FALSE", "0123456789ABCDEF", true, nullptr},
        {"empty", "FALSE", "", false, "TSPX_pin_code has an invalid length."},
        {"seventeen characters", "FALSE", "0123456789ABCDEFG", false, "TSPX_pin_code has an invalid length."},
        {"no PIN code", "FALSE", nullptr, false, "TSPX_pin_code value is invalid."},
        {"no dynamic switch", nullptr, "1234", false, "TSPX_use_dynamic_pin value is invalid."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows with a null value need a store in which the parameter was not set, and the earlier
        // rows have set both. The new key means that the stack has to be selected again and the
        // handler fetched again, since both are looked up by key.
        key_ = events_test::UniqueKey(c.name);  // a parameter store of its own
        ASSERT_TRUE(CStackInterface::GetInstance(key_)->SelectStack(0, ""));
        handler_ = TestCaseHandler::GetInstance(key_);
        handler_->SetHandleArrays(key_);
        if (c.dynamicPin != nullptr) Pixit("TSPX_use_dynamic_pin", "BOOLEAN", c.dynamicPin);
        if (c.pin != nullptr) Pixit("TSPX_pin_code", "IA5STRING", c.pin);
        control_->ClearJournal();
        common::test::ClearCaptured();
        // The verdict is PASS for the refusals as well, because the request was answered. What
        // tells the refusal to the wait is the error event checked at the end of the row.
        EXPECT_EQ(Dispatch(rec::SecWithAddress(kModuleSec, sop::kPinRequestInd, kPeer)), PASS);
        const auto answers = Calls("SEC_pinRequestRsp");
        ASSERT_EQ(answers.size(), 1u);
        const auto& a = answers[0].args;
        EXPECT_EQ(*a[0].octets, Of(kPeer, 6));
        EXPECT_EQ(a[1].value, c.accepted ? 1u : 0u);
        if (c.accepted) {
            // The length is passed on its own next to the octets, so both are checked against the
            // text: 4 for 1234 and 16 for the longest valid PIN.
            EXPECT_EQ(a[2].value, std::strlen(c.pin));
            EXPECT_EQ(std::string(a[3].octets->begin(), a[3].octets->end()), c.pin);
        } else {
            EXPECT_EQ(a[2].value, 0u);
            EXPECT_TRUE(common::test::HasLogLine(kEngine, 8, c.line));
            EXPECT_TRUE(common::test::HasLogLine(kEngine, 8, "INCONC"));
        }
        EXPECT_EQ(ErrorEventQueued(), !c.accepted);
    }
}

TEST_F(SecHandlersTest, DynamicPinPromptsWithTag3AndItsAnswerIsSent) {
    Pixit("TSPX_use_dynamic_pin", "BOOLEAN", "TRUE");
    AnswerPromptsWith("1234");
    Dispatch(rec::SecWithAddress(kModuleSec, sop::kPinRequestInd, kPeer));
    // The prompt runs apart from the dispatch, and its answer lands in the MMI queue. Taking it
    // here, without passing it on, lets the test look at the state between the prompt and the
    // response.
    MmiEventPtr answer = TakeAnswer();
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->answer.requestTag, 3u);
    const auto prompts = common::test::Prompts();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].style, 0x12040u);  // the edit box
    EXPECT_NE(prompts[0].text.find("Please enter the pin code."), std::string::npos);
    // rfind with position 0 can match at the very start only, so this checks that the prompt text
    // begins with this prefix.
    EXPECT_EQ(prompts[0].text.rfind("{2001,", 0), 0u);
    // The request handler must not answer by itself when the PIN is dynamic. The response belongs
    // to the step that handles the prompt's answer, and it still has to name the peer from the
    // earlier request.
    EXPECT_TRUE(Calls("SEC_pinRequestRsp").empty());
    handler_->mmiReceivedFromQueue(answer.get(), nullptr);
    const auto answers = Calls("SEC_pinRequestRsp");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(*answers[0].args[0].octets, Of(kPeer, 6));
    EXPECT_EQ(answers[0].args[1].value, 1u);
    EXPECT_EQ(answers[0].args[2].value, 4u);
}

TEST_F(SecHandlersTest, NumericComparison) {
    // The no-check flag: accepted without reading the PIXIT (none is stored).
    Dispatch(rec::SecConfirmationRequest(kPeer, 123456, 1));
    // No PIXIT: refused, and the wait is ended.
    Dispatch(rec::SecConfirmationRequest(kPeer, 123456, 0));
    // Reading the event also removes it. The call with no stored PIXIT is the one expected to
    // queue it, as the flagged request before it does not need the parameter.
    EXPECT_TRUE(ErrorEventQueued());
    // FALSE: accepted at once.
    Pixit("TSPX_secure_simple_pairing_pass_key_confirmation", "BOOLEAN", "FALSE");
    Dispatch(rec::SecConfirmationRequest(kPeer, 123456, 0));
    auto answers = Calls("SEC_confirmationRequestRsp");
    // The answers stand in the order of the requests: accepted through the flag, refused for the
    // missing PIXIT, accepted with FALSE. None of the three may open a prompt.
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0].args[1].value, 1u);
    EXPECT_EQ(answers[1].args[1].value, 0u);
    EXPECT_EQ(answers[2].args[1].value, 1u);
    EXPECT_TRUE(common::test::Prompts().empty());

    // TRUE: a Yes/No prompt of tag 2; Yes accepts, No refuses.
    Pixit("TSPX_secure_simple_pairing_pass_key_confirmation", "BOOLEAN", "TRUE");
    for (bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        control_->ClearJournal();
        common::test::ClearCaptured();
        // Yes is given as text and No as an empty optional. Both still post an answer event, so
        // TakeAnswer has something to return in either round.
        AnswerPromptsWith(yes ? std::optional<std::string>("Yes") : std::nullopt);
        Dispatch(rec::SecConfirmationRequest(kPeer, 654321, 0));
        MmiEventPtr answer = TakeAnswer();
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer->answer.requestTag, 2u);
        const auto prompts = common::test::Prompts();
        ASSERT_EQ(prompts.size(), 1u);
        EXPECT_EQ(prompts[0].style, 0x11044u);
        EXPECT_NE(prompts[0].text.find("Please verify the passKey is correct: 654321"), std::string::npos);
        handler_->mmiReceivedFromQueue(answer.get(), nullptr);
        answers = Calls("SEC_confirmationRequestRsp");
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(*answers[0].args[0].octets, Of(kPeer, 6));
        // The prompt's text asks about the number, but the response carries the peer and the
        // decision. The peer comes from the request, as the answer event has just its text, flag
        // and tag.
        EXPECT_EQ(answers[0].args[1].value, yes ? 1u : 0u);
    }
}

TEST_F(SecHandlersTest, AuthorizationIsGrantedWithADetailLine) {
    Dispatch(rec::Record(kModuleSec, sop::kAuthorizationRequestInd));
    const auto answers = Calls("SEC_authorizationRequestRsp");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].args[0].value, 1u);
    EXPECT_EQ(answers[0].args[1].value, 1u);
    EXPECT_TRUE(
        common::test::HasLogLine(kEngine, 8, "Authorization granted: every authorization request is granted."));
}

// ---- LE pairing and the answers by tag ---------------------------------------------------------

TEST_F(SecHandlersTest, PairingModes) {
    AnswerPromptsWith(std::nullopt);
    // Mode 1 asks for a number and gives tag 4, mode 2 shows the given number for a Yes or No and
    // gives tag 1. Each answer is taken before the next request is sent, which keeps the order of
    // the recorded prompts fixed.
    Dispatch(rec::SecLePairRequest(1, 0));
    MmiEventPtr entered = TakeAnswer();
    ASSERT_NE(entered, nullptr);
    EXPECT_EQ(entered->answer.requestTag, 4u);
    Dispatch(rec::SecLePairRequest(2, 4321));
    MmiEventPtr shown = TakeAnswer();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->answer.requestTag, 1u);
    // An unknown mode is logged and opens no prompt, hence the count of two below.
    Dispatch(rec::SecLePairRequest(3, 0));
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 8, "Invalid pairingMode received."));
    const auto prompts = common::test::Prompts();
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(prompts[0].style, 0x12040u);
    EXPECT_NE(prompts[0].text.find("}Please enter the secure ID."), std::string::npos);
    EXPECT_EQ(prompts[1].style, 0x11044u);
    EXPECT_NE(prompts[1].text.find("}Please verify the secureId is correct: 4321"), std::string::npos);
    EXPECT_NE(prompts[1].text.find(key_), std::string::npos);
    // The answers were taken from the queue but not handed to the handler, so no response may have
    // gone to the stack yet.
    EXPECT_TRUE(Calls("SEC_pairRequestRsp").empty());
}

TEST_F(SecHandlersTest, EditBoxAnswersByTag) {
    struct Case {
        const char* name;
        uint32_t tag;
        const char* text;
        uint8_t flag;
        const char* exportName;  // null: no answer to the stack
        std::vector<uint64_t> values;  // the answer's integer arguments checked (by index)
        bool passkeyError;
    };
    // Tag 4 reads leading digits, so 12ab becomes 12, and 9999999 is refused because it has more
    // than six digits. Missing text is treated differently by tag: for tag 3 it still sends a
    // response, a refusal of length 0, while for tag 4 it sends none and raises the pass-key
    // error.
    const Case cases[] = {
        {"tag 1 yes", 1, nullptr, 1, "SEC_pairRequestRsp", {1, 4321}, false},
        {"tag 1 no", 1, nullptr, 0, "SEC_pairRequestRsp", {0, 4321}, false},
        {"tag 2 yes", 2, nullptr, 1, "SEC_confirmationRequestRsp", {}, false},
        {"tag 3 PIN", 3, "0000", 1, "SEC_pinRequestRsp", {}, false},
        {"tag 3 without text", 3, nullptr, 1, "SEC_pinRequestRsp", {}, false},
        {"tag 4 six digits", 4, "123456", 1, "SEC_pairRequestRsp", {1, 123456}, false},
        {"tag 4 digits then letters", 4, "12ab", 1, "SEC_pairRequestRsp", {1, 12}, false},
        {"tag 4 flag clear", 4, "123456", 0, nullptr, {}, true},
        {"tag 4 no text", 4, nullptr, 1, nullptr, {}, true},
        {"tag 4 beyond six digits", 4, "9999999", 1, nullptr, {}, true},
        {"other tag", 7, "hello", 1, nullptr, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        control_->Reset();
        common::test::ClearCaptured();
        // The stack's own answers stay out of the SEC queue looked at below.
        for (const char* name : {"SEC_pairRequestRsp", "SEC_confirmationRequestRsp", "SEC_pinRequestRsp"})
            control_->SetDefaultAnswer(name, false);
        // The requests that leave a pending prompt (the prompt itself answers nothing).
        Pixit("TSPX_secure_simple_pairing_pass_key_confirmation", "BOOLEAN", "TRUE");
        Pixit("TSPX_use_dynamic_pin", "BOOLEAN", "TRUE");
        AnswerPromptsWith(std::nullopt);
        // Tags 1 to 3 answer an earlier request and need its data. For tag 1 the response must
        // carry 4321, which Answer does not pass, so it has to come from the pair request. Tag 4
        // brings its number in the text and needs no request first.
        if (c.tag == 1) Dispatch(rec::SecLePairRequest(2, 4321));
        if (c.tag == 2) Dispatch(rec::SecConfirmationRequest(kPeer, 1, 0));
        if (c.tag == 3) Dispatch(rec::SecWithAddress(kModuleSec, sop::kPinRequestInd, kPeer));
        // The prompt's own answer is taken and dropped, so that it cannot remain in the queue. The
        // answer that counts is the one made from the table row below.
        if (c.tag <= 3) {
            ASSERT_NE(TakeAnswer(), nullptr);
        }
        Answer(c.text, c.flag, c.tag);
        // Counting over the three responses also catches an answer sent through the wrong one,
        // which a look at the expected name alone would miss.
        std::size_t answered = 0;
        for (const char* name : {"SEC_pairRequestRsp", "SEC_confirmationRequestRsp", "SEC_pinRequestRsp"})
            answered += Calls(name).size();
        EXPECT_EQ(answered, c.exportName != nullptr ? 1u : 0u);
        if (c.exportName != nullptr) {
            const auto calls = Calls(c.exportName);
            ASSERT_EQ(calls.size(), 1u);
            for (std::size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(calls[0].args[i].value, c.values[i]);
            if (c.tag == 3) {
                EXPECT_EQ(*calls[0].args[0].octets, Of(kPeer, 6));
                EXPECT_EQ(calls[0].args[1].value, c.text != nullptr ? 1u : 0u);
                EXPECT_EQ(calls[0].args[2].value, c.text != nullptr ? 4u : 0u);
            }
        }
        StackEvent* queued = nullptr;
        // The pass-key error arrives as a stack event in the SEC queue and not through the error
        // handler. Reading it hands over the event, so it is released after the checks.
        const bool errorQueued = CStackInterface::GetInstance(key_)->SEC_ReadBuffer(&queued) != 0;
        EXPECT_EQ(errorQueued, c.passkeyError);
        if (queued != nullptr) {
            EXPECT_EQ(queued->opCode(), kOpErrorSecLe);
            EXPECT_STREQ(queued->Text(), "User did not enter passkey.");
            ReleaseStackEvent(queued);
        }
        if (c.tag == 7) {
            EXPECT_TRUE(common::test::HasLogLine(kEngine, 8, "mmiEditBoxEventHandler(), text = hello"));
        }
    }
}

TEST_F(SecHandlersTest, PromptsOfDifferentTagsAreAnsweredInEitherOrder) {
    Pixit("TSPX_secure_simple_pairing_pass_key_confirmation", "BOOLEAN", "TRUE");
    Pixit("TSPX_use_dynamic_pin", "BOOLEAN", "TRUE");
    // The two requests come from different peers. If the pending requests shared one stored
    // address, the later one would overwrite the earlier, and the confirmation would go to this
    // peer.
    const uint8_t otherPeer[6] = {0x77, 0x66, 0x55, 0x44, 0x33, 0x22};
    AnswerPromptsWith(std::nullopt);
    for (bool pinFirst : {true, false}) {
        SCOPED_TRACE(pinFirst ? "PIN answered first" : "confirmation answered first");
        control_->ClearJournal();
        Dispatch(rec::SecConfirmationRequest(kPeer, 1, 0));
        // The prompt's own answer is discarded before the next request. Both requests then wait
        // for an answer at the same time, and the test decides which is answered first.
        ASSERT_NE(TakeAnswer(), nullptr);
        Dispatch(rec::SecWithAddress(kModuleSec, sop::kPinRequestInd, otherPeer));
        ASSERT_NE(TakeAnswer(), nullptr);
        if (pinFirst) Answer("9876", 1, 3);
        Answer(nullptr, 1, 2);
        if (!pinFirst) Answer("9876", 1, 3);
        const auto pins = Calls("SEC_pinRequestRsp");
        const auto confirmations = Calls("SEC_confirmationRequestRsp");
        ASSERT_EQ(pins.size(), 1u);
        ASSERT_EQ(confirmations.size(), 1u);
        EXPECT_EQ(*pins[0].args[0].octets, Of(otherPeer, 6));
        EXPECT_EQ(*confirmations[0].args[0].octets, Of(kPeer, 6));
    }
}

// ---- access confirmations -------------------------------------------------------------------------

TEST_F(SecHandlersTest, LeAccessConfirmation) {
    // The loops cover the eight combinations. Of the four refusals, the two with automatic start
    // send one new request whatever the checks setting is. Without automatic start, an error event
    // follows if the checks are on and nothing follows if they are off.
    for (uint8_t granted : {1, 0}) {
        for (bool autoStart : {false, true}) {
            for (bool checksOff : {false, true}) {
                SCOPED_TRACE(::testing::Message()
                             << "granted " << int(granted) << " auto " << autoStart << " checks off " << checksOff);
                control_->Reset();
                // The stack's own reply to a new request is turned off, so a restart shows as one
                // journal entry and does not add a confirmation of its own.
                control_->SetDefaultAnswer("SEC_leAccessReq", false);
                control_->SetState("SEC_GetAutoStartSecurity", autoStart);
                control_->SetState("ATT_GetDisableErrorChecking", checksOff);
                // The start value is neither 0 nor 1, so the check below proves that the handler
                // wrote the result into the record's buffer, for a refusal too.
                uint8_t buffer = 0xEE;
                OwnedExpectedEvents records;
                records.Add(kModuleSecLe, sop::kLeAccessCfm, sop::kLeAccessCfm, &buffer, 1);
                EXPECT_EQ(Dispatch(rec::SecLeAccessCfm(granted), records.list()), PASS);
                EXPECT_EQ(buffer, granted);
                const bool restart = granted == 0 && autoStart;
                EXPECT_EQ(Calls("SEC_leAccessReq").size(), restart ? 1u : 0u);
                EXPECT_EQ(ErrorEventQueued(), granted == 0 && !autoStart && !checksOff);
            }
        }
    }
}

TEST_F(SecHandlersTest, RefusedLeAccessRestartsOncePerWait) {
    control_->SetDefaultAnswer("SEC_leAccessReq", false);
    control_->SetState("SEC_GetAutoStartSecurity", 1);
    ASSERT_TRUE(Push(rec::SecLeAccessCfm(0)));
    // Both refusals are queued before the wait begins, so a single wait handles the two. The first
    // one uses up the restart, and the second has to end the wait instead of asking again without
    // end.
    ASSERT_TRUE(Push(rec::SecLeAccessCfm(0)));
    OwnedExpectedEvents records;
    // The awaited record belongs to another module, so neither refusal can satisfy the wait.
    // INCONC must then come from the error path.
    records.Add(kModuleHci, 0x08, 0x08);
    EXPECT_EQ(handler_->waitForEvent(records.list(), 0), INCONC);  // the second refusal's error event
    EXPECT_EQ(Calls("SEC_leAccessReq").size(), 1u);
}

TEST_F(SecHandlersTest, BrEdrAccessConfirmationStoresIntoTheHeadRecordOnlyWithChecksOff) {
    control_->SetState("ATT_GetDisableErrorChecking", 1);
    // Two records that match equally well are given, each with its own buffer. Just the first may
    // change to 0, and 0xEE in the second shows that it was left alone.
    uint8_t head = 0xEE;
    uint8_t second = 0xEE;
    OwnedExpectedEvents records;
    records.Add(kModuleSec, sop::kAccessCfm, sop::kAccessCfm, &head, 1);
    records.Add(kModuleSec, sop::kAccessCfm, sop::kAccessCfm, &second, 1);
    Dispatch(rec::SecAccessCfm(0), records.list());
    EXPECT_EQ(head, 0);
    EXPECT_EQ(second, 0xEE);
    EXPECT_TRUE(Calls("SEC_accessReq").empty());  // checks off: no restart
}

TEST_F(SecHandlersTest, RefusedBrEdrAccessRestartsSecurityOnceInside) {
    // Security has to be enabled in the context for this case. It is set once, outside the loop,
    // because the Reset in each round acts on the simulated stack and not on the context.
    context_->SetSecurityEnabled(true);
    for (int64_t secondResult : {1, 0}) {
        SCOPED_TRACE(secondResult == 1 ? "granted the second time" : "always refusing");
        control_->Reset();
        // This state decides how the simulated stack confirms the restarted request: 1 grants it,
        // 0 refuses it again. The second round therefore reaches the handler with a refusal while
        // the first refusal is still being handled.
        control_->SetState(sim::kStateAccessResult, secondResult);
        common::test::ClearCaptured();
        EXPECT_EQ(Dispatch(rec::SecAccessCfm(0)), PASS);
        // One request, answered by the stack's confirmation inside the nested wait.
        EXPECT_EQ(Calls("SEC_accessReq").size(), 1u);
        // This output line is expected in both rounds, even when the second confirmation is a
        // refusal, so it does not show that access was granted. The log line checked next is what
        // sets the two rounds apart.
        EXPECT_TRUE(events_test::HasOutputLine("BR/EDR Security procedures completed successfully."));
        EXPECT_EQ(common::test::HasLogLine(
                      kEngine, 4,
                      "secAccessCfmHandler() - access refused during the BR/EDR security restart; not restarted."),
                  secondResult == 0);
        // An empty queue shows that the nested wait took the second confirmation. Left behind, it
        // would be handled by a later wait as if it were a new one.
        EXPECT_EQ(control_->QueueSize(stack::StackQueue::kSec), 0u);
    }
}

}  // namespace
