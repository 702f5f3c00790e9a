// The usage-threshold notices of a generic tool.
#include "base/Preferences.h"
#include "core/ProviderUsageViewModel.h"
#include "core/ThresholdNotifier.h"
#include "core/UnderUseNotifier.h"

#include <QLocale>
#include <QPointer>
#include <QTimeZone>

namespace quillmere::core {
namespace {

constexpr double kHysteresis = 5.0;
constexpr double kCooldown = 10800.0;
constexpr double kReArmDwell = 360.0;

// " Resets at 3:05 PM.", " Regenerates on Tue at 9:00 AM.", " Resets on Mar 4."; empty when
// the reset is unknown or past. English names whatever the user's locale, as the body is.
QString resetPhrase(const ProviderMeter& meter, base::Instant now)
{
    // A reset exactly at `now` counts as past.
    if (!meter.resetAt || !(*meter.resetAt > now)) {
        return {};
    }
    // Under a day the time alone is given, even if it falls after midnight; two days off gives
    // weekday and time; six days or more gives the date. Stopping weekdays at six days keeps the
    // name from meaning today's weekday a week later.
    const double until = *meter.resetAt - now;
    const QDateTime local = meter.resetAt->toDateTime().toTimeZone(QTimeZone::systemTimeZone());
    const QLocale posix = QLocale::c();
    QString when;
    if (until < 86400) {
        when = QStringLiteral("at ") + posix.toString(local, QStringLiteral("h:mm AP"));
    } else if (until < 518400) {
        when = QStringLiteral("on ") + posix.toString(local, QStringLiteral("ddd 'at' h:mm AP"));
    } else {
        when = QStringLiteral("on ") + posix.toString(local, QStringLiteral("MMM d"));
    }
    const QString verb = meter.regenerates.value_or(false) ? QStringLiteral("Regenerates")
                                                           : QStringLiteral("Resets");
    // The leading space joins the phrase to the sentence before it, so an empty phrase leaves no
    // stray space in the body.
    return QLatin1Char(' ') + verb + QLatin1Char(' ') + when + QLatin1Char('.');
}

} // namespace

// On unless the user has turned it off for this tool. Both kinds of notice ask here first.
bool ProviderUsageViewModel::notificationsEnabled() const
{
    return m_environment.preferences
        ->boolValue(preferenceKey(QStringLiteral("notificationsEnabled")))
        .value_or(true);
}

// For threshold 80 and a meter labelled Weekly, the title ends in "80% used" and the body starts
// with "Weekly has reached 80%.". The identifier carries tool and level, so each level of a tool
// has its own.
ProviderNotice ProviderUsageViewModel::thresholdNotice(int threshold, const ProviderMeter& meter,
                                                       base::Instant at) const
{
    const QString level = QString::number(threshold);
    ProviderNotice notice;
    notice.identifier = QStringLiteral("qm.") + raw() + QStringLiteral(".usage.") + level;
    notice.title = displayName(m_toolID) + QStringLiteral(": ") + level + QStringLiteral("% used");
    notice.body = meter.label + QStringLiteral(" has reached ") + level + QStringLiteral("%.") +
                  resetPhrase(meter, at);
    return notice;
}

void ProviderUsageViewModel::considerThresholdNotices()
{
    // Returns before the stored state is loaded, so while notices are off the record of notified
    // levels stays as it was.
    if (!notificationsEnabled() || m_notifyThresholds.isEmpty()) {
        return;
    }
    base::Preferences& preferences = *m_environment.preferences;
    insights::ThresholdNotifier notifier;
    notifier.keyPrefix = QStringLiteral("QM.") + raw();
    notifier.thresholds =
        insights::ThresholdNotifier::effectiveLevels(m_notifyThresholds, preferences);
    notifier.hysteresis = kHysteresis;
    notifier.cooldown = kCooldown;
    notifier.reArmDwell = kReArmDwell;
    notifier.defaults = &preferences;

    // A single meter is measured against all thresholds. A snapshot without one ends the check and
    // leaves the state untouched.
    const std::optional<ProviderMeter> meter = pace::mostConstrainedPercentMeter(m_snapshot);
    if (!meter) {
        return;
    }
    const base::Instant at = now();
    // evaluate() works on the loaded state and hands back a new one, which is written only when it
    // differs, to spare a write at every reading.
    const insights::ThresholdNotifier::State loaded = notifier.loadState();
    const insights::ThresholdNotifier::Evaluation evaluation =
        insights::ThresholdNotifier::evaluate(at, notifier.thresholds, loaded,
                                              pace::clampPercent(meter->used), notifier.hysteresis,
                                              notifier.cooldown, notifier.reArmDwell);
    if (!(evaluation.state == loaded)) {
        notifier.saveState(evaluation.state);
    }
    // Comes after the save, so levels are recorded even when there is nothing to deliver notices
    // with.
    if (!m_environment.deliver) {
        return;
    }
    // A failed delivery is not retried: the level stays marked as notified.
    for (const int threshold : evaluation.toNotify) {
        m_environment.deliver(thresholdNotice(threshold, *meter, at), {});
    }
}

// Needs a weekly meter with both a pace and a reset time, because the reset time identifies the
// window that a delivered notice claims.
void ProviderUsageViewModel::considerUnderUseNotice()
{
    if (!notificationsEnabled()) {
        return;
    }
    const std::optional<ProviderMeter> meter = pace::weeklyMeter(m_snapshot);
    const base::Instant at = now();
    const std::optional<MeterPace> paced = meter ? meterPace(*meter, at) : std::nullopt;
    // Without a meter `paced` is empty too, so this order of tests keeps `meter` from being read
    // when it holds nothing.
    if (!paced || !meter->resetAt) {
        return;
    }
    base::Preferences& preferences = *m_environment.preferences;
    // Made at first use and then kept, since the delivery callback comes back to the same
    // notifier.
    if (!m_underUseNotifier) {
        m_underUseNotifier.emplace(QStringLiteral("QM.") + raw(), preferences);
    }
    // A second switch, shared by all tools and off by default. It is passed to evaluate() instead
    // of ending the method here, so the notifier runs in either case.
    const bool enabled =
        preferences.boolValue(QStringLiteral("QM.notifications.underUseEnabled")).value_or(false);
    const std::optional<insights::UnderUseNotice> content =
        m_underUseNotifier->evaluate(*paced, meter->resetAt, displayName(m_toolID), enabled);
    if (!content || !m_environment.deliver) {
        return;
    }
    ProviderNotice notice;
    notice.identifier = QStringLiteral("qm.") + raw() + QStringLiteral(".underuse");
    notice.title = content->title;
    notice.body = content->body;
    notice.playsSound = false;
    // Copied out because `meter` is gone by the time a late callback runs. The QPointer covers a
    // view model deleted in the meantime.
    const base::Instant resetAt = *meter->resetAt;
    // Only a delivered notice claims the window; a failed one is tried at the next reading.
    m_environment.deliver(notice,
                          [self = QPointer<ProviderUsageViewModel>(this), resetAt](bool delivered) {
                              if (self && self->m_underUseNotifier) {
                                  self->m_underUseNotifier->markNotified(delivered, resetAt);
                              }
                          });
}

} // namespace quillmere::core
