/*
 * Decides whether a user who is late in a limit window, with much of it unused, should be told so,
 * and words the notice. evaluate() changes nothing: it checks the pace first and the stored claim
 * last, through hasNotified(). The claim is written only when the caller reports a delivery to
 * markNotified(), so until then evaluate() can return the same notice at each reading. Both sides
 * share one preference key per prefix.
 */
#include "core/UnderUseNotifier.h"

#include "base/NumberTexts.h"
#include "base/Preferences.h"
#include "core/UsagePace.h"

#include <cmath>

namespace quillmere::insights {
namespace {

constexpr double kLateFrom = 66.0;
constexpr double kLateTo = 95.0;
constexpr double kProjectionCeiling = 60.0;
constexpr double kMinimumElapsed = 10.0;
// Seconds. A reset time that shifts a little between readings must still count as the window
// already announced.
constexpr double kSameWindow = 600.0;

QString wholePercent(double value)
{
    return QString::number(static_cast<qint64>(std::round(value)));
}

} // namespace

UnderUseNotifier::UnderUseNotifier(QString keyPrefix, base::Preferences& defaults)
    : m_keyPrefix(std::move(keyPrefix))
    , m_defaults(defaults)
{
}

QString UnderUseNotifier::claimKey() const
{
    return m_keyPrefix + QStringLiteral(".underUse.lastReset");
}

std::optional<UnderUseNotice> UnderUseNotifier::evaluate(const core::UsagePace& pace,
                                                         std::optional<base::Instant> resetAt,
                                                         const QString& name, bool enabled) const
{
    if (!enabled || !resetAt) {
        return std::nullopt;
    }
    // A reading that is not a number projects nothing, whichever field carries it.
    if (std::isnan(pace.usedPercent) || (pace.outlook && std::isnan(pace.outlook->end)) ||
        (pace.timeUntilReset && std::isnan(*pace.timeUntilReset))) {
        return std::nullopt;
    }
    double projection = 0.0;
    if (!pace.outlook) {
        if (!(pace.elapsedPercent >= kMinimumElapsed)) {
            return std::nullopt;
        }
        // 40 used at 80 elapsed projects 50. The check above keeps the divisor at 10 or more.
        projection = pace.usedPercent > 0 ? pace.usedPercent / pace.elapsedPercent * 100.0 : 0.0;
    } else {
        // A forecast end below the current use is raised to it: 50 used with an end of 45 gives
        // 50.
        projection = pace.usedPercent <= pace.outlook->end ? pace.outlook->end : pace.usedPercent;
    }
    // Both ends of the late range count, so 66 and 95 pass. The negated form also turns away an
    // elapsed share that is not a number.
    if (!(pace.elapsedPercent >= kLateFrom && pace.elapsedPercent <= kLateTo) ||
        !(projection <= kProjectionCeiling) || hasNotified(*resetAt)) {
        return std::nullopt;
    }
    const QString finish = wholePercent(projection);
    const QString unused = wholePercent(100.0 - projection);
    UnderUseNotice notice;
    notice.title = name + QStringLiteral(": you have room to spare");
    if (pace.timeUntilReset) {
        notice.body = widgets::formatCompactDuration(*pace.timeUntilReset) +
                      QStringLiteral(" left this window and you're pacing to finish around ") +
                      finish + QStringLiteral("%, leaving about ") + unused +
                      QStringLiteral("% unused.");
    } else {
        notice.body = QStringLiteral("You're pacing to finish this window around ") + finish +
                      QStringLiteral("%, leaving about ") + unused + QStringLiteral("% unused.");
    }
    return notice;
}

bool UnderUseNotifier::hasNotified(base::Instant resetAt) const
{
    const std::optional<double> claim = m_defaults.doubleValue(claimKey());
    // No stored claim means not notified. The comparison is strict: a reset exactly 600 s away
    // belongs to another window.
    return claim && std::abs(*claim - resetAt.secondsSince1970) < kSameWindow;
}

void UnderUseNotifier::markNotified(bool delivered, base::Instant resetAt)
{
    if (delivered) {
        m_defaults.setDouble(claimKey(), resetAt.secondsSince1970);
    }
}

} // namespace quillmere::insights
