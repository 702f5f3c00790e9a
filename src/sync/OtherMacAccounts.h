#pragma once

#include "base/Instant.h"
#include "core/MenuBarDangerLevel.h"
#include "widgets/contract/WidgetCardExtras.h"
#include "widgets/contract/WidgetToolSnapshot.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillmere::sync {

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
    static QHash<QString, QString> assignLabels(const QList<Account>& accounts,
                                                const QString& prefix, int highest,
                                                const QStringList& usedLabels,
                                                const QHash<QString, QString>& customLabels,
                                                const QStringList& sightedIDs);
};

} // namespace quillmere::sync
