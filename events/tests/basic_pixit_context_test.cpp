// The basic test context: defaults, the load of the PIXIT values with each
// one missing or invalid in turn, the address lengths, the resolvable random
// address and a negative time guard.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "events/basic_pixit_context.h"
#include "events/tests/events_fixture.h"
#include "runtime/ts_parameter_handler.h"

namespace {

using events_test::kEngine;

// One parameter in the form SetParameter takes it. The value is text for every type, numbers and
// booleans included.
struct Pixit {
    const char* name;
    const char* type;
    const char* value;
};

// Except for the last one, these differ from what a fresh context holds (3000 against a time guard
// of 60000, TRUE against false), so a value that was not loaded shows in the checks.
const Pixit kValid[] = {
    {"TSPX_bd_addr_iut", "OCTETSTRING", "112233445566"},
    {"TSPX_time_guard", "INTEGER", "3000"},
    {"TSPX_delete_link_key", "BOOLEAN", "TRUE"},
    {"TSPX_delete_ltk", "BOOLEAN", "TRUE"},
    {"TSPX_security_enabled", "BOOLEAN", "TRUE"},
    {"TSPX_iut_setup_att_over_br_edr", "BOOLEAN", "TRUE"},
    {"TSPX_mtu_size", "INTEGER", "185"},
    {"TSPX_iut_use_resolvable_random_address", "BOOLEAN", "FALSE"},
};

// Each test stores its parameters under a key and builds the context with that same key, which is
// how the load finds them.
class BasicPixitContextTest : public ::testing::Test {
protected:
    void SetUp() override { common::test::Reset(); }
    // A key of its own holding the valid values except the one named, which
    // is missing (no type) or stored with the given type and value.
    std::string Store(const std::string& suffix, const char* changed = nullptr, const char* type = nullptr,
                      const char* value = nullptr) {
        // A separate key for each call keeps values stored by one case from filling the gap that
        // another case leaves on purpose.
        const std::string key = events_test::UniqueKey(suffix);
        for (const Pixit& p : kValid) {
            if (changed != nullptr && std::strcmp(p.name, changed) == 0) {
                // With a null type nothing is stored at all, which makes the parameter missing.
                // With a type the replacement goes in instead of the valid value, and the others
                // are stored as usual.
                if (type != nullptr) CTSParameterHandler::GetInstance(key)->SetParameter(p.name, type, value);
                continue;
            }
            CTSParameterHandler::GetInstance(key)->SetParameter(p.name, p.type, p.value);
        }
        return key;
    }
};

TEST_F(BasicPixitContextTest, AFreshContextHasItsDefaults) {
    BasicPixitContext context("suite");
    EXPECT_EQ(context.GetTimeGuard(), 60000);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(context.GetBdAddrIut()[i], 0);
        EXPECT_EQ(context.GetOwnAddress()[i], 0);
        EXPECT_EQ(context.GetOwnIdentityAddress()[i], 0);
    }
    // The flags are joined into one check, so a failure says that some flag was set but not which
    // one.
    EXPECT_FALSE(context.GetDeleteLinkKey() || context.GetIutSetupAttOverBrEdr() || context.GetDeleteLtk() ||
                 context.GetSecurityEnabled() || context.GetPeerAddrRandom() || context.GetOwnAddrRandom() ||
                 context.GetIutUseResolvableRandomAddress() || context.GetBrEdr() || context.GetLeOnly() ||
                 context.GetPrivacyFlagOn());
    EXPECT_EQ(context.GetSuiteName(), "suite");
}

TEST_F(BasicPixitContextTest, AFullLoadStoresEveryValue) {
    BasicPixitContext context(Store("-full"));
    int mtu = 0;
    EXPECT_EQ(context.LoadBasicPixitValues(&mtu), PASS);
    // The context holds the address in reverse of the written form: "112233445566" has 11 first in
    // the text, and 0x11 ends up in the last octet.
    const uint8_t address[6] = {0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
    EXPECT_EQ(std::memcmp(context.GetBdAddrIut(), address, 6), 0);
    EXPECT_EQ(context.GetTimeGuard(), 3000);
    EXPECT_TRUE(context.GetDeleteLinkKey());
    EXPECT_TRUE(context.GetDeleteLtk());
    EXPECT_TRUE(context.GetSecurityEnabled());
    EXPECT_TRUE(context.GetIutSetupAttOverBrEdr());
    EXPECT_EQ(mtu, 185);
    // The peer's address type stays public because TSPX_iut_use_resolvable_random_address is FALSE
    // in the valid set.
    EXPECT_FALSE(context.GetPeerAddrRandom());
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 1, "LoadBasicPixitValues"));
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 2, "LoadBasicPixitValues"));
}

// The expected leftovers pin the order of the load, since it stops at the first mandatory value
// that fails. Without TSPX_delete_ltk, for example, the time guard is already 3000, but security
// is still false and the MTU is still the test's -1. Reordering the load changes these columns.
TEST_F(BasicPixitContextTest, EachValueMissingOrInvalidInTurn) {
    struct Case {
        const char* name;
        const char* type;  // null: missing
        const char* value;
        int result;
        // Failures of TSPX_security_enabled and TSPX_mtu_size leave through an exit line that
        // carries the parameter's name; the other rows share the plain one.
        const char* exitLine;
        int timeGuard;     // what the context holds afterwards
        bool securityEnabled;
        // -1 is what the test puts in the variable beforehand, so it shows that the load did not
        // write it.
        int mtu;
    };
    // The address must be exactly six octets: five and seven both fail. A value of the wrong type
    // counts as invalid too, as the INTEGER given for TSPX_delete_link_key shows. The two PASS
    // rows are the values the load can do without.
    const Case cases[] = {
        {"TSPX_bd_addr_iut", nullptr, nullptr, INCONC, "LoadBasicPixitValues", 60000, false, -1},
        {"TSPX_bd_addr_iut", "OCTETSTRING", "1122334455", INCONC, "LoadBasicPixitValues", 60000, false, -1},
        {"TSPX_bd_addr_iut", "OCTETSTRING", "11223344556677", INCONC, "LoadBasicPixitValues", 60000, false, -1},
        {"TSPX_time_guard", nullptr, nullptr, INCONC, "LoadBasicPixitValues", 60000, false, -1},
        {"TSPX_time_guard", "INTEGER", "-1", INCONC, "LoadBasicPixitValues", 60000, false, -1},
        {"TSPX_delete_link_key", "INTEGER", "1", INCONC, "LoadBasicPixitValues", 3000, false, -1},
        {"TSPX_delete_ltk", nullptr, nullptr, INCONC, "LoadBasicPixitValues", 3000, false, -1},
        {"TSPX_security_enabled", nullptr, nullptr, INCONC, "LoadBasicPixitValues - TSPX_security_enabled", 3000,
         false, -1},
        {"TSPX_iut_setup_att_over_br_edr", nullptr, nullptr, PASS, "LoadBasicPixitValues", 3000, true, 185},
        {"TSPX_mtu_size", nullptr, nullptr, INCONC, "LoadBasicPixitValues - TSPX_mtu_size", 3000, true, -1},
        {"TSPX_iut_use_resolvable_random_address", nullptr, nullptr, PASS, "LoadBasicPixitValues", 3000, true, 185},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.type ? " invalid" : " missing"));
        common::test::ClearCaptured();
        // The running index goes into the key suffix because several cases share a parameter name.
        BasicPixitContext context(Store("-" + std::to_string(index++), c.name, c.type, c.value));
        int mtu = -1;
        EXPECT_EQ(context.LoadBasicPixitValues(&mtu), c.result);
        EXPECT_EQ(context.GetTimeGuard(), c.timeGuard);
        EXPECT_EQ(context.GetSecurityEnabled(), c.securityEnabled);
        EXPECT_EQ(mtu, c.mtu);
        EXPECT_TRUE(common::test::HasLogLine(kEngine, 2, c.exitLine));
        const std::string invalid = std::string(c.name) + " value is invalid.";
        // A missing value is reported with the same "value is invalid." line as a bad one.
        // TSPX_iut_use_resolvable_random_address is the exception and goes unreported, while
        // TSPX_iut_setup_att_over_br_edr is reported although the load still passes.
        const bool reported = std::strcmp(c.name, "TSPX_iut_use_resolvable_random_address") != 0;
        EXPECT_EQ(common::test::HasLogLine(kEngine, 8, invalid), reported);
        // The INCONC line must appear for the failing rows and be absent from the passing ones, so
        // a report without a failure is caught as well.
        EXPECT_EQ(common::test::HasLogLine(kEngine, 8, "INCONC"), c.result == INCONC);
    }
}

// The flag is the one value changed from the valid set, so the peer type of 1 comes from it alone.
// GetPeerAddrType also logs its entry and exit, unlike what the plain getters are checked for.
TEST_F(BasicPixitContextTest, AResolvableRandomIutMakesThePeerTypeRandom) {
    BasicPixitContext context(
        Store("-rra", "TSPX_iut_use_resolvable_random_address", "BOOLEAN", "TRUE"));
    int mtu = 0;
    EXPECT_EQ(context.LoadBasicPixitValues(&mtu), PASS);
    EXPECT_TRUE(context.GetIutUseResolvableRandomAddress());
    EXPECT_EQ(context.GetPeerAddrType(), 1);
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 1, "GetPeerAddrType()"));
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 2, "GetPeerAddrType()"));
}

TEST_F(BasicPixitContextTest, TheOwnRandomAddressSetsItsFlag) {
    BasicPixitContext context("suite");
    const uint8_t address[6] = {1, 2, 3, 4, 5, 0xC6};
    context.SetOwnRandomAddress(address);
    // Setting the address turns the random flag on by itself, and the octets are kept in the order
    // given, not reversed as for the PIXIT address. Clearing the flag afterwards brings the type
    // back to 0.
    EXPECT_EQ(context.GetOwnAddrType(), 1);
    EXPECT_EQ(std::memcmp(context.GetOwnAddress(), address, 6), 0);
    context.SetOwnAddrRandom(false);
    EXPECT_EQ(context.GetOwnAddrType(), 0);
}

}  // namespace
