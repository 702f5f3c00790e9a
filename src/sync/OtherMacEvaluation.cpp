// The evaluation of the other computers' envelopes and the sightings that keep their order.
#include "base/NaturalOrder.h"
#include "sync/MirrorEnvelope.h"
#include "sync/OtherMacAccounts.h"

#include <QHash>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace quillmere::sync {

namespace {

using RemoteAccount = OtherMacAccounts::Account;

// Compared with the age of the push, not of the reading; an envelope exactly a day old is already
// out.
constexpr double kEnvelopeMaximumAge = 86400.0;
// How long two envelopes with one computer name may stand side by side: at 719 s both still count,
// from 720 s the older one is dropped as a leftover.
constexpr double kSameNameGrace = 720.0;
// Clocks of two computers differ a little; an envelope from further ahead is not believable.
constexpr double kEnvelopeMaximumAhead = 3600.0;
// Checked per tool besides the envelope's own age, since an envelope pushed a minute ago can still
// hold a dashboard last updated 25 hours ago.
constexpr double kReadingMaximumAge = 86400.0;
// Seconds by which two reset times may differ and still count as the same reset; exactly 120 still
// matches.
constexpr double kResetSpread = 120.0;
// In percentage points of use; the session window gets more room than the others, so 40 and 45
// agree there but not elsewhere.
constexpr double kSessionSpread = 5.0;
constexpr double kOtherSpread = 2.0;
// A present account's sighting is restamped only once its stamp is six hours old, so evaluations
// in between leave the stored list as it is.
constexpr double kRestampAge = 21600.0;
// How long an absent account keeps its place in the order, counted from its last stamp: seven
// days.
constexpr double kSightingMemory = 604800.0;
// Starts the merge identity of an entry without an account key. evaluate() writes it and
// resolveSameReadings() tests for it, so both must use this constant.
const QString kMacPrefix = QStringLiteral("mac:");

// An account on its way through the merge, with what decides ties: whether its dashboard was
// relayed from another computer, and its place in its computer's tool order.
struct MergedEntry {
    RemoteAccount account;
    bool relayed = false;
    qsizetype position = 0;
};

// Builds the account shown for one tool of one envelope. Without a dashboard the cards and plan
// fields keep their defaults. For a relayed dashboard the name is that of the computer it came
// from, while machineID stays that of the envelope carrying it.
RemoteAccount candidate(const MirrorEnvelope& envelope, const widgets::WidgetToolSnapshot& tool,
                        const widgets::WidgetDashboard* dashboard,
                        const std::optional<QString>& accountKey, base::Instant measuredAt)
{
    RemoteAccount account;
    // The id is what the sightings remember. With an account key it is the same whichever computer
    // reports the account, so the account keeps its place when another computer's report wins;
    // without one it is bound to the computer, as in "remote:M1/claude".
    account.id = accountKey ? QStringLiteral("remote:") + *accountKey
                            : QStringLiteral("remote:") + envelope.machineID + u'/' + tool.id();
    account.tool = tool;
    account.machineID = envelope.machineID;
    account.macName =
        dashboard && dashboard->relayedFrom ? *dashboard->relayedFrom : envelope.machineLabel;
    account.measuredAt = measuredAt;
    account.accountKey = accountKey;
    if (dashboard) {
        account.cards = dashboard->cards;
        if (!dashboard->subscriptionType.isEmpty()) {
            account.plan = dashboard->subscriptionType;
        }
        account.planID = dashboard->planID;
        account.planTier = dashboard->planTier;
    }
    // evaluate() has already hidden signed-out tools before it builds a candidate.
    account.isConnected = true;
    return account;
}

// Looks up the record key by account key, against the direction of the map. When several records
// share the account key the first in sorted order is returned; an empty string means this computer
// doesn't have the account.
QString localKeyFor(const OtherMacAccounts::Local& local, const QString& accountKey)
{
    for (auto it = local.keys.cbegin(); it != local.keys.cend(); ++it) {
        if (it.value() == accountKey) {
            return it.key();
        }
    }
    return {};
}

// Of several reports of one reading without an account key, keeps one (Claude and Codex only).
void resolveSameReadings(QMap<QString, MergedEntry>& merged, QStringList& notes,
                         QStringList& reasons)
{
    // A copy of the keys, because entries are removed during the walk; the lookup below then skips
    // those already gone.
    const QStringList keys = merged.keys(); // QMap keys come sorted
    for (const QString& first : keys) {
        const auto one = merged.find(first);
        // Only an entry without an account key starts a comparison. Two keyed entries have
        // different keys by now, so they are different accounts however alike their readings.
        if (!first.startsWith(kMacPrefix) || one == merged.end()) {
            continue;
        }
        const QString& tool = one->account.tool.toolID;
        if (tool != QLatin1String("claude") && tool != QLatin1String("codex")) {
            continue;
        }
        for (const QString& second : merged.keys()) {
            const auto other = merged.find(second);
            // Entries of the same computer are never merged here, only reports from different
            // ones.
            if (second == first || other == merged.end() ||
                other->account.machineID == one->account.machineID ||
                !OtherMacAccounts::sameReading(other->account.tool, one->account.tool)) {
                continue;
            }
            // An entry with an account key wins whatever its age, as it is the better identified.
            // Between two keyless ones the later measurement wins, and on equal times the second
            // stays.
            const bool secondWins = !second.startsWith(kMacPrefix) ||
                                    other->account.measuredAt >= one->account.measuredAt;
            const QString loser = secondWins ? first : second;
            const MergedEntry& lost = merged[loser];
            const MergedEntry& won = merged[secondWins ? second : first];
            // The note has to be written before the removal below, which ends the life of the
            // entry that `lost` refers to.
            notes.append(lost.account.macName + QStringLiteral(": ") + lost.account.tool.id() +
                         QStringLiteral(" hidden, same reading as ") + won.account.macName);
            reasons.append(QStringLiteral("same reading as another computer"));
            merged.remove(loser);
            // One removal per round, since the entry behind `one` may be the one just removed.
            // Further matches fall in later rounds: with A, B and C alike and A newest, round A
            // removes B, round B is skipped and round C removes C.
            break;
        }
    }
}

} // namespace

// Drops this computer's own envelopes silently and the unusable ones with a note each, and returns
// the rest newest first. `reasons` may be null; if given, it gets one entry per note added here.
QList<MirrorEnvelope> OtherMacAccounts::usableEnvelopes(const QList<MirrorEnvelope>& envelopes,
                                                        const QString& ownMachineID,
                                                        const QString& ownMachineLabel,
                                                        base::Instant now, QStringList& notes,
                                                        QStringList* reasons)
{
    QList<MirrorEnvelope> others;
    for (const MirrorEnvelope& envelope : envelopes) {
        if (envelope.machineID != ownMachineID) {
            others.append(envelope);
        }
    }
    // Newest first serves twice: the first envelope met for a name below is its newest, and
    // evaluate() meets the more recently pushed report of an account first.
    std::stable_sort(
        others.begin(), others.end(),
        [](const MirrorEnvelope& a, const MirrorEnvelope& b) { return a.pushedAt > b.pushedAt; });
    // Filled from all the other computers' envelopes before the checks, so one that is itself
    // skipped below still counts as the newest of its name.
    QHash<QString, base::Instant> newestByName;
    for (const MirrorEnvelope& envelope : others) {
        if (!newestByName.contains(envelope.machineLabel)) {
            newestByName.insert(envelope.machineLabel, envelope.pushedAt);
        }
    }
    QList<MirrorEnvelope> usable;
    for (const MirrorEnvelope& envelope : others) {
        // Negative when the other computer's clock is ahead; up to an hour of that is accepted.
        const double age = now - envelope.pushedAt;
        QString reason;
        QString why; // the reason without its details
        // The first check that applies gives the reason, so an envelope that is both from a PC and
        // too old is reported as a PC.
        if (envelope.platform == QLatin1String("windows")) {
            reason = QStringLiteral(" skipped, a PC");
            why = QStringLiteral("a PC");
        } else if (envelope.schemaVersion > MirrorEnvelope::kSchemaVersion) {
            reason = QStringLiteral(" skipped, written by a newer version");
            why = QStringLiteral("written by a newer version");
        } else if (age >= kEnvelopeMaximumAge) {
            reason = QStringLiteral(" skipped, last written ") + ageText(age);
            why = QStringLiteral("last written a day ago or more");
        } else if (age < -kEnvelopeMaximumAhead) {
            reason = QStringLiteral(" skipped, written in the future");
            why = QStringLiteral("written in the future");
        } else if (!ownMachineLabel.isEmpty() && envelope.machineLabel == ownMachineLabel &&
                   age >= kSameNameGrace) {
            reason = QStringLiteral(" skipped, an earlier id of this Mac");
            why = QStringLiteral("an earlier id of this computer");
        } else if (newestByName.value(envelope.machineLabel) > envelope.pushedAt &&
                   age >= kSameNameGrace) {
            reason = QStringLiteral(" skipped, a newer envelope has the same name");
            why = QStringLiteral("a newer envelope has the same name");
        }
        if (reason.isEmpty()) {
            usable.append(envelope);
        } else {
            notes.append(envelope.machineLabel + reason);
            if (reasons) {
                reasons->append(why);
            }
        }
    }
    return usable;
}

// Sums up the reasons in the order they first appear: "a PC", "tracked here", "a PC" gives "2 a
// PC, 1 tracked here". An empty list gives an empty string.
QString OtherMacAccounts::reasonCounts(const QStringList& reasons)
{
    QStringList order;
    QHash<QString, int> counts;
    for (const QString& reason : reasons) {
        // operator[] creates a missing count as 0, so the old value is 0 only at a reason's first
        // appearance.
        if (counts[reason]++ == 0) {
            order.append(reason);
        }
    }
    QStringList parts;
    for (const QString& reason : order) {
        parts.append(QString::number(counts.value(reason)) + u' ' + reason);
    }
    return parts.join(QStringLiteral(", "));
}

// Tells whether two snapshots of one tool look like the same account: at least one window must be
// comparable, and no comparable window may disagree. Session windows at 40 and 44 percent with
// resets 100 s apart agree; any other window at 40 and 43 makes the result false.
bool OtherMacAccounts::sameReading(const widgets::WidgetToolSnapshot& a,
                                   const widgets::WidgetToolSnapshot& b)
{
    if (a.toolID != b.toolID) {
        return false;
    }
    QHash<QString, widgets::WidgetUsageWindow> byID;
    for (const widgets::WidgetUsageWindow& window :
         a.windows.value_or(QList<widgets::WidgetUsageWindow>())) {
        // When a window id repeats in `a`, its first window is the one compared.
        if (!byID.contains(window.id)) {
            byID.insert(window.id, window);
        }
    }
    bool agreed = false;
    for (const widgets::WidgetUsageWindow& window :
         b.windows.value_or(QList<widgets::WidgetUsageWindow>())) {
        const auto match = byID.constFind(window.id);
        // A window missing on one side, or without a reset time on either, counts neither for nor
        // against.
        if (match == byID.cend() || !match->resetAt || !window.resetAt) {
            continue;
        }
        const double spread = window.id == QLatin1String("session") ? kSessionSpread : kOtherSpread;
        if (std::abs(*match->resetAt - *window.resetAt) > kResetSpread ||
            std::abs(match->usedPercent - window.usedPercent) > spread) {
            return false;
        }
        agreed = true;
    }
    // Still false when nothing could be compared, so two snapshots without windows are not taken
    // for one account.
    return agreed;
}

// Filters the envelopes, hides tools that are tracked here or have no current reading, merges
// reports of one account, then sorts what is left. `reasons` holds refusals only, while `notes`
// also gets a line for each account shown.
OtherMacAccounts::Evaluation OtherMacAccounts::evaluate(const QList<MirrorEnvelope>& envelopes,
                                                        const QString& ownMachineID,
                                                        const QString& ownMachineLabel,
                                                        const Local& local, base::Instant now)
{
    Evaluation result;
    QStringList& notes = result.notes;
    QStringList& reasons = result.reasons;
    // Keeps the detailed note and its countable reason in step.
    const auto hide = [&notes, &reasons](const QString& note, const QString& why) {
        notes.append(note);
        reasons.append(why);
    };
    QMap<QString, MergedEntry> merged;
    for (const MirrorEnvelope& envelope :
         usableEnvelopes(envelopes, ownMachineID, ownMachineLabel, now, notes, &reasons)) {
        const widgets::WidgetPayload& payload = envelope.payload;
        const QSet<QString> enabled(payload.enabledToolIDs.cbegin(), payload.enabledToolIDs.cend());
        QList<QString> order = envelope.providerOrder;
        // A computer that sends no order of its own gets the order of its payload.
        if (order.isEmpty()) {
            for (const widgets::WidgetToolSnapshot& tool : payload.tools) {
                order.append(tool.id());
            }
        }
        for (qsizetype j = 0; j < payload.tools.size(); ++j) {
            const widgets::WidgetToolSnapshot& tool = payload.tools.at(j);
            const QString key = tool.id();
            if (!enabled.contains(key)) {
                continue;
            }
            const QString prefix = envelope.machineLabel + QStringLiteral(": ") + key;
            std::optional<QString> accountKey;
            // An empty key counts as none; otherwise computers sending empty keys would all share
            // one identity and be merged.
            if (const QString value = envelope.accountKeys.value(key); !value.isEmpty()) {
                accountKey = value;
            }
            // Matched by account key alone, so the account is recognised even if it is stored here
            // under another record key.
            if (accountKey && !localKeyFor(local, *accountKey).isEmpty()) {
                hide(prefix + QStringLiteral(" hidden, same account as ") +
                         localKeyFor(local, *accountKey) + QStringLiteral(" here"),
                     QStringLiteral("same account as here"));
                continue;
            }
            // A tool tracked here is shown from elsewhere only if both account keys are known, and
            // the check above has then proved them different. With K1 here, a remote K2 passes,
            // while a remote without a key is hidden because it could be the same account.
            if (local.ids.contains(key) && !(accountKey && local.keys.contains(key))) {
                hide(prefix + QStringLiteral(" hidden, ") + key +
                         QStringLiteral(" is tracked here and ") +
                         (accountKey ? QStringLiteral("its account here is unknown")
                                     : QStringLiteral("that Mac sends no account key")),
                     QStringLiteral("tracked here"));
                continue;
            }
            const auto found = payload.dashboards.constFind(key);
            const widgets::WidgetDashboard* dashboard =
                found == payload.dashboards.cend() ? nullptr : &*found;
            // The dashboard's own time is preferred, as it dates the reading more closely than the
            // payload's; this value decides both the age check and which report wins the merge.
            const base::Instant measuredAt =
                dashboard && dashboard->lastUpdated ? *dashboard->lastUpdated : payload.updatedAt;
            if (!tool.isConnected) {
                hide(prefix + QStringLiteral(" hidden, signed out there"),
                     QStringLiteral("signed out there"));
                continue;
            }
            if (now - measuredAt >= kReadingMaximumAge) {
                hide(prefix + QStringLiteral(" hidden, reading older than a day"),
                     QStringLiteral("reading older than a day"));
                continue;
            }
            MergedEntry entry{candidate(envelope, tool, dashboard, accountKey, measuredAt),
                              dashboard && dashboard->relayedFrom, order.indexOf(key)};
            if (!entry.account.hasReading(now)) {
                hide(prefix + QStringLiteral(" hidden, no reading yet"),
                     QStringLiteral("no reading yet"));
                continue;
            }
            // A tool missing from the order goes after the listed ones, in payload order: with
            // three listed, the payload's tool at index 1 gets position 4.
            if (entry.position < 0) {
                entry.position = order.size() + j;
            }
            // With a key, reports from different computers meet under one identity. Without one
            // the computer's id is part of it, so they stay apart until resolveSameReadings()
            // compares their readings.
            const QString identity = accountKey ? QStringLiteral("key:") + *accountKey
                                                : kMacPrefix + envelope.machineID + u'/' + key;
            const auto existing = merged.find(identity);
            if (existing == merged.end()) {
                merged.insert(identity, entry);
                continue;
            }
            // The later measurement wins; on equal times a direct report replaces a relayed one.
            // Otherwise the entry already there stays, which comes from the envelope pushed no
            // earlier.
            const bool wins =
                measuredAt > existing->account.measuredAt ||
                (measuredAt == existing->account.measuredAt && existing->relayed && !entry.relayed);
            if (!wins) {
                hide(prefix + QStringLiteral(" hidden, ") + existing->account.macName +
                         QStringLiteral(" has the same account"),
                     QStringLiteral("same account on another computer"));
                continue;
            }
            // Names the entry being replaced, so it must run before the assignment that overwrites
            // it.
            hide(existing->account.macName + QStringLiteral(": ") + existing->account.tool.id() +
                     QStringLiteral(" hidden, ") + envelope.machineLabel +
                     QStringLiteral(" has the same account"),
                 QStringLiteral("same account on another computer"));
            *existing = entry;
        }
    }
    // Runs only once all envelopes are merged, since a keyless entry may match one from any of
    // them.
    resolveSameReadings(merged, notes, reasons);
    // The values come sorted by identity, so the order in which names are first seen below doesn't
    // depend on when envelopes were pushed.
    QList<MergedEntry> entries = merged.values();
    // Names as people sort them: "Mac 2" before "Mac 10", letter case aside. Names that differ
    // only in case share one place in the order, each name's entries together in the order the
    // names first came; an explicit key keeps the comparison a strict weak order.
    QHash<QString, qsizetype> firstSeen;
    for (const MergedEntry& entry : entries) {
        if (!firstSeen.contains(entry.account.macName)) {
            firstSeen.insert(entry.account.macName, firstSeen.size());
        }
    }
    std::stable_sort(entries.begin(), entries.end(), [&firstSeen](const auto& a, const auto& b) {
        if (const int names = base::naturalCompare(a.account.macName, b.account.macName);
            names != 0) {
            return names < 0;
        }
        if (const qsizetype first = firstSeen.value(a.account.macName),
            other = firstSeen.value(b.account.macName);
            first != other) {
            return first < other;
        }
        if (a.position != b.position) {
            return a.position < b.position;
        }
        return a.account.id < b.account.id;
    });
    for (const MergedEntry& entry : entries) {
        result.accounts.append(entry.account);
        notes.append(entry.account.macName + QStringLiteral(": ") + entry.account.tool.id() +
                     QStringLiteral(" shown"));
    }
    return result;
}

// Keeps accounts in the order they were first sighted, so a new one joins at the end instead of
// moving the others. Returns the updated sightings and the accounts sorted by them.
OtherMacAccounts::SightingsUpdate
OtherMacAccounts::recordSightings(const QList<RemoteAccount>& accounts,
                                  const QList<Sighting>& sightings, base::Instant now, int limit)
{
    QSet<QString> current;
    for (const RemoteAccount& account : accounts) {
        current.insert(account.id);
    }
    SightingsUpdate update;
    QList<Sighting>& list = update.sightings;
    for (Sighting sighting : sightings) {
        if (current.contains(sighting.id)) {
            // A stamp five hours old stays, one of six hours becomes `now`. The memory of an
            // account thus runs from its last stamp: if it leaves five hours after that, it is
            // forgotten 6 days and 19 hours later.
            if (now - sighting.seenAt >= kRestampAge) {
                sighting.seenAt = now;
            }
            // A present account keeps its place however old its stamp is; only absent ones expire.
            list.append(sighting);
        } else if (now - sighting.seenAt < kSightingMemory) {
            list.append(sighting);
        }
    }
    // Searches the list as it stands at the call, so it also sees the sightings appended and
    // removed below.
    const auto firstPosition = [&list](const QString& id) -> qsizetype {
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (list.at(i).id == id) {
                return i;
            }
        }
        return -1;
    };
    for (const RemoteAccount& account : accounts) {
        // Looked up anew for each account, so an id given twice gets a single sighting.
        if (firstPosition(account.id) < 0) {
            list.append(Sighting{account.id, account.tool.toolID, now});
        }
    }
    // Over the limit, the absent account with the oldest stamp goes first, the earlier in the list
    // on equal stamps. With a limit of 32 and 35 accounts present, all 35 stay.
    while (list.size() > limit) {
        qsizetype oldest = -1;
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (!current.contains(list.at(i).id) &&
                (oldest < 0 || list.at(i).seenAt < list.at(oldest).seenAt)) {
                oldest = i;
            }
        }
        if (oldest < 0) {
            break; // every sighting is of a present account: those stay
        }
        list.removeAt(oldest);
    }
    update.accounts = accounts;
    std::stable_sort(update.accounts.begin(), update.accounts.end(),
                     [&firstPosition](const RemoteAccount& a, const RemoteAccount& b) {
                         const qsizetype left = firstPosition(a.id);
                         const qsizetype right = firstPosition(b.id);
                         // An account without a sighting would sort behind those that have one.
                         if ((left < 0) != (right < 0)) {
                             return right < 0;
                         }
                         return left < right;
                     });
    return update;
}

// The array order carries the order of the accounts, so it must be kept when stored.
// sightingsFromJson() reads the same three fields back.
QJsonArray OtherMacAccounts::sightingsToJson(const QList<Sighting>& sightings)
{
    QJsonArray json;
    for (const Sighting& sighting : sightings) {
        json.append(QJsonObject{{QStringLiteral("id"), sighting.id},
                                {QStringLiteral("toolID"), sighting.toolID},
                                {QStringLiteral("seenAt"), sighting.seenAt.secondsSince2001()}});
    }
    return json;
}

// All or nothing: one malformed entry gives nullopt for the whole array, while an empty array is a
// valid empty list.
std::optional<QList<OtherMacAccounts::Sighting>>
OtherMacAccounts::sightingsFromJson(const QJsonArray& json)
{
    QList<Sighting> sightings;
    for (const QJsonValue& item : json) {
        const QJsonObject object = item.toObject();
        const QJsonValue id = object.value(QLatin1StringView("id"));
        const QJsonValue tool = object.value(QLatin1StringView("toolID"));
        const QJsonValue seenAt = object.value(QLatin1StringView("seenAt"));
        // Reading the fields before this check does no harm, as toObject() gives an empty object
        // for anything else. A time that isn't finite is refused because the age comparisons in
        // recordSightings() couldn't order it.
        if (!item.isObject() || !id.isString() || !tool.isString() || !seenAt.isDouble() ||
            !std::isfinite(seenAt.toDouble())) {
            return std::nullopt;
        }
        sightings.append(Sighting{id.toString(), tool.toString(),
                                  base::Instant::fromSecondsSince2001(seenAt.toDouble())});
    }
    return sightings;
}

} // namespace quillmere::sync
