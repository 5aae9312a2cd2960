// This suite's table: one row that names the suite and has no test function,
// then the terminating row. Built when the plug-in is loaded.
#include "runtime/test_case_table.h"


TCData p_ic_test_case_group_data[] = {
    {"Kolvane", nullptr, nullptr, "", 0, CStackVersion()},
    {"", nullptr, nullptr, "", 0, CStackVersion()},
};

std::string* const g_suiteTestPathList = nullptr;
const IcxData* const g_suiteIcxTable = nullptr;
