/*
 * Works out why placed widgets may not be showing current data and words the result for the user
 * and for the log. diagnose() runs its checks in a fixed order and stops at the first that
 * applies, so a later case implies that the earlier ones were ruled out. It fills in just the
 * fields that belong to the chosen case, and userText() and logLine() switch on that case to
 * decide which fields to read.
 */
#include "widgets/contract/WidgetHealth.h"

#include "widgets/contract/WidgetSelfReport.h"
#include "widgets/contract/WidgetStore.h"

#include <QDir>

#include <algorithm>
#include <cmath>

namespace quillmere::widgets {

namespace {

constexpr double kMaxAgeSeconds = 31'536'000.0;  // 365 days
constexpr qint64 kNotRefreshingSeconds = 43'201; // more than 12 hours
constexpr QLatin1StringView kUnknown{"unknown"};

// The extension belongs to the application when either path is unknown, both name the same
// file, or the extension lies inside the application's folder.
bool belongTogether(const QString& appPath, const QString& reportPath)
{
    // Has to come before the folder test: an empty application path would become the folder "/"
    // there and match every absolute path.
    if (appPath.isEmpty() || reportPath.isEmpty()) {
        return true;
    }
    // cleanPath works on the text alone, resolving "." and ".." and doubled separators, so two
    // spellings of one path compare equal. It does not look at the disk or follow symbolic links.
    const QString app = QDir::cleanPath(appPath);
    const QString report = QDir::cleanPath(reportPath);
    // The root folder already ends in its separator.
    const QString folder = app.endsWith(QLatin1Char('/')) ? app : app + QLatin1Char('/');
    // The separator at the end of the folder keeps siblings apart: "/opt/app" contains
    // "/opt/app/widget" but not "/opt/app-old/widget".
    return app == report || report.startsWith(folder);
}

} // namespace

std::optional<WidgetHealth::UserText> WidgetHealth::userText() const
{
    switch (healthCase) {
    case Case::ExtensionNeverRan:
        return UserText{
            QStringLiteral("Widgets aren't running"),
            QStringLiteral(
                "Your usage data is fine, but the widget part of Quillmere has never drawn "
                "anything. Keep only the installed program, delete any other copies of Quillmere "
                "(in Downloads or on the Desktop), then log out and back in.")};
    case Case::ExtensionStale:
        return UserText{QStringLiteral("An old widget version is running"),
                        QStringLiteral("Your desktop is showing widgets from version ") + reported +
                            QStringLiteral(" while you're running ") + app +
                            QStringLiteral(". Another copy of Quillmere is registered on this "
                                           "computer. Delete it, then log out and back in.")};
    case Case::ExtensionForeign:
        return UserText{
            QStringLiteral("Another copy is providing your widgets"),
            QStringLiteral("Your widgets are being served by a different copy of Quillmere on "
                           "this computer, so they can show different data from the app. Keep "
                           "only the installed program, delete the other copies (in Downloads "
                           "or on the Desktop), then log out and back in.")};
    case Case::ExtensionCannotReadPayload:
        return UserText{QStringLiteral("Widgets can't read your data"),
                        QStringLiteral("The widget extension can't open Quillmere's shared "
                                       "storage. Use Repair below, and if that doesn't help, log "
                                       "out and back in.")};
    case Case::ExtensionNotRefreshing:
        return UserText{QStringLiteral("Widgets haven't updated recently"),
                        QStringLiteral("Your desktop hasn't refreshed them in a while. They "
                                       "usually catch up on their own; use Repair below to nudge "
                                       "them.")};
    // These two cases need no action from the user, so there is no text to show. logLine() still
    // has a line for both.
    case Case::Healthy:
    case Case::NoWidgetsPlaced:
        return std::nullopt;
    }
    return std::nullopt;
}

QString WidgetHealth::logLine() const
{
    const QString prefix = QStringLiteral("Widget health: ");
    switch (healthCase) {
    case Case::ExtensionNeverRan:
        return prefix + QStringLiteral("EXTENSION NEVER RAN (") + QString::number(installed) +
               QStringLiteral(" widget(s) placed, no self-report)");
    case Case::ExtensionStale:
        return prefix + QStringLiteral("STALE EXTENSION ") + reported +
               QStringLiteral(" (app is ") + app + QStringLiteral(") running from ") + path;
    case Case::ExtensionForeign:
        // In this case app holds the application's path, whereas in the stale case it holds the
        // version.
        return prefix + QStringLiteral("FOREIGN EXTENSION hosted from ") + hosted +
               QStringLiteral(" (app is ") + app + QLatin1Char(')');
    case Case::ExtensionCannotReadPayload:
        return prefix + QStringLiteral("EXTENSION CANNOT READ PAYLOAD (") + status +
               QLatin1Char(')');
    case Case::ExtensionNotRefreshing:
        return prefix + QStringLiteral("NOT REFRESHING (last render ") +
               QString::number(ageSeconds) + QStringLiteral("s ago)");
    case Case::Healthy:
        return prefix + QStringLiteral("ok (") + kind + QStringLiteral(" rendered ") +
               QString::number(ageSeconds) + QStringLiteral("s ago)");
    case Case::NoWidgetsPlaced:
        return prefix + QStringLiteral("no widgets placed (nothing to render, not a fault)");
    }
    return prefix;
}

WidgetHealth WidgetHealth::diagnose(int placedWidgets,
                                    const std::optional<WidgetSelfReport>& report,
                                    const QString& appVersion, const QString& appPath,
                                    base::Instant now)
{
    WidgetHealth health;
    // Tested before the report, because with nothing placed a missing report is expected and must
    // not be taken for an extension that never ran.
    if (placedWidgets < 1) {
        health.healthCase = Case::NoWidgetsPlaced;
        return health;
    }
    if (!report) {
        health.healthCase = Case::ExtensionNeverRan;
        health.installed = placedWidgets;
        return health;
    }
    // Versions are compared as exact text, so "1.2" and "1.2.0" count as different. If either side
    // is "unknown" the comparison proves nothing, and the path check below decides instead.
    if (report->bundleVersion != appVersion && report->bundleVersion != kUnknown &&
        appVersion != kUnknown) {
        health.healthCase = Case::ExtensionStale;
        health.reported = report->bundleVersion;
        health.app = appVersion;
        health.path = report->bundlePath;
        return health;
    }
    if (!belongTogether(appPath, report->bundlePath)) {
        health.healthCase = Case::ExtensionForeign;
        health.hosted = report->bundlePath;
        health.app = appPath;
        return health;
    }
    // Any status other than the raw text for Ok lands here, including one this code does not
    // recognise.
    if (report->payloadReadStatus != WidgetStore::toRaw(WidgetStore::ReadStatus::Ok)) {
        health.healthCase = Case::ExtensionCannotReadPayload;
        health.status = report->payloadReadStatus;
        return health;
    }
    double age = now - report->recordedAt;
    // A report time in the future gives a negative age, which becomes 0. A non-finite age is
    // replaced by the maximum first, because clamp would let NaN through and converting NaN to an
    // integer is undefined.
    age = std::isfinite(age) ? std::clamp(age, 0.0, kMaxAgeSeconds) : kMaxAgeSeconds;
    health.ageSeconds = static_cast<qint64>(age);
    // The cast above drops fractions, so 43,200.9 seconds counts as 43,200 and is still healthy,
    // while 43,201 is not. The unusable age replaced by the maximum therefore ends up as not
    // refreshing.
    if (health.ageSeconds < kNotRefreshingSeconds) {
        health.healthCase = Case::Healthy;
        health.kind = report->kind;
    } else {
        health.healthCase = Case::ExtensionNotRefreshing;
    }
    return health;
}

} // namespace quillmere::widgets
