// A scripted operator for the prompts of a test: each prompt that reaches the
// automatic implicit send is matched (first rule whose fragment it contains,
// an implicit-send code such as "{1001," included), the rule's peer actions
// run on the simulated stack, and then the prompt is answered OK, Cancel,
// Stopped, or not at all. Unanswered (and Stopped) prompts stay open until
// the script ends; its end releases them and takes their late answers out of
// the prompt queue.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/common/common_test.h"
#include "platform/stack/sim_stack_control.h"
#include "runtime/mmi_interface.h"
#include "stack/event_records.h"

namespace gptest {

class PromptScript {
public:
    enum class Answer { kOk, kCancel, kStopped, kNone };

    PromptScript(const sim::SimStackControl& control, std::string key) : control_(control), key_(std::move(key)) {
        common::test::SetAutoImplicitSend(true);
        common::test::SetAutoImplicitSendAnswer(
            [this](const std::string& text, uint32_t style) { return Respond(text, style); });
    }
    ~PromptScript() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            released_ = true;
        }
        released_cv_.notify_all();
        for (int i = 0; i < 1000 && CmmiInterface::LivePromptThreads() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        common::test::SetAutoImplicitSendAnswer(nullptr);
        common::test::SetAutoImplicitSend(std::nullopt);
        mmi_event* event = nullptr;
        while (CmmiInterface::GetInstance(key_)->Read(&event)) ReleaseMmiEvent(event);
    }
    PromptScript(const PromptScript&) = delete;
    PromptScript& operator=(const PromptScript&) = delete;

    void On(std::string fragment, Answer answer, std::vector<sim::SimPeerAction> actions = {}) {
        std::lock_guard<std::mutex> guard(lock_);
        rules_.push_back(Rule{std::move(fragment), answer, std::move(actions), {}, 0});
    }
    // A rule whose n-th matching prompt runs the n-th action list (none after
    // the last), so that what the peer does follows the showings in order.
    void OnInTurn(std::string fragment, Answer answer, std::vector<std::vector<sim::SimPeerAction>> turns) {
        std::lock_guard<std::mutex> guard(lock_);
        rules_.push_back(Rule{std::move(fragment), answer, {}, std::move(turns), 0});
    }
    // The prompt texts seen, in order.
    std::vector<std::string> Seen() const {
        std::lock_guard<std::mutex> guard(lock_);
        return seen_;
    }
    // The message-box styles of the prompts seen, in the same order.
    std::vector<uint32_t> Styles() const {
        std::lock_guard<std::mutex> guard(lock_);
        return styles_;
    }

private:
    struct Rule {
        std::string fragment;
        Answer answer;
        std::vector<sim::SimPeerAction> actions;
        std::vector<std::vector<sim::SimPeerAction>> turns;
        std::size_t shown;
    };

    std::optional<std::string> Respond(const std::string& text, uint32_t style) {
        std::unique_lock<std::mutex> guard(lock_);
        seen_.push_back(text);
        styles_.push_back(style);
        Rule* rule = nullptr;
        for (Rule& candidate : rules_)
            if (text.find(candidate.fragment) != std::string::npos) {
                rule = &candidate;
                break;
            }
        if (rule == nullptr) return std::nullopt;  // Cancel
        for (const sim::SimPeerAction& action : rule->actions) control_.PeerAction(action);
        if (rule->shown < rule->turns.size()) {
            for (const sim::SimPeerAction& action : rule->turns[rule->shown]) control_.PeerAction(action);
        }
        ++rule->shown;
        switch (rule->answer) {
            case Answer::kOk: return std::string(kMmiStatusOk);
            case Answer::kCancel: return std::nullopt;
            case Answer::kStopped:
                CmmiInterface::GetInstance(key_)->PostEvent(MakeMmiClosedEvent(kMmiStatusStopped), "script");
                [[fallthrough]];
            case Answer::kNone:
                released_cv_.wait(guard, [this] { return released_; });
                return std::nullopt;
        }
        return std::nullopt;
    }

    const sim::SimStackControl& control_;
    std::string key_;
    mutable std::mutex lock_;
    std::condition_variable released_cv_;
    bool released_ = false;
    std::vector<Rule> rules_;
    std::vector<std::string> seen_;
    std::vector<uint32_t> styles_;
};

}  // namespace gptest
