// Prompts of the procedures reach the operator with their implicit-send code
// intact, and the scripted operator's answers end a prompt wait as the
// prompt-close dispatcher decides.
#include "gattproc/tests/support/gattproc_fixture.h"
#include "gattproc/tests/support/prompt_script.h"

namespace gptest {
namespace {

using Answer = PromptScript::Answer;

class PromptTest : public GattProcFixture {
protected:
    // Shows the prompt the way the procedures do (the text is not a format
    // of the caller's), then waits for its close event.
    int ShowAndWait(const std::string& prompt) {
        CmmiInterface::GetInstance(key_)->send_message_box_request(prompt.c_str(), 0);
        gattproc::ProcedureStep step(*helper_, "WaitForPrompt");
        step.Expect(kModuleMmi, 0x01);
        return step.Wait();
    }
};

TEST_F(PromptTest, AnswersEndThePromptWait) {
    struct Row {
        const char* name;
        Answer answer;
        int verdict;
    };
    const Row rows[] = {
        {"Ok", Answer::kOk, PASS},
        {"Cancel", Answer::kCancel, INCONC},
        {"Stopped", Answer::kStopped, INCONC},
        {"NoAnswer", Answer::kNone, TIME_OUT},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PromptScript script(*control_, key_);
        script.On("{1001,", row.answer);
        EXPECT_EQ(ShowAndWait(helper_->m_ConnectPrompt), row.verdict);
        const std::vector<std::string> seen = script.Seen();
        ASSERT_EQ(seen.size(), 1u);
        // The code group arrives whole; the host's implicit send replaces its %s.
        EXPECT_EQ(seen[0].rfind("{1001,", 0), 0u);
        EXPECT_NE(seen[0].find("," + key_ + "}Please initiate a GATT connection to the VRO."), std::string::npos);
    }
}

TEST_F(PromptTest, UnmatchedPromptIsCancelled) {
    PromptScript script(*control_, key_);
    script.On("{1005,", Answer::kOk);
    EXPECT_EQ(ShowAndWait(helper_->m_ConnectablePrompt), INCONC);
    ASSERT_EQ(script.Seen().size(), 1u);
    EXPECT_EQ(script.Seen()[0].rfind("{1007,", 0), 0u);
}

TEST_F(PromptTest, PeerActsBeforeTheAnswer) {
    PromptScript script(*control_, key_);
    sim::SimPeerAction connect;
    connect.kind = sim::SimPeerActionKind::kConnectLe;
    script.On("Please prepare IUT into a connectable mode.", Answer::kOk, {connect});
    // The connection is queued before the prompt's close event.
    CmmiInterface::GetInstance(key_)->send_message_box_request(helper_->m_ConnectablePrompt.c_str(), 0);
    gattproc::ProcedureStep step(*helper_, "WaitForConnection");
    step.Expect(kModuleAtt, 0x01);
    step.Expect(kModuleHci, 0x50);
    EXPECT_EQ(step.Wait(), PASS);
    EXPECT_EQ(script.Seen().size(), 1u);
}

}  // namespace
}  // namespace gptest
