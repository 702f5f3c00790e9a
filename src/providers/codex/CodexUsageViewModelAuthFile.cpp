#include "base/Clock.h"
#include "base/Logging.h"
#include "providers/codex/CodexUsageViewModel.h"
#include "system/FileWatcher.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace quillmere::providers::codex {
namespace {

constexpr double kCodexAuthFileDebounce = 0.3;

} // namespace

void CodexUsageViewModel::armAuthFileWatcher()
{
    if (m_authFileSource) {
        return;
    }
    m_authFileSource = std::make_unique<system::FileWatcher>();
    const QString path = QDir(codexHome()).filePath(QStringLiteral("auth.json"));
    // A missing file is reported when it appears; the watcher follows its replacement.
    const base::Status watched = m_authFileSource->addPath(path);
    if (!watched) {
        m_authFileSource.reset();
        return;
    }
    connect(m_authFileSource.get(), &system::FileWatcher::changed, this,
            [this](const QString&) { scheduleAuthFileCheck(); });
    // Without the file, what is watched is its folder.
    base::consoleLine(u"CodexVM", QStringLiteral("auth.json watcher armed on ") +
                                      (QFileInfo::exists(path) ? path : codexHome()));
}

void CodexUsageViewModel::disarmAuthFileWatcher()
{
    m_authFileSource.reset();
    m_authFileDebounce.cancel();
    m_authFileDebounce = base::CancellationToken();
}

void CodexUsageViewModel::scheduleAuthFileCheck()
{
    m_authFileDebounce.cancel();
    m_authFileDebounce = base::CancellationToken();
    authFileChanged(m_authFileDebounce); // runs on by itself
}

QCoro::Task<> CodexUsageViewModel::authFileChanged(base::CancellationToken cancel)
{
    QPointer<CodexUsageViewModel> self(this);
    base::Clock& clock = *m_clock;
    const bool slept = co_await clock.sleep(kCodexAuthFileDebounce, cancel);
    if (!self || !slept || cancel.isCancelled()) {
        co_return;
    }
    const std::optional<CodexWebCredentials> credentials = co_await ingestAuthFileCredentials();
    if (!self || !credentials) {
        co_return;
    }
    const bool wasDisconnected = m_requiresReconnect || m_needsSetup;
    assign(m_needsSetup, false, &CodexUsageViewModel::needsSetupChanged);
    assign(m_requiresReconnect, false, &CodexUsageViewModel::requiresReconnectChanged);
    stopSilentRecovery();
    assign(m_errorMessage, std::optional<QString>(), &CodexUsageViewModel::errorMessageChanged);
    if (credentials->planType) {
        updateAccountPlan(*credentials->planType);
    }
    qInfo().noquote() << (wasDisconnected
                              ? "[CodexVM] auth.json watcher: ingested fresh credentials → "
                                "reconnecting"
                              : "[CodexVM] auth.json watcher: credentials rotated → re-syncing");
    if (m_refreshInProgress) {
        m_refreshQueued = true;
        co_return;
    }
    co_await fetchWebRateLimits();
}

} // namespace quillmere::providers::codex
