/*
 * Gives each outcome its sentence, and sorts outcomes into good and bad for the symbol and colour,
 * which both ask isGood() and so cannot disagree.
 */
#include "core/ConnectionDoctorOutcome.h"

#include "platform/NetworkReachability.h"

namespace quillmere::core {

QString message(ConnectionDoctorOutcome outcome)
{
    switch (outcome) {
    case ConnectionDoctorOutcome::Healthy:
        return QStringLiteral("Connection healthy, nothing to fix");
    case ConnectionDoctorOutcome::Repaired:
        return QStringLiteral("Reconnected");
    case ConnectionDoctorOutcome::NeedsLogin:
        return QStringLiteral("Couldn't fix automatically. Please sign in again");
    case ConnectionDoctorOutcome::RateLimited:
        return QStringLiteral("Rate-limited right now. Try again shortly");
    case ConnectionDoctorOutcome::CoolingDown:
        return QStringLiteral("Just checked. Give it a moment");
    case ConnectionDoctorOutcome::Offline:
        return platform::kOfflineText;
    }
    // Reached only by a value outside the cases above; with no default, compilers can warn when an
    // enumerator lacks a case.
    return {};
}

bool isGood(ConnectionDoctorOutcome outcome)
{
    // Whatever is not named here counts as bad, so a further outcome would get the warning
    // triangle and orange.
    return outcome == ConnectionDoctorOutcome::Healthy ||
           outcome == ConnectionDoctorOutcome::Repaired;
}

QString symbolName(ConnectionDoctorOutcome outcome)
{
    return isGood(outcome) ? QStringLiteral("checkmark.circle.fill")
                           : QStringLiteral("exclamationmark.triangle.fill");
}

QColor color(ConnectionDoctorOutcome outcome)
{
    return isGood(outcome) ? QColor(52, 199, 89) : QColor(255, 149, 0);
}

} // namespace quillmere::core
