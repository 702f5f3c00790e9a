#pragma once

#include "system/CloudValue.h"

#include <QString>

namespace quillmere::sync {

// Whether `value` is one the synced setting `key` can take: of the kind the setting is stored
// as (a Boolean, an integer, a text, a list of texts) and one of its choices: a known mode or
// slot, tools each named once, levels as the notifications pane writes them; for the ids the
// tools' replies name (meters, cards, quota groups), of their form and a sane length. Another
// computer's value that is not is never applied here. Keys that are no synced setting take no
// value. Any thread.
bool isSyncedSettingValue(const QString& key, const system::CloudValue& value);

} // namespace quillmere::sync
