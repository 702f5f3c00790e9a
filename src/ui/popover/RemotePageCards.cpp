/*
 * Works out a list of card keys in two independent halves that meet in visibleCards. One half
 * collects the keys the reading has data for, as an unordered set; the other lists the tool's
 * usual sequence without regard to what is available. Keeping only the listed keys that are also
 * in the set gives the candidates, which the stored card order then rearranges. A new card
 * therefore needs its key in both halves, spelled the same. Nothing is kept between calls apart
 * from constant sets.
 */
#include "ui/popover/RemotePageCards.h"

#include "core/PopoverCard.h"

namespace quillmere::ui::popover::RemotePageCards {

namespace {

// Gives membership only. A key found here but missing from the tool's standard order never becomes
// a candidate, so it is not shown.
QSet<QString> supportedKeys(const Reading& reading)
{
    QSet<QString> keys(reading.limits.cbegin(), reading.limits.cend());
    // Falling back to empty extras lets the checks below test each field directly, whether or not
    // the reading carries extras.
    const widgets::WidgetCardExtras extras = reading.extras.value_or(widgets::WidgetCardExtras{});
    if (reading.weeklyPace) {
        keys.insert(QStringLiteral("weeklyPace"));
    }
    // Both cards describe the current week, so neither is added here for a week that is over. A
    // non-empty breakdown wins over automation; an empty one counts as absent and lets automation
    // through.
    if (reading.weekCurrent) {
        if (extras.breakdown && !extras.breakdown->isEmpty()) {
            keys.insert(QStringLiteral("weeklyBreakdown"));
        } else if (extras.automation) {
            keys.insert(QStringLiteral("automation"));
        }
    }
    if (reading.drawsRate) {
        keys.insert(QStringLiteral("usageRate"));
    }
    if (extras.weekVsUsual || extras.pastWeeks || extras.fiveHourUsual) {
        keys.insert(QStringLiteral("weekVsUsual"));
    }
    if (extras.daily || reading.hasDailyHistory) {
        keys.insert(QStringLiteral("dailyUsage"));
    }
    if (extras.tokens || reading.hasSyncedTokens) {
        keys.insert(QStringLiteral("tokenUsage"));
    }
    if (extras.hermes) {
        keys.insert(QStringLiteral("hermesAgent"));
    }
    // Session lists that are present but all empty do not earn the card; synced sessions do so by
    // themselves.
    if ((extras.topSessions && hasTopSessions(*extras.topSessions)) || reading.hasSyncedSessions) {
        keys.insert(QStringLiteral("topSessions"));
    }
    for (const QString& key : infoCardKeys(reading)) {
        keys.insert(key);
    }
    if (reading.hasDetails) {
        keys.insert(QStringLiteral("details"));
    }
    return keys;
}

// The sequence comes from keys, not from limits. With limits weeklyLimit, fiveHourSession and keys
// fiveHourSession, weeklyLimit, the session is appended first. A key repeated in limits is still
// appended once.
void appendIfIn(QStringList& order, const QStringList& limits,
                std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        if (limits.contains(QLatin1StringView(key))) {
            order.append(QString::fromLatin1(key));
        }
    }
}

// Appends without checking whether there is data, as visibleCards later drops the keys that are
// not supported.
void appendAll(QStringList& order, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        order.append(QString::fromLatin1(key));
    }
}

QStringList claudeOrder(const Reading& reading, const QStringList& info)
{
    const QStringList& limits = reading.limits;
    QStringList order;
    appendIfIn(order, limits, {"fiveHourSession", "weeklyLimit"});
    order.append(QStringLiteral("weeklyPace"));
    appendIfIn(order, limits, {"spendLimit", "weeklySonnet", "weeklyFable"});
    appendAll(order, {"limitReset", "weeklyBreakdown", "automation", "usageRate", "weekVsUsual",
                      "dailyUsage", "tokenUsage", "hermesAgent", "topSessions"});
    appendIfIn(order, limits, {"weeklyOpus"});
    // Holds the limits that the appendIfIn calls above have placed. A key added to those calls
    // belongs here too, or the loop below appends it a second time.
    static const QSet<QString> kPlaced = {
        QStringLiteral("fiveHourSession"), QStringLiteral("weeklyLimit"),
        QStringLiteral("spendLimit"),      QStringLiteral("weeklySonnet"),
        QStringLiteral("weeklyFable"),     QStringLiteral("weeklyOpus")};
    // Limits with no fixed place follow in the order the reading lists them, so a new kind of
    // limit still appears.
    for (const QString& key : limits) {
        if (!kPlaced.contains(key)) {
            order.append(key);
        }
    }
    // limitReset already has its place among the fixed keys; the other info cards close the list.
    for (const QString& key : info) {
        if (key != QLatin1StringView("limitReset")) {
            order.append(key);
        }
    }
    return order;
}

QStringList codexOrder(const Reading& reading, const QStringList& info)
{
    static const QSet<QString> kFirst = {QStringLiteral("fiveHourSession"),
                                         QStringLiteral("weeklyLimit"),
                                         QStringLiteral("creditLimit"), QStringLiteral("credits")};
    QStringList order;
    // Unlike claudeOrder, this keeps the reading's own order within the leading group. Limits
    // weeklySonnet, weeklyLimit, fiveHourSession come out as weeklyLimit, fiveHourSession, then
    // weeklySonnet from the second pass.
    for (const QString& key : reading.limits) {
        if (kFirst.contains(key)) {
            order.append(key);
        }
    }
    // Credits can be both a limit and an info card, which lists the key twice here. visibleCards
    // keeps the first.
    if (info.contains(QStringLiteral("credits"))) {
        order.append(QStringLiteral("credits"));
    }
    for (const QString& key : reading.limits) {
        if (!kFirst.contains(key)) {
            order.append(key);
        }
    }
    appendAll(order, {"bankedResets", "usageRate", "weekVsUsual", "dailyUsage", "tokenUsage",
                      "hermesAgent", "topSessions"});
    // Skips the two info cards placed by name above, so that only the rest go to the end.
    for (const QString& key : info) {
        if (key != QLatin1StringView("credits") && key != QLatin1StringView("bankedResets")) {
            order.append(key);
        }
    }
    return order;
}

} // namespace

bool hasTopSessions(const widgets::WidgetTopSessions& sessions)
{
    return !sessions.today.isEmpty() || !sessions.todayWhole.isEmpty() ||
           !sessions.week.isEmpty() || !sessions.weekWhole.isEmpty() || !sessions.all.isEmpty();
}

const QSet<QString>& toolsWithOwnDetails()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers.
    static const QSet<QString> kTools = {QStringLiteral("claude"),  QStringLiteral("codex"),
                                         QStringLiteral("cursor"),  QStringLiteral("copilot"),
                                         QStringLiteral("gemini"),  QStringLiteral("antigravity"),
                                         QStringLiteral("opencode")};
    return kTools;
}

QStringList infoCardKeys(const Reading& reading)
{
    QStringList keys;
    if (!reading.extras || !reading.extras->infoCards) {
        return keys;
    }
    for (const widgets::WidgetInfoCard& card : *reading.extras->infoCards) {
        // A repeated id keeps the place of its first card. A list rather than a set is used
        // because the order matters to the callers.
        if (!keys.contains(card.id)) {
            keys.append(card.id);
        }
    }
    return keys;
}

QStringList standardOrder(const Reading& reading)
{
    const QStringList info = infoCardKeys(reading);
    if (reading.toolID == QLatin1StringView("claude")) {
        return claudeOrder(reading, info);
    }
    if (reading.toolID == QLatin1StringView("codex")) {
        return codexOrder(reading, info);
    }
    QStringList order = reading.limits;
    appendAll(order, {"weeklyBreakdown", "usageRate", "weekVsUsual", "dailyUsage", "tokenUsage",
                      "hermesAgent", "topSessions"});
    order.append(info);
    order.append(QStringLiteral("details"));
    return order;
}

QStringList visibleCards(const Reading& reading)
{
    const QSet<QString> supported = supportedKeys(reading);
    QStringList candidates;
    for (const QString& key : standardOrder(reading)) {
        // The first mention of a key decides its place, which is what makes repeats in the
        // standard order harmless.
        if (supported.contains(key) && !candidates.contains(key)) {
            candidates.append(key);
        }
    }
    // Readings without extras, or extras without a card order, give an empty list here.
    const QStringList stored =
        reading.extras ? reading.extras->cardOrder.value_or(QList<QString>()) : QStringList();
    // parseLayout takes the order as one comma-separated text, so the list is joined first. Only
    // the order part of the result is used.
    const core::PopoverCardLayout layout = core::PopoverCard::parseLayout(stored.join(u','));
    return core::PopoverCard::ordered(candidates, layout.order);
}

} // namespace quillmere::ui::popover::RemotePageCards
