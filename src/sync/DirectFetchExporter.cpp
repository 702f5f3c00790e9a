/*
 * Clears staged sign-in tokens out of the secret store with one asynchronous job at a time. The
 * job deletes, then counts what remains, and that count decides whether the next pass tries again.
 * m_vaultJobStartedAt serves both as the lock and as the start time for noticing a job that hangs.
 */
#include "sync/DirectFetchExporter.h"

#include "base/Clock.h"
#include "base/Detached.h"
#include "sync/SharedTokenVault.h"
#include "system/KeyringSecretStore.h"

#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>

namespace quillmere::sync {

Q_LOGGING_CATEGORY(lcDirectFetch, "quillmere.sync.DirectFetch")

namespace {

const QString kDirectClaudeItem = QStringLiteral("claude");
const QString kDirectCodexItem = QStringLiteral("codex");
const QString kDirectSecondaryPrefix = QStringLiteral("claude:");

// Has to match what unstageAll() deletes: two exact names and the "claude:" prefix. Other vault
// entries are neither removed nor counted.
bool isStagedItem(const QString& key)
{
    return key == kDirectClaudeItem || key == kDirectCodexItem ||
           key.startsWith(kDirectSecondaryPrefix);
}

} // namespace

DirectFetchExporter::DirectFetchExporter(Environment environment, QObject* parent)
    : QObject(parent)
    , m_environment(environment)
{
    // The clock comes first, because the default secret store below is built with it.
    if (!m_environment.clock) {
        m_environment.clock = &base::Clock::system();
    }
    if (!m_environment.secrets) {
        m_ownedSecrets = std::make_unique<system::KeyringSecretStore>(*m_environment.clock);
        m_environment.secrets = m_ownedSecrets.get();
    }
}

DirectFetchExporter::~DirectFetchExporter() = default;

DirectFetchExporter& DirectFetchExporter::shared()
{
    // Allocated and never deleted, so a job still out at program exit does not meet a destroyed
    // exporter.
    static DirectFetchExporter* const exporter = new DirectFetchExporter();
    return *exporter;
}

void DirectFetchExporter::removeStagedTokens()
{
    if (m_vaultJobStartedAt) {
        const double elapsed = m_environment.clock->now() - *m_vaultJobStartedAt;
        if (elapsed > kStuckAfter && !m_stuckJobLogged) {
            m_stuckJobLogged = true;
            qCCritical(lcDirectFetch,
                       "directfetch: KEYRING VAULT JOB STUCK, not returned for %ds (keyring not "
                       "answering). Later syncs skip until it does.",
                       int(elapsed));
        }
        return;
    }
    if (!m_hasStagedTokens) {
        return;
    }
    const SharedTokenVault vault(*m_environment.secrets);
    // The completion may capture this, because awaitVaultJob() calls it only after checking that
    // the exporter still exists.
    runVaultJob([vault] { return unstageAll(vault); }, [this](int left) { unstageFinished(left); });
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
    // The exporter can be destroyed while the job is awaited. The guard lives in the coroutine's
    // own frame, so it can still be asked afterwards, before a member is touched.
    QPointer<DirectFetchExporter> self(this);
    const int result = co_await job();
    if (!self) {
        co_return;
    }
    // Cleared before the completion and the signal, so a slot can start the next pass at once.
    m_vaultJobStartedAt.reset();
    m_stuckJobLogged = false;
    then(result);
    Q_EMIT vaultJobFinished();
}

void DirectFetchExporter::unstageFinished(int left)
{
    // Survivors keep the flag set, so the next pass runs the clean-up again.
    m_hasStagedTokens = left > 0;
    if (left > 0) {
        qCCritical(lcDirectFetch, "directfetch: %d staged token(s) survived cleanup, will retry",
                   left);
    }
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
    // The results of the removals are not looked at; this fresh listing tells what survived.
    const QStringList left = co_await vault.accounts();
    co_return static_cast<int>(std::count_if(left.cbegin(), left.cend(), isStagedItem));
}

} // namespace quillmere::sync
