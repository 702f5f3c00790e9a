#pragma once

#include "base/Instant.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <utility>

namespace quillmere::base {
class Clock;
class Preferences;
} // namespace quillmere::base

namespace quillmere::services {

// How one update cycle ended, as far as the feed is concerned.
struct UpdateCycleOutcome {
    enum class Kind {
        Answered,   // the feed was reached and answered, with or without an update
        NotReached, // the cycle ended for a reason that says nothing about the feed
        Failed,     // the feed could not be read; `message` says why
    };
    Kind kind = Kind::Answered;
    QString message;

    static UpdateCycleOutcome answered() { return {Kind::Answered, {}}; }
    static UpdateCycleOutcome notReached() { return {Kind::NotReached, {}}; }
    static UpdateCycleOutcome failed(QString message) { return {Kind::Failed, std::move(message)}; }
    bool operator==(const UpdateCycleOutcome&) const = default;
};

// The sentence shown after 4 or more failed cycles, with the first 200 characters of the last
// failure; none below 4.
std::optional<QString> makeFeedHealthSummary(qint64 failures,
                                             const std::optional<QString>& lastFailure);
// Writes one line of the updater's console log.
void updaterLine(const QString& message);
// `address` with exactly one "rid" query item, `installID`, after its other items; unchanged when
// it has no scheme or host.
QString addingRolloutItems(const QString& address, const QString& installID);
// The trimmed text between the first "<name>" and the "</name>" after it; a literal scan.
std::optional<QString> feedElementText(QStringView name, QStringView text);
// The highest build of the items on followed channels, by a plain text scan of the feed.
std::optional<qint64> newestFeedBuild(QStringView text);

// Which feed the updater reads, and the bookkeeping of failed cycles and of a primary feed that
// lags behind the legacy one. All state lives in the preferences, so it survives relaunches.
// Main thread; `preferences` and `clock` outlive it.
class UpdateFeedHealth {
public:
    static constexpr qint64 kFailuresBeforeLegacy = 4;
    static constexpr double kBehindSecondsBeforeLegacy = 172800;
    static constexpr double kSecondsBetweenComparisons = 86400;

    UpdateFeedHealth(base::Preferences& preferences, base::Clock& clock,
                     std::optional<QString> primaryFeed, QString legacyFeed);

    const std::optional<QString>& primaryFeed() const { return m_primaryFeed; }
    const QString& legacyFeed() const { return m_legacyFeed; }

    bool shouldUseLegacyFeed() const;
    // The address for the next cycle, with the rollout item; none without a primary feed.
    std::optional<QString> currentFeedURLString(const QString& installID) const;

    // Counts the cycle's outcome. Returns true when an answered cycle makes the daily feed
    // comparison due; the caller then fetches both feeds and calls compareFeeds().
    bool handleUpdateCycleFinished(const UpdateCycleOutcome& outcome);
    void compareFeeds(std::optional<qint64> primary, std::optional<qint64> legacy,
                      std::optional<qint64> installed);

    qint64 failureCount() const;
    const std::optional<QString>& lastFeedFailure() const { return m_lastFeedFailure; }
    std::optional<QString> summary() const;

private:
    void recordFeedFailure();
    bool behindLongEnough() const;
    bool takeComparisonIfDue();

    base::Preferences& m_preferences;
    base::Clock& m_clock;
    const std::optional<QString> m_primaryFeed;
    const QString m_legacyFeed;
    std::optional<QString> m_lastFeedFailure; // in memory only
};

} // namespace quillmere::services
