#pragma once

#include <QGuiApplication>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

class QWindow;

namespace quillmere::system {
class FreedesktopNotificationCenter;
}

namespace quillmere::app {

class AppViewModel;

// Receives what arrives for the application rather than for a window: "quillmere://" URLs
// (from a second launch or the desktop), a repeated launch, and termination. URLs that arrive
// before the model exists wait, the four newest only, and are handled once, in order, when the
// model is handed over. Main thread; owned by the application object.
class ApplicationDelegate : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype kMaxPendingURLs = 4;

    explicit ApplicationDelegate(QObject* parent = nullptr);

    AppViewModel* appViewModel() const { return m_appViewModel; }
    // Hands the model over; queued URLs are replayed by replayPendingURLs().
    void setAppViewModel(AppViewModel* model);
    const QList<QUrl>& pendingURLs() const { return m_pendingURLs; }

    void openURLs(const QList<QUrl>& urls);
    void replayPendingURLs();
    // Opens every "quillmere:" argument as a URL (the program's own arguments at start).
    void handleReopen(const QStringList& arguments);
    // Called when the program is started again while running, with the later start's
    // arguments: its URLs are opened, and a start without any asks to be shown.
    void handleLaterStart(const QStringList& arguments);
    // From now on each wake re-reads the tools' daily histories into the activity log. Once.
    void observeWakeForActivity();
    // Writes what must not be lost; returns when written. Call once, before the event loop ends.
    void applicationWillTerminate();

    // Whether the notice with `identifier` is shown as it falls due. While Quillmere is in front
    // only the expiry warnings of banked Codex resets are; otherwise every notice is.
    static bool presentsNotification(const QString& identifier, bool applicationInFront);
    // Quillmere is in front while one of its windows has the keyboard focus (`focusWindow`) on a
    // platform whose windows a person sees. A window that is only open, such as the floating
    // usage window that stands in for a missing tray, does not count once the user works in
    // another program. A headless platform ("offscreen", "minimal") gives the focus to every
    // window it shows, though nobody sees them: there Quillmere is never in front.
    static bool isApplicationInFront(const QString& platformName, const QWindow* focusWindow);
    // From now on `center` shows each notice as it falls due only as presentsNotification says,
    // with the focus window of the application on `platformName`.
    static void installPresentationRule(system::FreedesktopNotificationCenter& center,
                                        QString platformName = QGuiApplication::platformName());

Q_SIGNALS:
    // A later start gave no address: the user wants to see the running Quillmere.
    void showRequested();

private:
    QPointer<AppViewModel> m_appViewModel;
    QList<QUrl> m_pendingURLs;
};

} // namespace quillmere::app
