// The record a test function hands the dual-mode test-case set-up
// (GattTestHelper::initializeDualModeTestCase): the names and prompt texts,
// the roles the implementation under test supports and the one tried first,
// the service UUIDs registered as SDP records before a BR/EDR connection,
// the transport, advertising and security choices of the preamble, and the
// LTK, security and BR/EDR switches. Plain data; it owns its strings, the
// pointers are borrowed from the caller.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "gattproc/procedure_records.h"

namespace gattproc {

// Entries of DualModeTestCaseParameters::serviceUuids.
inline constexpr int kDualModeServiceUuids = 6;

}  // namespace gattproc

struct DualModeTestCaseParameters {
    std::string profile;        // handed to the preamble
    std::string testCaseName;   // handed to the preamble
    std::string connectPrompt;  // the tester-central connection
    std::string lePrompt;       // an LE connection the IUT makes
    std::string brEdrPrompt;    // a BR/EDR connection the IUT makes
    bool centralRole = false;     // the IUT supports the central role
    bool peripheralRole = false;  // the IUT supports the peripheral role
    int mandatoryRole = 0;        // 2 or 4: IUT peripheral first; 1 or 3: IUT central first
    std::array<uint16_t, gattproc::kDualModeServiceUuids> serviceUuids{};
    int numberOfService = 0;      // entries of serviceUuids in use (0..6)
    const int* centralTransport = nullptr;                // null: LE
    AdvertisingParameters* peripheralParameters = nullptr;  // null: the default peripheral set-up
    const uint16_t* securityLevel = nullptr;              // null: no change
    bool deleteLTK = false;
    bool forceSecurity = false;
    bool forceBrEdr = false;
};
