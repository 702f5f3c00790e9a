/*
 * Turns records published by other computers into the rows, bars, headlines and labels shown for
 * their accounts. Account::limits() picks one source (limit cards, usage cards or the record's
 * windows), and a row builder for that source feeds sourceRows(), which gives the rows their ids.
 * Those ids carry the rest: Account::limit() finds rows by them, Limit::level() judges by them,
 * and kWindowWords ties them to card keys and durations. Nothing here reads a clock or keeps
 * changing state; `now` is passed in, so one answer should be built with one `now` throughout.
 */
#include "sync/OtherMacAccounts.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace quillmere::sync {

namespace {

// Account::limit() uses its `position` as an index into this list, so reordering the entries
// changes which row a position picks.
const QStringList kWindowIDs = {QStringLiteral("session"), QStringLiteral("weekly"),
                                QStringLiteral("sonnet"), QStringLiteral("opus"),
                                QStringLiteral("fable")};

// The first match wins. Rows built by sourceRows() give the plain id to the first item with a key
// and a suffixed one to a repeat, so a search for "weekly" finds the first weekly row.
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

// One window under its two names, with its length in seconds. The pointers refer to string
// literals, so they stay valid for the whole run.
struct WindowWords {
    const char* limitID;
    const char* cardKey;
    double duration;
};
// Read in both directions, by limitID() from the card key and by wordsOfLimit() from the limit id,
// so both columns must stay free of duplicates. 18000 is 5 hours of 3600 s; 604800 is 7 days of
// 86400 s.
constexpr WindowWords kWindowWords[] = {
    {"session", "fiveHourSession", 18000.0}, {"weekly", "weeklyLimit", 604800.0},
    {"sonnet", "weeklySonnet", 604800.0},    {"opus", "weeklyOpus", 604800.0},
    {"fable", "weeklyFable", 604800.0},
};

// Null for an id outside the table, such as "monthly" or "credits", which windowTitle() does know.
// Callers must test the pointer before reading it.
const WindowWords* wordsOfLimit(const QString& limitID)
{
    for (const WindowWords& words : kWindowWords) {
        if (limitID == QLatin1StringView(words.limitID)) {
            return &words;
        }
    }
    return nullptr;
}

// Decides whether a passed reset time empties a row. For other tools the published percentage and
// reset time are kept even after that time has gone by.
bool isResettableTool(const QString& toolID)
{
    return toolID == QLatin1StringView("claude") || toolID == QLatin1StringView("codex");
}

// The id of the row at `index` of its source: its key ("card-<index>" when the key is empty),
// or the key, "-" and the index when an earlier row took the key already.
QString rowID(QSet<QString>& taken, QString key, qsizetype index)
{
    // Usage cards with an unknown title arrive here with an empty key. The fallback uses the place
    // in the source, so the fourth item becomes "card-3" even when an earlier item gave no row.
    if (key.isEmpty()) {
        key = QStringLiteral("card-") + QString::number(index);
    }
    // With "weekly" at index 0 and again at index 2, the ids are "weekly" and "weekly-2". The
    // index differs for each repeat, so a third "weekly" at index 4 becomes "weekly-4".
    const QString id = taken.contains(key) ? key + u'-' + QString::number(index) : key;
    taken.insert(key);
    return id;
}

// A row without a reset time never counts as passed, and a reset exactly at `now` does.
bool hasPassed(const std::optional<base::Instant>& resetAt, base::Instant now)
{
    return resetAt && *resetAt <= now;
}

// The clamp runs on the 64-bit value before the cast, so a shared 5000000000 becomes 9 instead of
// being cut to an unrelated int.
int sharedLevel(qint64 level)
{
    return static_cast<int>(std::clamp<qint64>(level, -1, 9));
}

// One row per item of a source, made by `make` (nullopt: the item gives no row) with its key in
// `id`, which then becomes the row's id.
template <typename Item, typename Make>
QList<OtherMacAccounts::Limit> sourceRows(const QList<Item>& items, Make make)
{
    QList<OtherMacAccounts::Limit> rows;
    QSet<QString> taken;
    for (qsizetype index = 0; index < items.size(); ++index) {
        // An item without a row is skipped before rowID() runs, so its key stays free for a later
        // item.
        std::optional<OtherMacAccounts::Limit> row = make(items.at(index), index);
        if (row) {
            row->id = rowID(taken, row->id, index);
            rows.append(std::move(*row));
        }
    }
    return rows;
}

// The row of a limit card the other computer drew itself. A stale reading keeps none of the
// rate texts, since the pace they describe has moved on since.
OtherMacAccounts::Limit limitCardRow(const widgets::WidgetLimitCard& card, bool stale,
                                     bool resettable, base::Instant now)
{
    // A known card key is turned into its window id ("weeklyLimit" to "weekly"), which limit() and
    // level() search for. An unknown key is kept as the id, and the row then has no duration.
    const std::optional<QString> limitID = OtherMacAccounts::limitID(card.id);
    OtherMacAccounts::Limit row;
    row.id = limitID.value_or(card.id);
    row.cardKey = card.id;
    row.title = card.title;
    row.icon = card.icon;
    row.detailText = card.detailText;
    row.isReset = resettable && hasPassed(card.resetAt, now);
    // A reset row keeps the defaults of Limit: 0 %, no reset time and no level of its own. The
    // published figures belong to the window that has ended.
    if (!row.isReset) {
        row.usedPercent = card.usedPercent;
        row.resetAt = card.resetAt;
        if (card.dangerLevel) {
            row.dangerLevel = sharedLevel(*card.dangerLevel);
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
    // Read from the card and not from `row`, whose rateColor stays unset for a stale reading.
    row.overRate =
        card.rateColor == QStringLiteral("red") || card.rateColor == QStringLiteral("orange");
    return row;
}

// Usage cards name their window by title.
std::optional<QString> usageCardLimitID(const QString& title)
{
    // The match is exact, including case. These are the titles found on cards, which differ from
    // windowTitle(): the weekly window is "Weekly Limit" here and "Weekly" there.
    static const QHash<QString, QString> kByTitle = {
        {QStringLiteral("5-Hour Session"), QStringLiteral("session")},
        {QStringLiteral("Weekly Limit"), QStringLiteral("weekly")},
        {QStringLiteral("Weekly Sonnet"), QStringLiteral("sonnet")},
        {QStringLiteral("Weekly Opus"), QStringLiteral("opus")},
        {QStringLiteral("Weekly Fable"), QStringLiteral("fable")},
    };
    const auto found = kByTitle.constFind(title);
    return found == kByTitle.cend() ? std::nullopt : std::optional<QString>(*found);
}

// The row of a usage card the other computer published. An unused Sonnet or Fable window
// without a reset is a window that account does not have: no row.
std::optional<OtherMacAccounts::Limit> usageCardRow(const widgets::WidgetUsageCard& card,
                                                    bool stale, bool resettable, base::Instant now)
{
    const std::optional<QString> limitID = usageCardLimitID(card.title);
    // An unknown title gives nullopt, which equals neither name, so such a card always gets a row.
    // An Opus card keeps its row as well, even at 0 % without a reset.
    if ((limitID == QStringLiteral("sonnet") || limitID == QStringLiteral("fable")) &&
        card.usedPercent == 0.0 && !card.resetAt) {
        return std::nullopt;
    }
    OtherMacAccounts::Limit row;
    // An empty id is a request for a fallback: sourceRows() passes it to rowID(), which makes
    // "card-<index>" of it.
    row.id = limitID.value_or(QString());
    row.cardKey = limitID ? OtherMacAccounts::cardKey(*limitID).value_or(QString()) : QString();
    row.title = card.title;
    row.icon = card.icon;
    row.overRate = card.overRate;
    row.isReset = resettable && hasPassed(card.resetAt, now);
    if (!row.isReset) {
        row.usedPercent = card.usedPercent;
        row.resetAt = card.resetAt;
        // A negative level is left unset, so Limit::level() works one out from the pace or the
        // fill.
        if (card.dangerLevel >= 0) {
            row.dangerLevel = sharedLevel(card.dangerLevel);
        }
    }
    row.durationSeconds = limitID ? OtherMacAccounts::windowDuration(*limitID) : std::nullopt;
    if (!stale && !row.isReset) {
        row.rateDeltaText = card.rateDeltaText;
    }
    return row;
}

// Ahead of an even spend by more than 5 points, or full, while the window still runs.
bool windowOverRate(const widgets::WidgetUsageWindow& window, base::Instant now)
{
    // Without a positive length and a reset time the elapsed share cannot be computed, so the
    // window is not judged. The negated comparison also turns away NaN, which `<= 0.0` would let
    // through.
    if (!window.durationSeconds || !(*window.durationSeconds > 0.0) || !window.resetAt) {
        return false;
    }
    const double left = *window.resetAt - now;
    if (!(left > 0.0)) {
        return false;
    }
    // For a 5-hour window (18000 s) with 9000 s left, elapsed is 0.5 and the expected use 50 %. 56
    // % is then over the rate, while 55 % is not, since the lead must exceed 5 points.
    const double elapsed = 1.0 - left / *window.durationSeconds;
    // A reset further away than the window is long makes elapsed negative: 21600 s left of 18000
    // gives -0.2. Expected use is then held at 0 instead of falling to -20.
    const double expected = elapsed >= 0.0 ? elapsed * 100.0 : 0.0;
    // The second test is needed near the end of a window: at 98 % elapsed, a full window leads by
    // only 2 points.
    return window.usedPercent - expected > 5.0 || window.usedPercent >= 100.0;
}

// The row of one of the record's own windows; only the first carries the record's level.
OtherMacAccounts::Limit windowRow(const widgets::WidgetUsageWindow& window, qsizetype index,
                                  const widgets::WidgetToolSnapshot& tool, bool resettable,
                                  base::Instant now)
{
    // The duration comes from the window itself and not from kWindowWords, so windows outside the
    // table can have one too. The pace is worked out by windowOverRate(), because a window brings
    // no ready verdict as the cards do.
    OtherMacAccounts::Limit row;
    row.id = window.id;
    row.cardKey = OtherMacAccounts::cardKey(window.id).value_or(QString());
    row.title = OtherMacAccounts::windowTitle(window);
    row.icon = OtherMacAccounts::windowIcon(window.id);
    row.durationSeconds = window.durationSeconds;
    row.isReset = resettable && hasPassed(window.resetAt, now);
    if (!row.isReset) {
        row.usedPercent = window.usedPercent;
        row.resetAt = window.resetAt;
        row.overRate = windowOverRate(window, now);
        if (index == 0) {
            row.dangerLevel = sharedLevel(tool.dangerLevel);
        }
    }
    return row;
}

} // namespace

// The reverse of cardKey() over the same table: "weeklyOpus" gives "opus" and "opus" gives
// "weeklyOpus". Any other key gives nullopt.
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
    // Windows such as "sonnet" or "opus" have no fixed title here and show the label they were
    // published with.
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
    const int level = sharedLevel(tool.dangerLevel);
    QList<WindowLine> lines;
    if (windows.isEmpty()) {
        // An unset flag counts as having a quota headline, as it does in headline(). A record
        // without windows therefore gets either this line or a chance at a headline, never both.
        if (tool.hasQuotaHeadline.value_or(true)) {
            lines.append(
                {QStringLiteral("usage"), QStringLiteral("Usage"), tool.usagePercent, level});
        }
        return lines;
    }
    const bool resettable = isResettableTool(tool.toolID);
    for (qsizetype index = 0; index < windows.size(); ++index) {
        const widgets::WidgetUsageWindow& window = windows.at(index);
        // The same rule as hasPassed() applies, so the compact bars and the full rows turn to 0 %
        // at the same moment.
        const bool reset = resettable && window.resetAt && *window.resetAt <= now;
        WindowLine line{window.id, windowTitle(window), reset ? 0.0 : window.usedPercent,
                        std::nullopt};
        // The record has one level for all its windows. When the first window has been reset, no
        // line gets that level; it does not move on to the second.
        if (index == 0 && !reset) {
            line.dangerLevel = level;
        }
        lines.append(line);
    }
    return lines;
}

std::optional<OtherMacAccounts::Headline>
OtherMacAccounts::headline(const widgets::WidgetToolSnapshot& tool)
{
    // Only an explicit false goes on; an unset flag and true both end here.
    if (tool.hasQuotaHeadline != false) {
        return std::nullopt;
    }
    // A local copy, empty when the record has no meters. `meter` below refers into it, so the copy
    // has to live until the Headline is built.
    const QList<widgets::WidgetMeter> meters = tool.meters.value_or(QList<widgets::WidgetMeter>());
    if (!meters.isEmpty()) {
        const auto marked =
            std::find_if(meters.cbegin(), meters.cend(),
                         [](const widgets::WidgetMeter& m) { return m.isHeadline; });
        const widgets::WidgetMeter& meter = marked != meters.cend() ? *marked : meters.first();
        return Headline{meter.label, meter.valueText, meter.figureNote()};
    }
    if (!tool.menuBarText.isEmpty()) {
        return Headline{QStringLiteral("Usage"), tool.menuBarText, std::nullopt};
    }
    return std::nullopt;
}

// Picks by length of window, not by nearness. With a session resetting in 1 hour (18000 s long)
// and a weekly window resetting in 3 days (604800 s long), the answer is the weekly reset.
std::optional<base::Instant> OtherMacAccounts::nextReset(const widgets::WidgetToolSnapshot& tool,
                                                         base::Instant now)
{
    std::optional<base::Instant> longest;
    // Starts below 0 so that a running window of unknown length, counted as 0, can still be chosen
    // when no other is found. The strict comparison further down keeps the first of two equally
    // long windows.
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
    // A level sent with the row overrules everything worked out below, even at 100 %.
    if (dangerLevel) {
        return *dangerLevel;
    }
    // Has to come before the pace test, or a full weekly window that is not over its rate would
    // get 1 instead of 3.
    if (usedPercent >= 100.0) {
        return 3;
    }
    // A weekly window or a row with a pace is judged by its pace, not its fill.
    if (rateDeltaText || id == QLatin1StringView("weekly") || id == QLatin1StringView("sonnet") ||
        id == QLatin1StringView("fable")) {
        return overRate ? 2 : 1;
    }
    // Reached only by rows judged by fill. A session at 95 % without a pace text gets 3 here; with
    // a pace text and not over its rate it has already got 1 above.
    if (usedPercent >= 90.0) {
        return 3;
    }
    return usedPercent >= 75.0 ? 2 : 1;
}

bool OtherMacAccounts::Account::isFresh(base::Instant now) const
{
    // A reading exactly kFreshSeconds old is already stale.
    return isConnected && now - measuredAt < kFreshSeconds;
}

QString OtherMacAccounts::Account::accountLabel(const widgets::WidgetToolSnapshot& tool)
{
    const QStringList parts = tool.displayName.split(kNameSeparator);
    if (parts.size() < 2) {
        return tool.displayName;
    }
    // Only the first part is dropped and the others are joined again, so "Claude · Work · Laptop"
    // gives "Work · Laptop".
    return parts.mid(1).join(kNameSeparator);
}

// The sources are never mixed: the first list that is not empty supplies all the rows. This holds
// even when usageCardRow() rejects every usage card; the result is then empty and the record's
// windows are not tried.
QList<OtherMacAccounts::Limit>
OtherMacAccounts::Account::limits(const Account& account,
                                  const std::optional<widgets::WidgetCardExtras>& extras,
                                  base::Instant now)
{
    const bool stale = !account.isFresh(now);
    const bool resettable = isResettableTool(account.tool.toolID);
    if (extras && extras->limits && !extras->limits->isEmpty()) {
        return sourceRows(*extras->limits, [&](const widgets::WidgetLimitCard& card, qsizetype) {
            return std::optional(limitCardRow(card, stale, resettable, now));
        });
    }
    if (!account.cards.isEmpty()) {
        return sourceRows(account.cards, [&](const widgets::WidgetUsageCard& card, qsizetype) {
            return usageCardRow(card, stale, resettable, now);
        });
    }
    const widgets::WidgetToolSnapshot& tool = account.tool;
    return sourceRows(tool.windows.value_or(QList<widgets::WidgetUsageWindow>()),
                      [&](const widgets::WidgetUsageWindow& window, qsizetype index) {
                          return std::optional(windowRow(window, index, tool, resettable, now));
                      });
}

bool OtherMacAccounts::Account::hasReading(base::Instant now) const
{
    // Passes no extras, so only the usage cards and the windows count as rows here. Meters are
    // tested separately because headline() ignores them unless the record says it has no quota
    // headline.
    return !limits(*this, std::nullopt, now).isEmpty() || headline(tool) ||
           tool.usagePercent > 0.0 ||
           !tool.meters.value_or(QList<widgets::WidgetMeter>()).isEmpty();
}

std::optional<OtherMacAccounts::Limit> OtherMacAccounts::Account::limit(const QList<Limit>& rows,
                                                                        int position)
{
    // An invalid position is not an error; it goes straight to the fallbacks. Position 3 with only
    // session and weekly rows also ends at the session row.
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
    // Written as a negation so that negative ages, from a time ahead of the clock, and NaN also
    // read "just now".
    if (!(seconds >= 60.0)) {
        return QStringLiteral("just now");
    }
    if (seconds < 3600.0) {
        return QString::number(std::floor(seconds / 60.0), 'f', 0) + QStringLiteral("m ago");
    }
    // Hours run up to 48, so 90000 s reads "25h ago" and the first day text is "2d ago", at 172800
    // s.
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

// Example: prefix "CL", `highest` 2, used label "cl3", sighted ids a and b, and only b still
// present. "CL3" is taken, so a gets "CL4" and b "CL5", and the answer holds b alone.
QHash<QString, QString> OtherMacAccounts::remoteLabels(const QList<Account>& accounts,
                                                       const QString& prefix, int highest,
                                                       const QStringList& usedLabels,
                                                       const QHash<QString, QString>& customLabels,
                                                       const QStringList& sightedIDs)
{
    // Filled with all used and custom labels before any number is given, so an early account
    // cannot receive a label that a later one carries as its custom label.
    QSet<QString> taken;
    for (const QString& label : usedLabels) {
        taken.insert(label.toUpper());
    }
    for (const QString& label : customLabels) {
        taken.insert(label.toUpper());
    }
    // Sighted ids come first and in their given order, which keeps numbers steady: a newly seen
    // account is numbered after them and does not push them along.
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
        // A custom label uses up no number; the next account without one gets the number this one
        // would have had.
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
    // Every account id is in `walk` by now and each id there was given a label, so the lookup
    // always finds one.
    for (const Account& account : accounts) {
        labels.insert(account.id, given.value(account.id));
    }
    return labels;
}

} // namespace quillmere::sync
