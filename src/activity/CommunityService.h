#pragma once

#include "base/Instant.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUrl>

#include <optional>

namespace quillmere::base {
class Preferences;
}
namespace quillmere::system {
class DesktopServices;
class SecretStore;
} // namespace quillmere::system

namespace quillmere::activity {

enum class CommunityState { PrivateOnly, Community, PublicProfile };
QString toRaw(CommunityState state);
std::optional<CommunityState> communityStateFromRaw(QStringView raw);

// The client of the community ranking service: the user's community state, handle, last sync
// and last ranking (restored from the preferences, and followed there when whoever syncs the
// ranking writes them later), joining, and opening the community page.
// The service lives at the preference "QM.community.baseURL"; while that is empty, or not an
// https address (plain http only to this computer), nothing is sent and no page opens. The
// member token is read from the keyring only and never logged. Main thread.
class CommunityService : public QObject {
    Q_OBJECT

public:
    struct RankingEntry {
        QString period;
        QString periodLabel;
        qint64 rank = 0;
        qint64 population = 0;
        QString rankLabel;
        std::optional<QString> percentile;
        std::optional<qint64> movement;
        std::optional<QString> cohortLabel;

        bool operator==(const RankingEntry&) const = default;
        QJsonObject toJson() const;
        static std::optional<RankingEntry> fromJson(const QJsonObject& json);
    };
    struct RankingSnapshot {
        QList<RankingEntry> global;
        QList<RankingEntry> providers;
        std::optional<RankingEntry> country;
        QStringList achievements;
        base::Instant fetchedAt; // stored as seconds since 2001

        bool operator==(const RankingSnapshot&) const = default;
        QJsonObject toJson() const;
        static std::optional<RankingSnapshot> fromJson(const QJsonObject& json);
    };

    static inline const QString kBaseUrlKey = QStringLiteral("QM.community.baseURL");
    static inline const QString kStateKey = QStringLiteral("QM.community.state");
    static inline const QString kHandleKey = QStringLiteral("QM.community.handle");
    static inline const QString kLastSyncKey = QStringLiteral("QM.community.lastSync");
    static inline const QString kRankingKey = QStringLiteral("QM.community.ranking");
    // The keyring item holding the member's bearer token.
    static inline const QString kTokenService = QStringLiteral("Quillmere Community");
    static inline const QString kTokenAccount = QStringLiteral("member-token");
    static constexpr int kTimeoutMs = 10000;
    static constexpr double kSyncInterval = 21600.0;

    // All three must outlive the service (the program's own do).
    CommunityService(base::Preferences& preferences, system::SecretStore& secrets,
                     system::DesktopServices& desktop, QObject* parent = nullptr);
    static CommunityService& shared();

    CommunityState state() const { return m_state; }
    void setState(CommunityState state);
    std::optional<QString> handle() const { return m_handle; }
    void setHandle(const std::optional<QString>& handle);
    std::optional<base::Instant> lastSync() const { return m_lastSync; }
    bool isBusy() const { return m_busy; }
    std::optional<RankingSnapshot> ranking() const { return m_ranking; }
    void setRanking(const std::optional<RankingSnapshot>& ranking);

    // The base address without a trailing "/", or nullopt while none usable is set.
    std::optional<QString> baseUrl() const;
    // base + path ("/api/community/v1/join"); nullopt without a base.
    std::optional<QString> endpoint(const QString& path) const;
    // base + "/@" + the handle as one percent-encoded path segment.
    std::optional<QUrl> profileURL() const;
    static QString inviteHeadline(qint64 streak);

    // True when the community accepted the user; sends nothing without a base or a token.
    QCoro::Task<bool> join(bool shareProviders);
    // Opens the session address the service hands out (https on the configured host only),
    // else the plain community page. Nothing opens without a base.
    QCoro::Task<> openCommunityPage();
    QCoro::Task<std::optional<QString>> memberToken();
    // One POST; the reply's object only for status 200 with a JSON object body.
    QCoro::Task<std::optional<QJsonObject>> post(QString address, QJsonObject body,
                                                 std::optional<QString> token);

Q_SIGNALS:
    void stateChanged();
    void handleChanged();
    void lastSyncChanged();
    void busyChanged();
    void rankingChanged();

private:
    void setBusy(bool busy);
    void setLastSync(std::optional<base::Instant> lastSync);
    // The stored snapshot; nullopt when there is none or it does not decode.
    std::optional<RankingSnapshot> storedRanking() const;

    base::Preferences& m_preferences;
    system::SecretStore& m_secrets;
    system::DesktopServices& m_desktop;
    CommunityState m_state = CommunityState::PrivateOnly;
    std::optional<QString> m_handle;
    std::optional<base::Instant> m_lastSync;
    bool m_busy = false;
    std::optional<RankingSnapshot> m_ranking;
};

} // namespace quillmere::activity
