#pragma once

#include "base/Instant.h"
#include "services/AppUpdater.h"

#include <QString>
#include <QUrl>

class QWidget;

namespace quillmere::base {
class Preferences;
}
namespace quillmere::services {
class AppUpdater;
}
namespace quillmere::system {
class DesktopServices;
}
namespace quillmere::widgets {
struct WidgetHealth;
}

namespace quillmere::ui::settings {

class SettingsView;

// The About pane: bug and feature mails with the diagnostics report, the two copy buttons (the
// report, and the report inside a prompt for a coding agent), the widget repair while widgets
// get no data, links, software update, crash reports.
namespace AboutPane {

// The product's addresses.
inline constexpr char kSupportAddress[] = "support@quillmere.app";
inline constexpr char kWebSite[] = "https://quillmere.app";
inline constexpr char kReviewPage[] = "https://quillmere.app/review";
inline constexpr char kMakerPage[] = "https://quillmere.app/team";
inline constexpr char kMakerCredit[] = "Made by the Quillmere team";
// How long a copy button shows its confirmation.
inline constexpr int kCopiedMilliseconds = 4000;

QWidget* make(SettingsView& view);

// Opens one of the product's web addresses in the browser; an address that forms no web URL
// opens nothing.
void openLink(system::DesktopServices& desktop, const char* address);

// "mailto:" the support address with the subject and body as query items, in that order.
QUrl supportMailUrl(const QString& subject, const QString& body);
QString bugMailSubject();
QString bugMailBody(const QString& diagnostics);
QString featureMailSubject();
QString featureMailBody(const QString& diagnostics);

// Whether the widget card shows: widgets that should show data and do not, or a container the
// program may not write.
bool showsWidgetIssue(const widgets::WidgetHealth& health, bool containerPermissionIssue);

// The update switches' write side: turning automatic checks off turns automatic installs off.
void setAutomaticUpdateChecks(base::Preferences& preferences, services::AppUpdater& updater,
                              bool on);
void setAutomaticUpdateInstalls(base::Preferences& preferences, services::AppUpdater& updater,
                                bool on);
// How the last update check ended.
enum class UpdateCheckResult { Answered, Failed, Offline };

// "Last checked Never", "Last checked 5m ago", "Last check failed 5m ago", the offline
// sentence or "Checking for updates…".
QString updateCaption(bool checking, UpdateCheckResult result,
                      std::optional<base::Instant> lastCheck, base::Instant now);
// What a copy that does not install its own updates says in their place: "Updates come from
// your package manager." or "Updates come from where this copy was built."; none for a copy
// that installs them.
std::optional<QString> updateSourceCaption(services::AppUpdater::UpdateSource source);

} // namespace AboutPane

} // namespace quillmere::ui::settings
