#pragma once

#include "base/Instant.h"

#include <QString>

#include <optional>

namespace quillmere::widgets {

struct WidgetSelfReport;

// The diagnosis of the widgets' health, built from the widget host's self-report, the number of
// placed widgets, the application's own version and path, and the clock. A plain value; two
// values are equal when they are the same case with the same values. Only the values a case
// carries are set; the others stay at their defaults.
struct WidgetHealth {
    enum class Case {
        ExtensionNeverRan,          // installed
        ExtensionStale,             // reported, app, path
        ExtensionForeign,           // hosted, app
        ExtensionCannotReadPayload, // status
        ExtensionNotRefreshing,     // ageSeconds
        Healthy,                    // kind, ageSeconds
        NoWidgetsPlaced,
    };

    struct UserText {
        QString title;
        QString explanation;
        bool operator==(const UserText&) const = default;
    };

    Case healthCase = Case::NoWidgetsPlaced;
    qint64 installed = 0;
    QString reported;
    QString app;
    QString path;
    QString hosted;
    QString status;
    QString kind;
    qint64 ageSeconds = 0;

    bool operator==(const WidgetHealth&) const = default;

    // Title and explanation for the five fault cases; nothing for Healthy and NoWidgetsPlaced.
    std::optional<UserText> userText() const;
    // One line for the diagnostics report, for every case.
    QString logLine() const;

    // Picks the case: no widgets placed, no readable report, another version, another program,
    // a failed payload read, then the report's age (more than 12 hours is not refreshing).
    // `report` is std::nullopt when there is none or it does not decode; `appVersion` is
    // "unknown" when the application has none.
    static WidgetHealth diagnose(int placedWidgets, const std::optional<WidgetSelfReport>& report,
                                 const QString& appVersion, const QString& appPath,
                                 base::Instant now);
};

} // namespace quillmere::widgets
