// The exception types thrown by the settings code.
#include "platform/common/common_exceptions.h"

#include <gtest/gtest.h>

namespace {

// Throws the exception types and checks that the message is built from kind, file and line, that a
// handler for one type does not catch the other, and that a null file name gets a replacement
// text.
TEST(CommonExceptionsTest, WhatNamesKindFileAndLine) {
    try {
        throw CBadArgumentException("settings_object.cpp", 42);
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Bad argument exception in settings_object.cpp at line 42");
    }
    try {
        // Caught below through CCommonException, which gives access to File and Line; the block
        // above uses only std::exception.
        throw CNullPointerException("transport_settings.cpp", 7);
    } catch (const CCommonException& e) {
        EXPECT_STREQ(e.what(), "Null pointer exception in transport_settings.cpp at line 7");
        EXPECT_EQ(e.File(), "transport_settings.cpp");
        EXPECT_EQ(e.Line(), 7);
    }
}

TEST(CommonExceptionsTest, EachTypeIsCaughtByItsOwnHandler) {
    bool bad = false, null = false;
    try {
        // The handler for the other type stands first, so it would win if the two types were
        // related.
        throw CNullPointerException(__FILE__, __LINE__);
    } catch (const CBadArgumentException&) {
        bad = true;
    } catch (const CNullPointerException& e) {
        null = true;
        EXPECT_NE(std::string(e.what()).find("exceptions_test.cpp"), std::string::npos);
    }
    EXPECT_FALSE(bad);
    EXPECT_TRUE(null);
}

TEST(CommonExceptionsTest, NullFileNameIsSafe) {
    const CBadArgumentException e(nullptr, 3);
    EXPECT_EQ(e.File(), "");
    EXPECT_STREQ(e.what(), "Bad argument exception in (unknown file) at line 3");
}

}  // namespace
