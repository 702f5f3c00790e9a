// Whose token use a view shows, and this computer's parse merged with other computers' records:
// a session seen on two computers counts once.
#include "providers/claude/ClaudePricing.h"
#include "providers/claude/credentials/ClaudeTokenSync.h"
#include "providers/claude/credentials/ClaudeTokenSyncInternal.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <utility>

namespace quillmere::providers::claude::ClaudeTokenSync {
namespace {

using insights::SessionModelUsage;
using insights::SessionUsage;

using DailyTokens = std::map<base::Instant, TokensByModel>;
using DailyCounts = std::map<base::Instant, ModelCounts>;

// Tokens and message counts are kept in separate maps because a day can have one without the
// other.
struct PayloadDays {
    DailyTokens tokens;
    DailyCounts counts;
};

// Turns day keys into the start of that day in this computer's calendar. "2025-03-07" from a
// computer in another time zone thus lands on the 7 March entry here and can be added to it. Keys
// that are not dates are skipped, and empty maps leave no entry.
PayloadDays readDays(const AccountPayload& payload, const base::Calendar& calendar)
{
    PayloadDays days;
    for (auto it = payload.days.cbegin(); it != payload.days.cend(); ++it) {
        const std::optional<base::Instant> date = dateFromDayKey(it.key(), calendar);
        if (!date) {
            continue;
        }
        if (!it->tokens.isEmpty()) {
            days.tokens[*date] = it->tokens;
        }
        if (!it->messages.isEmpty()) {
            days.counts[*date] = it->messages;
        }
    }
    return days;
}

// A record published without automation gives an empty map, which merges as nothing.
insights::ClaudeAutomation::DayMap readAutomation(const AccountPayload& payload,
                                                  const base::Calendar& calendar)
{
    insights::ClaudeAutomation::DayMap days;
    if (!payload.automation) {
        return days;
    }
    for (auto it = payload.automation->cbegin(); it != payload.automation->cend(); ++it) {
        if (const std::optional<base::Instant> date = dateFromDayKey(it.key(), calendar)) {
            addDay(days[*date], it.value());
        }
    }
    return days;
}

// Cost and runs are converted separately, so a date may appear in only one of them. A template
// stays in the result with its label even when none of its dates can be read.
insights::ClaudeAutomation::TemplateMap readTemplates(const AccountPayload& payload,
                                                      const base::Calendar& calendar)
{
    insights::ClaudeAutomation::TemplateMap templates;
    if (!payload.automationTemplates) {
        return templates;
    }
    for (auto it = payload.automationTemplates->cbegin(); it != payload.automationTemplates->cend();
         ++it) {
        insights::ClaudeAutomation::Template entry;
        entry.label = it->label;
        for (auto cost = it->cost.cbegin(); cost != it->cost.cend(); ++cost) {
            if (const std::optional<base::Instant> date = dateFromDayKey(cost.key(), calendar)) {
                entry.cost[*date] += cost.value();
            }
        }
        for (auto runs = it->runs.cbegin(); runs != it->runs.cend(); ++runs) {
            if (const std::optional<base::Instant> date = dateFromDayKey(runs.key(), calendar)) {
                entry.runs[*date] += runs.value();
            }
        }
        templates.insert(it.key(), std::move(entry));
    }
    return templates;
}

// Marks sessions with the computer they came from. It changes a copy, so the stored record keeps
// its own values.
QList<SessionUsage> labelled(const QList<SessionUsage>& sessions, const QString& label)
{
    QList<SessionUsage> copies = sessions;
    for (SessionUsage& session : copies) {
        session.device = label;
    }
    return copies;
}

// Rounds to the nearest whole token, halves away from zero: 10 at a ratio of 0.25 is 2.5 and gives
// 3.
qint64 scaled(qint64 value, double ratio)
{
    return static_cast<qint64>(std::round(static_cast<double>(value) * ratio));
}

// Takes this computer's share of a session out of another computer's daily tokens, so the
// session is counted once, here.
void subtractSession(DailyTokens& daily, const insights::SessionDays& session)
{
    // The loops walk the session's days and models, not `daily`, so entries of `daily` can be
    // erased on the way. A day or model the other record does not hold has nothing to subtract
    // from and is skipped.
    for (const auto& [date, models] : session) {
        auto day = daily.find(date);
        if (day == daily.end()) {
            continue;
        }
        for (auto model = models.cbegin(); model != models.cend(); ++model) {
            auto held = day->second.find(model.key());
            if (held == day->second.end()) {
                continue;
            }
            const ClaudeTokenUsage old = *held;
            const SessionModelUsage& mine = model.value();
            ClaudeTokenUsage reduced = old;
            // The other computer may have recorded less of the session than this one did, so each
            // count stops at 0. With 1000 input tokens there and 300 here, 700 remain; with 1200
            // here, 0 remain, not -200.
            reduced.inputTokens = std::max<qint64>(old.inputTokens - mine.inputTokens, 0);
            reduced.outputTokens = std::max<qint64>(old.outputTokens - mine.outputTokens, 0);
            reduced.cacheReadTokens =
                std::max<qint64>(old.cacheReadTokens - mine.cacheReadTokens, 0);
            reduced.cacheCreationTokens =
                std::max<qint64>(old.cacheCreationTokens - mine.cacheCreationTokens, 0);
            // The 5-minute and 1-hour parts shrink in proportion to the cache creation total. With
            // 1000 split 800/200 and 250 taken away, 750 remain, the ratio is 0.75 and the parts
            // become 600 and 150. The test also keeps the division from running on a total of 0.
            if (old.cacheCreationTokens > 0) {
                const double ratio = static_cast<double>(reduced.cacheCreationTokens) /
                                     static_cast<double>(old.cacheCreationTokens);
                reduced.cacheCreation5mTokens = scaled(old.cacheCreation5mTokens, ratio);
                reduced.cacheCreation1hTokens = scaled(old.cacheCreation1hTokens, ratio);
            }
            reduced.premiumCost = std::max(old.premiumCost - mine.premiumCost, 0.0);
            // The four token counts alone decide whether the model is dropped. `held` is invalid
            // after the erase and must not be used again in this pass.
            if (reduced.inputTokens + reduced.outputTokens + reduced.cacheCreationTokens +
                    reduced.cacheReadTokens ==
                0) {
                day->second.erase(held);
            } else {
                *held = reduced;
            }
        }
        // An emptied day is removed too, otherwise merging would create an entry for a day without
        // tokens.
        if (day->second.isEmpty()) {
            daily.erase(day);
        }
    }
}

ClaudeTokenUsage sum(const TokensByModel& byModel)
{
    ClaudeTokenUsage total;
    for (const ClaudeTokenUsage& usage : byModel) {
        total += usage;
    }
    return total;
}

} // namespace

// "all" and "local" are reserved words, so neither can be read as a computer's id. The id itself
// is not checked here; validated() does that once the devices are known.
Scope Scope::fromStoredValue(const QString& stored)
{
    if (stored.isEmpty() || stored == QLatin1String("all")) {
        return Scope{};
    }
    if (stored == QLatin1String("local")) {
        return Scope{Kind::ThisMac, {}};
    }
    return Scope{Kind::Device, stored};
}

// The inverse of fromStoredValue. All computers is written as "all", so a setting that was read
// from an empty text comes back as "all".
QString Scope::storedValue() const
{
    switch (kind) {
    case Kind::AllMacs:
        return QStringLiteral("all");
    case Kind::ThisMac:
        return QStringLiteral("local");
    case Kind::Device:
        return machineID;
    }
    // Reached only if `kind` holds a value outside the enumeration, since each enumerator returns
    // above.
    return QStringLiteral("all");
}

// Only a Device scope depends on the list. With an empty list such a scope becomes all computers.
Scope Scope::validated(const QList<RemoteDevice>& devices) const
{
    if (kind != Kind::Device) {
        return *this;
    }
    const bool present = std::any_of(devices.cbegin(), devices.cend(),
                                     [this](const auto& d) { return d.machineID == machineID; });
    return present ? *this : Scope{};
}

// Has three outcomes: the local result untouched, one device's record rebuilt as a result, or
// everything merged. The last two go through windowedTokenData, so their periods are worked out
// from daily maps against this computer's `now`, not against the time a record was written.
ParseResult combinedTokenData(const ParseResult& local, const QList<RemoteDevice>& devices,
                              const Scope& scope, base::Instant now, const base::Calendar& calendar)
{
    if (scope.kind == Scope::Kind::ThisMac) {
        return local;
    }
    if (scope.kind == Scope::Kind::Device) {
        // The first record with this id is used, so `devices` should hold one account's records,
        // not several accounts of the same computer.
        const auto device =
            std::find_if(devices.cbegin(), devices.cend(),
                         [&](const RemoteDevice& d) { return d.machineID == scope.machineID; });
        // Here an unknown id gives the local result alone, whereas validated() turns it into all
        // computers. Callers that want the latter validate the scope first.
        if (device == devices.cend()) {
            return local;
        }
        const AccountPayload& payload = device->payload;
        const QString label = shortDeviceLabel(device->label);
        const PayloadDays days = readDays(payload, calendar);
        // The session count comes from the hashed keys because the session list itself may have
        // been trimmed to fit the size limit.
        ParseResult result =
            windowedTokenData(days.tokens, days.counts, labelled(payload.sessions, label),
                              payload.sessionKeys.size(), now, calendar);
        result.allTimeSessions =
            labelled(payload.allTimeSessions.value_or(QList<SessionUsage>()), label);
        result.automation = readAutomation(payload, calendar);
        result.automationTemplates = readTemplates(payload, calendar);
        return result;
    }
    // Returning `local` as it is also keeps its sessionDays, which a rebuilt result does not
    // carry.
    if (devices.isEmpty()) {
        return local;
    }

    // The merge starts from copies of the local data and adds each device to them; `local` itself
    // must stay unchanged because pointers into it are used below.
    DailyTokens dailyTokens = local.dailyByModel;
    DailyCounts dailyCounts = local.dailyModelCounts;
    QList<SessionUsage> sessions = local.sessions;
    QList<SessionUsage> allTime = local.allTimeSessions;
    qint64 sessionCount = local.sessionCount;
    // Listed sessions are matched by their plain id. The ids come from both sessionDays and the
    // session list, so a session found in just one of them is still recognised as this computer's
    // own.
    QSet<QString> knownSessions;
    for (auto it = local.sessionDays.cbegin(); it != local.sessionDays.cend(); ++it) {
        knownSessions.insert(it.key());
    }
    for (const SessionUsage& session : local.sessions) {
        knownSessions.insert(session.id);
    }
    // Kept apart from knownSessions because the same session may rightly appear in both the recent
    // and the all-time list.
    QSet<QString> knownAllTime;
    for (const SessionUsage& session : local.allTimeSessions) {
        knownAllTime.insert(session.id);
    }
    // Other computers publish only hashes of their session ids, which cannot be turned back, so
    // the local ids are hashed to find matches. The pointers refer into local.sessionDays and hold
    // as long as `local` is neither changed nor destroyed.
    QHash<QString, const insights::SessionDays*> hashedLocal;
    for (auto it = local.sessionDays.cbegin(); it != local.sessionDays.cend(); ++it) {
        hashedLocal.insert(sha256Hex(it.key()), &it.value());
    }
    insights::ClaudeAutomation::DayMap automation = local.automation;
    insights::ClaudeAutomation::TemplateMap templates = local.automationTemplates;

    for (const RemoteDevice& device : devices) {
        const AccountPayload& payload = device.payload;
        const QString label = shortDeviceLabel(device.label);
        PayloadDays days = readDays(payload, calendar);
        qint64 overlap = 0;
        // Has to run before the days are merged below: afterwards the device's tokens could no
        // longer be told apart from the local ones. `days` is this pass's own copy, so the record
        // is not altered.
        for (const QString& key : payload.sessionKeys) {
            if (const auto mine = hashedLocal.constFind(key); mine != hashedLocal.cend()) {
                subtractSession(days.tokens, **mine);
                ++overlap;
            }
        }
        for (const auto& [date, models] : days.tokens) {
            mergeTokenUsageByModel(dailyTokens[date], models);
        }
        for (const auto& [date, counts] : days.counts) {
            ModelCounts& target = dailyCounts[date];
            for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
                target[it.key()] += it.value();
            }
        }
        // Adding the id at once means a later device with the same session does not list it again.
        // The first holder gives the label, so the order of `devices` matters.
        for (const SessionUsage& session : payload.sessions) {
            if (!knownSessions.contains(session.id)) {
                SessionUsage copy = session;
                copy.device = label;
                sessions.append(std::move(copy));
                knownSessions.insert(session.id);
            }
        }
        // Sessions are appended without sorting or cutting again, so the merged list can be longer
        // than any one computer's.
        for (const SessionUsage& session :
             payload.allTimeSessions.value_or(QList<SessionUsage>())) {
            if (!knownAllTime.contains(session.id)) {
                SessionUsage copy = session;
                copy.device = label;
                allTime.append(std::move(copy));
                knownAllTime.insert(session.id);
            }
        }
        // Shared sessions are already in the local count: a device with 12 keys, 3 of them known
        // here, adds 9.
        sessionCount += payload.sessionKeys.size() - overlap;
        insights::ClaudeAutomation::mergeDays(automation, readAutomation(payload, calendar));
        insights::ClaudeAutomation::mergePromptGroups(templates, readTemplates(payload, calendar));
    }

    // The result has no sessionDays, so it cannot take the place of `local` in another merge:
    // shared sessions would no longer be found by their hashes.
    ParseResult result =
        windowedTokenData(dailyTokens, dailyCounts, sessions, sessionCount, now, calendar);
    result.allTimeSessions = std::move(allTime);
    result.automation = std::move(automation);
    result.automationTemplates = std::move(templates);
    return result;
}

// Works out the start of each period, adds each day to every period it falls in, then derives
// totals and costs from the per-model maps. Map keys must be starts of days in `calendar`, since
// they are compared with such instants.
ParseResult windowedTokenData(const std::map<base::Instant, TokensByModel>& dailyByModel,
                              const std::map<base::Instant, ModelCounts>& dailyModelCounts,
                              const QList<SessionUsage>& sessions, qint64 sessionCount,
                              base::Instant now, const base::Calendar& calendar)
{
    const base::Instant today = calendar.startOfDay(now);
    const QDate todayDate = calendar.date(now);
    base::Instant monthStart = calendar.startOfDay(QDate(todayDate.year(), todayDate.month(), 1));
    // If the calendar cannot give the first of the month, the month shrinks to today, so the
    // comparisons below still have a finite bound.
    if (!monthStart.isFinite()) {
        monthStart = today;
    }
    // Today counts as one of the days, hence 6 and 29 rather than 7 and 30. On 10 March 2025 the
    // periods start on 4 March and 9 February.
    base::Instant last7Start = calendar.addDays(today, -6);
    base::Instant last30Start = calendar.addDays(today, -29);
    if (!last7Start.isFinite() || !last30Start.isFinite()) {
        last7Start = today;
        last30Start = today;
    }
    // Either start can be the earlier one. On the 10th of a month the 30 days reach further back;
    // on the 31st they start on the 2nd, a day after the month does.
    const base::Instant lowerBound = std::min(monthStart, last30Start);

    ParseResult result;
    // Days after today, as a computer with a fast clock might publish, are left out of the
    // periods.
    for (auto it = dailyByModel.lower_bound(lowerBound);
         it != dailyByModel.end() && it->first <= today; ++it) {
        const base::Instant date = it->first;
        if (date >= today) {
            mergeTokenUsageByModel(result.todayByModel, it->second);
        }
        if (date >= last7Start) {
            mergeTokenUsageByModel(result.last7ByModel, it->second);
        }
        if (date >= monthStart) {
            mergeTokenUsageByModel(result.monthByModel, it->second);
        }
        if (date >= last30Start) {
            mergeTokenUsageByModel(result.last30ByModel, it->second);
        }
    }
    // Message counts are summed for the current month only, so the primary model below is the
    // month's, not that of the last 30 days.
    for (auto it = dailyModelCounts.lower_bound(monthStart);
         it != dailyModelCounts.end() && it->first <= today; ++it) {
        for (auto count = it->second.cbegin(); count != it->second.cend(); ++count) {
            result.modelBreakdown[count.key()] += count.value();
        }
    }
    result.primaryModel = topModel(result.modelBreakdown);
    result.todayTokens = sum(result.todayByModel);
    result.monthTokens = sum(result.monthByModel);
    result.last7Tokens = sum(result.last7ByModel);
    result.last30Tokens = sum(result.last30ByModel);
    // Costs are taken from the per-model maps, not the summed tokens, because the sum no longer
    // tells which model used them.
    result.todayCost = totalCost(result.todayByModel);
    result.monthCost = totalCost(result.monthByModel);
    result.last7Cost = totalCost(result.last7ByModel);
    result.last30Cost = totalCost(result.last30ByModel);
    result.sessionCount = sessionCount;
    result.sessions = sessions;
    // The daily maps are handed on whole, including days outside the periods above.
    result.dailyByModel = dailyByModel;
    result.dailyModelCounts = dailyModelCounts;
    return result;
}

QString shortDeviceLabel(const QString& name)
{
    constexpr qsizetype kLongestOwnerName = 24;
    // Tries the straight apostrophe, then the curly one. In "Ann's Work Laptop" the match is at 3,
    // so the rest starts at 6 and gives "Work Laptop".
    for (const QString& possessive : {QStringLiteral("'s "), QStringLiteral("\u2019s ")}) {
        const qsizetype at = name.indexOf(possessive);
        // `at` is the length of the text before the apostrophe. Beyond 24 characters it is not
        // taken for an owner's name, and the full label stays.
        if (at < 0 || at > kLongestOwnerName) {
            continue;
        }
        QStringView rest = QStringView(name).mid(at + possessive.size());
        while (!rest.isEmpty() && (rest.front() == u' ' || rest.front() == u'\t')) {
            rest = rest.mid(1);
        }
        while (!rest.isEmpty() && (rest.back() == u' ' || rest.back() == u'\t')) {
            rest.chop(1);
        }
        // A name with nothing after the possessive, such as "Ann's ", would give an empty label,
        // so it is kept as it is.
        if (!rest.isEmpty()) {
            return rest.toString();
        }
    }
    return name;
}

QString scopeTitle(const Scope& scope, const QList<RemoteDevice>& remotes)
{
    const QString all = QStringLiteral("All computers");
    switch (scope.kind) {
    case Scope::Kind::ThisMac:
        return QStringLiteral("This computer");
    case Scope::Kind::Device:
        // Takes the first match, as combinedTokenData does, so the title names the record whose
        // numbers are shown.
        for (const RemoteDevice& remote : remotes) {
            if (remote.machineID == scope.machineID) {
                return shortDeviceLabel(remote.label);
            }
        }
        return all;
    case Scope::Kind::AllMacs:
        break;
    }
    return all;
}

} // namespace quillmere::providers::claude::ClaudeTokenSync
