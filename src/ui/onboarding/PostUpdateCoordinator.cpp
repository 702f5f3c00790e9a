/*
 * Compares the build that last ran with the running one and, after an upgrade, retires the old
 * widget extension, schedules another update check and shows the release notes of the builds
 * passed over. What must survive a restart lives in the preferences: the last build, the pending
 * range and the build whose notes were shown. prepareWidgetRecovery() has to read the last build
 * before handleLaunch() overwrites it. The range then goes through fetch, filter and parser to the
 * window. Coroutines that use the coordinator after a wait hold a weak pointer and test it first.
 */
#include "ui/onboarding/PostUpdateCoordinator.h"

#include "base/CancellationToken.h"
#include "base/Clock.h"
#include "base/Detached.h"
#include "base/Logging.h"
#include "base/Preferences.h"
#include "services/AppUpdater.h"
#include "services/AppVersion.h"
#include "services/UpdateFeedClient.h"
#include "system/NetworkProxyManager.h"
#include "ui/onboarding/OnboardingPresenter.h"
#include "ui/onboarding/WhatsNewView.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QGuiApplication>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace quillmere::ui::onboarding {

namespace {

// These names carry the state from one launch to the next: under a changed kLastBuildKey the
// previous build reads as absent, and an upgrade is then treated like a first launch.
const QString kLastBuildKey = QStringLiteral("QM.lastLaunchedBuild");
const QString kNotesShownKey = QStringLiteral("QM.releaseNotesShownForBuild");
const QString kPendingFromKey = QStringLiteral("QM.whatsNewPendingFromBuild");
const QString kPendingToKey = QStringLiteral("QM.whatsNewPendingToBuild");
const QString kShowNotesKey = QStringLiteral("QM.showReleaseNotesAfterUpdate");
constexpr double kRecheckDelay = 45;
constexpr double kRetryPause = 1.5;
constexpr double kFeedTimeout = 15;
constexpr int kWindowWidth = 460;
constexpr int kMaxBodyHeight = 520;

void postUpdateLine(const QString& message)
{
    base::consoleLine(u"PostUpdate", message);
}

} // namespace

PostUpdateCoordinator::PostUpdateCoordinator(base::Preferences& preferences, base::Clock& clock,
                                             services::AppUpdater& updater,
                                             system::NetworkProxyManager& proxies,
                                             qint64 currentBuild, QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_clock(clock)
    , m_updater(updater)
    , m_proxies(proxies)
    , m_currentBuild(currentBuild)
{
    onboardingPending = [] { return OnboardingPresenter::shared().isPending(); };
    retireWidgets = [] { services::AppUpdater::retireWidgetExtension(); };
}

PostUpdateCoordinator::~PostUpdateCoordinator()
{
    // The program's own coordinator outlives the application object, which took its windows.
    if (QCoreApplication::instance()) {
        closeWindow();
    }
}

PostUpdateCoordinator& PostUpdateCoordinator::shared()
{
    static PostUpdateCoordinator coordinator(base::Preferences::shared(), base::Clock::system(),
                                             services::AppUpdater::shared(),
                                             system::NetworkProxyManager::shared(), programBuild());
    return coordinator;
}

qint64 PostUpdateCoordinator::programBuild()
{
    return services::parseWholeNumber(services::appBuildVersion()).value_or(0);
}

WhatsNewView* PostUpdateCoordinator::view() const
{
    return m_window ? m_window->findChild<WhatsNewView*>() : nullptr;
}

QCoro::Task<> PostUpdateCoordinator::prepareWidgetRecovery()
{
    if (m_didPrepareWidgetRecovery) {
        co_return;
    }
    // Set before the first suspension, so a second call made while the work still runs returns at
    // once.
    m_didPrepareWidgetRecovery = true;
    const std::optional<qint64> previous = m_preferences.integer(kLastBuildKey);
    if (!previous || *previous >= m_currentBuild || !retireWidgets) {
        co_return;
    }
    // Reading /proc is file work: off the main thread, awaited.
    const std::function<void()> retire = retireWidgets;
    // The worker lambda captures a copy of the function, not the coordinator, and nothing after
    // the wait uses a member.
    QFuture<void> work = QtConcurrent::run([retire] { retire(); });
    co_await work;
}

void PostUpdateCoordinator::handleLaunch()
{
    const qint64 current = m_currentBuild;
    if (current < 1) {
        return;
    }
    const std::optional<qint64> previous = m_preferences.integer(kLastBuildKey);
    // Stored whatever follows, so an upgrade is detected on one launch only; later launches rely
    // on the pending range.
    m_preferences.setInteger(kLastBuildKey, current);
    if (previous && *previous < current) {
        if (m_updater.automaticallyChecksForUpdates()) {
            QPointer<PostUpdateCoordinator> self(this);
            base::startDetached([self]() -> QCoro::Task<> {
                if (self) {
                    co_await self->convergenceRecheck();
                }
            });
        }
        // With the setting off or never stored no range is recorded, so turning it on later does
        // not bring this upgrade's notes back.
        if (m_preferences.boolValue(kShowNotesKey).value_or(false) &&
            m_preferences.integer(kNotesShownKey) != current) {
            // The lower end never moves up: an update from 10 to 12 records 10 and 12, and if
            // those notes stay unseen, one from 12 to 14 takes min(12, 10) and leaves 10 and 14,
            // which covers both updates.
            const qint64 oldFrom = m_preferences.integer(kPendingFromKey).value_or(*previous);
            m_preferences.setInteger(kPendingFromKey, std::min(*previous, oldFrom));
            m_preferences.setInteger(kPendingToKey, current);
        }
    }
    // Runs without an upgrade too, which gives a range left by an earlier launch another chance.
    presentPendingNotesIfNeeded();
}

QCoro::Task<> PostUpdateCoordinator::convergenceRecheck()
{
    QPointer<PostUpdateCoordinator> self(this);
    const base::CancellationToken uncancelled; // g++ 12 may destroy a temporary twice
    co_await m_clock.sleep(kRecheckDelay, uncancelled);
    if (!self || !m_updater.canCheckForUpdates()) {
        co_return;
    }
    postUpdateLine(QStringLiteral("Post-update convergence re-check (ensures we climb to the "
                                  "newest build, not just the next one)."));
    m_updater.checkForUpdatesInBackground();
}

void PostUpdateCoordinator::presentPendingNotesIfNeeded()
{
    if (!m_preferences.boolValue(kShowNotesKey).value_or(false)) {
        return;
    }
    const std::optional<qint64> to = m_preferences.integer(kPendingToKey);
    const std::optional<qint64> from = m_preferences.integer(kPendingFromKey);
    if (!to || !from) {
        return;
    }
    if (m_preferences.integer(kNotesShownKey) == *to) {
        m_preferences.remove(kPendingFromKey);
        m_preferences.remove(kPendingToKey);
        return;
    }
    QPointer<PostUpdateCoordinator> self(this);
    const qint64 first = *from;
    const qint64 last = *to;
    base::startDetached([self, first, last]() -> QCoro::Task<> {
        if (self) {
            co_await self->showReleaseNotes(first, last);
        }
    });
}

// Returns nothing when there is no valid address, both tries fail or the coordinator goes away; an
// empty list instead means the feed answered but yielded no items.
QCoro::Task<std::optional<QList<services::AppcastItem>>> PostUpdateCoordinator::fetchAppcastItems()
{
    // Notes come from the primary feed, whose items carry them, whichever feed updates come from.
    const std::optional<QString> address = m_updater.primaryFeedURLString();
    if (!address || !QUrl(*address).isValid()) {
        co_return std::nullopt;
    }
    QPointer<PostUpdateCoordinator> self(this);
    services::UpdateFeedClient client(m_proxies);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        // Named, not temporaries: g++ 12 may destroy a temporary handed to a coroutine twice.
        const QUrl url(*address);
        const QByteArray agent;
        const services::UpdateFeedClient::Response response =
            co_await client.get(url, kFeedTimeout, services::AppcastParser::kMaxFeedBytes, agent);
        if (!self) {
            co_return std::nullopt;
        }
        // A missing status is not a failure by itself; one that is present must lie in 200 to 299,
        // so a 304 counts as failed and its body is not parsed.
        const bool failedStatus =
            response.status && (*response.status < 200 || *response.status > 299);
        if (response.failure.isEmpty() && !failedStatus) {
            co_return services::releaseNoteItems(services::AppcastParser::parse(response.body));
        }
        postUpdateLine(QStringLiteral("appcast fetch attempt ") + QString::number(attempt) +
                       QStringLiteral(" failed: ") +
                       (failedStatus ? QStringLiteral("The server answered with HTTP ") +
                                           QString::number(*response.status) + u'.'
                                     : response.failure));
        const base::CancellationToken uncancelled; // g++ 12 may destroy a temporary twice
        co_await m_clock.sleep(kRetryPause, uncancelled);
        if (!self) {
            co_return std::nullopt;
        }
    }
    co_return std::nullopt;
}

// A failed fetch, pending onboarding or notes without bullets leave the range stored for a later
// launch. The one early exit that clears it is a feed with items but none inside the range.
QCoro::Task<> PostUpdateCoordinator::showReleaseNotes(qint64 from, qint64 to)
{
    if (m_window || (onboardingPending && onboardingPending())) {
        co_return; // the range waits for a later launch
    }
    QPointer<PostUpdateCoordinator> self(this);
    const std::optional<QList<services::AppcastItem>> items = co_await fetchAppcastItems();
    if (!self || !items || items->isEmpty()) {
        co_return;
    }
    QList<services::AppcastItem> kept;
    for (const services::AppcastItem& item : *items) {
        // The lower end is the build the user came from, so it is left out: a range of 10 to 12
        // keeps 11 and 12.
        if (item.build > from && item.build <= to) {
            kept.append(item);
        }
    }
    // Newest first, which the subtitle depends on when it takes its version from the first item;
    // items of equal build keep the feed's order.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const services::AppcastItem& left, const services::AppcastItem& right) {
                         return left.build > right.build;
                     });
    if (kept.isEmpty()) {
        m_preferences.remove(kPendingFromKey);
        m_preferences.remove(kPendingToKey);
        co_return;
    }
    QList<WhatsNewSection> sections;
    for (const services::AppcastItem& item : std::as_const(kept)) {
        WhatsNewSection section = parseReleaseNotes(item.shortVersion, item.descriptionHTML);
        if (!section.bullets.isEmpty()) {
            sections.append(std::move(section));
        }
    }
    // The window is tested again because another call may have opened one during the fetch.
    if (sections.isEmpty() || m_window) {
        co_return;
    }
    const qsizetype count = kept.size();
    const QString newest = kept.first().shortVersion;
    const QString subtitle =
        count == 1 ? QStringLiteral("Version ") + newest
                   : QString::number(count) + QStringLiteral(" updates \u00B7 now on ") + newest;
    presentWindow(subtitle, sections, count != 1);
    // Marked as shown only after the window has been presented, so a stop before that keeps the
    // range.
    m_preferences.setInteger(kNotesShownKey, to);
    m_preferences.remove(kPendingFromKey);
    m_preferences.remove(kPendingToKey);
}

void PostUpdateCoordinator::presentWindow(const QString& subtitle,
                                          const QList<WhatsNewSection>& sections,
                                          bool showSectionHeaders)
{
    if (m_window) {
        m_window->raise();
        m_window->activateWindow();
        return;
    }
    auto* window =
        new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                 Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QStringLiteral("What's New"));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    QPointer<PostUpdateCoordinator> self(this);
    layout->addWidget(new WhatsNewView(
        subtitle, sections, showSectionHeaders,
        [self] {
            if (self) {
                self->closeWindow();
            }
        },
        kWindowWidth, kMaxBodyHeight, window));
    // The size hint comes from the layout, so the view has to be in it by now, and the centring
    // below reads the size fixed here.
    window->setFixedSize(window->sizeHint());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        window->move(screen->availableGeometry().center() - window->rect().center());
    }
    m_window = window;
    window->show();
    window->raise();
    window->activateWindow();
}

void PostUpdateCoordinator::closeWindow()
{
    if (m_window) {
        m_window->close(); // deletes it
    }
    // Deletion on close is deferred to the event loop, so the pointer would stay set for a while;
    // clearing it lets a new window open at once.
    m_window.clear();
}

} // namespace quillmere::ui::onboarding
