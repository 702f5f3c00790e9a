#pragma once

#include "base/Instant.h"
#include "providers/copilot/CopilotAuthInfo.h"
#include "providers/copilot/CopilotError.h"
#include "providers/copilot/CopilotUsageSummary.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillmere::base {
class Clock;
class Preferences;
} // namespace quillmere::base

namespace quillmere::providers::copilot {

// A quota read: the summary, or why there is none.
struct CopilotFetchResult {
    std::optional<CopilotUsageSummary> summary;
    CopilotError error; // meaningful only without a summary

    bool operator==(const CopilotFetchResult&) const = default;
};

// The Copilot provider's one worker: finds the GitHub command line's credentials (by running
// `gh`, else from its hosts file) and reads the premium-request allowance and billing lines from
// the GitHub API. It keeps no reading; the view model caches and schedules. Lives on the main
// thread; its coroutines run one pass at a time because the view model never starts two, and
// give up quietly when the service goes while they wait.
class CopilotAPIService : public QObject {
public:
    static constexpr double kCliTimeout = 15.0;
    static constexpr double kMissMemory = 1800.0;
    static constexpr qint64 kHostsFileLimit = 1 << 20;
    static constexpr qint64 kCliOutputLimit = 64 << 10;

    struct Config {
        QString baseURL = QStringLiteral("https://api.github.com");
        QString billingAPIVersion = QStringLiteral("2026-03-10");
        QString home; // default: $HOME
        // Where `gh` is looked for, in order; default: copilotGhCandidates(home).
        QStringList ghCandidates;
        // Run with the one argument "gh", no shell around it, when no candidate has it.
        QString whichProgram = QStringLiteral("/usr/bin/which");
        QString hostsFile; // default: copilotHostsFile()
        // Times the runs of `gh`; default: the service's clock.
        base::Clock* processClock = nullptr;
    };

    // `clock` and `preferences` outlive the service.
    CopilotAPIService(Config config, base::Clock& clock, base::Preferences& preferences,
                      QObject* parent = nullptr);

    const Config& config() const { return m_config; }

    // ---- Credentials ------------------------------------------------------------------------
    // The path of an executable `gh`. A found path is re-tested on every call; a miss is believed
    // for 1800 s.
    QCoro::Task<std::optional<QString>> ghPath();
    // Up to three tries with `gh` (0.6 s and 1.4 s apart), then the hosts file. Stores the login
    // found under "QM.copilot.cachedUsername". Never fails; nullopt when nothing usable is found.
    QCoro::Task<std::optional<CopilotAuthInfo>> resolveAuth();
    QCoro::Task<std::optional<QString>> readGhToken();
    QCoro::Task<std::optional<QString>> readGhLogin();
    // One run of `program` (15 s, then stopped): its standard output trimmed of white space when
    // it exits with 0 and prints UTF-8 that is not blank; nullopt otherwise.
    QCoro::Task<std::optional<QString>> runCopilotCLI(QString program, QStringList arguments);
    // The token and user of GitHub's public host in the hosts file; nullopt unless both are
    // there. Only a regular file of at most 1 MiB is read.
    std::optional<std::pair<QString, QString>> readHostsFileCredentials() const;
    // gh's six usual places in order: /usr/local/bin, Homebrew's bin folder, /usr/bin, NixOS's
    // system profile, ~/.local/bin and ~/bin. PATH is left to `which`.
    static QStringList copilotGhCandidates(const QString& home);
    // $GH_CONFIG_DIR/hosts.yml, else $XDG_CONFIG_HOME/gh/hosts.yml, else
    // ~/.config/gh/hosts.yml.
    static QString copilotHostsFile(const QString& home);
    // The pair of a hosts file's text; nullopt without a complete public-host entry.
    static std::optional<std::pair<QString, QString>> parseHostsFile(const QString& text);

    // ---- GitHub API -------------------------------------------------------------------------
    // The quota endpoint; on 404 the billing report of the month.
    QCoro::Task<CopilotFetchResult> fetchUsage(QString token, QString username);
    QCoro::Task<CopilotFetchResult> fetchBillingUsage(QString token, QString username);
    // The month's billing lines; empty on any failure.
    QCoro::Task<QList<CopilotUsageItem>> fetchBillingItems(QString token, QString username);

    // The body of a quota reply 200; invalidResponse for anything but a quota object.
    CopilotFetchResult parseQuotaReply(const QByteArray& body) const;
    // The body of a billing report 200; invalidResponse for a body that is not a JSON object.
    static CopilotFetchResult parseBillingReply(const QByteArray& body, base::Instant cycleStart,
                                                base::Instant cycleEnd);
    static QList<CopilotUsageItem> parseUsageItems(const QJsonObject& object);
    static qint64 copilotJSONInt(const QJsonValue& value);
    static double copilotJSONDouble(const QJsonValue& value);

private:
    // The first candidate that is an executable file, else the absolute path `which` prints.
    QCoro::Task<std::optional<QString>> locateGhExecutable();
    struct GhLookup {
        std::optional<QString> path;
        base::Instant at;
    };

    Config m_config;
    base::Clock& m_clock;             // outlives the service
    base::Preferences& m_preferences; // outlives the service
    std::optional<GhLookup> m_ghLookup;
};

} // namespace quillmere::providers::copilot
