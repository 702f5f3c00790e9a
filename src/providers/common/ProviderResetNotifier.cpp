#include "providers/common/ProviderResetNotifier.h"

#include "accounts/AccountPreferences.h"
#include "accounts/AppAccount.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "core/ToolProvider.h"
#include "providers/codex/CodexRateLimits.h"
#include "system/NotificationDiagnosticsService.h"
#include "system/NotificationRequest.h"

#include <charconv>
#include <cmath>

namespace quillmere::providers {
namespace {

const QString kProviderResetEnabledKey = QStringLiteral("QM.notifyOnProviderReset");
const QString kCodexScope = QStringLiteral("codex");
constexpr double kProviderResetNotifierFull = 100.0;
constexpr double kAnnounceBelow = 99.0;

// The whole text as one number: no blanks, no trailing characters.
std::optional<double> wholeNumber(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    if (bytes.startsWith('+')) {
        bytes.remove(0, 1);
        if (bytes.startsWith('-') || bytes.startsWith('+')) {
            return std::nullopt;
        }
    }
    double value = 0.0;
    const char* end = bytes.constData() + bytes.size();
    const auto [ptr, error] = std::from_chars(bytes.constData(), end, value);
    if (bytes.isEmpty() || error != std::errc() || ptr != end) {
        return std::nullopt;
    }
    return value;
}

} // namespace

ProviderResetNotifier::ProviderResetNotifier(Environment environment)
    : m_environment(environment)
{
    Q_ASSERT(m_environment.preferences && m_environment.accountPreferences &&
             m_environment.diagnostics && m_environment.clock);
}

bool ProviderResetNotifier::isEnabled() const
{
    return m_environment.preferences->boolValue(kProviderResetEnabledKey).value_or(true);
}

void ProviderResetNotifier::observeProviders(const QList<const core::ToolProvider*>& providers)
{
    const bool enabled = isEnabled();
    for (const core::ToolProvider* provider : providers) {
        // Codex is announced from its windows' reset instants only.
        if (!provider->hasUsableReading() || provider->toolID() == core::ToolID::Codex) {
            continue;
        }
        const QString key = core::toRaw(provider->toolID());
        const double percent = provider->usagePercent();
        if (!enabled) {
            m_wasMaxed.insert(key, percent >= kProviderResetNotifierFull);
            continue;
        }
        if (m_wasMaxed.value(key, false) && percent < kAnnounceBelow) {
            m_wasMaxed.insert(key, false);
            post(provider->toolID());
        } else if (percent >= kProviderResetNotifierFull) {
            m_wasMaxed.insert(key, true);
        }
    }
}

void ProviderResetNotifier::observeCodex(const providers::codex::CodexRateLimits& limits,
                                         base::Instant at)
{
    insights::ProviderResetObservation observation;
    observation.observedAt = at;
    observation.windows.append(insights::ProviderResetWindowObservation{
        QStringLiteral("session"), limits.primary.rawUsedPercent, limits.primary.resetsAt});
    observation.windows.append(insights::ProviderResetWindowObservation{
        QStringLiteral("long"), limits.secondary.rawUsedPercent, limits.secondary.resetsAt});
    if (limits.spendLimit) {
        const std::optional<double> limit = wholeNumber(limits.spendLimit->limitText);
        if (limit && *limit > 0) {
            observation.windows.append(insights::ProviderResetWindowObservation{
                QStringLiteral("spend"), limits.spendLimit->rawUsedPercent,
                limits.spendLimit->resetsAt});
        }
    }
    // The tracker learns from every reading, announced or not.
    const bool reset = m_authoritativeTracker.record(kCodexScope, observation);
    if (reset && isEnabled()) {
        post(core::ToolID::Codex);
    }
}

QString ProviderResetNotifier::announcedName(core::ToolID tool) const
{
    std::optional<accounts::AccountKind> kind;
    switch (tool) {
    case core::ToolID::Claude:
        kind = accounts::AccountKind::Claude;
        break;
    case core::ToolID::Codex:
        kind = accounts::AccountKind::Codex;
        break;
    case core::ToolID::Cursor:
        kind = accounts::AccountKind::Cursor;
        break;
    default:
        return core::displayName(tool);
    }
    const QString base = accounts::toolName(*kind);
    const QString id = accounts::primaryID(*kind);
    const accounts::AccountPreferences& preferences = *m_environment.accountPreferences;
    const std::optional<QString> label = preferences.displayName(id).has_value()
                                             ? preferences.displayName(id)
                                             : preferences.customLabel(id);
    return label ? base + QStringLiteral(" · ") + *label : base;
}

void ProviderResetNotifier::post(core::ToolID tool)
{
    const QString name = announcedName(tool);
    system::NotificationRequest request;
    const double seconds = std::trunc(m_environment.clock->now().secondsSince1970);
    request.identifier = QStringLiteral("qm.") + core::toRaw(tool) + QStringLiteral(".reset.") +
                         QString::number(static_cast<qint64>(seconds));
    request.title = name + QStringLiteral(" is available again");
    request.body =
        QStringLiteral("Your ") + name + QStringLiteral(" limit has reset. You're good to go.");
    request.playsSound = true; // good news worth hearing: the desktop's usual sound
    m_environment.diagnostics->deliver(request);
}

} // namespace quillmere::providers
