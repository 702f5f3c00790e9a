// How accounts and sessions are named in the published records, the record of one account built
// from this computer's parse and trimmed to fit, other computers' records read, and login marks.
#include "providers/claude/credentials/ClaudeTokenSync.h"

#include "insights/SessionUsageRanking.h"
#include "providers/claude/credentials/ClaudeTokenSyncInternal.h"

#include <QCryptographicHash>
#include <QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillmere::providers::claude::ClaudeTokenSync {

Q_LOGGING_CATEGORY(lcClaudeTokenSync, "quillmere.ClaudeTokenSync")

namespace {

using insights::SessionModelUsage;
using insights::SessionUsage;
using insights::ClaudeAutomation::Day;

constexpr qsizetype kAllTimeSessions = 10;
constexpr qsizetype kTemplates = 8;
constexpr int kPublishedDays = 31;
constexpr int kTemplateDays = 7;
constexpr int kTrimmingDays = 6;
constexpr qint64 kNoCap = std::numeric_limits<qint64>::max();
// Tried in order by encodeEnvelope, each one a limit on the sessions per account. The two zeros
// differ: the last entry also drops the session keys, so the list must keep its final repeat.
constexpr qint64 kTrimmingCaps[] = {kNoCap, 120, 80, 50, 30, 15, 5, 0, 0};

// Counts of a login's end that differ by no more than this are the same login.
constexpr double kSameLoginSeconds = 60.0;
// The same on every computer, so marks of one token match; never a secret.
const QByteArray kLoginMarkPrefix = QByteArrayLiteral("brambleforgeqz.ident-plum.k7|");

// Counts from the start of today, so a window of 31 days on 31 August begins at 31 July and holds
// 32 calendar days. When the calendar yields no finite instant, `now` stands in, so callers get a
// usable cutoff.
base::Instant daysBeforeToday(base::Instant now, const base::Calendar& calendar, int days)
{
    const base::Instant start = calendar.addDays(calendar.startOfDay(now), -days);
    return start.isFinite() ? start : now;
}

// `length` counts digest bytes, not characters: 8 gives 16 hex digits. These strings are compared
// between computers, so changing a length or the hash stops new keys from matching published ones.
QString hexPrefix(const QByteArray& bytes, qsizetype length)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).left(length).toHex());
}

double costSince(const SessionUsage& session, base::Instant cutoff)
{
    double cost = 0.0;
    // Days are keyed in time order, so the sum can start at the first day not before the cutoff; a
    // session with none costs 0.
    for (auto day = session.days.lower_bound(cutoff); day != session.days.end(); ++day) {
        for (const SessionModelUsage& usage : day->second) {
            cost += usage.cost;
        }
    }
    return cost;
}

// Works on its own copy, so the caller's payload stays whole for the next level. Only sessions and
// session keys shrink; days, automation and templates are kept at every level.
AccountPayload trimmed(AccountPayload payload, qint64 cap, bool dropSessionKeys,
                       base::Instant cutoff)
{
    if (payload.allTimeSessions && payload.allTimeSessions->size() > cap) {
        if (cap < 1) {
            // At cap 0 the list becomes absent rather than empty, the same form makeAccountPayload
            // uses when there is nothing to list.
            payload.allTimeSessions.reset();
        } else {
            // The list is already ranked, so cutting its tail drops the lowest ranked sessions.
            payload.allTimeSessions->resize(cap);
        }
    }
    if (payload.sessions.size() > cap) {
        // Sorted only when something must go, so sessions that fit keep their order. The costliest
        // since the cutoff move to the front before the cut.
        std::stable_sort(payload.sessions.begin(), payload.sessions.end(),
                         [cutoff](const SessionUsage& a, const SessionUsage& b) {
                             return topSessionOrder(a, b, cutoff);
                         });
        payload.sessions.resize(cap);
    }
    if (dropSessionKeys) {
        payload.sessionKeys.clear();
    }
    return payload;
}

} // namespace

void addDay(Day& target, const Day& day)
{
    target.automatedCost += day.automatedCost;
    target.humanCost += day.humanCost;
    target.automatedSessions += day.automatedSessions;
    target.humanSessions += day.humanSessions;
}

QString sha256Hex(const QString& text)
{
    return hexPrefix(text.toUtf8(), 8);
}

// The prefixes keep the two kinds of key apart. Without an account id the key rests on the folder
// name alone, so it matches across computers only where the folders are named alike. A missing
// organization hashes as an empty part after the bar, the same as an empty one.
QString accountKey(const std::optional<QString>& accountUuid,
                   const std::optional<QString>& organizationUuid, const QString& folderName)
{
    if (!accountUuid || accountUuid->isEmpty()) {
        return QStringLiteral("dir:") + folderName;
    }
    const QString identity = *accountUuid + QLatin1Char('|') + organizationUuid.value_or(QString());
    return QStringLiteral("acct:") + hexPrefix(identity.toUtf8(), 10);
}

// The day is that of the calendar's zone. Zero padding makes text order equal date order, so maps
// keyed by it run chronologically.
QString dayKey(base::Instant date, const base::Calendar& calendar)
{
    const QDate day = calendar.date(date);
    return QString::asprintf("%04d-%02d-%02d", day.year(), day.month(), day.day());
}

std::optional<base::Instant> dateFromDayKey(QStringView key, const base::Calendar& calendar)
{
    QList<int> numbers;
    // Empty and non-numeric pieces are skipped; exactly three numbers must remain, read as year,
    // month, day. A date that does not exist, such as "2024-02-30", gives nullopt.
    for (QStringView piece : key.split(QLatin1Char('-'), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int number = piece.toInt(&ok, 10);
        if (ok) {
            numbers.append(number);
        }
    }
    if (numbers.size() != 3) {
        return std::nullopt;
    }
    const QDate date(numbers.at(0), numbers.at(1), numbers.at(2));
    if (!date.isValid()) {
        return std::nullopt;
    }
    return calendar.startOfDay(date);
}

AccountPayload makeAccountPayload(const QString& accountKey, const ParseResult& result,
                                  base::Instant now, const base::Calendar& calendar)
{
    const base::Instant cutoff = daysBeforeToday(now, calendar, kPublishedDays);
    AccountPayload payload;
    payload.accountKey = accountKey;

    for (auto it = result.dailyByModel.lower_bound(cutoff); it != result.dailyByModel.end(); ++it) {
        // Tokens and messages of one day meet in the same record under its day key; a day found in
        // just one of the two maps still gets a record.
        payload.days[dayKey(it->first, calendar)].tokens = it->second;
    }
    for (auto it = result.dailyModelCounts.lower_bound(cutoff); it != result.dailyModelCounts.end();
         ++it) {
        payload.days[dayKey(it->first, calendar)].messages = it->second;
    }

    for (const SessionUsage& session : result.sessions) {
        // Spares the trimming of sessions that ended before the window. One that reaches into it
        // is published with what since() leaves of it, if anything.
        if (session.end < cutoff) {
            continue;
        }
        std::optional<SessionUsage> recent = session.since(cutoff);
        if (recent) {
            // The envelope names the machine once for all its accounts, and remoteDevices reads it
            // from there.
            recent->device.reset();
            payload.sessions.append(std::move(*recent));
        }
    }

    for (auto it = result.sessionDays.cbegin(); it != result.sessionDays.cend(); ++it) {
        // One day at or after the cutoff is enough for a session's key to be listed.
        if (it->lower_bound(cutoff) != it->end()) {
            payload.sessionKeys.append(sha256Hex(it.key()));
        }
    }
    // Sorted so that the same sessions give the same list, whatever order the source map walks
    // them in.
    std::sort(payload.sessionKeys.begin(), payload.sessionKeys.end());

    QList<SessionUsage> allTime =
        insights::SessionUsageRanking::top(result.allTimeSessions, kAllTimeSessions);
    if (!allTime.isEmpty()) {
        // No finite day lies at or after infinity, so this cutoff spares no day from collapsing.
        const base::Instant everything{std::numeric_limits<double>::infinity()};
        for (SessionUsage& session : allTime) {
            session = session.collapsingDays(everything);
            session.device.reset();
        }
        payload.allTimeSessions = std::move(allTime);
    }

    QMap<QString, Day> automation;
    for (auto it = result.automation.lower_bound(cutoff); it != result.automation.end(); ++it) {
        // Adds rather than assigns, so entries that share a calendar day are summed.
        addDay(automation[dayKey(it->first, calendar)], it->second);
    }
    if (!automation.isEmpty()) {
        payload.automation = std::move(automation);
    }

    // Templates look back a shorter way than the rest; the wider cutoff serves if the week's start
    // is not finite.
    const base::Instant templateCutoff = [&] {
        const base::Instant week = calendar.addDays(calendar.startOfDay(now), -kTemplateDays);
        return week.isFinite() ? week : cutoff;
    }();
    struct Ranked {
        QString key;
        double total = 0.0;
        AutomationTemplateRecord record;
    };
    QList<Ranked> ranked;
    for (auto it = result.automationTemplates.cbegin(); it != result.automationTemplates.cend();
         ++it) {
        Ranked entry{it.key(), 0.0, AutomationTemplateRecord{it->label, {}, {}}};
        for (auto cost = it->cost.lower_bound(templateCutoff); cost != it->cost.end(); ++cost) {
            entry.record.cost[dayKey(cost->first, calendar)] += cost->second;
            entry.total += cost->second;
        }
        for (auto runs = it->runs.lower_bound(templateCutoff); runs != it->runs.end(); ++runs) {
            entry.record.runs[dayKey(runs->first, calendar)] += runs->second;
        }
        // Ranking is by cost, so a template that ran but cost nothing in the window is left out.
        if (entry.total > 0.0) {
            ranked.append(std::move(entry));
        }
    }
    std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        // Equal totals fall back to the key, which makes the choice of the published eight
        // repeatable.
        return a.total != b.total ? a.total > b.total : a.key < b.key;
    });
    if (!ranked.isEmpty()) {
        QMap<QString, AutomationTemplateRecord> templates;
        for (qsizetype i = 0; i < std::min(ranked.size(), kTemplates); ++i) {
            // The map orders by key, so rank decides which templates get in but is not itself
            // published.
            templates.insert(ranked.at(i).key, ranked.at(i).record);
        }
        payload.automationTemplates = std::move(templates);
    }
    return payload;
}

// Only cost since the cutoff counts: 4.00 this week goes ahead of 3.00 this week from a session
// that cost 50.00 earlier. On equal cost the session that ended later comes first.
bool topSessionOrder(const SessionUsage& a, const SessionUsage& b, base::Instant cutoff)
{
    const double costA = costSince(a, cutoff);
    const double costB = costSince(b, cutoff);
    if (costA > costB) {
        return true;
    }
    if (costB > costA) {
        return false;
    }
    return a.end > b.end;
}

// Returns the first level whose encoding fits. With 100 sessions in an account, the caps none and
// 120 keep them all, and 80 is the first to cut. The all-time list holds at most ten, so it stays
// whole down to cap 15, shrinks to five at 5 and vanishes at 0. nullopt means that encoding failed
// or even the last level was too large.
std::optional<QByteArray> encodeEnvelope(const QList<AccountPayload>& accounts, base::Instant now,
                                         const QString& machineID, const QString& machineLabel,
                                         const base::Calendar& calendar)
{
    const base::Instant cutoff = daysBeforeToday(now, calendar, kTrimmingDays);
    const qsizetype levels = std::size(kTrimmingCaps);
    for (qsizetype level = 0; level < levels; ++level) {
        const bool last = level == levels - 1;
        Envelope envelope;
        envelope.machineID = machineID;
        envelope.machineLabel = machineLabel;
        envelope.writtenAt = now;
        for (const AccountPayload& account : accounts) {
            envelope.accounts.append(trimmed(account, kTrimmingCaps[level], last, cutoff));
        }
        const std::optional<QByteArray> bytes = envelope.encode();
        if (!bytes) {
            return std::nullopt;
        }
        if (bytes->size() <= kMaximumEnvelopeBytes) {
            if (last) {
                qCCritical(lcClaudeTokenSync,
                           "claude tokens: published without session keys to fit "
                           "%lld bytes",
                           static_cast<long long>(kMaximumEnvelopeBytes));
            }
            return bytes;
        }
    }
    return std::nullopt;
}

QList<RemoteDevice> remoteDevices(QByteArrayView stored, const QString& ownMachineID,
                                  base::Instant now, const base::Calendar& calendar)
{
    const std::optional<Envelope> envelope = Envelope::decode(stored);
    // Records of schema 2 or later, this computer's own record, and those written before the
    // 31-day window all count as no devices, like one that does not decode.
    if (!envelope || envelope->schemaVersion >= 2 || envelope->machineID == ownMachineID ||
        envelope->writtenAt < daysBeforeToday(now, calendar, kPublishedDays)) {
        return {};
    }
    QList<RemoteDevice> devices;
    for (const AccountPayload& payload : envelope->accounts) {
        devices.append(RemoteDevice{envelope->machineID, envelope->machineLabel,
                                    envelope->writtenAt, payload});
    }
    return devices;
}

// --- Login marks ---------------------------------------------------------------------------

QString loginMark(const QString& token)
{
    return hexPrefix(kLoginMarkPrefix + token.toUtf8(), 8);
}

// Follows the token seen in use and decides whether a change of token continues the same login. A
// missing or empty token changes nothing.
void LoginMarks::noteInUse(const std::optional<QString>& token, std::optional<double> loginEnd)
{
    if (!token || token->isEmpty()) {
        return;
    }
    const QString mark = loginMark(*token);
    if (inUse == mark) {
        // An unknown end does not erase one already known for the same token.
        if (loginEnd) {
            inUseLoginEnd = loginEnd;
        }
        return;
    }
    if (minted == mark) {
        // The token this computer made itself: the login's history is already right.
    } else if (inUse && loginEnd && inUseLoginEnd &&
               std::abs(*loginEnd - *inUseLoginEnd) <= kSameLoginSeconds) {
        // A renewal made elsewhere: ends of 1000 and 1045 differ by 45 s, so the old token joins
        // the spent ones. An end of 1100, or either end unknown, counts as a new login and clears
        // them.
        noteSpent(*inUse);
    } else {
        spent.clear();
    }
    inUse = mark;
    inUseLoginEnd = loginEnd;
}

void LoginMarks::noteMinted(const QString& previousToken, const QString& newToken)
{
    if (previousToken.isEmpty() || newToken.isEmpty() || previousToken == newToken) {
        return;
    }
    noteSpent(loginMark(previousToken));
    // Must be set before noteInUse, which would otherwise clear the mark just spent whenever the
    // login's end is unknown.
    minted = loginMark(newToken);
    noteInUse(newToken, inUseLoginEnd);
}

void LoginMarks::noteSpent(const QString& mark)
{
    // Newest first, without repeats, at most two: from [B, A], noting A gives [A, B], and noting C
    // then gives [C, A].
    spent.removeAll(mark);
    spent.prepend(mark);
    if (spent.size() > 2) {
        spent.resize(2);
    }
}

QStringList LoginMarks::published() const
{
    // At most three marks: the one in use, then the spent ones, so a computer still on an older
    // token of the login can be matched.
    return orderedUniqueKeys(inUse, spent);
}

// Keeps first appearances in order: "b" with [a, b, a] gives [b, a].
QStringList orderedUniqueKeys(const std::optional<QString>& first, const QStringList& rest)
{
    QStringList keys;
    if (first) {
        keys.append(*first);
    }
    for (const QString& key : rest) {
        if (!keys.contains(key)) {
            keys.append(key);
        }
    }
    return keys;
}

QList<RemoteDevice> devicesSharingLogin(const QStringList& marks,
                                        const QList<RemoteDevice>& devices)
{
    QList<RemoteDevice> sharing;
    if (marks.isEmpty()) {
        return sharing;
    }
    for (const RemoteDevice& device : devices) {
        // A record without login marks shares with nobody.
        const QStringList theirs = device.payload.loginMarks.value_or(QStringList());
        const bool shares = std::any_of(theirs.cbegin(), theirs.cend(),
                                        [&](const QString& mark) { return marks.contains(mark); });
        // One common mark is enough; equal devices are listed once, in the order given.
        if (shares && !sharing.contains(device)) {
            sharing.append(device);
        }
    }
    return sharing;
}

} // namespace quillmere::providers::claude::ClaudeTokenSync
