#pragma once

#include "base/Instant.h"
#include "widgets/contract/LiveActivityContentPayload.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace quillmere::base {
class Preferences;
}
namespace quillmere::providers {
struct ProviderReply;
}
namespace quillmere::system {
class CloudKeyValueStore;
class SecretStore;
} // namespace quillmere::system
namespace quillmere::widgets {
struct WidgetPayload;
}

namespace quillmere::sync {

// Keeps the live activity on the user's phone current through the live-feed relay, an https
// service at "QM.push.relayURL" (else $QM_LIVE_RELAY_URL). The widget publisher calls
// pushUpdate() after every pass; the pusher decides by itself what is due: an update for the
// phone's live push token when the content changed (at most one every 5 s, unless the token
// changed) or a minute has passed, and a wake to the sibling "wake" endpoint for its silent push
// token when the content differs from the last wake's and 300 s have passed. One request of
// each kind is out at a time; nothing is persisted. Both go through the proxy-aware credential
// session with the same-host redirect guard, carrying the relay secret in "x-relay-secret".
//
// The secret lives in the keyring; one still in the preference "QM.push.relaySecret" is moved
// there on the first pass, and $QM_LIVE_RELAY_SECRET stands in only while none is stored. It is
// never logged; neither are push tokens, nor the relay's replies but as fingerprints. Main thread;
// never reports an error to its caller.
class LiveActivityPusher : public QObject {
    Q_OBJECT

public:
    static inline const QString kRelayURLKey = QStringLiteral("QM.push.relayURL");
    static inline const QString kLegacySecretKey = QStringLiteral("QM.push.relaySecret");
    static constexpr const char* kRelayURLVariable = "QM_LIVE_RELAY_URL";
    static constexpr const char* kRelaySecretVariable = "QM_LIVE_RELAY_SECRET";
    // The keyring item holding the relay secret.
    static inline const QString kSecretService = QStringLiteral("Quillmere Live Feed");
    static inline const QString kSecretAccount = QStringLiteral("relay-secret");
    static inline const QString kLivePushTokenKey = QStringLiteral("QM.coord.livePushToken");
    static inline const QString kSilentPushTokenKey = QStringLiteral("QM.coord.silentPushToken");
    static constexpr double kUnchangedSpacing = 60.0;
    static constexpr double kUpdateSpacing = 5.0;
    static constexpr double kWakeSpacing = 300.0;
    static constexpr int kTimeoutMs = 10000;
    static constexpr qint64 kStaleSeconds = 1800;
    static constexpr qsizetype kLoggedReplyBytes = 512;

    // A null entry stands for the program's own object. What is given must outlive the pusher.
    struct Environment {
        base::Preferences* preferences = nullptr;
        system::CloudKeyValueStore* cloud = nullptr;
        system::SecretStore* secrets = nullptr;
        // Plain http to this computer as a relay: for tests against a loopback relay only.
        bool allowLoopbackHttp = false;
    };

    explicit LiveActivityPusher(Environment environment, QObject* parent = nullptr);
    ~LiveActivityPusher() override;
    // The program's one pusher, over its preferences, sync folder and keyring.
    static LiveActivityPusher& shared();

    // The feed's content for `payload` at `now`: the connected, enabled records with a quota
    // headline, most urgent first (a record whose percent is not a number cannot be ordered and
    // is left out). std::nullopt when none is eligible. Pure.
    static std::optional<widgets::LiveActivityContentPayload>
    makePayload(const widgets::WidgetPayload& payload, base::Instant now);
    // The wake endpoint: `relay` with its last path component replaced by "wake" ("/wake" for
    // an address without a path).
    static QUrl wakeURL(const QUrl& relay);

    // One call per publish pass with the payload just written and the publisher's now.
    void pushUpdate(const widgets::WidgetPayload& payload, base::Instant now);
    // The relay address read afresh; none when unset, empty, unparsable or not https.
    std::optional<QUrl> relayURL() const;
    // The relay secret read afresh: the preference's value while it has not moved into the
    // keyring yet (an empty one is none), else the keyring's, else $QM_LIVE_RELAY_SECRET when set
    // and not empty. A keyring that cannot be read is logged without the secret.
    QCoro::Task<std::optional<QByteArray>> relaySecret();

    // The wake decision of one pass: a wake for the silent push token when the content differs
    // from the last wake's and the last wake is 300 s old.
    void pushWakeIfNeeded(const widgets::WidgetPayload& payload, const QUrl& relay,
                          base::Instant now);

    // Sends one update or wake request and judges its answer. The push* calls start them.
    QCoro::Task<> sendUpdate(QString token, widgets::LiveActivityContentPayload content, QUrl relay,
                             base::Instant now);
    QCoro::Task<> sendWake(QString token, QUrl relay);

    bool isUpdateInFlight() const { return m_inFlight; }
    bool isWakeInFlight() const { return m_wakeInFlight; }
    const std::optional<QString>& lastSignature() const { return m_lastSignature; }
    const std::optional<base::Instant>& lastSentAt() const { return m_lastSentAt; }
    const std::optional<QString>& lastWakeSignature() const { return m_lastWakeSignature; }
    const std::optional<base::Instant>& lastWakeAt() const { return m_lastWakeAt; }

Q_SIGNALS:
    // After a started request has ended, whatever its outcome.
    void updateFinished();
    void wakeFinished();

private:
    // POSTs `body` as JSON with the relay secret, through the guarded credential session.
    QCoro::Task<providers::ProviderReply> postToRelay(QUrl url, QByteArray body);
    // Starts moving a secret kept in the preferences into the keyring, once a run: a keyring
    // that refuses is not asked again on every pass.
    void moveLegacySecretOnce();
    QCoro::Task<> moveLegacySecret(QString secret);

    Environment m_environment;
    std::optional<QString> m_lastSignature;
    std::optional<base::Instant> m_lastSentAt;
    std::optional<QString> m_lastToken;
    bool m_inFlight = false;
    std::optional<QString> m_lastWakeSignature;
    std::optional<base::Instant> m_lastWakeAt;
    bool m_wakeInFlight = false;
    bool m_triedLegacyMove = false;
};

} // namespace quillmere::sync
