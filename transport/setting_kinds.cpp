/*
 * Looks up a setting kind by its exact name in the constant table and copies the table's default
 * texts, row by row, into an array.
 */
#include "transport/setting_kinds.h"

namespace transport {

std::optional<SettingKindRow> FindSettingKind(const std::string& kind) {
    for (const SettingKindRow& row : kSettingKinds) {
        if (kind == row.name) return row;
    }
    return std::nullopt;
}

KindDefaults MakeKindDefaults() {
    KindDefaults defaults;
    for (std::size_t i = 0; i < kSettingKinds.size(); ++i) defaults[i] = kSettingKinds[i].defaultSetting;
    return defaults;
}

}  // namespace transport
