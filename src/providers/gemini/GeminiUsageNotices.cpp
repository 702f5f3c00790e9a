// The notices of a good Gemini quota reading: usage levels of the most used model and room to
// spare late in its window.
#include "base/Preferences.h"
#include "core/ProviderUsageViewModel.h"
#include "core/ThresholdNotifier.h"
#include "providers/common/ProviderWindowPace.h"
#include "providers/gemini/GeminiUsageViewModel.h"

#include <QPointer>

namespace quillmere::providers::gemini {
namespace {

// The levels can come from the preferences, so the default branch words any other one: 80 gives
// "Model usage has reached 80%."
QString geminiThresholdBody(int threshold)
{
    switch (threshold) {
    case 70:
        return QStringLiteral("Most constrained model is at 70%. Consider slowing down.");
    case 90:
        return QStringLiteral("Almost at the limit. 90% used on a model.");
    default:
        return QStringLiteral("Model usage has reached %1%.").arg(threshold);
    }
}

} // namespace

// Compares the highest used percentage with the warning levels and the state saved by the last
// check. While notifications are off the state is neither read nor written, so the first check
// after they are turned on starts from the older state.
void GeminiUsageViewModel::evaluateThresholds()
{
    if (!notificationsEnabled()) {
        return;
    }
    insights::ThresholdNotifier notifier;
    notifier.keyPrefix = QStringLiteral("QM.gemini");
    notifier.thresholds = insights::ThresholdNotifier::effectiveLevels({70, 90}, *m_preferences);
    notifier.defaults = m_preferences;
    const insights::ThresholdNotifier::State loaded = notifier.loadState();
    const insights::ThresholdNotifier::Evaluation evaluation =
        insights::ThresholdNotifier::evaluate(
            now(), notifier.thresholds, loaded, highestUsedPercent(m_quotaState.modelQuotas),
            notifier.hysteresis, notifier.cooldown, notifier.reArmDwell);
    // Saved before posting: a notice that fails to arrive is not tried again for this crossing.
    if (!(evaluation.state == loaded)) {
        notifier.saveState(evaluation.state);
    }
    // One reading can cross several levels but posts one notice, for the last in the list: with 70
    // and 90 in that order, only 90 is posted.
    if (!evaluation.toNotify.isEmpty()) {
        postUsageNotice(evaluation.toNotify.last());
    }
}

// Without a deliver function the notice is dropped, though evaluateThresholds has already saved
// the crossing.
void GeminiUsageViewModel::postUsageNotice(int threshold)
{
    if (!m_environment.deliver) {
        return;
    }
    core::ProviderNotice notice;
    // The level is part of the identifier, so the notices for 70 and 90 are told apart.
    notice.identifier = QStringLiteral("qm.gemini.usage.%1").arg(threshold);
    notice.title = QStringLiteral("Gemini Usage at %1%").arg(threshold);
    notice.body = geminiThresholdBody(threshold);
    m_environment.deliver(notice, {});
}

// Needs a quota row and a pace for it; without either there is nothing to judge.
void GeminiUsageViewModel::evaluateUnderUse()
{
    const std::optional<GeminiModelQuota> top = mostConstrainedQuota(m_quotaState.modelQuotas);
    if (!top) {
        return;
    }
    const std::optional<core::UsagePace> pace = providers::pace(*top, now());
    if (!pace) {
        return;
    }
    // This notice has its own switch, off until the user sets it, and does not ask
    // notificationsEnabled().
    const bool enabled =
        m_preferences->boolValue(QStringLiteral("QM.notifications.underUseEnabled"))
            .value_or(false);
    const std::optional<insights::UnderUseNotice> content =
        m_underUseNotifier.evaluate(*pace, top->resetTime, QStringLiteral("Gemini"), enabled);
    if (!content || !m_environment.deliver) {
        return;
    }
    core::ProviderNotice notice;
    notice.identifier = QStringLiteral("qm.gemini.underuse");
    notice.title = content->title;
    notice.body = content->body;
    notice.playsSound = false;
    // Only a delivered notice claims the window; a failed one may come after a later fetch.
    const base::Instant resetAt = *top->resetTime;
    // The answer may come after the view model is gone or a later fetch has replaced the quota
    // rows. The callback therefore holds a guarded pointer and its own copy of the reset time.
    m_environment.deliver(notice,
                          [self = QPointer<GeminiUsageViewModel>(this), resetAt](bool delivered) {
                              if (self) {
                                  self->m_underUseNotifier.markNotified(delivered, resetAt);
                              }
                          });
}

} // namespace quillmere::providers::gemini
