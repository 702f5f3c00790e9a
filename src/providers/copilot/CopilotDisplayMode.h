#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace quillmere::providers::copilot {

// How the menu bar shows the premium requests; stored as its raw value under
// "QM.copilot.displayMode".
enum class CopilotDisplayMode {
    percentage,
    requestCount,
    remaining,
    percentageWithRate,
    percentageWithReset,
};

QString toRaw(CopilotDisplayMode mode);
std::optional<CopilotDisplayMode> copilotDisplayModeFromRaw(const QString& raw);
// The title in the settings ("Usage %", "Used / Limit", …).
QString copilotDisplayModeTitle(CopilotDisplayMode mode);
// Every mode in case order.
const QList<CopilotDisplayMode>& allCopilotDisplayModes();

} // namespace quillmere::providers::copilot
