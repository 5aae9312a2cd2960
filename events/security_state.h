// What the security handlers keep between a request and its answer: one
// pending prompt per request tag (a second prompt of another tag does not
// overwrite the first one's values), and the guard of the BR/EDR security
// restart.
//
// THREAD-SAFETY: used on the test-case thread only (inside EventState).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace events {

// Request tags of the security prompts (the tag comes back with the answer).
inline constexpr uint32_t kTagSecureIdShown = 1;    // LE: the operator verifies the secure ID
inline constexpr uint32_t kTagNumericCompare = 2;   // BR/EDR numeric comparison
inline constexpr uint32_t kTagPin = 3;              // BR/EDR PIN entry
inline constexpr uint32_t kTagSecureIdEntered = 4;  // LE: the operator enters the secure ID
inline constexpr uint32_t kPromptTagCount = 5;      // slots 1-4 used

struct PendingPrompt {
    bool active = false;
    uint32_t secureId = 0;       // tag 1
    std::string text;            // the prompt text as sent
    uint8_t address[6] = {};     // tags 2 and 3: the requesting peer
};

struct SecurityState {
    std::array<PendingPrompt, kPromptTagCount> prompts{};
    // True while a BR/EDR security restart of the access-confirmation
    // handler runs: a refusal inside it does not start another one.
    bool brRestartRunning = false;
};

}  // namespace events
