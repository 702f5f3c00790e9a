#include "sync/SyncedSettingValues.h"

#include "providers/claude/ClaudeMenuBarSlots.h"
#include "providers/codex/CodexDisplayMode.h"
#include "providers/common/GeminiModelQuota.h"
#include "providers/copilot/CopilotDisplayMode.h"
#include "providers/cursor/CursorUsageSummary.h"

#include <QHash>
#include <QJsonArray>

#include <algorithm>
#include <optional>
#include <variant>

namespace quillmere::sync {

namespace {

// What a synced setting holds.
enum class Shape {
    Flag,
    AppearanceMode, // 0 follow the desktop, 1 light, 2 dark
    Text,
    TextList,
    ClaudeSlot,
    TimeStyle,
    CodexMode,
    CopilotMode,
    CursorMode,
    GeminiMode,
};

const QHash<QString, Shape>& fixedShapes()
{
    static const QHash<QString, Shape> shapes = [] {
        const std::pair<const char*, Shape> table[] = {
            {"QM.appearanceMode", Shape::AppearanceMode},
            {"QM.enabledTools", Shape::TextList},
            {"QM.toolOrder", Shape::TextList},
            {"QM.globalHotkey.enabled", Shape::Flag},
            {"QM.claude.menuBar.left", Shape::ClaudeSlot},
            {"QM.claude.menuBar.right", Shape::Text},
            {"QM.claude.menuBarDisplayMode", Shape::Text},
            {"QM.claude.menuBarIconMode", Shape::Text},
            {"QM.claude.showSonnetWeekly", Shape::Flag},
            {"QM.claude.showClaudeDesign", Shape::Flag},
            {"QM.claude.showTokenDetails", Shape::Flag},
            {"QM.claude.timeDisplayStyle", Shape::TimeStyle},
            {"QM.claude.popoverDecimals", Shape::Flag},
            {"QM.claude.menuBarDecimals", Shape::Flag},
            {"QM.codex.colorMenuBarText", Shape::Flag},
            {"QM.codex.displayMode", Shape::CodexMode},
            {"QM.codex.menuBar.right", Shape::Text},
            {"QM.codex.preciseRateDisplay", Shape::Flag},
            {"QM.codex.showMenuBarIcon", Shape::Flag},
            {"QM.codex.showRateIndicator", Shape::Flag},
            {"QM.codex.showBankedResets", Shape::Flag},
            {"QM.codex.notifyBankedResetExpiry", Shape::Flag},
            {"QM.codex.showTokenDetails", Shape::Flag},
            {"QM.codex.timeDisplayStyle", Shape::TimeStyle},
            {"QM.copilot.displayMode", Shape::CopilotMode},
            {"QM.copilot.showModelDetails", Shape::Flag},
            {"QM.cursor.displayMode", Shape::CursorMode},
            {"QM.cursor.menuBar.right", Shape::Text},
            {"QM.cursor.showTokenDetails", Shape::Flag},
            {"QM.gemini.colorMenuBarText", Shape::Flag},
            {"QM.gemini.displayMode", Shape::GeminiMode},
            {"QM.gemini.menuBar.right", Shape::Text},
            {"QM.gemini.showMenuBarIcon", Shape::Flag},
            {"QM.gemini.showTokenDetails", Shape::Flag},
            {"QM.antigravity.displayMode", Shape::GeminiMode},
            {"QM.antigravity.menuBar.left", Shape::Text},
            {"QM.antigravity.menuBar.right", Shape::Text},
            {"QM.antigravity.showModelDetails", Shape::Flag},
            {"QM.anthropicapi.menuBarDollarsLeft", Shape::Flag},
            {"QM.openaiapi.menuBarDollarsLeft", Shape::Flag},
            {"QM.pro.extendedHistoryEnabled", Shape::Flag},
            {"QM.notificationLevels", Shape::Text},
        };
        QHash<QString, Shape> all;
        for (const auto& [key, shape] : table) {
            all.insert(QString::fromLatin1(key), shape);
        }
        return all;
    }();
    return shapes;
}

// The generic tools' menu-bar choices and every tool's card layout are texts.
std::optional<Shape> shapeOf(const QString& key)
{
    if (const auto fixed = fixedShapes().constFind(key); fixed != fixedShapes().cend()) {
        return fixed.value();
    }
    if (key.startsWith(QLatin1StringView("QM.popoverCards.")) ||
        key.endsWith(QLatin1StringView(".menuBarMeterID")) ||
        key.endsWith(QLatin1StringView(".menuBar.right"))) {
        return Shape::Text;
    }
    return std::nullopt;
}

bool isTextList(const system::CloudValue& value)
{
    const QJsonArray* list = std::get_if<QJsonArray>(&value);
    return list && std::all_of(list->begin(), list->end(),
                               [](const QJsonValue& item) { return item.isString(); });
}

} // namespace

bool isSyncedSettingValue(const QString& key, const system::CloudValue& value)
{
    const std::optional<Shape> shape = shapeOf(key);
    if (!shape) {
        return false;
    }
    if (*shape == Shape::Flag) {
        return std::holds_alternative<bool>(value);
    }
    if (*shape == Shape::AppearanceMode) {
        const qint64* mode = std::get_if<qint64>(&value);
        return mode && *mode >= 0 && *mode <= 2;
    }
    if (*shape == Shape::TextList) {
        return isTextList(value);
    }
    const QString* text = std::get_if<QString>(&value);
    if (!text) {
        return false;
    }
    switch (*shape) {
    case Shape::ClaudeSlot:
        return providers::claude::claudeMenuBarSlotFromRaw(*text).has_value();
    case Shape::TimeStyle:
        return providers::claude::timeDisplayStyleFromRaw(*text).has_value();
    case Shape::CodexMode:
        return providers::codex::codexDisplayModeFromRaw(*text).has_value();
    case Shape::CopilotMode:
        return providers::copilot::copilotDisplayModeFromRaw(*text).has_value();
    case Shape::CursorMode:
        return providers::cursor::cursorDisplayModeFromRaw(*text).has_value();
    case Shape::GeminiMode:
        return providers::geminiDisplayModeFromRaw(*text).has_value();
    default:
        return true;
    }
}

} // namespace quillmere::sync
