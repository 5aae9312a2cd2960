// The interned ETS instance key: one copy per text, earlier keys stay valid.
#include <gtest/gtest.h>

#include <string>

#include "runtime/stack_key.h"

namespace {

TEST(EtsInstanceKeyTest, KeysAreInternedAndStayValidAfterASwap) {
    EtsInstanceKey key;
    EXPECT_EQ(*key.Pointer(), "");
    key.Set("GATT");
    const std::string* first = key.Pointer();
    key.Set("HOGP");
    EXPECT_EQ(*first, "GATT") << "an earlier key stays readable";
    EXPECT_EQ(key.Text(), "HOGP");
    key.Set("GATT");
    EXPECT_EQ(key.Pointer(), first) << "one interned copy per text";
    key.Clear();
    EXPECT_EQ(key.Pointer(), EtsInstanceKey::Empty());
}

}  // namespace
