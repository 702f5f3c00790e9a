#pragma once

#include "base/Instant.h"
#include "core/MenuBarDangerLevel.h"
#include "widgets/contract/WidgetCardExtras.h"
#include "widgets/contract/WidgetToolSnapshot.h"

#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillmere::sync {

struct MirrorEnvelope;

// The accounts the user's other computers publish: their records, limit rows, the compact
// pill shown for them, and the rules shared by every view of them. Plain values and pure
// functions; callable from any thread.
class OtherMacAccounts {
public:
    // A reading older than this (or from a disconnected account) is stale and shown inactive.
    static constexpr double kFreshSeconds = 900.0;

    // One limit row of an account ("session", "weekly", "sonnet", "opus", "fable", ...).
    struct Limit {
        QString id;
        QString title;
        double usedPercent = 0.0;
        std::optional<base::Instant> resetAt;
        bool overRate = false;
        bool isReset = false;
        std::optional<int> ownLevel; // the level the other computer gave the row, when it did

        bool operator==(const Limit&) const = default;

        // A MenuBarDangerLevel position: its own level when set, 3 at 100 %, else 3 from 90 %,
        // 2 from 75 %, 1 below.
        int level() const;
    };

    // One account seen on another computer.
    struct Account {
        QString id; // "remote:<machine id>:<record id>"
        widgets::WidgetToolSnapshot tool;
        QString machineID;
        QString macName;
        base::Instant measuredAt;
        std::optional<QString> accountKey;
        QList<Limit> cards; // the rows as that computer published them
        std::optional<QString> plan;
        std::optional<QString> planID;
        std::optional<QString> planTier;
        bool isConnected = false;
        std::optional<base::Instant> heardAt;

        bool operator==(const Account&) const = default;

        // Connected and measured less than kFreshSeconds before `now`.
        bool isFresh(base::Instant now) const;
        // Something to show: limit rows, a headline meter, a usage figure or any meter.
        bool hasReading() const;
        // The account's rows at `now`: a row whose reset has passed reads as reset. `extras`
        // are the shared card extras of the account's dashboard, when there are any.
        static QList<Limit> limits(const Account& account,
                                   const std::optional<widgets::WidgetCardExtras>& extras,
                                   base::Instant now);
        // The row of window `position` (0 "session", 1 "weekly", 2 "sonnet", 3 "opus",
        // 4 "fable"), else "session", else "weekly", else the first row; nullopt without rows.
        static std::optional<Limit> limit(const QList<Limit>& rows, int position);
    };

    // When an account of a tool was first seen here.
    struct Sighting {
        QString id;
        QString toolID;
        base::Instant seenAt;

        bool operator==(const Sighting&) const = default;
    };
    // A JSON array of {"id", "toolID", "seenAt" (seconds since 2001)}; nullopt when any
    // entry lacks a key or has a wrong type.
    static QJsonArray sightingsToJson(const QList<Sighting>& sightings);
    static std::optional<QList<Sighting>> sightingsFromJson(const QJsonArray& json);

    // This computer's own tool accounts: the record keys it publishes enabled and connected, and
    // its account key by record key.
    struct Local {
        QSet<QString> ids;
        QMap<QString, QString> keys;

        bool operator==(const Local&) const = default;
    };

    // The accounts worth showing, in display order, and one note per decision taken.
    struct Evaluation {
        QList<Account> accounts;
        QStringList notes;
    };
    // Picks from the other computers' envelopes the accounts to show: envelopes written by
    // another computer, of a known format, within a day and not replaced by a newer one of the
    // same name; records enabled and signed in there, fresh, with a reading and not tracked
    // here; of two reports of one account, the newer. Pure.
    static Evaluation evaluate(const QList<MirrorEnvelope>& envelopes, const QString& ownMachineID,
                               const QString& ownMachineLabel, const Local& local,
                               base::Instant now);
    // The first step of evaluate(): the usable envelopes, newest first, with a note for each one
    // skipped (appended to `notes`).
    static QList<MirrorEnvelope> usableEnvelopes(const QList<MirrorEnvelope>& envelopes,
                                                 const QString& ownMachineID,
                                                 const QString& ownMachineLabel, base::Instant now,
                                                 QStringList& notes);
    // Whether two records show one reading: same tool, and every window both have with a reset
    // agrees (resets within 120 s, percent within 5 points for "session", 2 for the others),
    // at least one of them.
    static bool sameReading(const widgets::WidgetToolSnapshot& a,
                            const widgets::WidgetToolSnapshot& b);

    struct SightingsUpdate {
        QList<Account> accounts; // in order of first sighting
        QList<Sighting> sightings;
    };
    // Renews present accounts' sightings every 6 h, keeps absent ones 7 days, sights new ones
    // now, trims absent ones beyond `limit`, and orders the accounts by first sighting. Pure.
    static SightingsUpdate recordSightings(const QList<Account>& accounts,
                                           const QList<Sighting>& sightings, base::Instant now,
                                           int limit);

    // The compact reading of an account in switchers and menus.
    struct Pill {
        QString text;
        QString secondaryText;
        double usedPercent = 0.0;
        int dangerLevel = 0; // a MenuBarDangerLevel position
        bool isUnderRate = false;
        bool isInactive = false;

        bool operator==(const Pill&) const = default;
    };

    // "just now", "5m ago", "3h ago", "4d ago".
    static QString ageText(double seconds);

    // A whole-number level shared by another computer: 0 or less idle, 1 normal, 2 caution,
    // 3 or more alert.
    static core::MenuBarDangerLevel dangerLevel(qint64 level);

    // Labels of one tool's remote accounts: walks `sightedIDs` then the ids of `accounts` not
    // sighted; keeps a custom label, else gives `prefix` plus the next number from `highest` + 1
    // that no taken label (case ignored) has. A sighted id whose account is gone still uses up
    // its number. Answers the ids of `accounts` only.
    static QHash<QString, QString> remoteLabels(const QList<Account>& accounts,
                                                const QString& prefix, int highest,
                                                const QStringList& usedLabels,
                                                const QHash<QString, QString>& customLabels,
                                                const QStringList& sightedIDs);
};

} // namespace quillmere::sync
