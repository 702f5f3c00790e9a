#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

class QDBusMessage;
class QDBusPendingCallWatcher;

namespace quillmere::base {
class Preferences;
}

namespace quillmere::services {

// The optional global hot key Super+Shift+U that toggles the popover (or the notch island).
// It is bound through the desktop portal's GlobalShortcuts interface over D-Bus; where the
// desktop has no such portal, the service says so and binds nothing. No key is grabbed any
// other way. Off until the user turns it on ("QM.globalHotkey.enabled", absent = off).
// Main thread; one process-wide instance over the session bus.
class GlobalHotkeyService : public QObject {
    Q_OBJECT

public:
    enum class State {
        inactive,    // nothing bound
        registering, // waiting for the portal's answers
        registered,  // the portal holds our shortcut; Activated presses emit pressed()
        unavailable, // this desktop offers no global shortcuts
        failed,      // the portal refused or answered oddly; the next register() tries again
    };

    static GlobalHotkeyService& shared();
    // Reads the preference; binds nothing until register or setEnabled(true).
    GlobalHotkeyService(base::Preferences& preferences, QDBusConnection bus,
                        QObject* parent = nullptr);
    ~GlobalHotkeyService() override;

    bool isEnabled() const { return m_isEnabled; }
    // Stores the choice; on binds (registerHotKey), off closes the portal session.
    void setEnabled(bool enabled);
    // Binds or unbinds for the stored choice.
    void apply();
    // (Re)binds the shortcut, replacing an earlier session. "register" is a C++ keyword.
    void registerHotKey();
    // Asks the bus whether the portal offers global shortcuts; moves an idle service to
    // `unavailable` when it does not. The General pane asks when it is shown.
    void checkAvailability();
    // One press: toggles the popover, or the island in notch mode.
    void handlePress();

    State state() const { return m_state; }
    // Why the last registration did not hold, as a sentence; empty otherwise.
    QString lastError() const { return m_lastError; }

    static inline const QString kEnabledKey = QStringLiteral("QM.globalHotkey.enabled");
    static inline const QString kShortcutId = QStringLiteral("toggle-popover");
    // The trigger we ask for, in the XDG shortcuts notation.
    static inline const QString kPreferredTrigger = QStringLiteral("LOGO+SHIFT+u");
    static inline const QString kUnavailableText =
        QStringLiteral("This desktop offers no global shortcuts.");

Q_SIGNALS:
    void stateChanged();
    // The shortcut was pressed; the application decides what opens.
    void pressed();

private Q_SLOTS:
    void onResponse(uint response, const QVariantMap& results, const QDBusMessage& message);
    void onActivated(const QDBusMessage& message);

private:
    void unregister();
    void closeSession();
    void setState(State state, const QString& error = QString());
    QString requestPath(const QString& token) const;
    void watchRequest(const QString& path);
    void unwatchRequest();
    void bindShortcuts();
    void failFromCall(const QDBusMessage& reply, const QString& step);

    base::Preferences& m_preferences;
    QDBusConnection m_bus;
    bool m_isEnabled = false;
    State m_state = State::inactive;
    QString m_lastError;
    QString m_sessionHandle;
    QString m_pendingRequest;   // the portal Request whose Response we wait for
    bool m_bindPending = false; // the pending Request answers BindShortcuts (else CreateSession)
    quint64 m_generation = 0;   // tells a stale answer from the current registration
};

} // namespace quillmere::services
