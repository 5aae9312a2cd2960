// The privacy flag read from the tester's own database: on only when its
// Peripheral Privacy Flag holds 01 and the IUT uses a
// resolvable random address.
#include <array>

#include "gattproc/tests/support/peer_database_file.h"

namespace gptest {
namespace {

class PrivacyFlagTest : public LocalDatabaseFixture {
protected:
    // Sets the parameters as strings and then loads them into the context. The test bodies call it
    // before SetPrivacyFlag, which depends on the resolvable address setting.
    void LoadParameters(bool resolvable) {
        for (const auto& [name, type, value] :
             std::vector<std::array<const char*, 3>>{{"TSPX_bd_addr_iut", "OCTETSTRING", "112233445566"},
                                                     {"TSPX_time_guard", "INTEGER", "5000"},
                                                     {"TSPX_delete_link_key", "BOOLEAN", "FALSE"},
                                                     {"TSPX_delete_ltk", "BOOLEAN", "FALSE"},
                                                     {"TSPX_security_enabled", "BOOLEAN", "FALSE"},
                                                     {"TSPX_mtu_size", "INTEGER", "23"}})
            Pixit(name, type, value);
        Pixit("TSPX_iut_use_resolvable_random_address", "BOOLEAN", resolvable ? "TRUE" : "FALSE");
        int mtu = 0;
        // The load has to come after the Pixit calls, since it is what carries their strings into
        // the context; the next line confirms that the setting arrived.
        ASSERT_EQ(context_->LoadBasicPixitValues(&mtu), PASS);
        ASSERT_EQ(context_->GetIutUseResolvableRandomAddress(), resolvable);
    }
};

TEST_F(PrivacyFlagTest, OnOnlyForOneOctetOfOneWithAResolvableIut) {
    struct Case {
        std::vector<uint8_t> flag;
        bool resolvable;
        bool on;
    };
    // The first case meets both conditions. The second drops only the address setting, and the
    // last two change only the octet, so 0x02 shows that not just any nonzero value counts.
    for (const Case& c : {Case{{0x01}, true, true}, Case{{0x01}, false, false}, Case{{0x00}, true, false},
                          Case{{0x02}, true, false}}) {
        // Reads flag[0], so a new case needs at least one octet. The int conversion prints it as a
        // number rather than a character.
        SCOPED_TRACE(testing::Message() << "flag of " << c.flag.size() << " octets, first "
                                        << int(c.flag[0]) << ", resolvable " << c.resolvable);
        LoadParameters(c.resolvable);
        SetLocalDatabase(sim::PeerBuilder()
                             .Service(sim::Uuid16(0x1800))
                             .Characteristic(sim::Uuid16(0x2A00), sim::gatt::kRead, sim::Octets("Kolvane"))
                             .Characteristic(sim::Uuid16(0x2A02), sim::gatt::kRead, c.flag));
        // Starts from the opposite of the expected state, so a call that left the flag alone would
        // fail in every case.
        context_->SetPrivacyFlagOn(!c.on);
        helper_->SetPrivacyFlag();
        EXPECT_EQ(context_->GetPrivacyFlagOn(), c.on);
        EXPECT_TRUE(HasLine(kvlog::kExit, c.on ? "SetPrivacyFlag(), m_PrivacyFlagOn = 1"
                                               : "SetPrivacyFlag(), m_PrivacyFlagOn = 0"));
    }
}

TEST_F(PrivacyFlagTest, OffWhenTheDatabaseHasNoFlag) {
    LoadParameters(true);
    SetLocalDatabase(sim::PeerBuilder().Service(sim::Uuid16(0x1800)).Characteristic(
        sim::Uuid16(0x2A00), sim::gatt::kRead, sim::Octets("Kolvane")));
    // Starts switched on, with the address setting in favour, so the missing characteristic must
    // actively clear the flag.
    context_->SetPrivacyFlagOn(true);
    helper_->SetPrivacyFlag();
    EXPECT_FALSE(context_->GetPrivacyFlagOn());
}

}  // namespace
}  // namespace gptest
