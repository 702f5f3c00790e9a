/*
 * Decides whether a value fits the synced setting its key names. The key is first mapped to a
 * shape, by exact table lookup and then by prefix or suffix, and the shape picks the check to run.
 * Flags, the appearance mode and tool lists are read from their own alternative of the value; the
 * remaining shapes take out a text and hand it to a tool's parser or to a form check. Nothing is
 * repaired: a value passes as it stands or is refused.
 */
#include "sync/SyncedSettingValues.h"

#include "core/ModelNames.h"
#include "core/ThresholdNotifier.h"
#include "core/ToolID.h"
#include "providers/antigravity/AntigravityCLIQuota.h"
#include "providers/claude/ClaudeMenuBarSlots.h"
#include "providers/codex/CodexDisplayMode.h"
#include "providers/common/GeminiModelQuota.h"
#include "providers/copilot/CopilotDisplayMode.h"
#include "providers/cursor/CursorUsageSummary.h"

#include <QHash>
#include <QJsonArray>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <optional>
#include <variant>

namespace quillmere::sync {

namespace {

// What a synced setting holds.
enum class Shape {
    Flag,
    AppearanceMode, // 0 follow the desktop, 1 light, 2 dark
    ToolList,       // tool raw values, each at most once
    // From here on the value must be a text; the three shapes above are judged before the text is
    // taken out.
    ClaudeSlot,
    LegacyClaudeMode, // the display mode from before the slots
    CaseName,         // a choice named by its case, of a set this program does not list
    TimeStyle,
    CodexMode,
    CodexColumn, // a Codex mode, or "off"
    CopilotMode,
    CursorMode,
    CursorColumn,
    GeminiMode,
    GeminiColumn,
    QuotaGroup, // an Antigravity quota group's id, "auto" or "off"
    MeterID,    // a generic tool's meter, or "off" for a right column
    CardLayout,
    NotificationLevels,
};

// The lambda fills the hash on the first call, and C++ makes concurrent first callers wait for it.
// Afterwards the hash is const, so any thread may read it through the returned reference.
const QHash<QString, Shape>& fixedShapes()
{
    static const QHash<QString, Shape> shapes = [] {
        const std::pair<const char*, Shape> table[] = {
            {"QM.appearanceMode", Shape::AppearanceMode},
            {"QM.enabledTools", Shape::ToolList},
            {"QM.toolOrder", Shape::ToolList},
            {"QM.globalHotkey.enabled", Shape::Flag},
            {"QM.claude.menuBar.left", Shape::ClaudeSlot},
            {"QM.claude.menuBar.right", Shape::ClaudeSlot},
            {"QM.claude.menuBarDisplayMode", Shape::LegacyClaudeMode},
            {"QM.claude.menuBarIconMode", Shape::CaseName},
            {"QM.claude.showSonnetWeekly", Shape::Flag},
            {"QM.claude.showClaudeDesign", Shape::Flag},
            {"QM.claude.showTokenDetails", Shape::Flag},
            {"QM.claude.timeDisplayStyle", Shape::TimeStyle},
            {"QM.claude.popoverDecimals", Shape::Flag},
            {"QM.claude.menuBarDecimals", Shape::Flag},
            {"QM.codex.colorMenuBarText", Shape::Flag},
            {"QM.codex.displayMode", Shape::CodexMode},
            {"QM.codex.menuBar.right", Shape::CodexColumn},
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
            {"QM.cursor.menuBar.right", Shape::CursorColumn},
            {"QM.cursor.showTokenDetails", Shape::Flag},
            {"QM.gemini.colorMenuBarText", Shape::Flag},
            {"QM.gemini.displayMode", Shape::GeminiMode},
            {"QM.gemini.menuBar.right", Shape::GeminiColumn},
            {"QM.gemini.showMenuBarIcon", Shape::Flag},
            {"QM.gemini.showTokenDetails", Shape::Flag},
            {"QM.antigravity.displayMode", Shape::GeminiMode},
            {"QM.antigravity.menuBar.left", Shape::QuotaGroup},
            {"QM.antigravity.menuBar.right", Shape::QuotaGroup},
            {"QM.antigravity.showModelDetails", Shape::Flag},
            {"QM.anthropicapi.menuBarDollarsLeft", Shape::Flag},
            {"QM.openaiapi.menuBarDollarsLeft", Shape::Flag},
            {"QM.pro.extendedHistoryEnabled", Shape::Flag},
            {"QM.notificationLevels", Shape::NotificationLevels},
        };
        QHash<QString, Shape> all;
        for (const auto& [key, shape] : table) {
            all.insert(QString::fromLatin1(key), shape);
        }
        return all;
    }();
    return shapes;
}

// The generic tools' menu-bar choices and every tool's card layout.
std::optional<Shape> shapeOf(const QString& key)
{
    // The table goes first because some of its keys also match a pattern below.
    // QM.codex.menuBar.right ends in .menuBar.right: looked up by suffix it would become a
    // MeterID, and any visible word would pass where only a Codex mode or off may.
    if (const auto fixed = fixedShapes().constFind(key); fixed != fixedShapes().cend()) {
        return fixed.value();
    }
    if (key.startsWith(QLatin1StringView("QM.popoverCards."))) {
        return Shape::CardLayout;
    }
    if (key.endsWith(QLatin1StringView(".menuBarMeterID")) ||
        key.endsWith(QLatin1StringView(".menuBar.right"))) {
        return Shape::MeterID;
    }
    return std::nullopt;
}

// Meter and card ids come from the tools' replies, so only their form is known: a short run of
// visible characters, without blanks, control or direction marks, or the layout's commas.
constexpr qsizetype kLongestName = 256;
// More than any tool's stack holds, even with five accounts' meters.
constexpr qsizetype kMostCards = 128;
constexpr qsizetype kLongestCaseName = 64;
// Every level from 1 to 100 written out takes 291 characters.
constexpr qsizetype kLongestLevels = 291;

// Length is counted in UTF-16 units, so a character outside the basic plane uses two of the 256.
// The visibility test runs on whole code points, since the two halves of such a character are not
// printable by themselves.
bool isName(QStringView text)
{
    if (text.isEmpty() || text.size() > kLongestName) {
        return false;
    }
    const QList<uint> points = text.toUcs4();
    return std::all_of(points.cbegin(), points.cend(), [](uint point) {
        const char32_t character = point;
        return QChar::isPrint(character) && !QChar::isSpace(character) && character != U',';
    });
}

// ASCII ranges are compared by hand because QChar's own letter test takes letters of other scripts
// too. For example, iconOnly2 passes, while 2icons fails on its first character and icon_only on
// the underscore. The empty test must come before front(), which needs at least one character.
bool isCaseName(QStringView text)
{
    const auto isAsciiLetter = [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    };
    return !text.isEmpty() && text.size() <= kLongestCaseName && isAsciiLetter(text.front()) &&
           std::all_of(text.begin(), text.end(),
                       [&](QChar c) { return isAsciiLetter(c) || (c >= u'0' && c <= u'9'); });
}

// An Antigravity quota group id is a slug of its family's name.
bool isQuotaGroup(const QString& text)
{
    // The text must be its own slug: one that slug() would change is refused. The values auto and
    // off have no branch here and face the same comparison.
    return !text.isEmpty() && text.size() <= kLongestName &&
           providers::antigravity::AntigravityCLIQuota::slug(text, QString()) == text;
}

// Card ids separated by commas, each switched off by a leading "-", blanks around an entry
// tolerated as the layout's reader does.
bool isCardLayout(QStringView text)
{
    // Empty pieces are dropped before the count, so a,,b has two cards. An empty layout has none
    // and passes, because all_of holds for an empty list.
    const QList<QStringView> pieces = text.split(u',', Qt::SkipEmptyParts);
    if (pieces.size() > kMostCards) {
        return false;
    }
    return std::all_of(pieces.cbegin(), pieces.cend(), [](QStringView piece) {
        // Blanks go before the dash is looked for, and at most one dash is taken off: " -session "
        // is checked as session. A piece of blanks alone, or a lone dash, ends up empty and isName
        // refuses it; "- x" keeps a blank after the dash and is refused too.
        while (!piece.isEmpty() && (piece.front() == u' ' || piece.front() == u'\t')) {
            piece = piece.sliced(1);
        }
        while (!piece.isEmpty() && (piece.back() == u' ' || piece.back() == u'\t')) {
            piece.chop(1);
        }
        if (piece.startsWith(u'-')) {
            piece = piece.sliced(1);
        }
        return isName(piece);
    });
}

// Levels as this program writes them: whole percents from 1 to 100, ascending, each once; the
// empty text switches every level off.
bool isNotificationLevels(const QString& text)
{
    // Parsing and writing again must give the same text, so 80,50 fails against the ascending
    // form. The length test runs first and bounds what is parsed: 9 one-digit, 90 two-digit and
    // one three-digit number make 192 digits, and 99 commas bring that to 291.
    return text.size() <= kLongestLevels &&
           core::notificationLevelsText(insights::ThresholdNotifier::parseLevels(text)) == text;
}

bool isToolList(const system::CloudValue& value)
{
    const QJsonArray* list = std::get_if<QJsonArray>(&value);
    if (!list) {
        return false;
    }
    QSet<core::ToolID> seen;
    for (const QJsonValue& item : *list) {
        // An entry that is no text, or names no known tool, refuses the whole list instead of
        // being skipped; so does a repeated tool. An empty list passes.
        const std::optional<core::ToolID> tool =
            item.isString() ? core::toolIDFromRaw(item.toString()) : std::nullopt;
        if (!tool || seen.contains(*tool)) {
            return false;
        }
        seen.insert(*tool);
    }
    return true;
}

// A right column takes the modes of its tool and also off, which is compared first, so isMode is
// not asked about it.
bool isColumnOf(const QString& text, bool (*isMode)(const QString&))
{
    return text == QLatin1StringView("off") || isMode(text);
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
        // get_if matches the held type exactly, so a Boolean or the text "1" yields null and is
        // refused.
        const qint64* mode = std::get_if<qint64>(&value);
        return mode && *mode >= 0 && *mode <= 2;
    }
    if (*shape == Shape::ToolList) {
        return isToolList(value);
    }
    const QString* text = std::get_if<QString>(&value);
    if (!text) {
        return false;
    }
    // The three lambdas capture nothing, which lets them turn into the plain function pointer
    // isColumnOf takes.
    const auto codexMode = [](const QString& raw) {
        return providers::codex::codexDisplayModeFromRaw(raw).has_value();
    };
    const auto cursorMode = [](const QString& raw) {
        return providers::cursor::cursorDisplayModeFromRaw(raw).has_value();
    };
    const auto geminiMode = [](const QString& raw) {
        return providers::geminiDisplayModeFromRaw(raw).has_value();
    };
    switch (*shape) {
    case Shape::ClaudeSlot:
        return providers::claude::claudeMenuBarSlotFromRaw(*text).has_value();
    case Shape::LegacyClaudeMode:
        return providers::claude::isLegacyDisplayMode(*text);
    case Shape::CaseName:
        return isCaseName(*text);
    case Shape::TimeStyle:
        return providers::claude::timeDisplayStyleFromRaw(*text).has_value();
    case Shape::CodexMode:
        return codexMode(*text);
    case Shape::CodexColumn:
        return isColumnOf(*text, codexMode);
    case Shape::CopilotMode:
        return providers::copilot::copilotDisplayModeFromRaw(*text).has_value();
    case Shape::CursorMode:
        return cursorMode(*text);
    case Shape::CursorColumn:
        return isColumnOf(*text, cursorMode);
    case Shape::GeminiMode:
        return geminiMode(*text);
    case Shape::GeminiColumn:
        return isColumnOf(*text, geminiMode);
    case Shape::QuotaGroup:
        return isQuotaGroup(*text);
    // The value off needs no test of its own here: it is a valid name, so isName lets it through.
    case Shape::MeterID:
        return isName(*text);
    case Shape::CardLayout:
        return isCardLayout(*text);
    case Shape::NotificationLevels:
        return isNotificationLevels(*text);
    case Shape::Flag:
    case Shape::AppearanceMode:
    case Shape::ToolList:
        break;
    }
    return false;
}

} // namespace quillmere::sync
