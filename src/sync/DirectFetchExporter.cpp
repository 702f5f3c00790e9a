#include "sync/DirectFetchExporter.h"

#include "base/Clock.h"
#include "base/Detached.h"
#include "sync/CooldownCoordination.h"
#include "system/CloudKeyValueStore.h"
#include "system/KeyringSecretStore.h"

#include <QLoggingCategory>
#include <QPointer>

namespace quillmere::sync {

Q_LOGGING_CATEGORY(lcDirectFetch, "quillmere.sync.DirectFetch")

namespace {

const QString kDirectClaudeItem = QStringLiteral("claude");
const QString kDirectCodexItem = QStringLiteral("codex");
const QString kDirectSecondaryPrefix = QStringLiteral("claude:");

} // namespace

DirectFetchExporter::DirectFetchExporter(Environment environment, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
{
    if (!m_environment.clock) {
        m_environment.clock = &base::Clock::system();
    }
    if (!m_environment.store) {
        m_environment.store = &system::CloudKeyValueStore::shared();
    }
    if (!m_environment.secrets) {
        m_ownedSecrets = std::make_unique<system::KeyringSecretStore>(*m_environment.clock);
        m_environment.secrets = m_ownedSecrets.get();
    }
}

DirectFetchExporter::~DirectFetchExporter() = default;

DirectFetchExporter& DirectFetchExporter::shared()
{
    static DirectFetchExporter* const exporter = new DirectFetchExporter();
    return *exporter;
}

void DirectFetchExporter::start(DirectTokenSources sources)
{
    if (m_startedObserving) {
        return;
    }
    m_startedObserving = true;
    m_sources = std::move(sources);
    connect(m_environment.store, &system::CloudKeyValueStore::changedExternally, this,
            [this] { stageRequestedTokens(m_lastStageDecision, std::nullopt); });
}

void DirectFetchExporter::stageRequestedTokens(bool exportAllowed,
                                               std::optional<SecondaryTokenList> secondaryTokens)
{
    const base::Instant now = m_environment.clock->now();
    if (m_vaultJobStartedAt) {
        const double elapsed = now - *m_vaultJobStartedAt;
        if (elapsed > kStuckAfter && !m_stuckJobLogged) {
            m_stuckJobLogged = true;
            qCCritical(lcDirectFetch,
                       "directfetch: KEYRING VAULT JOB STUCK, not returned for %ds (keyring not "
                       "answering). Later syncs skip until it does.",
                       int(elapsed));
        }
        return;
    }
    const system::CloudKeyValueStore& store = *m_environment.store;
    QList<DirectProvider> requested;
    for (const DirectProvider provider : allDirectProviders()) {
        if (store.boolValue(kRequestPrefix + toRaw(provider)).value_or(false)) {
            requested.append(provider);
        }
    }
    const bool requestChanged = !m_lastRequested || *m_lastRequested != requested;
    m_lastRequested = requested;

    bool stage = false;
    m_lastStageDecision = false;
    if (exportAllowed && phoneSeenRecently(store, now)) {
        m_lastStageDecision = !requested.isEmpty();
        if (!requested.isEmpty()) {
            m_hasStagedTokens = true;
            stage = true;
        }
    }
    if (!stage && !m_hasStagedTokens && !requestChanged) {
        return;
    }
    const bool listGiven = secondaryTokens.has_value();
    if (secondaryTokens) {
        m_lastSecondaryTokens = std::move(*secondaryTokens);
    }
    const SharedTokenVault vault(*m_environment.secrets);
    if (!stage) {
        runVaultJob([vault] { return unstageAll(vault); },
                    [this](int left) { unstageFinished(left); });
        return;
    }
    runVaultJob([this, requested, requestChanged, list = m_lastSecondaryTokens,
                 listGiven] { return gatherAndStage(requested, requestChanged, list, listGiven); },
                [](int) {});
}

void DirectFetchExporter::runVaultJob(VaultJob job, std::function<void(int)> then)
{
    // Set before anything is scheduled: a pass that runs while the job is out finds it.
    m_vaultJobStartedAt = m_environment.clock->now();
    QPointer<DirectFetchExporter> self(this);
    base::startDetached([self, job = std::move(job), then = std::move(then)]() -> QCoro::Task<> {
        if (self) {
            co_await self->awaitVaultJob(job, then);
        }
    });
}

QCoro::Task<> DirectFetchExporter::awaitVaultJob(VaultJob job, std::function<void(int)> then)
{
    QPointer<DirectFetchExporter> self(this);
    const int result = co_await job();
    if (!self) {
        co_return;
    }
    m_vaultJobStartedAt.reset();
    m_stuckJobLogged = false;
    then(result);
    Q_EMIT vaultJobFinished();
}

QCoro::Task<int> DirectFetchExporter::gatherAndStage(QList<DirectProvider> requested,
                                                     bool requestChanged, SecondaryTokenList list,
                                                     bool listGiven)
{
    QPointer<DirectFetchExporter> self(this);
    const QMap<QString, DirectToken> copies = co_await secondaryFileTokens();
    if (!self) {
        co_return 0;
    }
    StagePlan plan;
    plan.requested = requested;
    plan.requestChanged = requestChanged;
    plan.secondaries = mergeSecondaries(list, copies);
    if (listGiven) {
        const QList<QString> keys = plan.secondaries.keys();
        const QSet<QString> keySet(keys.cbegin(), keys.cend());
        if (m_lastSecondaryKeys != keySet) {
            m_lastSecondaryKeys = keySet;
            plan.sweepAgainst = keySet;
        }
    }
    if (requested.contains(DirectProvider::codex)) {
        plan.codex = co_await codexToken();
        if (!self) {
            co_return 0;
        }
    }
    if (requested.contains(DirectProvider::claude)) {
        plan.claude = co_await claudeToken();
        if (!self) {
            co_return 0;
        }
    }
    const SharedTokenVault vault(*m_environment.secrets);
    co_return co_await stage(vault, plan);
}

void DirectFetchExporter::unstageFinished(int left)
{
    if (left > 0) {
        qCWarning(lcDirectFetch, "directfetch: %d staged token(s) survived cleanup, will retry",
                  left);
        // Kept set, so the next pass runs the clean-up again.
        m_hasStagedTokens = true;
    } else {
        m_hasStagedTokens = false;
    }
}

QCoro::Task<int> DirectFetchExporter::stage(SharedTokenVault vault, StagePlan plan)
{
    if (plan.sweepAgainst) {
        const QStringList staged = co_await vault.accounts();
        for (const QString& key : staged) {
            if (key.startsWith(kDirectSecondaryPrefix) && !plan.sweepAgainst->contains(key)) {
                co_await vault.remove(key);
                qCInfo(lcDirectFetch, "directfetch: dropped staged token for removed %s",
                       qUtf8Printable(key));
            }
        }
    }
    // A Codex token that cannot be read removes the staged one whenever the request changed,
    // even while Codex stays requested; the Claude item goes only once Claude is not asked for.
    if (!plan.codex) {
        if (plan.requestChanged) {
            co_await vault.remove(kDirectCodexItem);
        }
    } else {
        const bool differs = co_await tokenDiffers(vault, *plan.codex, kDirectCodexItem);
        if (differs) {
            const bool written = co_await vault.write(*plan.codex, kDirectCodexItem);
            qCInfo(lcDirectFetch, "directfetch: staged Codex token (ok=%d)", int(written));
        }
    }
    const bool claudeRequested = plan.requested.contains(DirectProvider::claude);
    bool claudeDiffers = false;
    if (plan.claude) {
        claudeDiffers = co_await tokenDiffers(vault, *plan.claude, kDirectClaudeItem);
    }
    if (claudeDiffers) {
        const bool written = co_await vault.write(*plan.claude, kDirectClaudeItem);
        qCInfo(lcDirectFetch, "directfetch: staged Claude token (ok=%d)", int(written));
    } else if (!claudeRequested && plan.requestChanged) {
        co_await vault.remove(kDirectClaudeItem);
    }
    if (claudeRequested) {
        for (auto it = plan.secondaries.cbegin(); it != plan.secondaries.cend(); ++it) {
            const QString key = it.key();
            const DirectToken token = it.value();
            const bool differs = co_await tokenDiffers(vault, token, key);
            if (differs) {
                const bool written = co_await vault.write(token, key);
                qCInfo(lcDirectFetch, "directfetch: staged %s token (ok=%d)", qUtf8Printable(key),
                       int(written));
            }
        }
    } else if (plan.requestChanged) {
        const QStringList staged = co_await vault.accounts();
        for (const QString& key : staged) {
            if (key.startsWith(kDirectSecondaryPrefix)) {
                co_await vault.remove(key);
            }
        }
    }
    co_return 0;
}

QCoro::Task<int> DirectFetchExporter::unstageAll(SharedTokenVault vault)
{
    co_await vault.remove(kDirectClaudeItem);
    co_await vault.remove(kDirectCodexItem);
    const QStringList staged = co_await vault.accounts();
    for (const QString& key : staged) {
        if (key.startsWith(kDirectSecondaryPrefix)) {
            co_await vault.remove(key);
        }
    }
    const QStringList left = co_await vault.accounts();
    int count = 0;
    for (const QString& key : left) {
        if (key == kDirectClaudeItem || key == kDirectCodexItem ||
            key.startsWith(kDirectSecondaryPrefix)) {
            ++count;
        }
    }
    co_return count;
}

QCoro::Task<bool> DirectFetchExporter::tokenDiffers(SharedTokenVault vault, DirectToken token,
                                                    QString key)
{
    const std::optional<DirectToken> staged = co_await vault.read(key);
    // The plan and the date the token was built say nothing the phone needs: not compared.
    co_return !staged || staged->accessToken != token.accessToken ||
        staged->refreshToken != token.refreshToken ||
        staged->expiresAtUnixSeconds != token.expiresAtUnixSeconds;
}

} // namespace quillmere::sync
