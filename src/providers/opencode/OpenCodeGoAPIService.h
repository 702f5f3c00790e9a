#pragma once

#include "base/Instant.h"
#include "providers/opencode/OpenCodeGoWindow.h"
#include "providers/opencode/OpenCodeHosts.h"

#include <QByteArray>
#include <QCoroTask>
#include <QFuture>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

namespace quillmere::providers::keys {
struct ProviderKeyAccount;
}

namespace quillmere::providers::opencode {

struct OpenCodeV2SignIn;

// Reads the OpenCode Go windows of one credential at a time from OpenCode's usage endpoint.
// Per credential id it keeps the last answer (reused for 300 s, good or bad) and the last good
// windows, and runs at most one request; a second caller joins it. Also resolves which
// credential to use. Main thread; the view model owns the one instance.
class OpenCodeGoAPIService : public QObject {
    Q_OBJECT

public:
    // What the usage endpoint is asked with.
    struct Credential {
        QString token;
        std::optional<QString> orgID;
        QString id; // "opencode-v2:<row>" for a database sign-in, else the token itself
        std::optional<base::Instant> expiresAt;

        bool operator==(const Credential&) const = default;
        // Organisation and expiry only: neither the token nor the id.
        QString debugDescription() const;
    };

    struct AccountResult {
        enum class Kind { windows, rejected, unavailable };
        Kind kind = Kind::unavailable;
        QList<OpenCodeGoWindow> windows; // non-empty exactly for Kind::windows

        bool operator==(const AccountResult&) const = default;
    };

    // Called once per request sent, with the source name "opencode-go-api".
    using RequestRecorder = std::function<void(const QString& source)>;

    static constexpr double kReuseSeconds = 300.0;

    explicit OpenCodeGoAPIService(OpenCodeHosts hosts, RequestRecorder recordRequest = {},
                                  QObject* parent = nullptr);
    ~OpenCodeGoAPIService() override;

    // The credential's reading as of `now`: reused within 300 s of the last attempt, else
    // joined to the request under way, else asked. Never fails.
    QCoro::Task<AccountResult> usage(Credential credential, base::Instant now);
    // The last good windows after asking (or, for an expired credential, without asking and
    // only those not yet reset); nullopt when it never had any or was last refused.
    QCoro::Task<std::optional<QList<OpenCodeGoWindow>>> cachedWindows(Credential credential,
                                                                      base::Instant now);
    // Drops the state of every credential id outside `keep`.
    void forgetStates(const QSet<QString>& keep);

    static AccountResult result(int status, const QByteArray& body);
    // The rolling, weekly and monthly windows of a reply, at most one of each, in that order.
    static QList<OpenCodeGoWindow> parseWindows(const QByteArray& body);

    // The primary credential: OPENCODE_API_KEY, else the database sign-in, else (for an older
    // OpenCode or no database) a key in an auth file of OpenCode's data folders.
    static std::optional<Credential> credential(const std::optional<OpenCodeV2SignIn>& signIn,
                                                const QStringList& dataDirectories);
    // OPENCODE_API_KEY, trimmed; nullopt when unset or blank.
    static std::optional<QString> environmentKey();
    // A key text under an entry whose name starts with "opencode", at most three levels deep.
    static std::optional<QString> findKey(const QJsonObject& object, int depth, bool underOpenCode);
    // The extra Go keys with their display labels, without the one equal to `excluding`.
    static QList<std::pair<keys::ProviderKeyAccount, QString>>
    extraAccounts(const QList<keys::ProviderKeyAccount>& accounts,
                  const std::optional<QString>& excluding);

private:
    struct KeyState {
        std::optional<QList<OpenCodeGoWindow>> lastWindows;
        std::optional<AccountResult> lastResult;
        std::optional<base::Instant> lastAttemptAt;
    };

    QCoro::Task<AccountResult> fetch(Credential credential);

    const OpenCodeHosts m_hosts;
    const RequestRecorder m_recordRequest;
    QHash<QString, KeyState> m_states;
    QHash<QString, QFuture<AccountResult>> m_inFlight;
};

} // namespace quillmere::providers::opencode
