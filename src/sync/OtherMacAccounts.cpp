#include "sync/OtherMacAccounts.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace quillmere::sync {

namespace {

const QStringList kWindowIDs = {QStringLiteral("session"), QStringLiteral("weekly"),
                                QStringLiteral("sonnet"), QStringLiteral("opus"),
                                QStringLiteral("fable")};

std::optional<OtherMacAccounts::Limit> rowWithID(const QList<OtherMacAccounts::Limit>& rows,
                                                 const QString& id)
{
    for (const OtherMacAccounts::Limit& row : rows) {
        if (row.id == id) {
            return row;
        }
    }
    return std::nullopt;
}

const QString kNameSeparator = QStringLiteral(" \u00b7 ");

struct WindowWords {
    const char* limitID;
    const char* cardKey;
    double duration;
};
constexpr WindowWords kWindowWords[] = {
    {"session", "fiveHourSession", 18000.0}, {"weekly", "weeklyLimit", 604800.0},
    {"sonnet", "weeklySonnet", 604800.0},    {"opus", "weeklyOpus", 604800.0},
    {"fable", "weeklyFable", 604800.0},
};

const WindowWords* wordsOfLimit(const QString& limitID)
{
    for (const WindowWords& words : kWindowWords) {
        if (limitID == QLatin1StringView(words.limitID)) {
            return &words;
        }
    }
    return nullptr;
}

bool isResettableTool(const QString& toolID)
{
    return toolID == QLatin1StringView("claude") || toolID == QLatin1StringView("codex");
}

// The rows of the limit cards the other computer drew itself. A stale reading keeps none of the
// rate texts, since the pace they describe has moved on since.
QList<OtherMacAccounts::Limit> limitCardRows(const OtherMacAccounts::Account& account,
                                             const QList<widgets::WidgetLimitCard>& cards,
                                             base::Instant now)
{
    const bool stale = !account.isFresh(now);
    const bool resettable = isResettableTool(account.tool.toolID);
    QList<OtherMacAccounts::Limit> rows;
    QSet<QString> taken;
    for (qsizetype index = 0; index < cards.size(); ++index) {
        const widgets::WidgetLimitCard& card = cards.at(index);
        const std::optional<QString> limitID = OtherMacAccounts::limitID(card.id);
        QString key = limitID.value_or(card.id);
        if (key.isEmpty()) {
            key = QStringLiteral("card-") + QString::number(index);
        }
        OtherMacAccounts::Limit row;
        row.id = taken.contains(key) ? key + u'-' + QString::number(index) : key;
        taken.insert(key);
        row.cardKey = card.id;
        row.title = card.title;
        row.icon = card.icon;
        row.detailText = card.detailText;
        row.isReset = resettable && card.resetAt && *card.resetAt <= now;
        if (!row.isReset) {
            row.usedPercent = card.usedPercent;
            row.resetAt = card.resetAt;
            if (card.dangerLevel) {
                row.ownLevel = static_cast<int>(std::clamp<qint64>(*card.dangerLevel, -1, 9));
            }
            row.precisePercent = card.precisePercent;
            row.noteText = card.noteText;
        }
        row.durationSeconds = limitID ? OtherMacAccounts::windowDuration(*limitID) : std::nullopt;
        if (!stale && !row.isReset) {
            row.rateDeltaText = card.rateDeltaText;
            row.burnRateETA = card.burnRateETA;
            row.rateColor = card.rateColor;
        }
        row.overRate =
            card.rateColor == QStringLiteral("red") || card.rateColor == QStringLiteral("orange");
        rows.append(row);
    }
    return rows;
}

} // namespace

std::optional<QString> OtherMacAccounts::limitID(const QString& cardKey)
{
    for (const WindowWords& words : kWindowWords) {
        if (cardKey == QLatin1StringView(words.cardKey)) {
            return QString::fromLatin1(words.limitID);
        }
    }
    return std::nullopt;
}

std::optional<QString> OtherMacAccounts::cardKey(const QString& limitID)
{
    const WindowWords* words = wordsOfLimit(limitID);
    return words ? std::optional<QString>(QString::fromLatin1(words->cardKey)) : std::nullopt;
}

std::optional<double> OtherMacAccounts::windowDuration(const QString& limitID)
{
    const WindowWords* words = wordsOfLimit(limitID);
    return words ? std::optional<double>(words->duration) : std::nullopt;
}

QString OtherMacAccounts::windowTitle(const widgets::WidgetUsageWindow& window)
{
    if (window.id == QLatin1StringView("session")) {
        return QStringLiteral("5-Hour Session");
    }
    if (window.id == QLatin1StringView("weekly")) {
        return QStringLiteral("Weekly");
    }
    if (window.id == QLatin1StringView("monthly")) {
        return QStringLiteral("Monthly");
    }
    if (window.id == QLatin1StringView("credits")) {
        return QStringLiteral("Credit Limit");
    }
    return window.label;
}

QString OtherMacAccounts::windowIcon(const QString& windowID)
{
    if (windowID == QLatin1StringView("session")) {
        return QStringLiteral("clock");
    }
    if (windowID == QLatin1StringView("weekly") || windowID == QLatin1StringView("monthly")) {
        return QStringLiteral("calendar");
    }
    if (windowID == QLatin1StringView("credits")) {
        return QStringLiteral("creditcard");
    }
    return QStringLiteral("gauge.medium");
}

QList<OtherMacAccounts::WindowLine>
OtherMacAccounts::windowLines(const widgets::WidgetToolSnapshot& tool, base::Instant now)
{
    const QList<widgets::WidgetUsageWindow> windows =
        tool.windows.value_or(QList<widgets::WidgetUsageWindow>());
    const int level = static_cast<int>(std::clamp<qint64>(tool.dangerLevel, -1, 9));
    QList<WindowLine> lines;
    if (windows.isEmpty()) {
        if (tool.hasQuotaHeadline.value_or(true)) {
            lines.append(
                {QStringLiteral("usage"), QStringLiteral("Usage"), tool.usagePercent, level});
        }
        return lines;
    }
    const bool resettable = isResettableTool(tool.toolID);
    for (qsizetype index = 0; index < windows.size(); ++index) {
        const widgets::WidgetUsageWindow& window = windows.at(index);
        const bool reset = resettable && window.resetAt && *window.resetAt <= now;
        WindowLine line{window.id, windowTitle(window), reset ? 0.0 : window.usedPercent,
                        std::nullopt};
        if (index == 0 && !reset) {
            line.dangerLevel = level;
        }
        lines.append(line);
    }
    return lines;
}

std::optional<std::pair<QString, QString>>
OtherMacAccounts::headline(const widgets::WidgetToolSnapshot& tool)
{
    if (tool.hasQuotaHeadline != false) {
        return std::nullopt;
    }
    const QList<widgets::WidgetMeter> meters = tool.meters.value_or(QList<widgets::WidgetMeter>());
    if (!meters.isEmpty()) {
        const auto marked =
            std::find_if(meters.cbegin(), meters.cend(),
                         [](const widgets::WidgetMeter& m) { return m.isHeadline; });
        const widgets::WidgetMeter& meter = marked != meters.cend() ? *marked : meters.first();
        return std::pair(meter.label, meter.valueText);
    }
    if (!tool.menuBarText.isEmpty()) {
        return std::pair(QStringLiteral("Usage"), tool.menuBarText);
    }
    return std::nullopt;
}

std::optional<base::Instant> OtherMacAccounts::nextReset(const widgets::WidgetToolSnapshot& tool,
                                                         base::Instant now)
{
    std::optional<base::Instant> longest;
    double longestDuration = -1.0;
    for (const widgets::WidgetUsageWindow& window :
         tool.windows.value_or(QList<widgets::WidgetUsageWindow>())) {
        if (!window.resetAt || !(*window.resetAt > now)) {
            continue;
        }
        const double duration = window.durationSeconds.value_or(0.0);
        if (duration > longestDuration) {
            longestDuration = duration;
            longest = window.resetAt;
        }
    }
    if (longest) {
        return longest;
    }
    if (tool.resetAt && *tool.resetAt > now) {
        return tool.resetAt;
    }
    return std::nullopt;
}

int OtherMacAccounts::Limit::level() const
{
    if (ownLevel) {
        return *ownLevel;
    }
    if (usedPercent >= 100.0) {
        return 3;
    }
    // A weekly window or a row with a pace is judged by its pace, not its fill.
    if (rateDeltaText || id == QLatin1StringView("weekly") || id == QLatin1StringView("sonnet") ||
        id == QLatin1StringView("fable")) {
        return overRate ? 2 : 1;
    }
    if (usedPercent >= 90.0) {
        return 3;
    }
    return usedPercent >= 75.0 ? 2 : 1;
}

bool OtherMacAccounts::Account::isFresh(base::Instant now) const
{
    return isConnected && now - measuredAt < kFreshSeconds;
}

QString OtherMacAccounts::Account::accountLabel(const widgets::WidgetToolSnapshot& tool)
{
    const QStringList parts = tool.displayName.split(kNameSeparator);
    if (parts.size() < 2) {
        return tool.displayName;
    }
    return parts.mid(1).join(kNameSeparator);
}

QList<OtherMacAccounts::Limit>
OtherMacAccounts::Account::limits(const Account& account,
                                  const std::optional<widgets::WidgetCardExtras>& extras,
                                  base::Instant now)
{
    if (extras && extras->limits && !extras->limits->isEmpty()) {
        return limitCardRows(account, *extras->limits, now);
    }
    QList<Limit> rows = account.cards;
    for (Limit& row : rows) {
        // A window that has reset since that computer measured it no longer holds its figure.
        if (row.resetAt && *row.resetAt <= now) {
            row.isReset = true;
        }
    }
    return rows;
}

std::optional<OtherMacAccounts::Limit> OtherMacAccounts::Account::limit(const QList<Limit>& rows,
                                                                        int position)
{
    if (position >= 0 && position < kWindowIDs.size()) {
        if (auto row = rowWithID(rows, kWindowIDs.at(position))) {
            return row;
        }
    }
    if (auto row = rowWithID(rows, QStringLiteral("session"))) {
        return row;
    }
    if (auto row = rowWithID(rows, QStringLiteral("weekly"))) {
        return row;
    }
    return rows.isEmpty() ? std::nullopt : std::optional<Limit>(rows.first());
}

QString OtherMacAccounts::ageText(double seconds)
{
    if (!(seconds >= 60.0)) {
        return QStringLiteral("just now");
    }
    if (seconds < 3600.0) {
        return QString::number(std::floor(seconds / 60.0), 'f', 0) + QStringLiteral("m ago");
    }
    if (seconds < 172800.0) {
        return QString::number(std::floor(seconds / 3600.0), 'f', 0) + QStringLiteral("h ago");
    }
    return QString::number(std::floor(seconds / 86400.0), 'f', 0) + QStringLiteral("d ago");
}

core::MenuBarDangerLevel OtherMacAccounts::dangerLevel(qint64 level)
{
    if (level <= 0) {
        return core::MenuBarDangerLevel::Idle;
    }
    if (level == 1) {
        return core::MenuBarDangerLevel::Normal;
    }
    return level == 2 ? core::MenuBarDangerLevel::Caution : core::MenuBarDangerLevel::Alert;
}

QHash<QString, QString> OtherMacAccounts::remoteLabels(const QList<Account>& accounts,
                                                       const QString& prefix, int highest,
                                                       const QStringList& usedLabels,
                                                       const QHash<QString, QString>& customLabels,
                                                       const QStringList& sightedIDs)
{
    QSet<QString> taken;
    for (const QString& label : usedLabels) {
        taken.insert(label.toUpper());
    }
    for (const QString& label : customLabels) {
        taken.insert(label.toUpper());
    }
    QStringList walk = sightedIDs;
    for (const Account& account : accounts) {
        if (!walk.contains(account.id)) {
            walk.append(account.id);
        }
    }
    QHash<QString, QString> given;
    int counter = highest + 1;
    for (const QString& id : walk) {
        const auto custom = customLabels.constFind(id);
        if (custom != customLabels.constEnd()) {
            given.insert(id, *custom);
            continue;
        }
        QString label = prefix + QString::number(counter);
        while (taken.contains(label.toUpper())) {
            ++counter;
            label = prefix + QString::number(counter);
        }
        taken.insert(label.toUpper());
        ++counter;
        given.insert(id, label);
    }
    QHash<QString, QString> labels;
    for (const Account& account : accounts) {
        labels.insert(account.id, given.value(account.id));
    }
    return labels;
}

} // namespace quillmere::sync
