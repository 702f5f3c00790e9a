#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace quillmere::core {

// The short label of a raw model identifier as the coding tools log it ("claude-opus-4-1-2025…"
// → "Opus 4.1", "openai/gpt-4.1-mini" → "GPT 4.1 Mini"); nullopt for blank text and markers
// such as "<synthetic>" that name no model. Pure; any thread.
std::optional<QString> prettyModelName(QStringView raw);

// The stored text of the notification levels ("QM.notificationLevels"): the levels without
// repeats, ascending, joined by "," ("50,75,90"); empty for no levels. Pure; any thread.
QString notificationLevelsText(const QList<int>& levels);

} // namespace quillmere::core
