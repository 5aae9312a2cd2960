// A failure the trace posts is read by the next wait of the test case: that
// wait ends INCONC, while the step whose trace failed is not stopped by it.
#include "events/expected_event.h"
#include "platform/common/error_handler.h"
#include "runtime/test_case_handler.h"
#include "runtime/test_case_table.h"
#include "valuetext/tests/trace_support.h"

namespace {

using namespace valuetext_test;

class TraceWaitTest : public StackTraceTest {
protected:
    void SetUp() override {
        StackTraceTest::SetUp();
        CErrorHandler::GetInstance()->CleanAtExit();
        handler_ = TestCaseHandler::GetInstance(formatter->Name());
        handler_->SetHandleArrays(formatter->Name());
    }
    void TearDown() override {
        CErrorHandler::GetInstance()->CleanAtExit();
        StackTraceTest::TearDown();
    }
    TestCaseHandler* handler_ = nullptr;
};

TEST_F(TraceWaitTest, APostedConversionErrorEndsTheNextWaitInconc) {
    // A Read By Type response whose entry length cannot hold a handle.
    formatter->cltReadByTypeInd(*EntriesResponse(stack::att_op::kCltReadByTypeInd, {0x01, 0x2A}, 1, 1, {1}));
    EXPECT_EQ(PostedTexts(), (std::vector<std::string>{"cltReadByTypeInd value convert to struct failed."}));

    OwnedExpectedEvents expected;
    expected.Add(kModuleAtt, stack::att_op::kCltReadCfm, stack::att_op::kCltReadCfm);
    EXPECT_EQ(handler_->waitForEvent(expected.list(), 0), INCONC);
    EXPECT_TRUE(QueuedErrors().empty()) << "the wait took the posted error";
}

}  // namespace
