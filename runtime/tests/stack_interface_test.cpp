// The stack binding over no stack, the simulated stack and its second build:
// fallbacks of every wrapper, arguments and key passed unchanged, missing
// exports, stack selection and replacement, bring-up order, and the key from
// several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/common/common_test.h"
#include "platform/os/clock.h"
#include "platform/os/library.h"
#include "platform/stack/sim_stack_control.h"
#include "runtime/stack_interface.h"
#include "stack/stack_records.h"

namespace {

// Drives the single CStackInterface holder through selecting, calling, replacing and releasing a
// stack library, with simulated modules as the libraries. The fixture maps index 0 to the full
// build and index 1 to the lite one; a test selects by index, calls wrappers and reads the
// module's journal to see what arrived. Observers set on a module report its calls and its unload
// as they happen, so a test can check an order of events or hold a call open on another thread.
// Holder, key, mappings and clock are shared by the tests, so SetUp and TearDown both put them
// back.
constexpr const char* kFullStack = "sim_stack.so";
constexpr const char* kLiteStack = "sim_stack_lite.so";

// Calls a wrapper with value-initialised arguments.
template <typename R, typename... P>
R CallWithDefaults(CStackInterface* binding, R (CStackInterface::*member)(P...)) {
    // P is deduced from the member pointer, so no argument list is written by hand: numbers become
    // 0, pointers null and bools false.
    return (binding->*member)(P{}...);
}

// Wrappers differ in signature; std::function hides that, so one vector can hold a check for each
// of them.
struct FallbackCase {
    const char* name;
    std::function<bool(CStackInterface*)> givesFallback;
};

template <typename R, typename... P, typename F>
std::function<bool(CStackInterface*)> FallbackCheck(R (CStackInterface::*member)(P...), F fallback) {
    return [member, fallback](CStackInterface* binding) {
        // Must be decided at compile time, because a void result can't be compared. For a void
        // wrapper the check is merely that the call returns.
        if constexpr (std::is_void_v<R>) {
            CallWithDefaults(binding, member);
            return true;
        } else {
            // The cast brings the listed fallback to the wrapper's own return type, so both sides
            // are compared at the same width and signedness.
            return CallWithDefaults(binding, member) == static_cast<R>(fallback);
        }
    };
}

// Builds the cases from the same export list that names the wrappers, so a new export is covered
// without an edit here.
std::vector<FallbackCase> AllWrappers() {
    std::vector<FallbackCase> cases;
#define KV_CASE_BIND(name, result, fallback, ...) cases.push_back({#name, FallbackCheck(&CStackInterface::name, fallback)});
#define KV_CASE_INIT(name, result, fallback, ...) cases.push_back({#name, FallbackCheck(&CStackInterface::name, fallback)});
#define KV_CASE_BRIDGE(name, result, fallback, ...)
// Pastes the entry's kind into a macro name: kind INIT becomes KV_CASE_INIT. Bridge entries expand
// to nothing. A kind without such a macro stops the build here. The parameter types behind the
// fallback are dropped, since FallbackCheck deduces them.
#define KV_CASE(kind, name, result, fallback, ...) KV_CASE_##kind(name, result, fallback)
    KV_STACK_EXPORTS(KV_CASE)
#undef KV_CASE
#undef KV_CASE_BIND
#undef KV_CASE_INIT
#undef KV_CASE_BRIDGE
    return cases;
}

// Journal entries and unload of a stack module, as the observer reports them.
struct Events {
    // Guards lines, which the stack observer, the sleep observer and the test body all append to.
    std::mutex lock;
    std::vector<std::string> lines;
    void Add(std::string line) {
        std::lock_guard<std::mutex> guard(lock);
        lines.push_back(std::move(line));
    }
    // Returns a copy, so the caller can compare it without holding the lock.
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> guard(lock);
        return lines;
    }
};

// A null call reports the unload. For a real call the key's quotes keep an empty key apart from a
// null one: RVK_ExitStack('') against RVK_ExitStack(null).
void Observe(void* context, const sim::SimCall* call) {
    auto* events = static_cast<Events*>(context);
    if (call == nullptr)
        events->Add("unload");
    else
        events->Add(call->name + "(" + (call->keyNull ? "null" : "'" + call->key + "'") + ")");
}

class StackInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes first so that no stack held from an earlier test is carried over into the new
        // mappings.
        CStackInterface::Release();
        common::test::Reset();
        common::test::MapStack(0, "*", kFullStack);
        common::test::MapStack(1, "*", kLiteStack);
        // Makes the 1000 ms pause of a stack replacement short in real time; TearDown puts the
        // speed back to 1.
        os::clock::SetSpeed(1000);
        // The count is a baseline, compared again at the end of TearDown, so the check is about
        // what this test leaves behind and not about an absolute number.
        live_ = LiveStackEvents();
    }
    void TearDown() override {
        // Dropped before the clean-up below, because a test's observer captures locals of its
        // body, which are gone by now.
        os::clock::SetSleepObserver(nullptr);
        os::clock::SetSpeed(1);
        for (os::Module module : loaded_) {
            // Reset needs the module mapped, so it has to come before the reference is given back.
            sim::SimStackControl(module).Reset();
            os::FreeLibrary(module);
        }
        CStackInterface::Release();
        common::test::ClearStackMappings();
        // Read last, after both the test's references and the binding's have been released.
        EXPECT_EQ(LiveStackEvents(), live_);
    }
    // The controls of a stack module through a reference of the test's own.
    sim::SimStackControl Control(const char* name) {
        // The extra reference keeps the module loaded whatever the binding does, so its journal
        // stays readable. A test that wants to see an unload must not use this helper.
        os::Module module = os::LoadLibrary(name);
        // EXPECT and not ASSERT, since a fatal assertion can't be used in a function that returns
        // a value.
        EXPECT_NE(module, nullptr) << os::LastLoadError();
        loaded_.push_back(module);
        sim::SimStackControl control(module);
        control.Reset();
        return control;
    }
    // One entry per reference taken, not per module: loading the same library twice means freeing
    // it twice.
    std::vector<os::Module> loaded_;
    long live_ = 0;
};

TEST_F(StackInterfaceTest, EveryWrapperGivesItsFallbackWithoutAStack) {
    CStackInterface* binding = CStackInterface::GetInstance("GATT");
    // Precondition of the whole test: with a stack held, the wrappers would call into it instead
    // of falling back.
    ASSERT_EQ(binding->module(), nullptr);
    const std::vector<FallbackCase> cases = AllWrappers();
    // Pins the length of the list, so an entry that is dropped or moved to the bridge kind doesn't
    // just vanish from the loop.
    EXPECT_EQ(cases.size(), 182u) << "every export but the bridge's has a member";
    for (const FallbackCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.givesFallback(binding));
    }
    // The fallbacks the callers rely on.
    EXPECT_EQ(binding->ATT_cltReadBlobReq(1, 0), 255);
    // Written out as literals because the loop above takes its values from the export list and
    // would follow a changed entry without complaint.
    EXPECT_EQ(binding->ATT_GetMTU_SIZE(), 0);
    EXPECT_EQ(binding->ATT_GetAtt_lcid(), 0);
    EXPECT_EQ(binding->RVK_SEC_LE_Get_Current_Security_Information(nullptr), 0xFFFF);
    EXPECT_EQ(binding->HCI_StrError(), nullptr);
    EXPECT_EQ(binding->SEC_LE_SecurityInformationList(), nullptr);
    EXPECT_EQ(binding->SEC_GetEncryptionKeySize(), 255);
    EXPECT_EQ(binding->ATT_HandleArray(), nullptr);
    EXPECT_EQ(binding->RVK_InitStack(), 0);
    EXPECT_EQ(binding->ExitReplacedStack(), 0);
    // Neither call gives a result to compare; coming back without a stack is the check.
    binding->ATT_SetMTU_SIZE(100);
    binding->PassTransportCallbacks();
}

TEST_F(StackInterfaceTest, KeyAndArgumentsPassUnchanged) {
    sim::SimStackControl control = Control(kFullStack);
    CStackInterface* binding = CStackInterface::GetInstance("KEY-A");
    ASSERT_TRUE(binding->SelectStack(0, ""));
    control.ClearJournal();

    const uint8_t value[3] = {1, 2, 3};
    struct Case {
        const char* name;
        std::function<void()> call;
        std::vector<sim::SimArg> expected;
    };
    // Widens the number to 64 bits for the record, while the type name keeps the declared width,
    // so a u8 passed as a u16 would still show.
    auto num = [](const char* type, uint64_t v) { return sim::SimArg{type, v, std::nullopt, std::nullopt}; };
    auto text = [](uint64_t address, const char* t) { return sim::SimArg{"text", address, std::string(t), std::nullopt}; };
    // Compares the address, not the bytes behind it: the wrapper must hand on the caller's own
    // buffer.
    auto ptr = [](const void* p) { return sim::SimArg{"pointer", reinterpret_cast<uintptr_t>(p), std::nullopt, std::nullopt}; };
    // One named array for call and expectation, because two equal string literals need not share
    // an address.
    static const char kTrace[] = "ATT ! write";
    // A null text is expected as value 0 with no text, which differs from an empty text. A string
    // entry expects value 0 and is told apart by its content alone. The -5 is sign-extended, so
    // its 64-bit value is 0xFFFFFFFFFFFFFFFB.
    const Case cases[] = {
        {"ATT_cltWriteReq", [&] { binding->ATT_cltWriteReq(0x1234, 3, value, kTrace); },
         {num("u16", 0x1234), num("u16", 3), ptr(value), text(reinterpret_cast<uintptr_t>(kTrace), kTrace)}},
        {"RVK_SECRegisterSecurity", [&] { binding->RVK_SECRegisterSecurity(0xAB, 0x89ABCDEF); },
         {num("u8", 0xAB), num("u32", 0x89ABCDEF)}},
        {"HCI_leSetScanParameters", [&] { binding->HCI_leSetScanParameters(1, 0xFFFE, 0x0020, 0, 0xFF); },
         {num("u8", 1), num("u16", 0xFFFE), num("u16", 0x20), num("u8", 0), num("u8", 0xFF)}},
        {"HCI_rawCmdReq", [&] { binding->HCI_rawCmdReq(UINTPTR_MAX, 0x12345678); },
         {num("uptr", UINTPTR_MAX), num("uptr", 0x12345678)}},
        {"RVK_Sniff_EndTestCase", [&] { binding->RVK_Sniff_EndTestCase(nullptr, -5); },
         {sim::SimArg{"text", 0, std::nullopt, std::nullopt}, num("i32", static_cast<uint64_t>(int64_t{-5}))}},
        {"HCI_HCIAllowRoleSwitch", [&] { binding->HCI_HCIAllowRoleSwitch(true); }, {num("bool", 1)}},
        {"DSR_StartDeviceSearchEx", [&] { binding->DSR_StartDeviceSearchEx("filter", "mask", 0xDEADBEEF); },
         {sim::SimArg{"string", 0, "filter", std::nullopt}, sim::SimArg{"string", 0, "mask", std::nullopt}, num("u32", 0xDEADBEEF)}},
        {"ATT_srvFindInfoRsp", [&] { binding->ATT_srvFindInfoRsp(1, 0, nullptr, nullptr); },
         {num("u8", 1), num("u8", 0), ptr(nullptr), sim::SimArg{"text", 0, std::nullopt, std::nullopt}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        control.ClearJournal();
        c.call();
        const std::vector<sim::SimCall> calls = control.Journal();
        // Fatal, as calls[0] is read next. Exactly one entry also shows that the wrapper makes no
        // second call.
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].name, c.name);
        EXPECT_EQ(calls[0].key, "KEY-A");
        // The stack gets the pointer to the interned key itself, not to a copy with the same text.
        EXPECT_EQ(calls[0].keyAddress, reinterpret_cast<uintptr_t>(g_etsInstanceKey.Pointer()));
        ASSERT_EQ(calls[0].args.size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(calls[0].args[i].type, c.expected[i].type);
            EXPECT_EQ(calls[0].args[i].value, c.expected[i].value);
            EXPECT_EQ(calls[0].args[i].text, c.expected[i].text);
        }
    }
    // Results come back unchanged.
    EXPECT_TRUE(control.SetResult("ATT_cltWriteReq", 0x0C));
    EXPECT_EQ(binding->ATT_cltWriteReq(1, 0, nullptr, nullptr), 0x0C);
    EXPECT_TRUE(control.SetState("ATT_GetMTU_SIZE", 247));
    // 247 is neither the fallback 0 nor the simulated default 23, so it can only have come from
    // the state set above.
    EXPECT_EQ(binding->ATT_GetMTU_SIZE(), 247);
}

TEST_F(StackInterfaceTest, TheLastGetInstanceDecidesTheKey) {
    sim::SimStackControl control = Control(kFullStack);
    ASSERT_TRUE(CStackInterface::GetInstance("A")->SelectStack(0, ""));
    CStackInterface* b = CStackInterface::GetInstance("B");
    // This call also switches the shared key to A, which is why B has to be set again on the next
    // line.
    EXPECT_EQ(CStackInterface::GetInstance("A"), b) << "one holder";
    CStackInterface::GetInstance("B");
    control.ClearJournal();
    // The key belongs to the shared state and not to the pointer, so b sends whatever the last
    // GetInstance set.
    b->HCI_Reset();
    b->ATT_GetAtt_lcid();
    for (const sim::SimCall& call : control.Journal()) EXPECT_EQ(call.key, "B") << call.name;
}

TEST_F(StackInterfaceTest, AMissingExportGivesItsFallbackAndALaterStackIsUsedAtOnce) {
    sim::SimStackControl lite = Control(kLiteStack);
    CStackInterface* binding = CStackInterface::GetInstance("GATT");
    ASSERT_TRUE(binding->SelectStack(1, ""));
    // Makes sure index 1 led to the lite build; the fallbacks below mean something only if a stack
    // is really held.
    EXPECT_EQ(sim::SimStackControl(binding->module()).Variant(), "lite");
    // The second round repeats the lookups after they have failed once, so a remembered failure
    // has to give the fallback as well.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(binding->ATT_GetMTU_SIZE(), 0);
        EXPECT_EQ(binding->HCI_StrError(), nullptr);
        EXPECT_EQ(binding->ATT_cltReadBlobReq(3, 0), 255);
        EXPECT_EQ(binding->RVK_SEC_LE_Get_Current_Security_Information(nullptr), 0xFFFF);
    }
    EXPECT_NE(binding->HCI_StrVersion(), nullptr) << "the exports it has work";
    EXPECT_TRUE(lite.Calls("ATT_GetMTU_SIZE").empty());

    // Called for its effects: it resets the full module, so the MTU query below starts from the
    // default 23, and keeps it loaded until TearDown.
    Control(kFullStack);
    ASSERT_TRUE(binding->SelectStack(0, ""));
    // The same wrapper gave 0 a moment ago. A lookup result carried over from the lite stack would
    // still give 0 here.
    EXPECT_EQ(binding->ATT_GetMTU_SIZE(), 23);
    ASSERT_NE(binding->HCI_StrError(), nullptr);
    EXPECT_EQ(*binding->HCI_StrError()->At(0), "Success");
    EXPECT_EQ(binding->ATT_cltReadBlobReq(3, 0), 0);
}

TEST_F(StackInterfaceTest, ANegativeIndexSelectsIndexZeroWithAnEmptyVersion) {
    common::test::ClearStackMappings();
    // The two entries tell the cases apart. If "5.0" were kept, index 0 would match the "*" entry
    // and load the lite build; only an empty version reaches the full one.
    common::test::MapStack(0, "", kFullStack);
    common::test::MapStack(0, "*", kLiteStack);
    CStackInterface* binding = CStackInterface::GetInstance("GATT");
    ASSERT_TRUE(binding->SelectStack(-1, "5.0"));
    EXPECT_EQ(sim::SimStackControl(binding->module()).Variant(), "full");
}

TEST_F(StackInterfaceTest, SelectingTheHeldStackAgainEndsNothing) {
    sim::SimStackControl control = Control(kFullStack);
    int pauses = 0;
    // Replacing a stack includes a pause, so a count of 0 shows that the second selection took no
    // part of that path.
    os::clock::SetSleepObserver([&](uint32_t) { ++pauses; });
    CStackInterface* binding = CStackInterface::GetInstance("GATT");
    ASSERT_TRUE(binding->SelectStack(0, ""));
    const os::Module first = binding->module();
    ASSERT_TRUE(binding->SelectStack(0, ""));
    EXPECT_EQ(binding->module(), first);
    EXPECT_EQ(pauses, 0);
    EXPECT_TRUE(control.Calls("RVK_ExitStack").empty());
}

TEST_F(StackInterfaceTest, AFailedSelectionKeepsTheHeldStack) {
    CStackInterface* binding = CStackInterface::GetInstance("GATT");
    ASSERT_TRUE(binding->SelectStack(0, ""));
    const os::Module held = binding->module();
    // The index is mapped but its library can't be loaded, so the selection fails at the load and
    // not at the lookup.
    common::test::MapStack(2, "*", "no_such_stack.so");
    EXPECT_FALSE(binding->SelectStack(2, ""));
    EXPECT_EQ(binding->module(), held);
}

TEST_F(StackInterfaceTest, ReplacingTheStackEndsPausesAndUnloadsTheOldOneFirst) {
    CStackInterface* binding = CStackInterface::GetInstance("GATT");
    ASSERT_TRUE(binding->SelectStack(0, ""));

    // Observe the first stack through a reference that is dropped again, so
    // the binding holds the last one.
    Events events;
    {
        // Control() is no use here: its reference would last until TearDown and the unload would
        // never be reported.
        os::Module first = os::LoadLibrary(kFullStack);
        // The same handle means the observer below is set on the very module the binding holds.
        ASSERT_EQ(first, binding->module());
        sim::SimStackControl control(first);
        control.Reset();
        control.SetObserver(Observe, &events);
        // The binding's reference keeps the module, and with it the observer, alive from here on.
        os::FreeLibrary(first);
    }
    os::clock::SetSleepObserver([&](uint32_t ms) { events.Add("pause " + std::to_string(ms)); });

    ASSERT_TRUE(binding->SelectStack(1, ""));
    events.Add("held " + sim::SimStackControl(binding->module()).Variant());
    // The exit call carries the empty key although GATT is the current one. The pause lies between
    // exit and unload, while the old library is still mapped.
    EXPECT_EQ(events.Lines(),
              (std::vector<std::string>{"RVK_ExitStack('')", "pause 1000", "unload", "held lite"}));
}

TEST_F(StackInterfaceTest, InitStackPassesTheTransportCallbacksFirst) {
    sim::SimStackControl control = Control(kFullStack);
    CStackInterface* binding = CStackInterface::GetInstance("GATT");
    ASSERT_TRUE(binding->SelectStack(0, ""));
    control.ClearJournal();
    // 1 comes from the stack; without one the result would be 0.
    EXPECT_EQ(binding->RVK_InitStack(), 1);
    const std::vector<sim::SimCall> calls = control.Journal();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, "SetZtTransportCallbacks");
    // All 24 callbacks have to be set; one left out would show up as the value 0 in the loop
    // below.
    EXPECT_EQ(calls[0].args.size(), 24u);
    for (const sim::SimArg& arg : calls[0].args) EXPECT_NE(arg.value, 0u);
    EXPECT_EQ(calls[1].name, "RVK_InitStack");
    EXPECT_EQ(calls[1].key, "GATT");
}

TEST_F(StackInterfaceTest, ReleaseUnloadsAndEmptiesTheKey) {
    CStackInterface* binding = CStackInterface::GetInstance("GATT");
    ASSERT_TRUE(binding->SelectStack(0, ""));
    CStackInterface::Release();
    // The key is shared and outlives the stack, so Release has to clear it explicitly.
    EXPECT_EQ(g_etsInstanceKey.Text(), "");
    EXPECT_EQ(CStackInterface::GetInstance("X")->module(), nullptr);
}

// The holder outlives Release: a pointer kept across it still works (no
// stack: fallbacks), and the next selection loads the stack afresh.
TEST_F(StackInterfaceTest, ReleaseKeepsTheHolderAndANewSelectionLoadsTheStackAgain) {
    CStackInterface* binding = CStackInterface::GetInstance("GATT");
    ASSERT_TRUE(binding->SelectStack(0, ""));
    EXPECT_TRUE(CStackInterface::Release());
    EXPECT_EQ(CStackInterface::GetInstance("GATT"), binding);
    EXPECT_EQ(binding->ATT_cltReadBlobReq(1, 0), 255);
    ASSERT_TRUE(binding->SelectStack(0, ""));
    ASSERT_NE(binding->module(), nullptr);
    // This control takes no reference of its own, so it may be used only while the binding holds
    // the module.
    const sim::SimStackControl control(binding->module());
    control.Reset();
    binding->ATT_GetMTU_SIZE();
    EXPECT_EQ(control.Calls("ATT_GetMTU_SIZE").size(), 1u);
}

TEST_F(StackInterfaceTest, ReleaseKeepsTheStackWhileAUseScopeLives) {
    CStackInterface* binding = CStackInterface::GetInstance("GATT");
    ASSERT_TRUE(binding->SelectStack(0, ""));
    const os::Module held = binding->module();
    {
        // While the scope lives it counts as one user, and Release refuses outright: unlike with a
        // running call, the binding even keeps its module.
        CStackInterface::UseScope use;
        EXPECT_EQ(CStackInterface::Users(), 1);
        EXPECT_FALSE(CStackInterface::Release());
        EXPECT_EQ(binding->module(), held);
        // Release returns false for several reasons; the log text shows which one applied.
        EXPECT_TRUE(common::test::HasLogLine(
            52, 4, "CStackInterface::Release - the stack is still in use; the stack stays loaded."));
    }
    EXPECT_EQ(CStackInterface::Users(), 0);
    EXPECT_TRUE(CStackInterface::Release());
    EXPECT_EQ(binding->module(), nullptr);
}

// A wrapper call blocked inside the stack while Release runs.
struct BlockedCall {
    // Guards both flags. One condition variable serves both directions: the observer announces
    // inside, the test announces leave.
    std::mutex lock;
    std::condition_variable changed;
    bool inside = false;
    bool leave = false;
};

void BlockInMtuQuery(void* context, const sim::SimCall* call) {
    // Lets the unload notice and other calls through, so that only the MTU query is held.
    if (call == nullptr || call->name != "ATT_GetMTU_SIZE") return;
    auto* blocked = static_cast<BlockedCall*>(context);
    std::unique_lock<std::mutex> lock(blocked->lock);
    blocked->inside = true;
    blocked->changed.notify_all();
    // Waiting releases the lock, which the test thread needs to read inside and to set leave. The
    // predicate covers a wake-up without cause.
    blocked->changed.wait(lock, [&] { return blocked->leave; });
}

// The module is never unloaded while a call runs in it: Release gives the
// stack up (new calls get fallbacks) but leaves it loaded; once the call has
// returned, selecting again holds the same module and Release unloads it.
TEST_F(StackInterfaceTest, ReleaseNeverUnloadsTheStackUnderARunningCall) {
    CStackInterface* binding = CStackInterface::GetInstance("GATT");
    ASSERT_TRUE(binding->SelectStack(0, ""));
    const os::Module held = binding->module();  // the binding's reference only
    const sim::SimStackControl control(held);
    control.Reset();
    BlockedCall blocked;
    control.SetObserver(BlockInMtuQuery, &blocked);
    std::thread caller([binding] { binding->ATT_GetMTU_SIZE(); });
    {
        std::unique_lock<std::mutex> lock(blocked.lock);
        // Without this wait Release could run before the call has entered the stack, and would
        // then simply unload it.
        blocked.changed.wait(lock, [&] { return blocked.inside; });
    }
    EXPECT_FALSE(CStackInterface::Release());  // its wait for the call runs out
    EXPECT_TRUE(common::test::HasLogLine(
        52, 4, "CStackInterface::Release - a stack call is still running; the stack stays loaded."));
    // The binding has given the module up although it is still mapped, so the next call falls back
    // instead of entering it.
    EXPECT_EQ(binding->module(), nullptr);
    EXPECT_EQ(binding->ATT_cltReadBlobReq(1, 0), 255);
    {
        std::lock_guard<std::mutex> guard(blocked.lock);
        // Set under the lock, so the change can't slip in between the observer's check and its
        // sleep and leave it waiting.
        blocked.leave = true;
    }
    blocked.changed.notify_all();
    caller.join();
    // The observer holds the address of a local. It is removed after the join, when no call can
    // still be using it.
    control.SetObserver(nullptr, nullptr);
    ASSERT_TRUE(binding->SelectStack(0, ""));
    // An equal handle is what the loader gives for a library that stayed loaded.
    EXPECT_EQ(binding->module(), held);
    control.Reset();
    EXPECT_TRUE(CStackInterface::Release());
}

void BlockInExitStack(void* context, const sim::SimCall* call) {
    // The replaced module also reports its unload here, as a null call, which must pass without
    // blocking.
    if (call == nullptr || call->name != "RVK_ExitStack") return;
    auto* blocked = static_cast<BlockedCall*>(context);
    std::unique_lock<std::mutex> lock(blocked->lock);
    blocked->inside = true;
    blocked->changed.notify_all();
    blocked->changed.wait(lock, [&] { return blocked->leave; });
}

// Release never waits for a stack selection (in the plug-in's detach it runs
// under the loader's lock, which the selection needs): while one runs, the
// stack stays.
TEST_F(StackInterfaceTest, ReleaseDuringAStackSelectionKeepsTheStack) {
    CStackInterface* binding = CStackInterface::GetInstance("GATT");
    ASSERT_TRUE(binding->SelectStack(0, ""));
    BlockedCall blocked;
    {
        os::Module first = os::LoadLibrary(kFullStack);
        ASSERT_EQ(first, binding->module());
        sim::SimStackControl control(first);
        control.Reset();
        control.SetObserver(BlockInExitStack, &blocked);
        // Given back so that the selection holds the last reference and really ends and unloads
        // the old stack.
        os::FreeLibrary(first);
    }
    // Replacing the stack ends the old one inside the selection.
    std::thread selecting([binding] { EXPECT_TRUE(binding->SelectStack(1, "")); });
    {
        std::unique_lock<std::mutex> lock(blocked.lock);
        blocked.changed.wait(lock, [&] { return blocked.inside; });
    }
    // The selection can't finish before leave is set further down, so a Release that waited for it
    // would hang here.
    EXPECT_FALSE(CStackInterface::Release());
    EXPECT_TRUE(common::test::HasLogLine(
        52, 4, "CStackInterface::Release - a stack selection is running; the stack stays loaded."));
    {
        std::lock_guard<std::mutex> guard(blocked.lock);
        blocked.leave = true;
    }
    blocked.changed.notify_all();
    selecting.join();
    // The refused Release did not disturb the selection, which completed with the new stack.
    EXPECT_EQ(sim::SimStackControl(binding->module()).Variant(), "lite");
    EXPECT_TRUE(CStackInterface::Release());
}

// Run once under ThreadSanitizer by hand: keys swapped from several threads
// while others call through the binding.
TEST_F(StackInterfaceTest, GetInstanceFromSeveralThreadsKeepsEveryCallValid) {
    sim::SimStackControl control = Control(kFullStack);
    ASSERT_TRUE(CStackInterface::GetInstance("K0")->SelectStack(0, ""));
    control.ClearJournal();
    constexpr int kThreads = 6;
    constexpr int kCalls = 300;
    // Start gate: the threads spin until it opens, so they overlap instead of running one after
    // another as they are created.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it; the rest outlives the
        // threads and is taken by reference.
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < kCalls; ++i) {
                // Another thread may swap the key before the next two calls, so they need not
                // carry this thread's key and no check below assumes it.
                CStackInterface* binding = CStackInterface::GetInstance("K" + std::to_string(t));
                binding->ATT_GetMTU_SIZE();
                binding->ATT_SetAtt_lcid(static_cast<uint16_t>(i));
            }
        });
    }
    go = true;
    for (std::thread& thread : threads) thread.join();
    std::set<std::string> keys;
    const std::vector<sim::SimCall> calls = control.Journal();
    // 6 threads times 300 rounds times 2 calls is 3600: no call was lost, and GetInstance adds no
    // entry of its own.
    EXPECT_EQ(calls.size(), static_cast<std::size_t>(kThreads * kCalls * 2));
    for (const sim::SimCall& call : calls) {
        ASSERT_FALSE(call.keyNull);
        // Interning the recorded text again must give the address that was passed, which shows
        // that pointer and text belonged together during the swaps.
        EXPECT_EQ(call.keyAddress, reinterpret_cast<uintptr_t>(EtsInstanceKey::Intern(call.key)));
        keys.insert(call.key);
    }
    // An empty key would give a NUL here, so this also shows that no call saw a cleared key
    // between two swaps.
    for (const std::string& key : keys) EXPECT_EQ(key[0], 'K');
}

}  // namespace
