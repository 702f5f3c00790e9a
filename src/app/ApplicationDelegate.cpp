/*
 * Connects process-level events to the rest of the application: URLs from the command line, later
 * starts, waking from sleep, shutdown and the display of notifications. URLs that arrive before a
 * view model is set wait in a bounded queue. Setting the model does not empty that queue, so
 * replayPendingURLs has to be called afterwards.
 */
#include "app/ApplicationDelegate.h"

#include "activity/ActivityEngine.h"
#include "base/Broadcasts.h"
#include "forecast/HistoryFiles.h"
#include "history/ActivityStore.h"
#include "history/DailyUsageHistorySyncService.h"
#include "model/AppViewModel.h"
#include "providers/claude/credentials/ClaudeTokenSyncService.h"
#include "system/FreedesktopNotificationCenter.h"
#include "system/NotificationRequest.h"

#include <QGuiApplication>
#include <QLoggingCategory>

namespace quillmere::app {

Q_DECLARE_LOGGING_CATEGORY(lcApp)

ApplicationDelegate::ApplicationDelegate(QObject* parent)
    : QObject(parent)
{
}

void ApplicationDelegate::setAppViewModel(AppViewModel* model)
{
    m_appViewModel = model;
}

void ApplicationDelegate::openURLs(const QList<QUrl>& urls)
{
    if (m_appViewModel) {
        for (const QUrl& url : urls) {
            m_appViewModel->handleURL(url);
        }
        return;
    }
    // The queue keeps the newest URLs: when it is two over the limit, the two oldest are removed
    // from the front.
    m_pendingURLs.append(urls);
    if (m_pendingURLs.size() > kMaxPendingURLs) {
        m_pendingURLs.remove(0, m_pendingURLs.size() - kMaxPendingURLs);
    }
}

void ApplicationDelegate::replayPendingURLs()
{
    if (!m_appViewModel || m_pendingURLs.isEmpty()) {
        return;
    }
    // The queue is emptied before the first URL is handled, so a handler that leads back here
    // finds nothing to replay and cannot change the list being walked.
    const QList<QUrl> urls = std::exchange(m_pendingURLs, {});
    for (const QUrl& url : urls) {
        m_appViewModel->handleURL(url);
    }
}

namespace {

QList<QUrl> quillmereURLs(const QStringList& arguments)
{
    QList<QUrl> urls;
    for (const QString& argument : arguments) {
        // Ordinary arguments drop out here: a program path or an option has no matching scheme.
        // QUrl lowercases the scheme, so capitals in it do not matter.
        const QUrl url(argument, QUrl::StrictMode);
        if (url.isValid() && url.scheme() == QLatin1StringView("quillmere")) {
            urls.append(url);
        }
    }
    return urls;
}

} // namespace

// Arguments without a matching URL have no effect here, unlike in handleLaterStart, which then
// asks for the running instance to be shown.
void ApplicationDelegate::handleReopen(const QStringList& arguments)
{
    const QList<QUrl> urls = quillmereURLs(arguments);
    qCDebug(lcApp) << "reopen: urls=" << urls.size();
    if (!urls.isEmpty()) {
        openURLs(urls);
    }
}

void ApplicationDelegate::handleLaterStart(const QStringList& arguments)
{
    // Each URL opens the popover by itself; a start without one would otherwise show nothing.
    if (quillmereURLs(arguments).isEmpty()) {
        qCInfo(lcApp) << "Started again: showing the running instance";
        Q_EMIT showRequested();
        return;
    }
    handleReopen(arguments);
}

void ApplicationDelegate::observeWakeForActivity()
{
    // Passing this as context ends the connection when the delegate is destroyed.
    connect(&base::Broadcasts::instance(), &base::Broadcasts::systemDidWake, this, [] {
        // A wake imports at once, whatever the engine's own spacing says; the files are read
        // on the store's worker, so the wake handler does not wait for them.
        activity::ActivityEngine::shared().importNow();
    });
}

// Each of these services can hold changes in memory, so they are flushed while the process is
// still running; whatever is unwritten at exit would be lost.
void ApplicationDelegate::applicationWillTerminate()
{
    activity::ActivityStore::shared().flushNow();
    history::DailyUsageHistorySyncService::shared().flushPending();
    providers::claude::ClaudeTokenSyncService::shared().flushPending();
    // The session-curve and weekly-ends files hold back same-hour updates; write them now.
    forecast::PendingHistoryWrites::shared().flush();
}

// With the application in the background everything is shown. In front, only identifiers with this
// prefix are.
bool ApplicationDelegate::presentsNotification(const QString& identifier, bool applicationInFront)
{
    return !applicationInFront ||
           identifier.startsWith(QLatin1StringView("qm.codex.banked-reset-expiry."));
}

// A focus window counts only on a platform with a real screen: xcb with a focused window gives
// true, while offscreen with one, or any platform without one, gives false.
bool ApplicationDelegate::isApplicationInFront(const QString& platformName,
                                               const QWindow* focusWindow)
{
    static const QStringList kHeadless{QStringLiteral("offscreen"), QStringLiteral("minimal"),
                                       QStringLiteral("minimalegl")};
    return focusWindow != nullptr && !kHeadless.contains(platformName);
}

void ApplicationDelegate::installPresentationRule(system::FreedesktopNotificationCenter& center,
                                                  QString platformName)
{
    // The filter owns its copy of the platform name and does not capture the delegate, so it may
    // outlive this call. The focus window is looked up for each request, because it can change
    // between notifications.
    center.setPresentationFilter([platformName = std::move(platformName)](
                                     const system::NotificationRequest& request) {
        return presentsNotification(
            request.identifier, isApplicationInFront(platformName, QGuiApplication::focusWindow()));
    });
}

} // namespace quillmere::app
