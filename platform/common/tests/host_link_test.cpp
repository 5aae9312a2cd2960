// The host link: the 25 callback values, delivery of verdicts, output lines,
// log lines, prompt answers and found devices, and the test scripts that
// stand in for a host.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/common/common_test.h"
#include "platform/common/host_callbacks.h"
#include "platform/common/log_handler.h"
#include "platform/common/tests/temp_dir.h"

namespace {

// A host program: records what reaches it; reached through the context pointer.
struct FakeHost {
    // Taken by each callback before it touches the lists, since the library may call in from more
    // than one thread.
    std::mutex lock;
    std::vector<std::string> verdicts;
    std::vector<std::string> outputLines;
    std::vector<std::string> logLines;  // "<category>/<level>/<text>"
    // Each entry is "<text>|<style>", with the style in decimal.
    std::vector<std::string> prompts;
    // Each entry is "<address>/<name>/<type>".
    std::vector<std::string> devices;
    std::vector<bool> searchDones;
    // What Output returns to the library, so a test can play a host that refuses a line.
    bool outputResult = true;
    char answerBuffer[32] = "1234";  // overwritten after each answer
    // Makes Answer return null while still recording the prompt.
    bool answerNull = false;
    // Makes Verdict write a log line back into the library before it returns.
    bool reenterOnVerdict = false;

    // The callbacks are plain function pointers without an object, so the context must be the
    // FakeHost pointer that Callbacks stored. That object has to outlive the link.
    static FakeHost& Of(void* context) { return *static_cast<FakeHost*>(context); }

    static void Verdict(void* context, const char* verdict) {
        FakeHost& host = Of(context);
        {
            // The guard ends with this inner block, before the call back into the library. That
            // call arrives in Log on the same thread and locks the same mutex, which is not
            // recursive, so holding it any longer would deadlock.
            std::lock_guard<std::mutex> guard(host.lock);
            host.verdicts.push_back(verdict);
        }
        // A host may call back into the library from a callback.
        if (host.reenterOnVerdict) LogHandlerInterface::GetInstance("")->WriteLine(52, 8, "host saw the verdict");
    }
    static bool Output(void* context, const char* line) {
        FakeHost& host = Of(context);
        std::lock_guard<std::mutex> guard(host.lock);
        host.outputLines.push_back(line);
        return host.outputResult;
    }
    static void Log(void* context, int category, int level, const char* text) {
        FakeHost& host = Of(context);
        std::lock_guard<std::mutex> guard(host.lock);
        host.logLines.push_back(std::to_string(category) + "/" + std::to_string(level) + "/" + text);
    }
    // Returns a pointer into answerBuffer and not a copy, so the text changes as soon as the host
    // reuses the buffer.
    static const char* Answer(void* context, const char* text, uint32_t style) {
        FakeHost& host = Of(context);
        std::lock_guard<std::mutex> guard(host.lock);
        host.prompts.push_back(std::string(text) + "|" + std::to_string(style));
        return host.answerNull ? nullptr : host.answerBuffer;
    }
    static void Device(void* context, const char* address, const char* name, uint32_t type) {
        FakeHost& host = Of(context);
        std::lock_guard<std::mutex> guard(host.lock);
        host.devices.push_back(std::string(address) + "/" + name + "/" + std::to_string(type));
    }
    static void SearchDone(void* context, bool completed) {
        FakeHost& host = Of(context);
        std::lock_guard<std::mutex> guard(host.lock);
        host.searchDones.push_back(completed);
    }

    // Fills in each callback. A test that needs a host lacking one sets that pointer to null in
    // the returned struct before linking.
    HostCallbacks Callbacks(uintptr_t flags = kHostAnswersPrompts) {
        HostCallbacks c;
        c.flags = flags;
        c.context = this;
        c.sendFinalVerdict = &Verdict;
        c.sendOutputLine = &Output;
        c.writeLog = &Log;
        c.autoImplicitSend = &Answer;
        c.deviceFound = &Device;
        c.deviceSearchDone = &SearchDone;
        return c;
    }
};

class HostLinkTest : public ::testing::Test {
protected:
    void SetUp() override { common::test::Reset(); }
    // Runs while host_ still exists, so the link and its context pointer are dropped before the
    // object they point to is destroyed.
    void TearDown() override { common::test::Reset(); }

    // Flattens the struct into the integer array that RTGI_SetCallBack takes. The array is local
    // and ends with this call, so the link cannot rely on it afterwards.
    void Link(const HostCallbacks& callbacks, const std::string& key = "Kolvane") {
        const HostCallbackValues values = callbacks.ToValues();
        LogHandlerInterface::GetInstance(key)->RTGI_SetCallBack(values.data(), key);
    }

    // Obtained with an empty key, while Link goes through the object for its key. Tests that link
    // one way and report the other depend on both sharing one link.
    LogHandlerInterface* log_ = LogHandlerInterface::GetInstance("");
    FakeHost host_;
};

TEST(HostCallbacksTest, ValuesRoundTripInTheDocumentedSlots) {
    FakeHost host;
    const HostCallbacks c = host.Callbacks(kHostAnswersPrompts);
    const HostCallbackValues v = c.ToValues();
    // The slot numbers are written out as literals here, because a test using the named constants
    // would still pass if a slot moved.
    EXPECT_EQ(v[0], kHostAnswersPrompts);
    EXPECT_EQ(v[4], reinterpret_cast<uintptr_t>(&host));
    EXPECT_EQ(v[5], reinterpret_cast<uintptr_t>(&FakeHost::Verdict));
    EXPECT_EQ(v[6], reinterpret_cast<uintptr_t>(&FakeHost::Output));
    EXPECT_EQ(v[7], reinterpret_cast<uintptr_t>(&FakeHost::Log));
    EXPECT_EQ(v[8], reinterpret_cast<uintptr_t>(&FakeHost::Answer));
    EXPECT_EQ(v[9], reinterpret_cast<uintptr_t>(&FakeHost::Device));
    EXPECT_EQ(v[10], reinterpret_cast<uintptr_t>(&FakeHost::SearchDone));
    // Slots that the struct has no field for must be zero and not leftover memory.
    for (int i : {1, 2, 3}) EXPECT_EQ(v[i], 0u);
    for (int i = 11; i < kHostCallbackCount; ++i) EXPECT_EQ(v[i], 0u);

    const HostCallbacks back = HostCallbacks::FromValues(v.data());
    // Compares the arrays, which covers each slot at once: converting to the struct and back must
    // lose nothing.
    EXPECT_EQ(back.ToValues(), v);
    // A null array is accepted and gives the same all-zero values as a host that offers nothing.
    EXPECT_EQ(HostCallbacks::FromValues(nullptr).ToValues(), HostCallbackValues{});
}

TEST(HostCallbacksTest, AnswersPromptsNeedsTheFlagAndTheFunction) {
    FakeHost host;
    struct Case {
        uintptr_t flags;
        bool withFunction;
        bool expected;
    };
    // Runs through the four combinations of flag and function. A flag without a function would
    // lead to a null call, and a function without the flag means the host did not offer to answer.
    const Case cases[] = {{0, false, false}, {0, true, false}, {kHostAnswersPrompts, false, false},
                          {kHostAnswersPrompts, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " function " << c.withFunction);
        HostCallbacks callbacks = host.Callbacks(c.flags);
        if (!c.withFunction) callbacks.autoImplicitSend = nullptr;
        EXPECT_EQ(callbacks.AnswersPrompts(), c.expected);
    }
}

TEST_F(HostLinkTest, SetCallBackKeepsTheValuesAndKey) {
    const HostCallbackValues values = host_.Callbacks().ToValues();
    LogHandlerInterface::GetInstance("Kolvane")->RTGI_SetCallBack(values.data(), "Kolvane");
    EXPECT_TRUE(common::test::HostLinked());
    EXPECT_EQ(common::test::CallbackValues(), values);
    EXPECT_EQ(common::test::CallbackKey(), "Kolvane");
    // The count is 1 because SetUp has reset the earlier history.
    EXPECT_EQ(common::test::SetCallBackCount(), 1);
}

TEST_F(HostLinkTest, OpaqueValuesFromAPlugInTestAreKeptUnchanged) {
    HostCallbackValues values{};
    // Gives each slot a different number, so a swapped or dropped slot would show up in the
    // comparison.
    for (int i = 0; i < kHostCallbackCount; ++i) values[i] = static_cast<uintptr_t>(1000 + i);
    values[kHostSlotFlags] = 0;
    // These slots are called as functions, so a number such as 1005 left in one would be a jump to
    // a bad address. The loop relies on the function slots being consecutive. The context slot may
    // keep 1004, since without functions nobody receives it.
    for (int slot = kHostSlotFinalVerdict; slot <= kHostSlotDeviceSearchDone; ++slot) values[slot] = 0;
    log_->RTGI_SetCallBack(values.data(), "key");
    EXPECT_EQ(common::test::CallbackValues(), values);
    EXPECT_FALSE(log_->RTI_SendLogToOutputWindow("no host function"));
}

TEST_F(HostLinkTest, EverythingReachesTheHostWhicheverObjectLinkedIt) {
    // Verdict now writes a log line during delivery, so the library must not hold a lock there
    // that its own logging needs. Otherwise this test would hang.
    host_.reenterOnVerdict = true;
    Link(host_.Callbacks(), "Kolvane");  // linked through the key's object
    LogHandlerInterface* any = LogHandlerInterface::GetInstance("");  // reported through another

    EXPECT_TRUE(any->RTI_SendLogToOutputWindow("PASS: %s", std::string("step 1")));
    any->AppSetting_WriteVroLog(52, 4, "INCONC");
    any->RTGI_SendFinalVerdictToGui("PASS");
    EXPECT_TRUE(any->RTGI_SendFoundDeviceToGui("00:1B:DC:00:00:01", "Tester", 3));
    EXPECT_TRUE(any->RTGI_SendDeviceSearchDoneToGui(true));

    EXPECT_EQ(host_.outputLines, std::vector<std::string>{"PASS: step 1"});
    // The test wrote one line and the verdict callback added the second. This is an assertion
    // because the next lines index into the list.
    ASSERT_EQ(host_.logLines.size(), 2u);
    EXPECT_EQ(host_.logLines[0], "52/4/INCONC");
    EXPECT_EQ(host_.logLines[1], "52/8/host saw the verdict");
    EXPECT_EQ(host_.verdicts, std::vector<std::string>{"PASS"});
    EXPECT_EQ(host_.devices, std::vector<std::string>{"00:1B:DC:00:00:01/Tester/3"});
    EXPECT_EQ(host_.searchDones, std::vector<bool>{true});
    // The capture records the same, for tests without a host.
    EXPECT_EQ(common::test::Verdicts(), std::vector<std::string>{"PASS"});
    EXPECT_EQ(common::test::OutputLines(), std::vector<std::string>{"PASS: step 1"});
}

TEST_F(HostLinkTest, OutputWindowResultFollowsTheHost) {
    struct Case {
        const char* name;
        bool link;
        bool withFunction;
        bool hostResult;
        // Has three states: empty leaves the result to the host, while true or false replaces the
        // host's answer.
        std::optional<bool> scripted;
        bool expected;
    };
    // The rows fix the priority: a scripted result comes first, then the host's return value, and
    // false when there is no host or no output function.
    const Case cases[] = {
        {"no host", false, false, true, std::nullopt, false},
        {"host without output function", true, false, true, std::nullopt, false},
        {"host takes it", true, true, true, std::nullopt, true},
        {"host refuses", true, true, false, std::nullopt, false},
        {"script wins over a refusing host", true, true, false, true, true},
        {"script without host", false, false, true, true, true},
        {"script refuses", true, true, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole table, so each row needs its own reset. Without it a link
        // or script from the row before would carry over and the single captured line would become
        // several.
        common::test::Reset();
        host_.outputResult = c.hostResult;
        if (c.link) {
            HostCallbacks callbacks = host_.Callbacks();
            if (!c.withFunction) callbacks.sendOutputLine = nullptr;
            Link(callbacks);
        }
        common::test::SetOutputWindowResult(c.scripted);
        EXPECT_EQ(log_->RTI_SendLogToOutputWindow("ERROR:  Test case name %s is not found", "X"), c.expected);
        // The line is captured in each row, even when the host refuses it or is absent.
        EXPECT_EQ(common::test::OutputLines(), std::vector<std::string>{"ERROR:  Test case name X is not found"});
    }
}

TEST_F(HostLinkTest, OutputLinesAndVerdictsAreWrittenToTheOutputWindowFile) {
    TempDir dir;
    // Has to come before the two calls, so that their lines go to the file in this folder.
    common::test::SetLogFolder(dir.path());
    log_->RTI_SendLogToOutputWindow("MMI:  %s", std::string("press OK"));
    log_->RTGI_SendFinalVerdictToGui("INCONC");
    // Read straight after the calls with nothing closed in between, so the lines must have reached
    // the file by the time each call returns.
    const std::string text = ReadFile(dir.File("output_window.log"));
    // The leading space and the newline tie the text to the end of a line and leave open what
    // stands in front of it.
    EXPECT_NE(text.find(" MMI:  press OK\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" Final verdict: INCONC\n"), std::string::npos) << text;
}

TEST_F(HostLinkTest, AutoImplicitSendAsksTheHostAndKeepsACopyOfTheAnswer) {
    Link(host_.Callbacks(kHostAnswersPrompts));
    EXPECT_TRUE(log_->RTGI_UseAutoImplicitSend());
    // The style 0x11141 is 69953 in decimal, which is how the prompt list shows it further down.
    const char* answer = log_->RTGI_AutoImplicitSend("{2000,TC_A,}Enter the passkey", 0x11141);
    // Done before the answer is looked at: a returned pointer into the host's buffer would now
    // read "changed" instead of "1234".
    std::strcpy(host_.answerBuffer, "changed");  // the host reuses its buffer
    ASSERT_NE(answer, nullptr);
    EXPECT_STREQ(answer, "1234");
    EXPECT_EQ(host_.prompts, std::vector<std::string>{"{2000,TC_A,}Enter the passkey|69953"});

    host_.answerNull = true;
    // A null answer must stay null and not become an empty string, which would be a real answer.
    EXPECT_EQ(log_->RTGI_AutoImplicitSend("Cancel me", 1), nullptr);
}

TEST_F(HostLinkTest, AnswersOnDifferentThreadsDoNotOverwriteEachOther) {
    common::test::SetAutoImplicitSend(true);
    common::test::SetAutoImplicitSendAnswer([](const std::string& text, uint32_t) { return "answer to " + text; });
    // Fetched before the other thread asks and compared after it has finished. With one shared
    // buffer, this pointer would by then show "answer to other".
    const char* mine = log_->RTGI_AutoImplicitSend("main", 0);
    std::thread other([this] {
        const char* theirs = log_->RTGI_AutoImplicitSend("other", 0);
        // Compared inside the thread, because storage kept per thread ends when the thread does.
        EXPECT_STREQ(theirs, "answer to other");
    });
    other.join();
    EXPECT_STREQ(mine, "answer to main");
}

TEST_F(HostLinkTest, WithoutAHostNoPromptIsAnswered) {
    EXPECT_FALSE(log_->RTGI_UseAutoImplicitSend());
    EXPECT_EQ(log_->RTGI_AutoImplicitSend("text", 0), nullptr);
    EXPECT_FALSE(log_->RTGI_SendFoundDeviceToGui("addr", "", 1));
    EXPECT_FALSE(log_->RTGI_SendDeviceSearchDoneToGui(false));
    // The calls returned false since no host took them, yet the device and the search end are
    // still captured.
    EXPECT_EQ(common::test::FoundDevices().size(), 1u);
    EXPECT_EQ(common::test::DeviceSearchDones(), std::vector<bool>{false});
}

TEST_F(HostLinkTest, ScriptedAutoImplicitSendWinsOverTheHost) {
    Link(host_.Callbacks(kHostAnswersPrompts));
    // The linked host offers to answer prompts, so false here can come only from the script.
    common::test::SetAutoImplicitSend(false);
    EXPECT_FALSE(log_->RTGI_UseAutoImplicitSend());

    common::test::SetAutoImplicitSend(true);
    EXPECT_TRUE(log_->RTGI_UseAutoImplicitSend());
    // The script is on but has no answer function yet. The result is null, and the question does
    // not fall through to the host.
    EXPECT_EQ(log_->RTGI_AutoImplicitSend("no answer function", 2), nullptr);
    common::test::SetAutoImplicitSendAnswer([](const std::string& text, uint32_t style) -> std::optional<std::string> {
        // An empty optional is how a script gives no answer; the caller then sees null, as with
        // style 4 below.
        if (style == 4) return std::nullopt;
        return text == "{1001,TC_A,}" ? "OK" : "other";
    });
    EXPECT_STREQ(log_->RTGI_AutoImplicitSend("{1001,TC_A,}", 1), "OK");
    EXPECT_EQ(log_->RTGI_AutoImplicitSend("{1001,TC_A,}", 4), nullptr);
    // The host was not asked once, although it was linked throughout.
    EXPECT_TRUE(host_.prompts.empty());

    const auto prompts = common::test::Prompts();
    // Prompts are recorded whether or not they get an answer, so the three calls have styles 2, 1
    // and 4, and index 1 is the one answered "OK".
    ASSERT_EQ(prompts.size(), 3u);
    EXPECT_EQ(prompts[1].text, "{1001,TC_A,}");
    EXPECT_EQ(prompts[1].style, 1u);
}

TEST_F(HostLinkTest, CleanAtExitEndsTheLink) {
    Link(host_.Callbacks());
    // Cleans up through the key's object, while the calls below use log_: the link must be gone
    // for both.
    LogHandlerInterface::GetInstance("Kolvane")->RTGI_CleanAtExit();
    EXPECT_FALSE(common::test::HostLinked());
    EXPECT_EQ(common::test::CleanAtExitCount(), 1);
    EXPECT_EQ(common::test::CallbackValues(), HostCallbackValues{});
    // Delivering to an unlinked host must be a quiet no-op. The empty list below shows that no old
    // function pointer was used.
    log_->RTGI_SendFinalVerdictToGui("NONE");
    EXPECT_FALSE(log_->RTI_SendLogToOutputWindow("after clean-up"));
    EXPECT_FALSE(log_->RTGI_UseAutoImplicitSend());
    EXPECT_TRUE(host_.verdicts.empty());
    EXPECT_TRUE(host_.outputLines.empty());
    // A later link works again.
    Link(host_.Callbacks());
    log_->RTGI_SendFinalVerdictToGui("NONE");
    // One entry, not two: the verdict sent while unlinked was not stored up for the next host.
    EXPECT_EQ(host_.verdicts, std::vector<std::string>{"NONE"});
}

TEST_F(HostLinkTest, NullValuesClearTheLink) {
    Link(host_.Callbacks());
    // Passing null instead of an array removes an existing link, without the full clean-up.
    log_->RTGI_SetCallBack(nullptr, "");
    EXPECT_FALSE(common::test::HostLinked());
    log_->RTGI_SendFinalVerdictToGui("PASS");
    EXPECT_TRUE(host_.verdicts.empty());
}

TEST_F(HostLinkTest, StartGuiComKeepsTheKindAndCanBeScripted) {
    EXPECT_FALSE(common::test::GuiComStarted());
    EXPECT_TRUE(log_->RTGI_StartGuiCom("dll"));
    EXPECT_TRUE(common::test::GuiComStarted());
    EXPECT_EQ(common::test::GuiComKind(), "dll");
    common::test::SetStartGuiComResult(false);
    // The scripted result replaces the default success seen above, so a test can play a start that
    // fails.
    EXPECT_FALSE(log_->RTGI_StartGuiCom("dll"));
}

TEST_F(HostLinkTest, WaitVerdictHandsOutVerdictsInOrderAcrossThreads) {
    std::thread runner([] {
        LogHandlerInterface::GetInstance("Kolvane")->RTGI_SendFinalVerdictToGui("PASS");
        // An empty text is a verdict like any other, so the waiting side has to judge by the
        // return value and not by the text.
        LogHandlerInterface::GetInstance("Kolvane")->RTGI_SendFinalVerdictToGui("");
    });
    std::string first, second;
    // Each successful wait takes one verdict off, so the second call gets the next one and not
    // "PASS" again. The long limit matters only if the runner thread is slow to start.
    EXPECT_TRUE(common::test::WaitVerdict(60000, &first));
    EXPECT_TRUE(common::test::WaitVerdict(60000, &second));
    runner.join();
    EXPECT_EQ(first, "PASS");
    EXPECT_EQ(second, "");
    std::string none = "unchanged";
    // Both verdicts have been handed out, so this zero-time wait fails and must leave the caller's
    // string as it was.
    EXPECT_FALSE(common::test::WaitVerdict(0, &none));
    EXPECT_EQ(none, "unchanged");
}

}  // namespace
