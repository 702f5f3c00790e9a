/*
 * Keeps the list of placed widgets and, for each, a timeline runner and a window found by the same
 * id. Placing, removing, moving and configuring change the list first, bring the live window or
 * runner into line, then save the list and adjust the autostart entry. Signals from the windows
 * and the gallery lead back into these same methods, so a drag or a menu choice takes the path a
 * direct call takes. Asks to reload are gathered by a flag and one delayed coroutine, while waking
 * reloads at once.
 */
#include "widgets/extension/WidgetHost.h"

#include "base/Clock.h"
#include "base/StorageNotice.h"
#include "widgets/contract/WidgetPayload.h"
#include "widgets/extension/WidgetEditDialog.h"
#include "widgets/extension/WidgetGallery.h"
#include "widgets/extension/WidgetWindow.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QScreen>
#include <QUuid>

namespace quillmere::widgets::extension {

Q_DECLARE_LOGGING_CATEGORY(lcWidgetHost)

namespace {

// Asks to reload that come within this time of each other make one reload.
constexpr double kReloadBurstSeconds = 0.5;
// Both the gap between new widgets and the desktop edge or each other, and the margin given to
// shownPosition.
constexpr int kDesktopMargin = 24;

} // namespace

WidgetHost::WidgetHost(base::Clock& clock, Environment environment, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_environment(std::move(environment))
{
}

WidgetHost::~WidgetHost()
{
    // The gallery is created without a parent, so nothing else would delete it together with the
    // host.
    if (m_gallery) {
        m_gallery->deleteLater();
    }
}

void WidgetHost::start(const QStringList& arguments)
{
    WidgetPlacementStore::Loaded loaded = m_environment.store.load();
    m_loadProblem = loaded.problem;
    m_placements = std::move(loaded.placements);
    for (const WidgetPlacement& placement : std::as_const(m_placements)) {
        show(placement);
    }
    if (loaded.problem) {
        saveAndKeepAutostart(); // the set-aside file leaves an empty, readable one
    }
    // A start with nothing to show is someone asking for widgets.
    if (m_placements.isEmpty() && !arguments.contains(QStringLiteral("--gallery"))) {
        // Skipped when "--gallery" is given, since handleArguments below opens it then; otherwise
        // it would be opened and at once refreshed.
        openGallery();
    }
    handleArguments(arguments);
}

void WidgetHost::handleArguments(const QStringList& arguments)
{
    if (arguments.contains(QStringLiteral("--gallery"))) {
        openGallery();
    }
}

void WidgetHost::openGallery()
{
    if (!m_gallery) {
        m_gallery = new WidgetGallery();
        m_gallery->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_gallery, &WidgetGallery::addRequested, this,
                [this](WidgetKind kind, WidgetFamily family) {
                    // freePosition runs before place appends the new widget, so the widget does
                    // not count itself as an obstacle.
                    place(kind, family, freePosition(family));
                });
        connect(m_gallery, &WidgetGallery::closed, this, [this] {
            // `closed` comes from the close event, while the gallery object still exists. Without
            // clearing the pointer here, quitIfIdle would still see an open gallery and not ask to
            // quit.
            m_gallery = nullptr;
            quitIfIdle();
        });
        m_gallery->showCentred();
    } else {
        m_gallery->refresh();
        m_gallery->show();
    }
    m_gallery->raise();
    m_gallery->activateWindow();
}

QString WidgetHost::place(WidgetKind kind, WidgetFamily family, const QPoint& position)
{
    // The empty configuration stands for the defaults until the user edits the widget.
    const WidgetPlacement placement{QUuid::createUuid().toString(QUuid::WithoutBraces), kind,
                                    family, QJsonObject(), position};
    m_placements.append(placement);
    show(placement);
    saveAndKeepAutostart();
    return placement.id;
}

void WidgetHost::remove(const QString& id)
{
    m_placements.removeIf([&id](const WidgetPlacement& placement) { return placement.id == id; });
    // Removed from its own context menu: the window and its timeline go once that event is done.
    if (const auto found = m_windows.find(id); found != m_windows.end()) {
        // Hidden at once, deleted later. release() takes the window out of its unique_ptr, as
        // erasing the map entry would otherwise delete it on the spot. It is queued before its
        // runner, which it was built on, so it is also deleted first.
        found->second->hide();
        found->second.release()->deleteLater();
        m_windows.erase(found);
    }
    if (const auto found = m_runners.find(id); found != m_runners.end()) {
        found->second.release()->deleteLater();
        m_runners.erase(found);
    }
    saveAndKeepAutostart();
    quitIfIdle();
}

void WidgetHost::moveTo(const QString& id, const QPoint& position)
{
    for (WidgetPlacement& placement : m_placements) {
        if (placement.id == id) {
            placement.position = position;
        }
    }
    // When the call comes from the window's own move, it is already there and is not moved again.
    if (WidgetWindow* shown = window(id); shown && shown->pos() != position) {
        shown->move(position);
    }
    saveAndKeepAutostart();
}

void WidgetHost::configure(const QString& id, const QJsonObject& configuration)
{
    for (WidgetPlacement& placement : m_placements) {
        if (placement.id == id) {
            placement.configuration = configuration;
        }
    }
    if (WidgetTimelineRunner* timeline = runner(id)) {
        timeline->setConfiguration(configuration);
    }
    saveAndKeepAutostart();
}

void WidgetHost::reloadAllTimelines()
{
    if (!m_reloadPending) {
        m_reloadPending = true;
        // The wait counts from the first ask, not the last: asks at 0, 0.2 and 0.4 s give one
        // reload at 0.5 s, and one at 0.7 s starts a new wait.
        reloadAfterBurst();
    }
}

QCoro::Task<> WidgetHost::reloadAfterBurst()
{
    QPointer<WidgetHost> self(this);
    co_await m_clock.sleep(kReloadBurstSeconds);
    // The host may be destroyed during the sleep, so `self` is tested before any member is
    // touched. A cleared flag means reloadNow has already served the asks.
    if (self && m_reloadPending) {
        reloadNow();
    }
}

void WidgetHost::reloadNow()
{
    // Cleared before the loop, so an ask made while the timelines reload starts a new burst
    // instead of being lost.
    m_reloadPending = false;
    for (auto& [id, timeline] : m_runners) {
        timeline->reloadTimeline();
    }
}

void WidgetHost::reloadAfterSleep(bool sleeping)
{
    // The signal comes twice, with true before sleep and false after waking; only the second one
    // reloads.
    if (!sleeping) {
        reloadNow();
    }
}

WidgetWindow* WidgetHost::window(const QString& id) const
{
    const auto found = m_windows.find(id);
    return found == m_windows.end() ? nullptr : found->second.get();
}

WidgetTimelineRunner* WidgetHost::runner(const QString& id) const
{
    const auto found = m_runners.find(id);
    return found == m_runners.end() ? nullptr : found->second.get();
}

// Follows placement order and leaves out ids and positions. With nothing placed the answer is
// "[]".
QString WidgetHost::placedWidgetsJson() const
{
    QJsonArray array;
    for (const WidgetPlacement& placement : m_placements) {
        array.append(QJsonObject{{QStringLiteral("kind"), toRaw(placement.kind)},
                                 {QStringLiteral("family"), toRaw(placement.family)},
                                 {QStringLiteral("configuration"), placement.configuration}});
    }
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

void WidgetHost::show(const WidgetPlacement& placement)
{
    // Created before the window, which takes a reference to it. The members keep the same order:
    // m_windows is declared after m_runners, so it is destroyed first.
    auto timeline =
        std::make_unique<WidgetTimelineRunner>(m_clock, placement.kind, placement.configuration,
                                               m_environment.reader, m_environment.writer);
    auto shown = std::make_unique<WidgetWindow>(placement, *timeline);
    // Only the window moves: the saved place stays for the screen or scale it was made on.
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) {
        screens.append(screen->availableGeometry());
    }
    shown->move(shownPosition(QRect(placement.position, familySize(placement.family)), screens,
                              kDesktopMargin));
    // Connected after the move above, so that a position adjusted to fit the screens is not saved
    // over the placement's own.
    connect(shown.get(), &WidgetWindow::moved, this, &WidgetHost::moveTo);
    connect(shown.get(), &WidgetWindow::removeRequested, this, &WidgetHost::remove);
    connect(shown.get(), &WidgetWindow::editRequested, this, &WidgetHost::edit);
    connect(shown.get(), &WidgetWindow::linkActivated, this, [](const QUrl& url) {
        if (!QDesktopServices::openUrl(url)) {
            qCWarning(lcWidgetHost).noquote()
                << "Nothing opens" << url.toString() << "- is Quillmere installed?";
        }
    });
    timeline->start();
    shown->show();
    m_runners[placement.id] = std::move(timeline);
    m_windows[placement.id] = std::move(shown);
}

void WidgetHost::edit(const QString& id)
{
    const auto placement =
        std::find_if(m_placements.cbegin(), m_placements.cend(),
                     [&id](const WidgetPlacement& candidate) { return candidate.id == id; });
    if (placement == m_placements.cend()) {
        return;
    }
    const auto [payload, status] = WidgetPayload::read();
    const std::optional<QJsonObject> configuration =
        editWidgetConfiguration(window(id), placement->kind, placement->configuration, payload);
    // No value means Cancel or a kind without choices, and nothing is saved. Otherwise configure
    // looks the placement up again by id, rather than writing through the iterator found before
    // the dialog ran.
    if (configuration) {
        configure(id, *configuration);
    }
}

void WidgetHost::saveAndKeepAutostart()
{
    m_environment.store.save(m_placements);
    // Every move writes the entry again: a failed write is said once per cause, as the storage
    // notice says the file.
    const system::AutostartEntry& autostart = m_environment.autostart;
    const base::StorageNotice::Attempt kept =
        base::StorageNotice::shared().attempt(autostart.path(), [this, &autostart] {
            // With no widgets left the entry is removed, so the host does not start at login with
            // nothing to show.
            return m_placements.isEmpty() ? autostart.remove()
                                          : autostart.install(m_environment.executable);
        });
    if (!kept.status && kept.isNewFailure) {
        qCWarning(lcWidgetHost).noquote() << kept.status.message();
    }
}

void WidgetHost::quitIfIdle()
{
    if (m_placements.isEmpty() && !m_gallery) {
        Q_EMIT quitRequested();
    }
}

QPoint WidgetHost::freePosition(WidgetFamily family) const
{
    // New widgets line up from the top right corner of the desktop, one under the other.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect desktop = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    const QSize size = familySize(family);
    int y = desktop.top() + kDesktopMargin;
    for (const WidgetPlacement& placement : m_placements) {
        // Takes the lowest bottom edge of all placements, whatever their column. A widget at y 24
        // that is 150 high puts the next at 24 + 150 + 24 = 198.
        y = std::max(y, placement.position.y() + familySize(placement.family).height() +
                            kDesktopMargin);
    }
    // A widget that would pass the bottom of the desktop starts again at the top margin.
    if (y + size.height() > desktop.bottom()) {
        y = desktop.top() + kDesktopMargin;
    }
    // QRect::right() is left + width - 1, so on the 1280 wide fallback a widget 300 wide gets x =
    // 1279 - 24 - 300 = 955.
    return QPoint(desktop.right() - kDesktopMargin - size.width(), y);
}

} // namespace quillmere::widgets::extension
