// The test-case table of a suite and the suite's constant data.
//
// TCData is one row of a suite's table: the test-case name, its test function
// and is-active function, and the stack that Common chose for it. The table
// ends at the first row with an empty name. This suite's table
// (p_ic_test_case_group_data) has the single row "Kolvane" without a test
// function, so the host uses this suite for device search, stack and
// transport bring-up, settings and parameters; it has no test path list and
// no PICS/PIXIT table.
//
// The table and its path list are defined by the suite (test_case_table.cpp
// for this suite); a test build of the plug-in defines its own.
//
// THREAD-SAFETY: the table is written once, by Common's stack choice at load,
// and only read afterwards.
#pragma once

#include <string>

#include "platform/common/stack_collection.h"

struct IcxData;

// The verdict of a test case, as the test functions and the event wait give it.
enum Verdict : int {
    FAIL = 0,
    INCONC = 1,
    PASS = 2,
    NONE = 3,
    TIME_OUT = 4,
};

using TestFunction = int (*)();
using IsActiveFunction = bool (*)();

struct TCData {
    std::string name;                       // empty: the end of the table
    TestFunction testFunction = nullptr;    // null: the row has no test function
    IsActiveFunction isActive = nullptr;    // null: always active
    std::string text;                       // not read
    int stackIndex = 0;                     // filled by CStackCollection::UpdateStackInfo
    CStackVersion stackVersion;             // filled the same way
};

// This suite's table and constant data.
extern TCData p_ic_test_case_group_data[];
// The suite's test path list (entries ended by an empty text), or null.
extern std::string* const g_suiteTestPathList;
// The suite's PICS/PIXIT table, or null.
extern const IcxData* const g_suiteIcxTable;
