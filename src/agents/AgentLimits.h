#pragma once

#include "base/Instant.h"

#include <QList>
#include <QString>

#include <optional>

namespace quillmere::base::json {
class JsonTextWriter;
}
namespace quillmere::widgets {
struct WidgetPayload;
struct WidgetToolSnapshot;
} // namespace quillmere::widgets

namespace quillmere::agents {

// The answers of the three agent tools, computed from the widget payload and the current time at
// each call; nothing is stored. Pure functions, callable from any thread.
//
// Output conventions: instants as ISO 8601 UTC text with whole seconds and "Z"; percentages
// rounded half away from zero to one decimal (a non-finite one is written as 0); second counts
// as integers; countdowns as durationText().
class AgentLimits {
public:
    AgentLimits() = delete;

    enum class Tool { GetLimits, TimeToReset, GetPace };
    static QString toolName(Tool tool); // "get_limits", "time_to_reset", "get_pace"
    // Only an exact name gives a tool.
    static std::optional<Tool> toolFromName(const QString& name);

    struct Window {
        QString id;
        QString label;
        double usedPercent = 0.0; // may pass 100
        std::optional<base::Instant> resetAt;
        std::optional<double> durationSeconds;

        bool operator==(const Window&) const = default;
    };

    struct Value {
        QString label;
        QString value;
        std::optional<QString> note; // what the value leaves out ("Leaves out items in EUR")

        bool operator==(const Value&) const = default;
    };

    struct Account {
        QString id;                     // toolID, or toolID ":" accountSlug
        QString provider;               // the tool id
        QString providerName;           // the display name before " · "
        std::optional<QString> account; // the short label when the tool has several accounts
        QString name;                   // the full display name
        QList<Window> windows;
        QList<Value> values; // other readings, as displayed
        // When the figures were read, while they are an old reading the application kept after
        // its source failed; the answer then says how old they are.
        std::optional<base::Instant> cachedReadingAt;

        // Equal when id, windows and values match; the names follow from the id.
        bool operator==(const Account& other) const;

        static Account fromSnapshot(const widgets::WidgetToolSnapshot& snapshot);
        // The same with the snapshot's id() already made.
        static Account fromSnapshot(const widgets::WidgetToolSnapshot& snapshot, QString id);
    };

    // The connected records to answer for (only the enabled ones when the payload lists any).
    static QList<Account> accounts(const widgets::WidgetPayload& payload);
    // The accounts a provider text selects: whole-text, case-insensitive match on id, provider,
    // provider name, account label or name. No text or a blank one selects every account.
    static QList<Account> filter(const QList<Account>& accounts,
                                 const std::optional<QString>& provider);

    // How a window is being spent against an even pace to its reset.
    struct Pace {
        QString status; // "under", "on_track", "over" or "limit_reached"
        double expectedPercent = 0.0;
        double deltaPercent = 0.0;
        bool runsOutBeforeReset = false;
        std::optional<double> runsOutInSeconds; // only when it runs out before the reset
    };

    // The window whose reset comes first across every account.
    struct NextReset {
        QString id;
        QString name;
        QString window; // its label
        base::Instant resetsAt;
    };

    // The answer object of `tool`. Answers are written as text, members in key order, because
    // a large answer built as a QJsonObject first cost more than everything else in a call.
    static void writeResult(base::json::JsonTextWriter& writer, Tool tool,
                            const QList<Account>& accounts, std::optional<base::Instant> updatedAt,
                            base::Instant now, const QString& source);
    static void writeWindow(base::json::JsonTextWriter& writer, Tool tool, const Window& window,
                            base::Instant now);
    // The reset members of a window object, into the object being written ("resetSinceReading"
    // to "resetsInSeconds"); nothing without a reset time.
    static void writeResetMembers(base::json::JsonTextWriter& writer, const Window& window,
                                  base::Instant now);
    // std::nullopt when the window has no length, no reset time or has already reset.
    static std::optional<Pace> pace(const Window& window, base::Instant now);
    static void writePace(base::json::JsonTextWriter& writer, const Pace& pace, base::Instant now);
    // The soonest future reset across every account's windows (the first of equal ones);
    // std::nullopt when none.
    static std::optional<NextReset> nextReset(const QList<Account>& accounts, base::Instant now);
    static void writeNextReset(base::json::JsonTextWriter& writer, const NextReset& next,
                               base::Instant now);
    // "2d 0h", "1h 5m", "59m", "under 1m".
    static QString durationText(double seconds);
    // A percentage as written in answers: 42.25 → 42.3, 40.0 → 40, non-finite → 0.
    static double percentValue(double percent);
};

} // namespace quillmere::agents
