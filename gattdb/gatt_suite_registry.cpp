#include "gattdb/gatt_suite_registry.h"

#include "gattdb/cdb_helper.h"
#include "gattdb/db_format.h"
#include "gattdb/uuid_registry.h"

namespace gattdb {

void FillGattSuiteRegistry(UuidRegistry* registry, const std::string& key) {
    if (registry == nullptr) return;
    registry->InsertAssignedUuid(kAggregateFormat);
    CdbHelper folderFiles(registry, key);  // for its records in the registry alone
}

}  // namespace gattdb
