// A fixture whose operator is a prompt script, made on first use. The script
// ends before the base fixture's tear-down, and no prompt thread may outlive
// it.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "gattproc/tests/support/prompt_script.h"
#include "runtime/mmi_interface.h"

namespace gptest {

template <typename Base>
class Scripted : public Base {
protected:
    void TearDown() override {
        script_.reset();
        EXPECT_EQ(CmmiInterface::LivePromptThreads(), 0) << "a prompt left open";
        Base::TearDown();
    }
    PromptScript& Script() {
        if (!script_) script_ = std::make_unique<PromptScript>(*this->control_, this->key_);
        return *script_;
    }
    std::unique_ptr<PromptScript> script_;
};

}  // namespace gptest
