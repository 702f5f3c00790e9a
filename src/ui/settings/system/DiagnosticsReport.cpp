#include "ui/settings/system/DiagnosticsReport.h"

#include "accounts/AccountDiscoveryService.h"
#include "base/Clock.h"
#include "base/Detached.h"
#include "base/Files.h"
#include "base/Json.h"
#include "base/NextSignal.h"
#include "base/Paths.h"
#include "base/Preferences.h"
#include "core/ToolID.h"
#include "core/ToolProvider.h"
#include "history/ActivityDay.h"
#include "history/ActivityStore.h"
#include "model/AppViewModel.h"
#include "platform/PowerBudget.h"
#include "platform/ProcessTree.h"
#include "providers/claude/ClaudeUsageViewModel.h"
#include "providers/claude/credentials/ClaudeCodePaths.h"
#include "providers/claude/credentials/ClaudeDailyHistoryBackfillService.h"
#include "providers/claude/credentials/KeychainService.h"
#include "providers/codex/CodexUsageViewModel.h"
#include "providers/cursor/CursorSessionSource.h"
#include "providers/secondary/SecondaryAccountViewModel.h"
#include "providers/typesafe/TypeSafeLoginService.h"
#include "services/AppVersion.h"
#include "system/ChildProcessGuard.h"
#include "ui/settings/system/DiagnosticsSources.h"
#include "widgets/contract/WidgetHealth.h"
#include "widgets/contract/WidgetPayload.h"
#include "widgets/contract/WidgetSelfReport.h"
#include "widgets/contract/WidgetStore.h"
#include "widgets/publisher/WidgetSnapshotPublisher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace quillmere::ui::settings {

namespace {

using Diagnostics::ClaudeAccountItems;
using Diagnostics::ClaudeItem;

constexpr qint64 kYearSeconds = 31'536'000;
constexpr qint64 kStuckSeconds = 30;
constexpr qint64 kStaleSeconds = 1800;
constexpr qint64 kMaxCredentialFileBytes = 1024 * 1024;
const QString kCredentialsFileName = QStringLiteral(".credentials.json");
const QString kAccessToken = QStringLiteral("accessToken");
const QString kRefreshToken = QStringLiteral("refreshToken");
const QString kExpiresAt = QStringLiteral("expiresAt");

QString yesNo(bool value)
{
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

QString refreshFlag(const std::optional<QString>& refresh)
{
    return refresh && !refresh->isEmpty() ? QStringLiteral("yes") : QStringLiteral("NO");
}

std::optional<QString> textMember(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// An integer member: a JSON number without a fraction (a text holding one does not count).
std::optional<qint64> integerMember(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    return value.isDouble() ? base::json::looseInteger(value) : std::nullopt;
}

qint64 wholeSecondsBetween(base::Instant from, base::Instant to)
{
    return qint64(to - from);
}

// The item chosen for one account: the one that expires last; the first on a tie.
struct BestItem {
    QString name;
    std::optional<qint64> expiresAt;
    QString fingerprint;
    std::optional<QString> refreshToken;
};

QString claudeItemSuffix(const QString& name)
{
    const QString unsuffixed(providers::claude::ClaudeCodePaths::kSubscriptionServiceName);
    if (name == unsuffixed) {
        return QStringLiteral("unsuffixed");
    }
    const QString prefix(providers::claude::ClaudeCodePaths::kServiceNamePrefix);
    return name.startsWith(prefix) ? name.mid(prefix.size()) : name;
}

// The "claudeAiOauth" object of a credentials document when its "accessToken" is a text.
std::optional<QJsonObject> oauthOf(const QByteArray& document)
{
    const std::optional<QJsonObject> root = base::json::parseObject(document);
    if (!root || !root->value(QStringLiteral("claudeAiOauth")).isObject()) {
        return std::nullopt;
    }
    const QJsonObject oauth = root->value(QStringLiteral("claudeAiOauth")).toObject();
    return oauth.value(kAccessToken).isString() ? std::optional<QJsonObject>(oauth) : std::nullopt;
}

std::optional<QByteArray> readSmallFile(const QString& path)
{
    QFile file;
    if (!base::openRegularFile(file, path, base::Links::follow) ||
        file.size() > kMaxCredentialFileBytes) {
        return std::nullopt;
    }
    return file.read(kMaxCredentialFileBytes);
}

bool entryExists(const QString& path)
{
    return QFileInfo::exists(path);
}

int readableFolderCount(const QStringList& folders)
{
    return int(std::count_if(folders.begin(), folders.end(), [](const QString& folder) {
        const QFileInfo info(folder);
        return info.exists() && info.isDir() && info.isReadable();
    }));
}

// The file in which the extra account keeps our copy of its sign-in.
QString storedCopyURL(const accounts::AppAccount& account)
{
    return providers::secondary::SecondaryClaudeAccountVM::storedCopyURL(
        providers::claude::ClaudeDailyHistoryBackfillService::persistenceKey(account.configDir));
}

struct ProbeResult {
    std::optional<Diagnostics::OwnCredential> own;
    QString accountsText;
};

// Hands the probe's result to the waiting report, or the deadline's silence.
class ProbeBox : public QObject {
    Q_OBJECT
public:
    std::optional<ProbeResult> value;
Q_SIGNALS:
    void settled();
};

struct ProbeInput {
    providers::claude::KeychainService* keychain = nullptr;
    QList<accounts::AppAccount> accounts;
    QString home;
    base::Instant now;
};

std::optional<Diagnostics::OwnCredential>
ownCredentialOf(const std::optional<providers::claude::ClaudeCredentials>& stored)
{
    if (!stored || stored->isEmpty()) {
        return std::nullopt;
    }
    return Diagnostics::OwnCredential{stored->accessToken, stored->refreshToken, stored->expiresAt};
}

QCoro::Task<QList<ClaudeAccountItems>> probeItems(ProbeInput input)
{
    namespace paths = providers::claude::ClaudeCodePaths;
    QList<ClaudeAccountItems> found;
    for (const accounts::AppAccount& account : input.accounts) {
        ClaudeAccountItems items;
        items.isPrimary = account.isPrimary;
        items.label = QFileInfo(account.configDir).fileName() +
                      (account.isPrimary ? QStringLiteral(" (primary)") : QString());
        // Claude Code on Linux keeps its sign-in in the folder's file first.
        const std::optional<QByteArray> file =
            readSmallFile(QDir(account.configDir).filePath(kCredentialsFileName));
        items.items.append(ClaudeItem{kCredentialsFileName, file ? oauthOf(*file) : std::nullopt});
        QStringList names;
        if (account.isPrimary) {
            names.append(QString(paths::kSubscriptionServiceName));
        }
        names += paths::candidateServiceNames(account.configDir, input.home);
        for (const QString& name : names) {
            std::optional<QJsonObject> oauth;
            if (input.keychain != nullptr) {
                const std::optional<QString> loginUser; // the keyring's login account
                oauth = co_await input.keychain->keychainOAuthEntryLenient(name, loginUser);
            }
            items.items.append(ClaudeItem{name, oauth});
        }
        if (!account.isPrimary) {
            // Our own file, read as the account reads it: a link in its place is not ours, and
            // a copy others could read is made owner-only.
            const std::optional<QByteArray> copy =
                base::readOwnSecretFile(storedCopyURL(account), kMaxCredentialFileBytes);
            items.storedCopy = copy ? base::json::parseObject(*copy) : std::nullopt;
        }
        found.append(items);
    }
    co_return found;
}

} // namespace

namespace Diagnostics {

QString fingerprint(const QString& token)
{
    return providers::claude::KeychainService::tokenFingerprint(token).left(12);
}

QString expiryText(std::optional<qint64> value, qint64 threshold, base::Instant now)
{
    if (!value) {
        return QStringLiteral("no expiry");
    }
    const qint64 seconds = *value < threshold ? *value : *value / 1000;
    const double difference = double(seconds) - now.secondsSince1970;
    const qint64 t = qint64(std::clamp(difference, double(-kYearSeconds), double(kYearSeconds)));
    if (t < 1) {
        return QStringLiteral("EXPIRED ") + QString::number(-t / 60) + QStringLiteral("m ago");
    }
    return QStringLiteral("expires in ") + QString::number(t / 60) + QStringLiteral("m");
}

QString ownClaudeCredentialLine(const std::optional<OwnCredential>& own, base::Instant now)
{
    if (!own || !own->accessToken || own->accessToken->isEmpty()) {
        return QStringLiteral("Quillmere Claude credential: none");
    }
    return QStringLiteral("Quillmere Claude credential: token ") + fingerprint(*own->accessToken) +
           QStringLiteral(", ") + expiryText(own->expiresAt, kOwnExpiryThreshold, now) +
           QStringLiteral(", refresh ") + refreshFlag(own->refreshToken);
}

std::optional<QString> secondaryCopyLine(const std::optional<QJsonObject>& copy, base::Instant now)
{
    if (!copy) {
        return std::nullopt;
    }
    const std::optional<QString> access = textMember(*copy, kAccessToken);
    if (!access || access->isEmpty()) {
        return std::nullopt;
    }
    return QStringLiteral("our copy: token ") + fingerprint(*access) + QStringLiteral(", ") +
           expiryText(integerMember(*copy, kExpiresAt), kClaudeCodeExpiryThreshold, now) +
           QStringLiteral(", refresh ") + refreshFlag(textMember(*copy, kRefreshToken));
}

QString claudeAccountProbe(const QList<ClaudeAccountItems>& accounts,
                           const std::optional<QString>& ownRefreshToken, base::Instant now)
{
    QStringList lines{QStringLiteral("Claude accounts: ") + QString::number(accounts.size())};
    QHash<QString, QStringList> labelsByFingerprint;
    QStringList fingerprintOrder;
    for (const ClaudeAccountItems& account : accounts) {
        std::optional<BestItem> best;
        QStringList emptyItems;
        for (const ClaudeItem& item : account.items) {
            if (!item.oauth) {
                continue;
            }
            const QString access = item.oauth->value(kAccessToken).toString();
            if (access.isEmpty()) {
                emptyItems.append(item.name);
                continue;
            }
            const std::optional<qint64> expiresAt = integerMember(*item.oauth, kExpiresAt);
            if (!best || expiresAt.value_or(0) > best->expiresAt.value_or(-1)) {
                best = BestItem{item.name, expiresAt, fingerprint(access),
                                textMember(*item.oauth, kRefreshToken)};
            }
        }
        if (best) {
            QString line = QStringLiteral("  ") + account.label + QStringLiteral(": ") +
                           claudeItemSuffix(best->name) + QStringLiteral(", token ") +
                           best->fingerprint + QStringLiteral(", ") +
                           expiryText(best->expiresAt, kClaudeCodeExpiryThreshold, now) +
                           QStringLiteral(", refresh ") + refreshFlag(best->refreshToken);
            if (account.isPrimary && ownRefreshToken && !ownRefreshToken->isEmpty() &&
                best->refreshToken && !best->refreshToken->isEmpty()) {
                line += QStringLiteral(", same refresh token as Quillmere: ") +
                        (*ownRefreshToken == *best->refreshToken ? QStringLiteral("yes")
                                                                 : QStringLiteral("NO"));
            }
            lines.append(line);
            if (const std::optional<QString> copy = secondaryCopyLine(account.storedCopy, now)) {
                lines.append(QStringLiteral("    ") + *copy);
            }
            if (!labelsByFingerprint.contains(best->fingerprint)) {
                fingerprintOrder.append(best->fingerprint);
            }
            labelsByFingerprint[best->fingerprint].append(account.label);
        } else if (!emptyItems.isEmpty()) {
            const QString unsuffixed(providers::claude::ClaudeCodePaths::kSubscriptionServiceName);
            const QString name =
                emptyItems.contains(unsuffixed) ? QStringLiteral("unsuffixed") : emptyItems.first();
            lines.append(QStringLiteral("  ") + account.label +
                         QStringLiteral(": SIGNED OUT. Keyring entry present (") + name +
                         QStringLiteral(") but its token is empty. Run `claude` and /login in "
                                        "this folder."));
        } else {
            lines.append(
                QStringLiteral("  ") + account.label + QStringLiteral(": NO LOGIN (checked ") +
                QString::number(account.items.size()) + QStringLiteral(" service name(s))"));
        }
    }
    for (const QString& print : fingerprintOrder) {
        const QStringList& labels = labelsByFingerprint.value(print);
        if (labels.size() >= 2) {
            lines.append(QStringLiteral("  SHARED TOKEN ") + print + QStringLiteral(": ") +
                         labels.join(QStringLiteral(", ")));
        }
    }
    return lines.join(QLatin1Char('\n'));
}

QString claudeAccountsSection(int accountCount, bool primaryTracked,
                              const std::optional<QString>& probe, const QString& ownLine,
                              const QString& writeBackLine)
{
    const QString own = ownLine + QLatin1Char('\n') + writeBackLine;
    const QString primary =
        primaryTracked ? QString() : QStringLiteral("Primary ~/.claude: untracked\n");
    if (accountCount == 0) {
        return QStringLiteral("Claude accounts: none discovered\n") + primary + own;
    }
    if (probe) {
        return *probe + QLatin1Char('\n') + primary + own;
    }
    return QStringLiteral("Claude accounts: ") + QString::number(accountCount) +
           QStringLiteral(" (credential probe timed out)\n") + primary + own;
}

QStringList powerSection(const Facts& facts)
{
    const qint64 minutes =
        std::max<qint64>(0, wholeSecondsBetween(facts.spawnsSince, facts.now) / 60);
    return {
        facts.processCostLine.value_or(
            QStringLiteral("Process cost: not enough uptime to average")),
        facts.kernelCostLine.value_or(QStringLiteral("Kernel cost: not enough uptime")),
        facts.widgetExtensionLine + QStringLiteral(". ") +
            (facts.liveMode ? QStringLiteral("Live mode: on (the phone asked for it)")
                            : QStringLiteral("Live mode: off")),
        QStringLiteral("Spawns, last ") + QString::number(minutes / 60) + QStringLiteral("h ") +
            QString::number(minutes % 60) + QStringLiteral("m: ") + facts.spawnSummary,
    };
}

QString backgroundCallsLine(std::optional<base::Instant> vaultJobStartedAt,
                            std::optional<base::Instant> sweepStartedAt, base::Instant now)
{
    QStringList items;
    const auto addIfStuck = [&items, now](std::optional<base::Instant> startedAt,
                                          const QString& name) {
        if (!startedAt) {
            return;
        }
        const qint64 seconds = wholeSecondsBetween(*startedAt, now);
        if (seconds > kStuckSeconds) {
            items.append(name + QLatin1Char(' ') + QString::number(seconds) + QLatin1Char('s'));
        }
    };
    addIfStuck(vaultJobStartedAt, QStringLiteral("keyring vault"));
    addIfStuck(sweepStartedAt, QStringLiteral("process sweep"));
    return QStringLiteral("Background system calls: ") +
           (items.isEmpty() ? QStringLiteral("none stuck")
                            : QStringLiteral("not returned: ") + items.join(QStringLiteral(", ")));
}

QString activityLine(const QList<activity::ActivityDay>& days, qint64 backfillVersion)
{
    QList<activity::ActivityDay> sorted = days;
    std::sort(sorted.begin(), sorted.end(),
              [](const activity::ActivityDay& a, const activity::ActivityDay& b) {
                  return a.day < b.day;
              });
    qsizetype active = 0;
    std::optional<QString> earliest;
    for (const activity::ActivityDay& day : sorted) {
        if (day.isActive()) {
            ++active;
            if (!earliest) {
                earliest = day.day;
            }
        }
    }
    return QStringLiteral("Activity: ") + QString::number(active) +
           QStringLiteral(" active days, earliest ") + earliest.value_or(QStringLiteral("none")) +
           QStringLiteral(", backfill ") +
           (backfillVersion < 1 ? QStringLiteral("pending") : QStringLiteral("done")) +
           QLatin1Char('\n');
}

QStringList widgetSelfReportLines(const QString& healthLine,
                                  const std::optional<widgets::WidgetSelfReport>& selfReport,
                                  const QString& appVersion, base::Instant now)
{
    QStringList lines{healthLine};
    if (!selfReport) {
        lines.append(QStringLiteral("Widget self-report: none on disk"));
        return lines;
    }
    const qint64 age = qint64(std::clamp(now - selfReport->recordedAt, 0.0, double(kYearSeconds)));
    lines.append(QStringLiteral("Widget self-report: ") + QString::number(age) +
                 QStringLiteral("s old, ") + selfReport->kind + QStringLiteral(", payload ") +
                 selfReport->payloadReadStatus + QStringLiteral(", resolved ") +
                 selfReport->resolvedToolID.value_or(QStringLiteral("NOTHING")));
    const bool knownVersion = !appVersion.isEmpty() && appVersion != QStringLiteral("Unknown");
    if (knownVersion && appVersion != selfReport->bundleVersion) {
        lines.append(QStringLiteral("Widget extension: VERSION MISMATCH ") +
                     selfReport->bundleVersion + QStringLiteral(" (app is ") + appVersion +
                     QLatin1Char(')'));
        lines.append(QStringLiteral("  running from ") + selfReport->bundlePath);
    } else {
        lines.append(QStringLiteral("Widget extension: ") + selfReport->bundleVersion);
    }
    return lines;
}

QStringList widgetSection(const Facts& facts)
{
    QStringList lines;
    if (!facts.hasContainer) {
        lines.append(QStringLiteral("Widget payload: NO CONTAINER (App Group unavailable)"));
    } else if (facts.payloadUpdatedAt) {
        const qint64 age = wholeSecondsBetween(*facts.payloadUpdatedAt, facts.now);
        lines.append(
            QStringLiteral("Widget payload: ") + QString::number(age) + QStringLiteral("s old") +
            (age >= kStaleSeconds ? QStringLiteral(", STALE") : QString()) + QStringLiteral(", ") +
            QString::number(facts.payloadToolCount) + QStringLiteral(" tools, ") +
            QString::number(facts.payloadEnabledCount) + QStringLiteral(" enabled"));
    } else if (facts.payloadFilePresent) {
        lines.append(QStringLiteral("Widget payload: UNREADABLE (file present, decode failed)"));
    } else {
        lines.append(QStringLiteral("Widget payload: MISSING (never written)"));
    }
    if (facts.consecutiveWriteFailures > 2) {
        lines.append(QStringLiteral("Widget container: WRITES FAILING"));
    }
    lines.append(QStringLiteral("App path: ") + facts.appPath);
    // Linux keeps no register of installed copies to compare versions with.
    lines.append(QStringLiteral("Other registered copies: not available on Linux"));
    lines += widgetSelfReportLines(facts.widgetHealthLine, facts.selfReport, facts.appVersion,
                                   facts.now);
    return lines;
}

QStringList accountFoldersLines(const std::optional<QString>& claude,
                                const std::optional<QString>& codex)
{
    QStringList lines;
    for (const std::optional<QString>& summary : {claude, codex}) {
        if (summary) {
            lines.append(*summary);
        }
    }
    if (lines.isEmpty()) {
        lines.append(QStringLiteral("Account folders: none outside the tracked accounts"));
    }
    return lines;
}

QString codexTokenSourcesLine(bool sessions, bool archived, int readable, int total)
{
    return QStringLiteral("Codex token sources: active ") + yesNo(sessions) +
           QStringLiteral(", archived ") + yesNo(archived) + QStringLiteral(", additional ") +
           QString::number(readable) + QLatin1Char('/') + QString::number(total) +
           QStringLiteral(" readable");
}

QString osLine(const std::optional<QByteArray>& osRelease)
{
    if (osRelease) {
        for (const QByteArray& raw : osRelease->split('\n')) {
            const QByteArray line = raw.trimmed();
            if (!line.startsWith("PRETTY_NAME=")) {
                continue;
            }
            QString value = QString::fromUtf8(line.mid(12)).trimmed();
            if (value.size() >= 2 &&
                (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\''))) &&
                value.endsWith(value.front())) {
                value = value.mid(1, value.size() - 2);
            }
            if (!value.isEmpty()) {
                return QStringLiteral("Linux: ") + value;
            }
        }
    }
    return QStringLiteral("Linux: unknown (no /etc/os-release)");
}

QString report(const Facts& facts)
{
    QStringList lines{
        QStringLiteral("App: Quillmere ") + facts.appVersion + QStringLiteral(" (") +
            facts.appBuild + QLatin1Char(')'),
        facts.osLine,
        QStringLiteral("Rollout ID: ") + facts.rolloutID,
        QStringLiteral("Providers: ") +
            (facts.enabledProviderNames.isEmpty()
                 ? QStringLiteral("none")
                 : facts.enabledProviderNames.join(QStringLiteral(", "))),
        QStringLiteral("Provider counts: enabled ") + QString::number(facts.enabledCount) +
            QStringLiteral(", detected ") + QString::number(facts.detectedCount) +
            QStringLiteral(", in the tray ") + QString::number(facts.menuBarCount),
    };
    lines += powerSection(facts);
    lines += facts.processGuardText.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    lines.append(backgroundCallsLine(facts.vaultJobStartedAt, facts.sweepStartedAt, facts.now));
    lines.append(activityLine(facts.activityDays, facts.backfillVersion));
    lines += widgetSection(facts);
    lines.append(facts.claudeSection);
    lines += accountFoldersLines(facts.claudeUntracked, facts.codexUntracked);
    lines.append(codexTokenSourcesLine(facts.codexSessionsPresent, facts.codexArchivedPresent,
                                       facts.codexAdditionalReadable, facts.codexAdditionalTotal));
    lines.append(facts.typeSafeLastSignIn.value_or(
        QStringLiteral("TypeSafe sign-in, last attempt: none on this computer")));
    lines.append(facts.cursorLookupLine);
    return lines.join(QLatin1Char('\n'));
}

QCoro::Task<Facts> gather(const DiagnosticsSources& sources)
{
    // Copied before the first await: the caller's struct may be a temporary.
    const DiagnosticsSources in = sources;
    const base::Clock& clock = in.clock != nullptr ? *in.clock : base::Clock::system();
    const QString home = in.home.isEmpty() ? base::paths::home() : in.home;
    Facts facts;
    facts.now = clock.now();
    facts.appVersion = services::appShortVersion();
    facts.appBuild = services::appBuildVersion();
    QFile osRelease;
    facts.osLine = osLine(base::openRegularFile(osRelease, in.osReleasePath, base::Links::follow)
                              ? std::optional<QByteArray>(osRelease.read(64 * 1024))
                              : std::nullopt);
    facts.rolloutID = in.preferences != nullptr ? services::rolloutID(*in.preferences)
                                                : QStringLiteral("Unknown");

    if (in.app != nullptr) {
        for (const core::ToolProvider* provider : in.app->orderedEnabledProviders()) {
            facts.enabledProviderNames.append(core::displayName(provider->toolID()));
        }
        facts.enabledCount = int(in.app->enabledToolIDs().size());
        facts.detectedCount = int(in.app->configuredProviders().size());
        facts.menuBarCount = int(in.app->orderedMenuBarProviders().size());
    }

    if (in.processTree != nullptr) {
        facts.processCostLine =
            in.processTree->processCostLine(in.processTree->uptimeSeconds(facts.now));
        facts.kernelCostLine = in.processTree->kernelCostLine(facts.now);
        facts.widgetExtensionLine = in.processTree->widgetExtensionCostLine(facts.now);
    } else {
        facts.widgetExtensionLine = QStringLiteral("Widget extension: not running");
    }
    facts.liveMode = in.publisher != nullptr && in.publisher->isLiveMode();
    facts.spawnsSince = facts.now;
    facts.spawnSummary = QStringLiteral("none");
    if (in.powerBudget != nullptr) {
        const platform::PowerBudget::SpawnTotals totals = in.powerBudget->spawnTotals();
        facts.spawnsSince = totals.since;
        facts.spawnSummary = platform::PowerBudget::countsSummary(totals.counts);
    }
    if (in.processGuard != nullptr) {
        facts.processGuardText = in.processGuard->diagnosticsText(facts.now);
        facts.sweepStartedAt = in.processGuard->sweepStartedAt();
    }
    if (in.vaultJobStartedAt) {
        facts.vaultJobStartedAt = in.vaultJobStartedAt();
    }
    if (in.preferences != nullptr) {
        facts.backfillVersion =
            in.preferences->integer(QStringLiteral("QM.activity.backfillVersion")).value_or(0);
    }

    // The widget section.
    const std::optional<QString> container = widgets::appGroupContainerURL();
    facts.hasContainer = container.has_value();
    if (container) {
        const widgets::WidgetPayload payload = widgets::WidgetPayload::read().first;
        if (payload.updatedAt > base::Instant::distantPast()) {
            facts.payloadUpdatedAt = payload.updatedAt;
        }
        facts.payloadToolCount = int(payload.tools.size());
        facts.payloadEnabledCount = int(payload.enabledToolIDs.size());
        facts.payloadFilePresent =
            QFileInfo::exists(QDir(*container).filePath(QStringLiteral("widget-payload.json")));
        facts.selfReport = widgets::WidgetSelfReport::load();
    }
    facts.consecutiveWriteFailures = widgets::WidgetPayload::consecutiveWriteFailures();
    facts.appPath = in.appPath.isEmpty()
                        ? QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()
                        : in.appPath;
    facts.widgetHealthLine = in.publisher != nullptr ? in.publisher->health().logLine()
                                                     : widgets::WidgetHealth().logLine();

    // Account folders and Codex's sources.
    QList<accounts::AppAccount> claudeAccounts;
    bool primaryTracked = false;
    if (in.discovery != nullptr) {
        claudeAccounts = in.discovery->claudeAccounts();
        primaryTracked = std::any_of(claudeAccounts.begin(), claudeAccounts.end(),
                                     [](const accounts::AppAccount& a) { return a.isPrimary; });
        facts.claudeUntracked = in.discovery->untrackedSummary(accounts::AccountKind::Claude);
        facts.codexUntracked = in.discovery->untrackedSummary(accounts::AccountKind::Codex);
    }
    const QDir codexHome(QDir(home).filePath(QStringLiteral(".codex")));
    facts.codexSessionsPresent = entryExists(codexHome.filePath(QStringLiteral("sessions")));
    facts.codexArchivedPresent =
        entryExists(codexHome.filePath(QStringLiteral("archived_sessions")));
    if (in.app != nullptr) {
        if (const providers::codex::CodexUsageViewModel* codex = in.app->codexVM()) {
            const QStringList& extra = codex->additionalSessionDirectories();
            facts.codexAdditionalTotal = int(extra.size());
            facts.codexAdditionalReadable = readableFolderCount(extra);
        }
    }
    facts.typeSafeLastSignIn =
        providers::typesafe::TypeSafeLoginService::shared().lastSignInDescription();
    facts.cursorLookupLine = providers::cursor::CursorSessionSource::statusLine();

    if (in.activity != nullptr) {
        facts.activityDays = co_await in.activity->allDays();
    }

    // The Claude section. The probe waits on the keyring; the report waits for it only until
    // the deadline and drops a later answer.
    const auto box = std::make_shared<ProbeBox>();
    ProbeInput input{in.keychain, claudeAccounts, home, facts.now};
    base::startDetached([box, input]() -> QCoro::Task<> {
        ProbeResult result;
        if (input.keychain != nullptr) {
            const std::optional<providers::claude::ClaudeCredentials> stored =
                co_await input.keychain->loadAppCredentials();
            result.own = ownCredentialOf(stored);
        }
        const QList<ClaudeAccountItems> items = co_await probeItems(input);
        result.accountsText = claudeAccountProbe(
            items, result.own ? result.own->refreshToken : std::nullopt, input.now);
        box->value = result;
        Q_EMIT box->settled();
    });
    if (!box->value) {
        QTimer::singleShot(in.probeDeadline, box.get(),
                           [raw = box.get()] { Q_EMIT raw->settled(); });
        co_await base::nextSignal(box.get(), &ProbeBox::settled);
    }
    std::optional<Diagnostics::OwnCredential> own;
    std::optional<QString> probe;
    if (box->value) {
        own = box->value->own;
        probe = box->value->accountsText;
    } else if (in.keychain != nullptr) {
        // The copy read at start, when the keyring keeps us waiting now.
        own = ownCredentialOf(in.keychain->storedAppCredentials());
    }
    const QString ownLine = ownClaudeCredentialLine(own, facts.now);
    const QString writeBackLine =
        in.keychain != nullptr ? in.keychain->writeBackStatusLine(
                                     QDir(home).filePath(QStringLiteral(".claude")), facts.now)
                               : QString();
    facts.claudeSection = claudeAccountsSection(int(claudeAccounts.size()), primaryTracked, probe,
                                                ownLine, writeBackLine);
    co_return facts;
}

QCoro::Task<QString> diagnosticsReport(const DiagnosticsSources& sources)
{
    const DiagnosticsSources in = sources;
    const Facts facts = co_await gather(in);
    co_return report(facts);
}

} // namespace Diagnostics

DiagnosticsSources DiagnosticsSources::forProgram(app::AppViewModel& app)
{
    DiagnosticsSources sources;
    sources.app = &app;
    sources.publisher = &widgets::publisher::WidgetSnapshotPublisher::shared();
    if (providers::claude::ClaudeUsageViewModel* claude = app.claudeVM()) {
        sources.keychain = &claude->keychain();
    }
    sources.discovery = &app.accountDiscovery();
    sources.activity = &activity::ActivityStore::shared();
    sources.preferences = &app.preferences();
    static const platform::ProcessTree processTree;
    sources.processTree = &processTree;
    sources.processGuard = &system::ChildProcessGuard::shared();
    sources.powerBudget = &platform::PowerBudget::shared();
    return sources;
}

} // namespace quillmere::ui::settings

#include "DiagnosticsReport.moc"
