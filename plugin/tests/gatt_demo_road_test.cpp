// The GATT demonstration suite (kolvane_gatt_demo.ets) loaded as a host
// loads it, run against the simulated peer: the whole road from the export
// through the preamble, connection, discovery, read and disconnection to the
// postamble's verdict, with the stack's journal and the output window
// checked; a peer whose value cannot be read and a peer that does not
// advertise end inconclusive.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/common/common_test.h"
#include "platform/os/clock.h"
#include "platform/os/library.h"
#include "platform/stack/sim_peer_builder.h"
#include "platform/stack/sim_stack_control.h"
#include "runtime/plugin_exports.h"
#include "stack/event_records.h"

namespace {

constexpr const char* kDemoPlugin = "kolvane_gatt_demo.ets";
constexpr const char* kKey = "Kolvane";
constexpr const char* kTestCase = "TC_GATT_DEMO_DISCOVER_READ";
constexpr uint32_t kVerdictWaitMs = 60000;
constexpr uint32_t kClockSpeed = 10;
// The same address as TSPX_bd_addr_iut below, in reverse: 00C0FFEE0002 there becomes 02 00 EE FF
// C0 00 here, the order in which the stack's journal holds it.
const std::vector<uint8_t> kPeerAddress = {0x02, 0x00, 0xEE, 0xFF, 0xC0, 0x00};  // the peer, lowest octet first

struct Parameter {
    const char* name;
    const char* type;
    const char* value;
};
// The PIXIT values of the demonstration: the simulated peer is the IUT.
const Parameter kParameters[] = {
    {"TSPX_bd_addr_iut", "OCTETSTRING", "00C0FFEE0002"},
    {"TSPX_time_guard", "INTEGER", "1000"},
    {"TSPX_delete_link_key", "BOOLEAN", "FALSE"},
    {"TSPX_delete_ltk", "BOOLEAN", "FALSE"},
    {"TSPX_security_enabled", "BOOLEAN", "FALSE"},
    {"TSPX_iut_setup_att_over_br_edr", "BOOLEAN", "FALSE"},
    {"TSPX_mtu_size", "INTEGER", "23"},
    {"TSPX_iut_use_resolvable_random_address", "BOOLEAN", "FALSE"},
    {"TSPX_secure_simple_pairing_pass_key_confirmation", "BOOLEAN", "FALSE"},
};

// The folder of the test program, which holds the modules and the data files.
std::string OutFolder() {
    // With an error_code the call does not throw; on failure the path is empty and the result is
    // just a slash.
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).parent_path().string() + "/";
}

// Each test loads the simulated stack and the suite anew, with its own state folder and
// parameters. A test may change the peer through control_ before Run, and afterwards checks the
// verdict, the output lines and the stack's journal of calls.
class GattDemoRoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        common::test::Reset();
        common::test::SetOutputWindowResult(true);
        // Every prompt is answered OK, as a host run with --answer ok does.
        common::test::SetAutoImplicitSend(true);
        // Without an answer the prompts would hold the test case up, since nobody is there to
        // press a button.
        common::test::SetAutoImplicitSendAnswer(
            [](const std::string&, uint32_t) -> std::optional<std::string> { return std::string(kMmiStatusOk); });
        // mkdtemp replaces the six X characters in place, so pattern holds the real folder name
        // afterwards and has to be a writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "kv_gatt_demo_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        stateFolder_ = pattern;
        ::setenv("KV_STATE_DIR", stateFolder_.c_str(), 1);
        // The clock runs ten times as fast during a test; TearDown sets it back to 1 so that later
        // tests in the same program are not affected.
        os::clock::SetSpeed(kClockSpeed);
        // The stack is loaded before the suite and freed after it, so it is present for as long as
        // the suite's code is.
        stack_ = os::LoadLibrary("sim_stack.so");
        ASSERT_NE(stack_, nullptr) << os::LastLoadError();
        control_ = std::make_unique<sim::SimStackControl>(stack_);
        control_->Reset();
        ASSERT_TRUE(control_->UsePeer("demo")) << control_->LastError();
        module_ = os::LoadLibrary(kDemoPlugin);
        ASSERT_NE(module_, nullptr) << os::LastLoadError();
        start_ = os::GetProc<plugin::ExportStartTestCaseFn>(module_, "ExportStartTestCase");
        setParameter_ = os::GetProc<plugin::ExportSetTSParameterFn>(module_, "ExportSetTSParameter");
        ASSERT_NE(start_, nullptr);
        ASSERT_NE(setParameter_, nullptr);
        // The parameters have to be set before Run, because the preamble and the connection work
        // from them. The name is printed on failure to show which one was refused.
        for (const Parameter& p : kParameters) ASSERT_TRUE(setParameter_(p.name, p.type, p.value, kKey)) << p.name;
        // The tester's database: a copy of the data file beside the binaries
        // (its text form is written beside the copy).
        const std::string database = stateFolder_ + "/VRO_BAS_db.xml";
        // The suite gets a copy because it writes a text form beside the file; that output then
        // lands in the state folder and is removed with it.
        std::filesystem::copy_file(OutFolder() + "Data/QELDatabase/VRO_BAS_db.xml", database);
        ASSERT_TRUE(setParameter_("TSPX_tester_database_file", "IA5String", database, kKey));
    }
    void TearDown() override {
        if (module_ != nullptr) os::FreeLibrary(module_);
        // control_ works through the stack module, so it is reset and destroyed before that module
        // is freed.
        control_->Reset();
        control_.reset();
        if (stack_ != nullptr) os::FreeLibrary(stack_);
        os::clock::SetSpeed(1);
        common::test::SetAutoImplicitSendAnswer(nullptr);
        common::test::SetAutoImplicitSend(std::nullopt);
        ::unsetenv("KV_STATE_DIR");
        std::error_code ignored;
        std::filesystem::remove_all(stateFolder_, ignored);
    }

    // Starts the test case and waits for its verdict. Captured output and the journal are emptied
    // first, so the checks see this run alone and not the calls made during SetUp.
    std::string Run() {
        common::test::ClearCaptured();
        control_->ClearJournal();
        EXPECT_TRUE(start_(kTestCase, kKey));
        std::string verdict;
        // The text in brackets equals no verdict, so a run that does not finish fails the
        // comparison in the test and shows why.
        if (!common::test::WaitVerdict(kVerdictWaitMs, &verdict)) return "(no verdict)";
        return verdict;
    }
    // The index of the first output line from `from` on that contains the part, or -1.
    static long FindLine(const std::vector<std::string>& lines, const std::string& part, long from = 0) {
        // A negative start counts as 0. The callers pass the last index found plus one, so after a
        // miss (-1) the search begins again at the first line.
        for (long i = std::max(from, 0L); i < static_cast<long>(lines.size()); ++i)
            if (lines[static_cast<std::size_t>(i)].find(part) != std::string::npos) return i;
        return -1;
    }
    bool HasCall(const std::string& name) const { return !control_->Calls(name).empty(); }

    std::string stateFolder_;
    os::Module stack_ = nullptr;
    os::Module module_ = nullptr;
    std::unique_ptr<sim::SimStackControl> control_;
    plugin::ExportStartTestCaseFn start_ = nullptr;
    plugin::ExportSetTSParameterFn setParameter_ = nullptr;
};

TEST_F(GattDemoRoadTest, DiscoversAndReadsTheDeviceNameOfThePeer) {
    EXPECT_EQ(Run(), "PASS");

    const std::vector<std::string> lines = common::test::OutputLines();
    // The first letter is left out so that both Connect and connect match. Each search below
    // starts after the line found before it, so the indexes also prove the order of the steps.
    const long connected = FindLine(lines, "onnect");
    const long discovered = FindLine(lines, "Discover", connected + 1);
    const long read = FindLine(lines, "Value of handle 0x0003: ", discovered + 1);
    const long terminated = FindLine(lines, "Connection terminated successfully.", read + 1);
    EXPECT_GE(connected, 0);
    EXPECT_GT(discovered, connected);
    // This must stop the test, because read is used as an index below; -1 cast to size_t would lie
    // far outside the vector.
    ASSERT_GT(read, discovered);
    EXPECT_NE(lines[static_cast<std::size_t>(read)].find("Kolvane Peer"), std::string::npos)
        << lines[static_cast<std::size_t>(read)];
    EXPECT_GT(terminated, read);

    const std::vector<sim::SimCall> connects = control_->Calls("ATT_ConnectReq");
    // Exactly one request shows that the connection was neither repeated nor tried with another
    // address.
    ASSERT_EQ(connects.size(), 1u);
    ASSERT_FALSE(connects[0].args.empty());
    ASSERT_TRUE(connects[0].args[0].octets.has_value());
    EXPECT_EQ(*connects[0].args[0].octets, kPeerAddress);

    const std::vector<sim::SimCall> groups = control_->Calls("ATT_cltReadByGroupTypeReq");
    ASSERT_FALSE(groups.empty());
    ASSERT_GE(groups[0].args.size(), 4u);
    // The first request has to cover the whole handle range, 0x0001 to 0xFFFF; later ones, if the
    // peer needs them, are not checked.
    EXPECT_EQ(groups[0].args[0].value, 1u);
    EXPECT_EQ(groups[0].args[1].value, 0xFFFFu);
    ASSERT_TRUE(groups[0].args[2].octets.has_value());
    // The type is the primary service UUID 0x2800 with its low octet first, and the 2 in the next
    // argument is its length in octets.
    EXPECT_EQ(*groups[0].args[2].octets, (std::vector<uint8_t>{0x00, 0x28}));
    EXPECT_EQ(groups[0].args[3].value, 2u);

    const std::vector<sim::SimCall> reads = control_->Calls("ATT_ReadReq");
    ASSERT_EQ(reads.size(), 1u);
    // Handle 0x0003 is the value and not the declaration: the suite takes the handle to read from
    // the declaration it discovered.
    EXPECT_EQ(reads[0].args[0].value, 0x0003u);
    EXPECT_TRUE(HasCall("ATT_disconnectReq"));
    EXPECT_TRUE(HasCall("RVK_Sniff_EndTestCase"));
}

TEST_F(GattDemoRoadTest, AValueThatCannotBeReadIsInconclusive) {
    // The properties offer a read but the value itself refuses it. The suite chooses by
    // properties, so it picks this characteristic and learns of the refusal only from the peer's
    // answer.
    sim::PeerBuilder peer;
    peer.Service(sim::Uuid16(0x1800))
        .Characteristic(sim::Uuid16(0x2A00), sim::gatt::kRead, sim::Octets("Hidden"),
                        sim::SimAccess::kNotPermitted);
    ASSERT_TRUE(control_->SetPeerDatabase(peer.Build())) << control_->LastError();
    EXPECT_EQ(Run(), "INCONC");
    EXPECT_TRUE(HasCall("ATT_ReadReq"));
    const std::vector<std::string> lines = common::test::OutputLines();
    // In ATT, 0x0A is the Read Request and error 0x02 is Read Not Permitted. The service takes
    // handle 1, the declaration 2 and the value 3.
    EXPECT_GE(FindLine(lines, "ATT Error Response: request 0x0A, handle 0x0003, error 0x02"), 0);
    // DiscoverAndRead returns as soon as the read's verdict is not PASS, so the line with the
    // value is not printed.
    EXPECT_EQ(FindLine(lines, "Value of handle"), -1);
    // The postamble still takes the link down.
    EXPECT_TRUE(HasCall("ATT_disconnectReq"));
    EXPECT_TRUE(HasCall("RVK_Sniff_EndTestCase"));
}

TEST_F(GattDemoRoadTest, APeerThatDoesNotAdvertiseIsInconclusive) {
    // An empty list leaves the peer's database in place but nothing to find, so the run ends
    // before a connection is requested.
    ASSERT_TRUE(control_->SetAdvertisers({})) << control_->LastError();
    EXPECT_EQ(Run(), "INCONC");
    EXPECT_FALSE(HasCall("ATT_ConnectReq"));
    EXPECT_FALSE(HasCall("ATT_ReadReq"));
    // The postamble runs whatever the earlier verdict was, so the sniffer's record of the test
    // case is ended even without a connection.
    EXPECT_TRUE(HasCall("RVK_Sniff_EndTestCase"));
}

}  // namespace
