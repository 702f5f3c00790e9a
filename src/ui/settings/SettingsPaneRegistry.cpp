#include "ui/settings/SettingsPaneRegistry.h"

#include <QHash>

namespace quillmere::ui::settings::SettingsPaneRegistry {
namespace {

// Made on first use, so a pane file's initialiser may run before this file's.
QHash<SettingsPane::Kind, SettingsPaneEntry>& paneEntries()
{
    static QHash<SettingsPane::Kind, SettingsPaneEntry> entries;
    return entries;
}

} // namespace

bool add(SettingsPane::Kind kind, SettingsPaneEntry entry)
{
    paneEntries().insert(kind, std::move(entry));
    return true;
}

const SettingsPaneEntry* find(SettingsPane::Kind kind)
{
    const auto found = paneEntries().constFind(kind);
    return found == paneEntries().constEnd() ? nullptr : &found.value();
}

} // namespace quillmere::ui::settings::SettingsPaneRegistry
