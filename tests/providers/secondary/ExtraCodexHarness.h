#pragma once

#include "base/Clock.h"
#include "base/Preferences.h"
#include "providers/ReplyTable.h"
#include "providers/codex/CodexBankedResetExpiryNotifier.h"
#include "providers/codex/CodexWebUsageService.h"
#include "providers/secondary/SecondaryCodexAccountVM.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>
#include <optional>

namespace quillmere::providers::secondary::testing {

inline const base::Instant kExtraCodexNow = base::Instant::fromSecondsSince1970(1'800'000'000);
inline constexpr const char* kExtraCodexUsagePath = "/backend-api/wham/usage";
inline constexpr const char* kExtraCodexCreditsPath = "/backend-api/wham/rate-limit-reset-credits";
inline constexpr const char* kExtraCodexConsumePath =
    "/backend-api/wham/rate-limit-reset-credits/consume";

inline codex::CodexRateLimits codexLimits(const codex::CodexRateLimitWindow& session,
                                          const codex::CodexRateLimitWindow& week)
{
    codex::CodexRateLimits limits;
    limits.primary = session;
    limits.secondary = week;
    return limits;
}

// An unsigned JWT of one ChatGPT account; `tag` tells tokens of the same account apart.
inline QString extraCodexToken(const QString& accountId, const QString& tag = QStringLiteral("1"))
{
    const QJsonObject claims{{QStringLiteral("https://api.openai.com/auth"),
                              QJsonObject{{QStringLiteral("chatgpt_account_id"), accountId}}},
                             {QStringLiteral("tag"), tag}};
    const QByteArray payload =
        QJsonDocument(claims)
            .toJson(QJsonDocument::Compact)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QStringLiteral("eyJhbGciOiJub25lIn0.") + QString::fromLatin1(payload) +
           QStringLiteral(".sig");
}

// Extra Codex accounts over a temporary home: the web service plays against a loopback host,
// the app server is a counted fake unless a test asks for the real client, notices go nowhere.
class ExtraCodexHarness {
public:
    ExtraCodexHarness()
        : m_preferences(m_home.file(QStringLiteral("prefs.json")))
    {
    }

    static accounts::AppAccount account(int index, const QString& folder)
    {
        accounts::AppAccount made;
        made.id = QStringLiteral("codex-") + folder;
        made.kind = accounts::AccountKind::Codex;
        made.index = index;
        made.configDir = QString();
        return made;
    }

    accounts::AppAccount homeAccount(int index = 2,
                                     const QString& folder = QStringLiteral(".codex-work"))
    {
        accounts::AppAccount made = account(index, folder);
        made.configDir = m_home.file(folder);
        QDir().mkpath(made.configDir);
        return made;
    }

    std::unique_ptr<SecondaryCodexAccountVM> make(const accounts::AppAccount& account,
                                                  bool realAppServer = false)
    {
        SecondaryCodexAccountVM::Environment environment;
        environment.clock = &m_clock;
        environment.preferences = &m_preferences;
        environment.web = &m_web;
        environment.expiryNotifier = &m_notifier;
        environment.offlineSince = [this] { return m_offlineSince; };
        environment.shortLabel = [](const accounts::AppAccount& shown) {
            return QStringLiteral("CO") + QString::number(shown.index);
        };
        environment.accountTitle = [](const accounts::AppAccount&) {
            return QStringLiteral("Codex (Work)");
        };
        environment.parserCacheFolder = m_home.file(QStringLiteral("parser-cache"));
        if (!realAppServer) {
            environment.appServer =
                [this](std::optional<QString>) -> QCoro::Task<codex::CodexRPCService::Result> {
                ++m_appServerRuns;
                const codex::CodexRPCService::Result answer = m_appServerAnswer;
                if (m_appServerDelay > 0.0) {
                    co_await m_clock.sleep(m_appServerDelay);
                }
                co_return answer;
            };
        }
        return std::make_unique<SecondaryCodexAccountVM>(account, environment);
    }

    // Writes "auth.json" with `token`; returns its path.
    QString writeAuth(const accounts::AppAccount& account, const QString& token)
    {
        const QJsonObject auth{
            {QStringLiteral("tokens"),
             QJsonObject{{QStringLiteral("access_token"), token},
                         {QStringLiteral("refresh_token"), QStringLiteral("r")}}}};
        const QString path = account.configDir + QStringLiteral("/auth.json");
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(QJsonDocument(auth).toJson());
        file.close();
        return path;
    }

    // A usage reply: the session and the week with their use and seconds to reset.
    static std::string usageReply(double session, double week, double sessionReset = 9000.0,
                                  double weekReset = 259200.0,
                                  std::optional<int> bankedCount = std::nullopt)
    {
        QJsonObject body{
            {QStringLiteral("plan_type"), QStringLiteral("plus")},
            {QStringLiteral("rate_limit"),
             QJsonObject{{QStringLiteral("primary_window"),
                          QJsonObject{{QStringLiteral("used_percent"), session},
                                      {QStringLiteral("limit_window_seconds"), 18000},
                                      {QStringLiteral("reset_after_seconds"), sessionReset}}},
                         {QStringLiteral("secondary_window"),
                          QJsonObject{{QStringLiteral("used_percent"), week},
                                      {QStringLiteral("limit_window_seconds"), 604800},
                                      {QStringLiteral("reset_after_seconds"), weekReset}}}}}};
        if (bankedCount) {
            body.insert(QStringLiteral("rate_limit_reset_credits"),
                        QJsonObject{{QStringLiteral("available_count"), *bankedCount}});
        }
        return QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString();
    }

    qsizetype requestsTo(const std::string& path) const
    {
        qsizetype count = 0;
        for (const quillmere::testing::RecordedRequest& request : m_host.requests()) {
            count += request.path == path ? 1 : 0;
        }
        return count;
    }

    quillmere::testing::TempHome m_home;
    base::ManualClock m_clock{kExtraCodexNow};
    base::Preferences m_preferences;
    quillmere::testing::ReplyHost m_host;
    codex::CodexWebUsageService m_web{m_clock, codex::CodexTokenRenewer(),
                                      codex::CodexWebSettings{m_host.base(), m_host.base()}};
    codex::CodexBankedResetExpiryNotifier m_notifier{
        m_clock, [] { return static_cast<system::UserNotificationCenter*>(nullptr); }};
    std::optional<base::Instant> m_offlineSince;
    int m_appServerRuns = 0;
    double m_appServerDelay = 0.0; // virtual seconds the fake app server takes to answer
    codex::CodexRPCService::Result m_appServerAnswer{
        std::nullopt, codex::CodexServiceError::of(codex::CodexServiceError::Kind::Timeout)};
};

} // namespace quillmere::providers::secondary::testing
