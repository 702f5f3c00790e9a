#pragma once

#include "base/Instant.h"
#include "sync/DirectToken.h"
#include "sync/SharedTokenVault.h"

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quillmere::base {
class Clock;
}
namespace quillmere::providers::claude {
class KeychainService;
}
namespace quillmere::providers::codex {
class CodexKeychainService;
}
namespace quillmere::providers::secondary {
class SecondaryClaudeAccountVM;
}
namespace quillmere::system {
class CloudKeyValueStore;
class SecretStore;
} // namespace quillmere::system

namespace quillmere::sync {

// What the exporter uses; an empty member takes the program's own object. Whatever is given
// must outlive the exporter.
struct DirectFetchExporterEnvironment {
    base::Clock* clock = nullptr;
    system::CloudKeyValueStore* store = nullptr;
    // Holds the staged items and the extra Claude accounts' stored copies. Default: the
    // desktop keyring.
    system::SecretStore* secrets = nullptr;
    // Claude Code's default folder is "<home>/.claude". Default: $HOME.
    QString home;
};

// Where this computer's sign-ins come from; each is asked afresh on every pass, and an empty
// function or a null answer gives no token of that kind.
struct DirectTokenSources {
    std::function<providers::claude::KeychainService*()> claude;
    std::function<providers::codex::CodexKeychainService*()> codex;
};

// Keeps the phone's staged tokens (SharedTokenVault) in step with what the phone asks for in
// the sync folder ("QM.directfetch.req.claude", "QM.directfetch.req.codex") and when it last
// checked in. While staging is allowed, the phone checked in within 30 days and asks for
// something, a pass stages the default Claude account's, the Codex and the extra Claude
// accounts' tokens, rewriting an item only when its access token, refresh token or expiry
// changed; once one of those lapses, the next pass removes every staged item. The widget
// publisher runs a pass after each of its own; every change of the sync folder from elsewhere
// runs one more with the last decision.
//
// Keyring work runs as one vault job at a time: a pass that finds a job outstanding does
// nothing (and logs a fault once when it has been outstanding for more than 30 s), so a keyring
// that stops answering never piles up work. Main thread; `shared()` is the program's one.
class DirectFetchExporter : public QObject {
    Q_OBJECT

public:
    using Environment = DirectFetchExporterEnvironment;
    // One pair per extra Claude account, in the application's order: the key "claude:<id>" and
    // the account's live token, absent while the account holds none.
    using SecondaryTokenList = QList<QPair<QString, std::optional<DirectToken>>>;

    // One staging pass's plan, copied into its vault job.
    struct StagePlan {
        QList<DirectProvider> requested; // in case order
        bool requestChanged = false;
        std::optional<DirectToken> codex;
        std::optional<DirectToken> claude;
        QMap<QString, DirectToken> secondaries;
        // When present, a staged "claude:" item whose key is not in it is removed.
        std::optional<QSet<QString>> sweepAgainst;
    };

    static inline const QString kRequestPrefix = QStringLiteral("QM.directfetch.req.");
    static constexpr double kStuckAfter = 30.0;

    explicit DirectFetchExporter(Environment environment = {}, QObject* parent = nullptr);
    ~DirectFetchExporter() override;
    static DirectFetchExporter& shared();

    // Once: keeps `sources` and follows the sync folder's changes from elsewhere. Runs no pass
    // by itself; later calls do nothing.
    void start(DirectTokenSources sources);
    // One staging pass. `exportAllowed`: the mirror setting is on and the phone checked in
    // lately. `secondaryTokens`: the extra Claude accounts; absent reuses the last list given
    // and never removes a staged extra account.
    void stageRequestedTokens(bool exportAllowed,
                              std::optional<SecondaryTokenList> secondaryTokens);

    // The list the publisher passes: each extra Claude account's live sign-in as a token made
    // at `now`, keyed "claude:" and its folder name without outer dots.
    static SecondaryTokenList
    secondaryTokenList(const QList<providers::secondary::SecondaryClaudeAccountVM*>& viewModels,
                       base::Instant now);
    // The extra accounts' tokens: each listed pair's own token, else the stored copy's under the
    // same key; keys only the copies hold are left out.
    static QMap<QString, DirectToken> mergeSecondaries(const SecondaryTokenList& list,
                                                       const QMap<QString, DirectToken>& copies);

    // This computer's sign-ins as tokens made now; none where a source cannot be read. The
    // default Claude account: the sign-in in use, else our own keyring item, else Claude Code's
    // file or keyring item, taking the first that has a record; without a usable token there,
    // Claude Code's file read on its own.
    QCoro::Task<std::optional<DirectToken>> claudeToken();
    // The Codex web sign-in held in memory, else the one in the keyring.
    QCoro::Task<std::optional<DirectToken>> codexToken();
    // The extra Claude accounts' stored copies in the keyring, by key "claude:<id>".
    QCoro::Task<QMap<QString, DirectToken>> secondaryFileTokens();

    bool hasStagedTokens() const { return m_hasStagedTokens; }
    bool lastStageDecision() const { return m_lastStageDecision; }
    bool isVaultJobRunning() const { return m_vaultJobStartedAt.has_value(); }

Q_SIGNALS:
    // After a vault job returned and its completion ran.
    void vaultJobFinished();

private:
    using VaultJob = std::function<QCoro::Task<int>()>;

    void runVaultJob(VaultJob job, std::function<void(int)> then);
    QCoro::Task<> awaitVaultJob(VaultJob job, std::function<void(int)> then);
    // Gathers the tokens (reading the keyring may suspend) and stages them.
    QCoro::Task<int> gatherAndStage(QList<DirectProvider> requested, bool requestChanged,
                                    SecondaryTokenList list, bool listGiven);
    void unstageFinished(int left);

    // The vault jobs; they use only what they are given.
    static QCoro::Task<int> stage(SharedTokenVault vault, StagePlan plan);
    static QCoro::Task<int> unstageAll(SharedTokenVault vault);
    static QCoro::Task<bool> tokenDiffers(SharedTokenVault vault, DirectToken token, QString key);

    Environment m_environment;
    std::unique_ptr<system::SecretStore> m_ownedSecrets;
    DirectTokenSources m_sources;
    bool m_startedObserving = false;
    bool m_lastStageDecision = false;
    std::optional<QList<DirectProvider>> m_lastRequested;
    bool m_hasStagedTokens = false;
    SecondaryTokenList m_lastSecondaryTokens;
    std::optional<QSet<QString>> m_lastSecondaryKeys;
    std::optional<base::Instant> m_vaultJobStartedAt;
    bool m_stuckJobLogged = false;
};

} // namespace quillmere::sync
