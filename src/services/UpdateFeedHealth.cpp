/*
 * Chooses the address an update cycle reads: the primary feed normally, the legacy one after
 * repeated failures or once the primary has lagged for two days. The caller reports how each cycle
 * ended, which moves the failure count and, after an answer, may ask the caller to read both feeds
 * and hand back their newest builds. That comparison sets or clears the time since which the
 * primary has been behind. The count and both dates sit in the preferences, so they link one cycle
 * to the next.
 */
#include "services/UpdateFeedHealth.h"

#include "base/Clock.h"
#include "base/Logging.h"
#include "base/Preferences.h"
#include "services/AppcastParser.h"

#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace quillmere::services {

namespace {

const QString kFailuresKey = QStringLiteral("QM.updateFeedCheckFailures");
// Holds the time at which a comparison first found the primary behind; without a stored date the
// primary counts as up to date.
const QString kBehindSinceKey = QStringLiteral("QM.updateFeedBehindSince");
const QString kStaleCheckAtKey = QStringLiteral("QM.updateFeedStaleCheckAt");
const QString kRolloutItem = QStringLiteral("rid");
constexpr qsizetype kFailureDetailLength = 200;

QString buildText(std::optional<qint64> build)
{
    return build ? QString::number(*build) : QStringLiteral("unread");
}

} // namespace

void updaterLine(const QString& message)
{
    base::consoleLine(u"AppUpdater", message);
}

std::optional<QString> makeFeedHealthSummary(qint64 failures,
                                             const std::optional<QString>& lastFailure)
{
    if (failures < UpdateFeedHealth::kFailuresBeforeLegacy) {
        return std::nullopt;
    }
    const QString trimmed = lastFailure.value_or(QString()).trimmed();
    // Trimming comes before the cut, so leading blanks use up none of the 200 characters. After a
    // relaunch the stored count can be 4 with no failure text in memory; the detail and its space
    // are then left out.
    const QString detail =
        trimmed.isEmpty() ? QString() : QStringLiteral(" ") + trimmed.left(kFailureDetailLength);
    return QStringLiteral("The last ") + QString::number(failures) +
           QStringLiteral(" update checks failed.") + detail +
           QStringLiteral(" A proxy or firewall is the usual cause: try again, or check Network.");
}

QString addingRolloutItems(const QString& address, const QString& installID)
{
    QUrl url(address);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
        return address;
    }
    QUrlQuery query(url);
    // Old items go first so that repeated calls do not stack them: a=1&rid=old&b=2 with install ID
    // 7 becomes a=1&b=2&rid=7.
    query.removeAllQueryItems(kRolloutItem);
    query.addQueryItem(kRolloutItem, installID);
    url.setQuery(query);
    const QString rebuilt = url.toString(QUrl::FullyEncoded);
    return rebuilt.isEmpty() || !QUrl(rebuilt).isValid() ? address : rebuilt;
}

std::optional<QString> feedElementText(QStringView name, QStringView text)
{
    // The tag must match to the letter, so one written with attributes is not found.
    const QString open = u'<' + name.toString() + u'>';
    const QString close = QStringLiteral("</") + name.toString() + u'>';
    const qsizetype start = text.indexOf(open);
    if (start < 0) {
        return std::nullopt;
    }
    const qsizetype from = start + open.size();
    const qsizetype end = text.indexOf(close, from);
    if (end < 0) {
        return std::nullopt;
    }
    return text.mid(from, end - from).trimmed().toString();
}

std::optional<qint64> newestFeedBuild(QStringView text)
{
    std::optional<qint64> newest;
    const QList<QStringView> parts = text.split(u"<item>");
    // Part 0 is the text ahead of the first item, so the loop starts at 1; a feed without items
    // yields none.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const std::optional<QString> channel = feedElementText(u"quillmere:channel", parts[i]);
        // A channel element names its channel: an empty one names none of the followed.
        if (channel && (channel->isEmpty() || !isAllowedUpdateChannel(*channel))) {
            continue;
        }
        const std::optional<QString> build = feedElementText(u"quillmere:version", parts[i]);
        const std::optional<qint64> number = build ? parseWholeNumber(*build) : std::nullopt;
        // An item without a readable build is passed over and the scan goes on. The first number
        // seeds the maximum: builds 7, 12 and 9 give 12.
        if (number) {
            newest = std::max(newest.value_or(*number), *number);
        }
    }
    return newest;
}

UpdateFeedHealth::UpdateFeedHealth(base::Preferences& preferences, base::Clock& clock,
                                   std::optional<QString> primaryFeed, QString legacyFeed)
    : m_preferences(preferences)
    , m_clock(clock)
    , m_primaryFeed(std::move(primaryFeed))
    , m_legacyFeed(std::move(legacyFeed))
{
}

qint64 UpdateFeedHealth::failureCount() const
{
    return m_preferences.integer(kFailuresKey).value_or(0);
}

bool UpdateFeedHealth::behindLongEnough() const
{
    const std::optional<base::Instant> since = m_preferences.date(kBehindSinceKey);
    return since && m_clock.now() - *since >= kBehindSecondsBeforeLegacy;
}

bool UpdateFeedHealth::shouldUseLegacyFeed() const
{
    // Either reason is enough by itself. The count test holds from 4 failures on.
    return failureCount() > kFailuresBeforeLegacy - 1 || behindLongEnough();
}

std::optional<QString> UpdateFeedHealth::currentFeedURLString(const QString& installID) const
{
    if (shouldUseLegacyFeed()) {
        return addingRolloutItems(m_legacyFeed, installID);
    }
    if (!m_primaryFeed) {
        return std::nullopt;
    }
    return addingRolloutItems(*m_primaryFeed, installID);
}

std::optional<QString> UpdateFeedHealth::summary() const
{
    return makeFeedHealthSummary(failureCount(), m_lastFeedFailure);
}

void UpdateFeedHealth::recordFeedFailure()
{
    const qint64 failures = failureCount();
    m_preferences.setInteger(kFailuresKey, failures + 1);
    // Compares the count from before this failure, so the line is logged on the step from 3 to 4
    // and not again at 5 or 6.
    if (failures == kFailuresBeforeLegacy - 1) {
        updaterLine(QString::number(kFailuresBeforeLegacy) +
                    QStringLiteral(" consecutive feed failures, falling back to the legacy feed"));
    }
}

bool UpdateFeedHealth::handleUpdateCycleFinished(const UpdateCycleOutcome& outcome)
{
    switch (outcome.kind) {
    case UpdateCycleOutcome::Kind::NotReached:
        updaterLine(QStringLiteral("Update cycle ended without reaching the feed"));
        return false;
    case UpdateCycleOutcome::Kind::Answered:
        updaterLine(QStringLiteral("Update cycle finished, the feed answered"));
        // An answer from either feed clears the count, so after a switch caused by failures the
        // next cycle tries the primary again, unless the behind mark is old enough to keep it on
        // the legacy feed.
        if (failureCount() != 0) {
            m_preferences.setInteger(kFailuresKey, 0);
        }
        m_lastFeedFailure.reset();
        return takeComparisonIfDue();
    case UpdateCycleOutcome::Kind::Failed:
        break;
    }
    updaterLine(QStringLiteral("Update cycle finished with error: ") +
                (outcome.message.isEmpty() ? QStringLiteral("unknown") : outcome.message));
    recordFeedFailure();
    m_lastFeedFailure = outcome.message;
    // Past the switch threshold a failing legacy feed sends the next cycle back to the primary.
    if (behindLongEnough()) {
        m_preferences.remove(kBehindSinceKey);
    }
    return false;
}

bool UpdateFeedHealth::takeComparisonIfDue()
{
    if (!m_primaryFeed || *m_primaryFeed == m_legacyFeed) {
        return false;
    }
    const base::Instant now = m_clock.now();
    const std::optional<base::Instant> last = m_preferences.date(kStaleCheckAtKey);
    // A stored date in the future, as after the clock was set back, does not count as recent; it
    // would otherwise block comparisons until the clock caught up.
    if (last && *last <= now && now - *last < kSecondsBetweenComparisons) {
        return false;
    }
    // Stored before asking, so a failed comparison also waits a day.
    m_preferences.setDate(kStaleCheckAtKey, now);
    return true;
}

void UpdateFeedHealth::compareFeeds(std::optional<qint64> primary, std::optional<qint64> legacy,
                                    std::optional<qint64> installed)
{
    const base::Instant now = m_clock.now();
    const std::optional<base::Instant> current = m_preferences.date(kBehindSinceKey);
    std::optional<base::Instant> mark = current;
    // With either build unread the comparison proves nothing, so the stored mark stays as it is.
    if (primary && legacy) {
        // A lag counts only when the legacy feed offers more than is installed: with primary 120
        // and legacy 130, installed 125 sets the mark and installed 130 clears it.
        const bool matters = installed ? *installed < *legacy : *legacy > 0;
        if (*primary < *legacy && matters) {
            // An earlier mark is kept so that the two days run from the first sighting; restarting
            // it at each comparison would keep pushing the switch away. A mark in the future is
            // replaced by the present time.
            mark = current && *current <= now ? *current : now;
        } else {
            mark.reset();
        }
    }
    updaterLine(QStringLiteral("Feed comparison: primary ") + buildText(primary) +
                QStringLiteral(", legacy ") + buildText(legacy) + QStringLiteral(", behind: ") +
                (mark ? QStringLiteral("true") : QStringLiteral("false")));
    if (mark) {
        m_preferences.setDate(kBehindSinceKey, *mark);
    } else {
        m_preferences.remove(kBehindSinceKey);
    }
}

} // namespace quillmere::services
