// The extra folders of Codex session logs the user adds to the token history.
#include "base/Preferences.h"
#include "providers/codex/CodexKeychainService.h"
#include "providers/codex/CodexUsageViewModel.h"
#include "providers/codex/SessionFiles.h"
#include "providers/codex/SessionLogParser.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace quillmere::providers::codex {
namespace {

// The folder's path with its links resolved, so a link and its target compare equal.
QString codexResolvedFolder(const QString& folder)
{
    const QFileInfo info(folder);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

} // namespace

std::optional<QString> CodexUsageViewModel::addSessionFolder(const QString& folder)
{
    const QFileInfo info(folder);
    if (!info.exists() || !info.isDir() || !info.isReadable()) {
        return QStringLiteral("Choose a readable folder.");
    }
    const QString candidate = codexResolvedFolder(folder);
    const QDir home(codexHome());
    const QStringList builtIn{
        codexResolvedFolder(home.path()),
        codexResolvedFolder(home.filePath(QStringLiteral("sessions"))),
        codexResolvedFolder(home.filePath(QStringLiteral("archived_sessions")))};
    if (builtIn.contains(candidate)) {
        return QStringLiteral("This folder is already included automatically.");
    }
    const bool known = std::any_of(
        m_additionalSessionDirectories.cbegin(), m_additionalSessionDirectories.cend(),
        [&candidate](const QString& entry) { return codexResolvedFolder(entry) == candidate; });
    if (known) {
        return QStringLiteral("This folder is already included.");
    }
    if (!SessionFiles::isSessionsFolder(candidate)) {
        return QStringLiteral("Choose a Codex home, sessions, or archived_sessions folder.");
    }
    if (m_additionalSessionDirectories.size() >= SessionFiles::kMaxAdditionalFolders) {
        return QStringLiteral("You can add up to %1 token folders.")
            .arg(SessionFiles::kMaxAdditionalFolders);
    }
    QStringList folders = m_additionalSessionDirectories;
    folders.append(candidate);
    assign(m_additionalSessionDirectories, SessionFiles::normalizedDirectories(folders),
           &CodexUsageViewModel::additionalSessionDirectoriesChanged);
    SessionFiles::storeAdditionalDirectories(m_additionalSessionDirectories, *m_preferences);
    rescanSessionFolders(m_additionalSessionDirectories); // runs on by itself
    return std::nullopt;
}

void CodexUsageViewModel::removeSessionFolder(const QString& folder)
{
    const QString target = codexResolvedFolder(folder);
    QStringList folders = m_additionalSessionDirectories;
    folders.removeIf(
        [&target](const QString& entry) { return codexResolvedFolder(entry) == target; });
    assign(m_additionalSessionDirectories, folders,
           &CodexUsageViewModel::additionalSessionDirectoriesChanged);
    SessionFiles::storeAdditionalDirectories(m_additionalSessionDirectories, *m_preferences);
    rescanSessionFolders(m_additionalSessionDirectories); // runs on by itself
}

qsizetype CodexUsageViewModel::readableAdditionalFolderCount() const
{
    return std::count_if(m_additionalSessionDirectories.cbegin(),
                         m_additionalSessionDirectories.cend(), [](const QString& entry) {
                             const QFileInfo info(entry);
                             return info.exists() && info.isDir() && info.isReadable();
                         });
}

QCoro::Task<> CodexUsageViewModel::rescanSessionFolders(QStringList folders)
{
    QPointer<CodexUsageViewModel> self(this);
    const SessionParseResult result =
        co_await m_logParser->updateAdditionalDirectories(std::move(folders));
    if (!self) {
        co_return;
    }
    applySessionResult(result);
    const bool sources = hasSessionSources();
    bool setup = false;
    if (!sources) {
        const std::optional<CodexWebCredentials> credentials = co_await storedCredentials();
        if (!self) {
            co_return;
        }
        setup = !credentials;
    }
    assign(m_needsSetup, setup, &CodexUsageViewModel::needsSetupChanged);
    if (!m_started) {
        co_return;
    }
    if (!sources) {
        m_logStreamRunning = false;
        m_logParser->stop();
    } else {
        startLogStream();
    }
    if (m_needsSetup) {
        m_refreshTimer.cancel();
        m_refreshTimer = base::CancellationToken();
        m_refreshTimerRunning = false;
        assign(m_nextRefreshAt, std::optional<base::Instant>(),
               &CodexUsageViewModel::nextRefreshAtChanged);
    } else if (!m_refreshTimerRunning) {
        startRefreshTimer();
    }
}

} // namespace quillmere::providers::codex
