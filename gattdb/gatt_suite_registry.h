// The UUID registry set-up of the test-case handler of the key "GATT": the
// aggregate format type 0x2905 is recorded, then a folder-only CdbHelper is
// built and freed at once, for the 16-bit types of the GAP file and of every
// "*_db.xml" spreadsheet of the database folder, which it records.
//
// It runs inside TestCaseHandler::GetInstance (under the handler registry's
// lock), so nothing it calls may call TestCaseHandler::GetInstance.
#pragma once

#include <string>

class UuidRegistry;

namespace gattdb {

// Fills the registry for the key (whose database event queue receives what
// the loads post). Nothing for a null registry.
void FillGattSuiteRegistry(UuidRegistry* registry, const std::string& key);

}  // namespace gattdb
