// Test-suite parameters: the per-key store and the typed PICS/PIXIT reads.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/common/common_test.h"
#include "platform/common/log_handler.h"
#include "runtime/pics_pixit_processor.h"
#include "runtime/ts_parameter_handler.h"

namespace {

// Checks how parameters stored as text under a key come back through the typed reads, and what is
// logged when a read is refused. The fixture ties a store and a reader to the running test's name,
// and the table-driven tests derive a further key per row, so values do not leak from one case to
// the next. Each case stores a value through CTSParameterHandler, reads it through
// PicsPixitProcessor, then compares result, out value and captured log. The log capture is shared
// state and has to be cleared before a case that counts lines. The last tests cover the stores
// themselves: separation by key, deletion and use from several threads.
constexpr int kEngine = 52;
// Logged and ErrorLines match this level together with the category. The engine's lines at levels
// 1 and 2, which the UUID and CheckPics tests look for directly, therefore do not add to the error
// count.
constexpr int kError = 4;

class ParametersTest : public ::testing::Test {
protected:
    void SetUp() override {
        common::test::Reset();
        // The test name serves as the key because the stores are reached through a static
        // GetInstance and can outlive one test. A second test with the same name in this process
        // would share its parameters.
        key_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        store_ = CTSParameterHandler::GetInstance(key_);
        reader_ = PicsPixitProcessor::GetInstance(key_);
    }
    void Store(const std::string& name, const std::string& type, const std::string& value) {
        // A fatal assertion in a helper returns from the helper alone. If storing fails, the
        // calling test is marked as failed but carries on with its next statement.
        ASSERT_TRUE(store_->SetParameter(name, type, value));
    }
    static bool Logged(const std::string& text) { return common::test::HasLogLine(kEngine, kError, text); }
    static int ErrorLines() {
        int count = 0;
        // The comparison yields a bool, which adds 1 for a matching line and 0 otherwise.
        for (const auto& line : common::test::LogLines()) count += line.category == kEngine && line.level == kError;
        return count;
    }

    std::string key_;
    CTSParameterHandler* store_ = nullptr;
    PicsPixitProcessor* reader_ = nullptr;
};

// ---- scalar reads -----------------------------------------------------------

enum class Read { kPics, kBool, kInt, kText };

// One row shape serves all four read kinds because the out value is compared as text. For a PICS
// read, which has no out parameter, the text merely mirrors the result.
struct ScalarCase {
    const char* label;
    const char* type;   // nullptr: not stored
    const char* value;
    Read read;
    bool result;
    const char* expected;  // text form of the out value after the read
    const char* line;      // the failure line, or nullptr for none
};

// Type names match in any case, but a boolean value does not: "TRUE" gives true, while "true" and
// "YES" give false with a successful read. Integer reads take the leading number, so "  -17abc"
// gives -17 and "abc" gives 0, both as successes. Numbers beyond the int range end at the nearest
// limit, 2147483647 or -2147483648.
const ScalarCase kScalarCases[] = {
    {"boolean lower-case type", "boolean", "TRUE", Read::kBool, true, "true", nullptr},
    {"BOOLEAN value true is false", "BOOLEAN", "true", Read::kBool, true, "false", nullptr},
    {"BOOLEAN other value", "BOOLEAN", "YES", Read::kBool, true, "false", nullptr},
    {"bool of another type", "INTEGER", "1", Read::kBool, false, "false",
     "PicsPixitProcessor: Pixit P cannot be found or its type is not BOOLEAN."},
    {"bool never stored", nullptr, nullptr, Read::kBool, false, "false",
     "PicsPixitProcessor: Pixit P cannot be found or its type is not BOOLEAN."},
    {"pics TRUE", "Boolean", "TRUE", Read::kPics, true, "true", nullptr},
    {"pics FALSE", "BOOLEAN", "FALSE", Read::kPics, false, "false", nullptr},
    {"pics of another type", "IA5String", "TRUE", Read::kPics, false, "false",
     "Please make sure all pics have correct data type."},
    {"pics never stored", nullptr, nullptr, Read::kPics, false, "false",
     "Please make sure all pics have correct data type."},
    {"integer", "integer", "42", Read::kInt, true, "42", nullptr},
    {"integer leading number", "INTEGER", "  -17abc", Read::kInt, true, "-17", nullptr},
    {"integer without digits", "INTEGER", "abc", Read::kInt, true, "0", nullptr},
    {"integer above int", "INTEGER", "99999999999999999999", Read::kInt, true, "2147483647", nullptr},
    {"integer below int", "INTEGER", "-99999999999999999999", Read::kInt, true, "-2147483648", nullptr},
    {"integer of another type", "IA5String", "5", Read::kInt, false, "-1",
     "PicsPixitProcessor: Pixit P cannot be found or its type is not Interger."},
    {"integer never stored", nullptr, nullptr, Read::kInt, false, "-1",
     "PicsPixitProcessor: Pixit P cannot be found or its type is not Interger."},
    {"text", "ia5string", "Hello World", Read::kText, true, "Hello World", nullptr},
    {"empty text", "IA5String", "", Read::kText, true, "", nullptr},
    {"text of another type", "OCTETSTRING", "00", Read::kText, false, "unchanged",
     "PicsPixitProcessor: Pixit cannot be found or its type is not IA5String."},
};

TEST_F(ParametersTest, TypedReadsFollowTypeAndValueRules) {
    for (const ScalarCase& c : kScalarCases) {
        SCOPED_TRACE(c.label);
        common::test::ClearCaptured();
        // The label makes the key unique per row, so a "never stored" row meets a store without P
        // instead of the value left by the row before it.
        const std::string key = key_ + "/" + c.label;
        if (c.type != nullptr) CTSParameterHandler::GetInstance(key)->SetParameter("P", c.type, c.value);
        PicsPixitProcessor* reader = PicsPixitProcessor::GetInstance(key);

        bool result = false;
        std::string out;
        switch (c.read) {
            case Read::kPics:
                result = reader->GetPics("P");
                // A stored FALSE and a missing PICS both give false here. What tells them apart is
                // the log: the first expects no error line, the second expects exactly one.
                out = result ? "true" : "false";
                break;
            case Read::kBool: {
                // Starting from true proves that a refused read writes false. If the reader left
                // the flag alone, the two failing bool rows would come out as "true".
                bool flag = true;
                result = reader->GetPixitBool("P", &flag);
                out = flag ? "true" : "false";
                break;
            }
            case Read::kInt: {
                // The failing integer rows expect -1 again, so a refused read must not replace the
                // caller's value with 0, which is also what the text "abc" legitimately yields.
                int number = -1;
                result = reader->GetPixitInt("P", &number);
                out = std::to_string(number);
                break;
            }
            case Read::kText: {
                std::string text = "unchanged";
                result = reader->GetPixitIA5String("P", &text);
                out = text;
                break;
            }
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(out, c.expected);
        if (c.line != nullptr) {
            EXPECT_TRUE(Logged(c.line)) << c.line;
            // Counting as well as searching catches a reader that logs the right line plus a
            // second one, for example from a nested lookup.
            EXPECT_EQ(ErrorLines(), 1);
        } else {
            EXPECT_EQ(ErrorLines(), 0);
        }
    }
}

TEST_F(ParametersTest, PicsAndPixitShareOneNameSpaceLaterStoreWins) {
    Store("TSPC_X", "BOOLEAN", "TRUE");
    EXPECT_TRUE(reader_->GetPics("TSPC_X"));
    // The second store replaces type and value together. From here the name reads as an integer,
    // and the PICS read fails because the type is no longer BOOLEAN.
    Store("TSPC_X", "INTEGER", "7");
    int value = 0;
    EXPECT_TRUE(reader_->GetPixitInt("TSPC_X", &value));
    EXPECT_EQ(value, 7);
    EXPECT_FALSE(reader_->GetPics("TSPC_X"));
    // The second argument does not pick a separate store: "Pics" and "Pixit" return the same entry
    // for the same name.
    EXPECT_EQ(store_->GetParameter("TSPC_X", "Pics"), (CTSParameterHandler::Parameter{"INTEGER", "7"}));
    EXPECT_EQ(store_->GetParameter("TSPC_X", "Pixit"), store_->GetParameter("TSPC_X", "Pics"));
}

// ---- octet strings ----------------------------------------------------------

struct OctetCase {
    const char* label;
    const char* type;
    const char* value;
    // Means an exact length when no length pointer is passed, and a capacity when one is. A value
    // of 4 octets with 6 here is refused in the first mode and accepted in the second.
    int expectedLength;
    bool withLength;
    bool result;
    std::vector<uint8_t> buffer;  // the whole 8-octet buffer after the read (starts 0xEE)
    int outLength;                // after the read (starts -1)
    const char* line;
};

// Has to stay above kOctetCases. The rows copy this vector during dynamic initialization, which
// runs in order of definition within a source file, so a later definition would be copied before
// it was constructed.
const std::vector<uint8_t> kUntouched(8, 0xEE);

// Octets land in the buffer last one first: "0102AABB" becomes BB AA 02 01, and the bytes after it
// keep 0xEE. Two digits make one octet, so "ABC" has length 3 / 2 = 1 and gives AB. A refused read
// leaves both buffer and length untouched, and the logged length is that of the stored value, not
// the one asked for.
const OctetCase kOctetCases[] = {
    {"reversed", "OCTETSTRING", "0102AABB", 4, false, true, {0xBB, 0xAA, 0x02, 0x01, 0xEE, 0xEE, 0xEE, 0xEE}, -1,
     nullptr},
    {"length mismatch names the length", "OCTETSTRING", "0102AABB", 6, false, false, kUntouched, -1,
     "PicsPixitProcessor: Pixit P has a length of 4."},
    {"odd digit ignored", "OCTETSTRING", "ABC", 1, false, true, {0xAB, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}, -1,
     nullptr},
    {"lower-case type and digits", "octetstring", "0a0b", 2, false, true,
     {0x0B, 0x0A, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}, -1, nullptr},
    {"with length: shorter than capacity", "OCTETSTRING", "0102AABB", 6, true, true,
     {0xBB, 0xAA, 0x02, 0x01, 0xEE, 0xEE, 0xEE, 0xEE}, 4, nullptr},
    {"with length: exactly the capacity", "OCTETSTRING", "010203", 3, true, true,
     {0x03, 0x02, 0x01, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}, 3, nullptr},
    {"with length: longer than capacity is refused", "OCTETSTRING", "0102030405060708", 2, true, false, kUntouched,
     -1, "PicsPixitProcessor: Pixit P has a length of 8."},
    {"empty value", "OCTETSTRING", "", 0, false, true, kUntouched, -1, nullptr},
    {"negative expected length", "OCTETSTRING", "01", -1, true, false, kUntouched, -1,
     "PicsPixitProcessor: Pixit P has a length of 1."},
    {"another type", "IA5String", "0102", 2, false, false, kUntouched, -1,
     "PicsPixitProcessor: Pixit P cannot be found or its type is not OctetString."},
    {"never stored", nullptr, nullptr, 2, true, false, kUntouched, -1,
     "PicsPixitProcessor: Pixit P cannot be found or its type is not OctetString."},
};

TEST_F(ParametersTest, OctetStringReadsStayWithinTheCallersBuffer) {
    for (const OctetCase& c : kOctetCases) {
        SCOPED_TRACE(c.label);
        common::test::ClearCaptured();
        const std::string key = key_ + "/" + c.label;
        if (c.type != nullptr) CTSParameterHandler::GetInstance(key)->SetParameter("P", c.type, c.value);
        // The real buffer is larger than the length most rows announce. In the row that offers a
        // capacity of 2 for 8 octets, a wrong copy would still fit in memory and show up as
        // changed bytes in the comparison.
        std::vector<uint8_t> buffer(8, 0xEE);
        int outLength = -1;
        // Passing nullptr for the length is what selects the exact-length mode. In those rows
        // outLength stays -1 simply because the reader never sees it.
        const bool result = PicsPixitProcessor::GetInstance(key)->GetPixitOctetString(
            "P", buffer.data(), c.expectedLength, c.withLength ? &outLength : nullptr);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(buffer, c.buffer);
        EXPECT_EQ(outLength, c.outLength);
        if (c.line != nullptr) {
            EXPECT_TRUE(Logged(c.line)) << c.line;
        } else {
            EXPECT_EQ(ErrorLines(), 0);
        }
    }
}

TEST_F(ParametersTest, OctetStringIntoNullBufferFails) {
    Store("P", "OCTETSTRING", "01");
    int length = -1;
    // The capacity of 1 fits the single stored octet, so the null buffer is the one reason left
    // for refusing. The length must stay -1 in that case too.
    EXPECT_FALSE(reader_->GetPixitOctetString("P", nullptr, 1, &length));
    EXPECT_EQ(length, -1);
    EXPECT_TRUE(Logged("PicsPixitProcessor: Pixit P octet string passed in cannot be NULL."));
}

// ---- UUID lists -------------------------------------------------------------

TEST_F(ParametersTest, UuidListOfSixteenAndHundredTwentyEightBitPieces) {
    // Empty pieces, here between the doubled commas and after the final one, are skipped. Four
    // digits make a 16-bit UUID and 32 digits a 128-bit one, so this text yields three entries.
    Store("L", "IA5String", "2A00,,2A01,000102030405060708090A0B0C0D0E0F,");
    std::vector<AttUuid> list;
    ASSERT_TRUE(reader_->GetPixitUuidList("L", list));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].format, kUuidFormat16);
    EXPECT_EQ(list[0].gatt_uuid16.uuid16, 0x2A00);
    EXPECT_EQ(list[1].format, kUuidFormat16);
    EXPECT_EQ(list[1].gatt_uuid16.uuid16, 0x2A01);
    EXPECT_EQ(list[2].format, kUuidFormat128);
    // The octets of a 128-bit UUID keep the order of the text, from uuid128[0] = 0x00 to
    // uuid128[15] = 0x0F. This is the opposite of GetPixitOctetString, which reverses them.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(list[2].gatt_uuid128.uuid128[i], i);
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 1, "GetPixitUuidList(pixitName = L)"));
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 2, "GetPixitUuidList() - size = 3"));
}

TEST_F(ParametersTest, UuidListStopsAtAPieceOfWrongSize) {
    // The blank after the comma belongs to the second piece, making it 5 characters long. It also
    // explains the two spaces before 2A01 in the expected log line.
    Store("L", "IA5String", "2A00, 2A01");
    std::vector<AttUuid> list;
    EXPECT_FALSE(reader_->GetPixitUuidList("L", list));
    // Pieces converted before the bad one remain in the list, so a caller must look at the result
    // and not at whether the list has entries.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].gatt_uuid16.uuid16, 0x2A00);
    EXPECT_TRUE(Logged("GetPixitUuidList() - Wrong size(5 bytes) of UUID  2A01."));
}

TEST_F(ParametersTest, UuidListWithoutPiecesFails) {
    for (const char* value : {"", ",,,"}) {
        SCOPED_TRACE(value);
        common::test::ClearCaptured();
        Store("L", "IA5String", value);
        std::vector<AttUuid> list;
        EXPECT_FALSE(reader_->GetPixitUuidList("L", list));
        EXPECT_TRUE(list.empty());
        EXPECT_TRUE(Logged("GetPixitUuidList() - NULL pToken"));
    }
    // A parameter that cannot be read as text reads as an empty list.
    common::test::ClearCaptured();
    std::vector<AttUuid> list;
    // One call leaves two error lines: the failed text read reports first, then the list reader
    // finds no piece to work on.
    EXPECT_FALSE(reader_->GetPixitUuidList("missing", list));
    EXPECT_TRUE(Logged("PicsPixitProcessor: Pixit cannot be found or its type is not IA5String."));
    EXPECT_TRUE(Logged("GetPixitUuidList() - NULL pToken"));
}

// ---- CheckPics --------------------------------------------------------------

TEST_F(ParametersTest, CheckPicsWithoutTableCountsNone) {
    // No table was set for this key, so there is no row to fail and the check passes with a count
    // of 0.
    EXPECT_TRUE(reader_->CheckPics());
    EXPECT_TRUE(common::test::HasLogLine(kEngine, 1, "Number of pics = 0"));
    EXPECT_TRUE(CheckPicsForKey(key_));
}

TEST_F(ParametersTest, CheckPicsComparesEveryRowWithTheStore) {
    // Static storage keeps the rows valid after the test body ends, since the readers they are
    // handed to may live longer. The last row closes the table and is not counted, which is why
    // the log says 3.
    static const IcxData kTable[] = {
        {"TSPC_A", 1, "BOOLEAN", "a"},
        {"TSPX_B", 2, "IA5String", "b"},
        {"TSPX_C", 3, "INTEGER", "c"},
        {"", 0, "", ""},
    };
    struct Case {
        const char* label;
        const char* cType;   // how TSPX_C is stored (nullptr: not stored)
        const char* cValue;
        bool result;
    } const cases[] = {
        {"all rows match, types ignore case", "integer", "5", true},
        {"row missing", nullptr, nullptr, false},
        {"empty value", "INTEGER", "", false},
        {"other type", "BOOLEAN", "TRUE", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        common::test::ClearCaptured();
        const std::string key = key_ + "/" + c.label;
        CTSParameterHandler* store = CTSParameterHandler::GetInstance(key);
        // The value FALSE still satisfies the check. The table row asks for the name and its type,
        // not for the feature to be switched on.
        store->SetParameter("TSPC_A", "boolean", "FALSE");
        store->SetParameter("TSPX_B", "IA5STRING", "x");
        if (c.cType != nullptr) store->SetParameter("TSPX_C", c.cType, c.cValue);
        PicsPixitProcessor* reader = PicsPixitProcessor::GetInstance(key);
        reader->SetIcxTable(kTable);
        EXPECT_EQ(reader->CheckPics(), c.result);
        EXPECT_EQ(CheckPicsForKey(key), c.result);
        EXPECT_TRUE(common::test::HasLogLine(kEngine, 1, "Number of pics = 3"));
        // The index is zero-based, so i=2 is TSPX_C, the one row the cases vary. Comparing with
        // !result also demands that the line is absent when the check passes.
        EXPECT_EQ(Logged("Please make sure pics and pixit files match the constant table in ETS i=2."), !c.result);
    }
}

// ---- the store --------------------------------------------------------------

TEST_F(ParametersTest, StoreOfEachKeyIsItsOwn) {
    EXPECT_EQ(CTSParameterHandler::GetInstance(key_), store_);
    EXPECT_EQ(store_->key(), key_);
    EXPECT_TRUE(store_->Initiate());
    Store("N", "IA5String", "mine");
    EXPECT_EQ(CTSParameterHandler::GetInstance(key_ + "-other")->GetParameter("N", ""),
              (CTSParameterHandler::Parameter{}));
    EXPECT_EQ(PicsPixitProcessor::GetInstance(key_), reader_);
    EXPECT_NE(PicsPixitProcessor::GetInstance(key_ + "-other"), reader_);
}

TEST_F(ParametersTest, DeleteAllEmptiesEveryStoreAndGetInstanceMakesNewOnes) {
    Store("N", "IA5String", "v");
    CTSParameterHandler::StoreParameter(key_ + "-2", "M", "INTEGER", "1");
    CTSParameterHandler::DeleteAll();
    EXPECT_EQ(CTSParameterHandler::ReadParameter(key_, "N", "Pixit"), (CTSParameterHandler::Parameter{}));
    EXPECT_EQ(CTSParameterHandler::ReadParameter(key_ + "-2", "M", "Pixit"), (CTSParameterHandler::Parameter{}));
    std::string text;
    // The reader was fetched before DeleteAll and is still usable afterwards; it reports the
    // parameter as not found.
    EXPECT_FALSE(reader_->GetPixitIA5String("N", &text));
}

TEST_F(ParametersTest, StoresAndReadsFromSeveralThreadsAtOnce) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            // Threads 0 and 2 share one key and threads 1 and 3 the other, so the run covers both
            // contention on a single store and work on separate ones. The thread number in each
            // name, as in P2_17, keeps threads from overwriting each other's values.
            const std::string key = key_ + "/" + std::to_string(t % 2);
            for (int i = 0; i < kRounds; ++i) {
                const std::string name = "P" + std::to_string(t) + "_" + std::to_string(i);
                CTSParameterHandler::StoreParameter(key, name, "INTEGER", std::to_string(i));
                int value = -1;
                // A fatal assertion inside the lambda ends this thread's rounds, not the test. The
                // other threads go on and are still joined below.
                ASSERT_TRUE(PicsPixitProcessor::GetInstance(key)->GetPixitInt(name, &value));
                ASSERT_EQ(value, i);
            }
        });
    }
    // The threads use key_ through this, so they must finish before the fixture goes away.
    // Destroying a thread that is still joinable would also terminate the process.
    for (auto& thread : threads) thread.join();
}

}  // namespace
