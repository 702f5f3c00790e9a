#include "providers/copilot/CopilotDisplayMode.h"

#include <array>
#include <tuple>

namespace quillmere::providers::copilot {
namespace {

struct CopilotModeRow {
    CopilotDisplayMode mode;
    QLatin1StringView raw;
    QLatin1StringView title;
};

constexpr std::array<CopilotModeRow, 5> kCopilotModes{{
    {CopilotDisplayMode::percentage, QLatin1StringView("percentage"), QLatin1StringView("Usage %")},
    {CopilotDisplayMode::requestCount, QLatin1StringView("requestCount"),
     QLatin1StringView("Used / Limit")},
    {CopilotDisplayMode::remaining, QLatin1StringView("remaining"), QLatin1StringView("Remaining")},
    {CopilotDisplayMode::percentageWithRate, QLatin1StringView("percentageWithRate"),
     QLatin1StringView("Usage % + Pace")},
    {CopilotDisplayMode::percentageWithReset, QLatin1StringView("percentageWithReset"),
     QLatin1StringView("Usage % + Reset")},
}};

const CopilotModeRow& copilotModeRow(CopilotDisplayMode mode)
{
    for (const CopilotModeRow& row : kCopilotModes) {
        if (row.mode == mode) {
            return row;
        }
    }
    return kCopilotModes[1];
}

} // namespace

QString toRaw(CopilotDisplayMode mode)
{
    return QString(copilotModeRow(mode).raw);
}

std::optional<CopilotDisplayMode> copilotDisplayModeFromRaw(const QString& raw)
{
    for (const CopilotModeRow& row : kCopilotModes) {
        if (raw == row.raw) {
            return row.mode;
        }
    }
    return std::nullopt;
}

QString copilotDisplayModeTitle(CopilotDisplayMode mode)
{
    return QString(copilotModeRow(mode).title);
}

const QList<CopilotDisplayMode>& allCopilotDisplayModes()
{
    static const QList<CopilotDisplayMode> modes{
        CopilotDisplayMode::percentage,          CopilotDisplayMode::requestCount,
        CopilotDisplayMode::remaining,           CopilotDisplayMode::percentageWithRate,
        CopilotDisplayMode::percentageWithReset,
    };
    return modes;
}

} // namespace quillmere::providers::copilot
