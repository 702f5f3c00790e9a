#pragma once

#include "base/Instant.h"
#include "history/ActivityDay.h"
#include "widgets/contract/WidgetSelfReport.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace quillmere::ui::settings {

struct DiagnosticsSources;

// The plain-text report of the program's state that the About pane copies and mails, and that
// the agent report carries. It never holds a key, token, cookie or password: a credential shows
// only as the first 12 hexadecimal digits of its SHA-256 digest. Every builder is a function of
// its inputs; gather() reads the running services into those inputs.
namespace Diagnostics {

// Everything the report says, read beforehand; the report itself reads nothing.
struct Facts {
    base::Instant now;
    QString appVersion;
    QString appBuild;
    QString osLine; // "Linux: <name>", from /etc/os-release
    QString rolloutID;
    QStringList enabledProviderNames; // in the order the menu shows them
    int enabledCount = 0;
    int detectedCount = 0;
    int menuBarCount = 0;

    std::optional<QString> processCostLine;
    std::optional<QString> kernelCostLine;
    QString widgetExtensionLine;
    bool liveMode = false;
    base::Instant spawnsSince;
    QString spawnSummary;

    QString processGuardText; // one or three lines
    std::optional<base::Instant> vaultJobStartedAt;
    std::optional<base::Instant> sweepStartedAt;

    QList<activity::ActivityDay> activityDays;
    qint64 backfillVersion = 0;

    // The widget section.
    bool hasContainer = false;
    std::optional<base::Instant> payloadUpdatedAt; // only when after the distant past
    int payloadToolCount = 0;
    int payloadEnabledCount = 0;
    bool payloadFilePresent = false;
    int consecutiveWriteFailures = 0;
    QString appPath;
    QString widgetHealthLine;
    std::optional<widgets::WidgetSelfReport> selfReport;

    QString claudeSection;
    std::optional<QString> claudeUntracked;
    std::optional<QString> codexUntracked;
    bool codexSessionsPresent = false;
    bool codexArchivedPresent = false;
    int codexAdditionalReadable = 0;
    int codexAdditionalTotal = 0;
    std::optional<QString> typeSafeLastSignIn;
    QString cursorLookupLine;
};

// One Claude account folder's sign-in items as the probe found them.
struct ClaudeItem {
    QString name;                     // the keyring service, or ".credentials.json"
    std::optional<QJsonObject> oauth; // its "claudeAiOauth" object with a text "accessToken"
};
struct ClaudeAccountItems {
    QString label; // the folder's name, " (primary)" added for the primary account
    bool isPrimary = false;
    QList<ClaudeItem> items;               // in the order they were tried
    std::optional<QJsonObject> storedCopy; // our own copy of an extra account's sign-in
};

// The whole report: lines joined by line feeds, the last without one.
QString report(const Facts& facts);

QStringList powerSection(const Facts& facts);
QString backgroundCallsLine(std::optional<base::Instant> vaultJobStartedAt,
                            std::optional<base::Instant> sweepStartedAt, base::Instant now);
// Ends with its own line feed.
QString activityLine(const QList<activity::ActivityDay>& days, qint64 backfillVersion);
QStringList widgetSection(const Facts& facts);
QStringList widgetSelfReportLines(const QString& healthLine,
                                  const std::optional<widgets::WidgetSelfReport>& selfReport,
                                  const QString& appVersion, base::Instant now);
QStringList accountFoldersLines(const std::optional<QString>& claude,
                                const std::optional<QString>& codex);
QString codexTokenSourcesLine(bool sessions, bool archived, int readable, int total);

// The Claude section.
QString fingerprint(const QString& token);
// `value` counts seconds below `threshold`, milliseconds from it.
QString expiryText(std::optional<qint64> value, qint64 threshold, base::Instant now);
inline constexpr qint64 kOwnExpiryThreshold = 10'000'000'001LL;
inline constexpr qint64 kClaudeCodeExpiryThreshold = 1'000'000'000'001LL;

// Our own stored sign-in, as an item's OAuth fields: access, refresh and expiry.
struct OwnCredential {
    std::optional<QString> accessToken;
    std::optional<QString> refreshToken;
    std::optional<qint64> expiresAt;
};
QString ownClaudeCredentialLine(const std::optional<OwnCredential>& own, base::Instant now);
QString claudeAccountProbe(const QList<ClaudeAccountItems>& accounts,
                           const std::optional<QString>& ownRefreshToken, base::Instant now);
std::optional<QString> secondaryCopyLine(const std::optional<QJsonObject>& copy, base::Instant now);
// The section from the probe's text, or the timed-out form when it gave none.
QString claudeAccountsSection(int accountCount, bool primaryTracked,
                              const std::optional<QString>& probe, const QString& ownLine,
                              const QString& writeBackLine);

// "Linux: <PRETTY_NAME>" from an os-release file's text; a fallback line without one.
QString osLine(const std::optional<QByteArray>& osRelease);

// Reads the running program's services into the facts. The Claude probe reads keyring items and
// files without blocking the caller; when it has not answered within `probeDeadline` the report
// says so and its late answer is dropped.
QCoro::Task<Facts> gather(const DiagnosticsSources& sources);

// gather() then report().
QCoro::Task<QString> diagnosticsReport(const DiagnosticsSources& sources);

} // namespace Diagnostics
} // namespace quillmere::ui::settings
