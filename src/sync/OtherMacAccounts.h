#pragma once

#include "base/Instant.h"
#include "core/MenuBarDangerLevel.h"
#include "widgets/contract/WidgetCardExtras.h"
#include "widgets/contract/WidgetDashboard.h"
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
        QString cardKey; // "fiveHourSession", "weeklyLimit", ...; empty when none
        QString title;
        QString icon; // symbol name
        double usedPercent = 0.0;
        std::optional<base::Instant> resetAt;
        std::optional<double> durationSeconds;
        std::optional<QString> rateDeltaText; // as sent by the other computer
        bool overRate = false;
        std::optional<int> dangerLevel; // the level the other computer gave the row, when it did
        bool isReset = false;
        std::optional<double> precisePercent;
        std::optional<QString> burnRateETA;
        std::optional<QString> rateColor; // "green", "orange", "red" or "gray"
        std::optional<QString> detailText;
        std::optional<QString> noteText;

        bool operator==(const Limit&) const = default;

        // A MenuBarDangerLevel position: its own level when set, 3 at 100 %; a row with a pace
        // text or a weekly window 2 when over its rate, else 1; other rows 3 from 90 %, 2 from
        // 75 %, 1 below.
        int level() const;
    };

    // One bar of the compact card of an account.
    struct WindowLine {
        QString id;
        QString label;
        double percent = 0.0; // used
        std::optional<int> dangerLevel;

        bool operator==(const WindowLine&) const = default;
    };

    // The single line of a compact card whose record has no quota headline.
    struct Headline {
        QString label;
        QString value;
        std::optional<QString> note; // what the value leaves out, shown with it

        bool operator==(const Headline&) const = default;
    };

    // One account seen on another computer.
    struct Account {
        QString id; // "remote:<account key>", else "remote:<machine id>/<record key>"
        widgets::WidgetToolSnapshot tool;
        QString machineID;
        QString macName;
        base::Instant measuredAt;
        std::optional<QString> accountKey;
        QList<widgets::WidgetUsageCard> cards; // the usage cards as that computer published them
        std::optional<QString> plan;
        std::optional<QString> planID;
        std::optional<QString> planTier;
        bool isConnected = false;
        std::optional<base::Instant> heardAt;

        bool operator==(const Account&) const = default;

        // Connected and measured less than kFreshSeconds before `now`.
        bool isFresh(base::Instant now) const;
        // Something to show at `now`: limit rows, a headline, a usage figure or any meter.
        bool hasReading(base::Instant now) const;
        // The part of the record's display name after its first " · "; the whole name when it
        // has no such part.
        static QString accountLabel(const widgets::WidgetToolSnapshot& tool);
        // The account's rows at `now`, from the first source it has: the limit cards of
        // `extras` (the shared card extras of the account's dashboard), its usage cards, the
        // record's windows. A Claude or Codex row whose reset has passed reads as reset: 0 %, no
        // reset time, no level; a stale account's rows carry no pace texts.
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
        // Why each envelope or record left out was left out, in the notes' order, without the
        // computers' names (the notes carry them): "signed out there", "no reading yet".
        QStringList reasons;
    };
    // Picks from the other computers' envelopes the accounts to show: envelopes written by
    // another computer, of a known format, within a day and not replaced by a newer one of the
    // same name; records enabled and signed in there, fresh, with a reading and not tracked
    // here; of two reports of one account, the newer. Pure.
    static Evaluation evaluate(const QList<MirrorEnvelope>& envelopes, const QString& ownMachineID,
                               const QString& ownMachineLabel, const Local& local,
                               base::Instant now);
    // The first step of evaluate(): the usable envelopes, newest first, with a note for each one
    // skipped (appended to `notes`, its reason to `reasons` when given).
    static QList<MirrorEnvelope> usableEnvelopes(const QList<MirrorEnvelope>& envelopes,
                                                 const QString& ownMachineID,
                                                 const QString& ownMachineLabel, base::Instant now,
                                                 QStringList& notes,
                                                 QStringList* reasons = nullptr);
    // "2 signed out there, 1 no reading yet": each of `reasons` with how often it comes, in the
    // order first met; empty for none.
    static QString reasonCounts(const QStringList& reasons);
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

    // The window vocabulary shared by the other computers' rows.
    static std::optional<QString> limitID(const QString& cardKey);
    static std::optional<QString> cardKey(const QString& limitID);
    static std::optional<double> windowDuration(const QString& limitID);
    static QString windowTitle(const widgets::WidgetUsageWindow& window);
    static QString windowIcon(const QString& windowID);

    // The bars of the compact card at `now`: one per window (a Claude or Codex window past its
    // reset reads 0 % without a level; only the first line carries the record's level), else a
    // single "Usage" line unless the record says it has no quota headline.
    static QList<WindowLine> windowLines(const widgets::WidgetToolSnapshot& tool,
                                         base::Instant now);
    // The line of a record that says it has no quota headline: the label, value and figure note
    // of its headline meter, else of its first meter, else "Usage" and its menu-bar text;
    // nullopt otherwise.
    static std::optional<Headline> headline(const widgets::WidgetToolSnapshot& tool);
    // The reset of the longest window still running at `now`, else the record's own reset when
    // it lies ahead; nullopt otherwise.
    static std::optional<base::Instant> nextReset(const widgets::WidgetToolSnapshot& tool,
                                                  base::Instant now);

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
