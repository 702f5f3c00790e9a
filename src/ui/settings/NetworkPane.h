#pragma once

#include <QObject>
#include <QString>

class QWidget;

namespace quillmere::system {
class NetworkProxyManager;
}

namespace quillmere::ui::settings {

class SettingsView;

// The connection test's state; the settings view keeps one for as long as it lives, so a
// result outlasts the pane being left and shown again.
class ProxyTestState : public QObject {
    Q_OBJECT

public:
    enum class Kind { success, failure, idle, testing };

    explicit ProxyTestState(QObject* parent = nullptr);

    // The view's own, made on first use.
    static ProxyTestState& of(SettingsView& view);

    Kind kind() const { return m_kind; }
    QString message() const { return m_message; }
    void set(Kind kind, const QString& message = {});
    // Reloads the manager's sessions, then sends one request through them; a result that
    // comes after an edit still replaces the state.
    void run(system::NetworkProxyManager& manager);

Q_SIGNALS:
    void changed();

private:
    Kind m_kind = Kind::idle;
    QString m_message;
};

// The Network pane: how every request is routed (system proxy, a manual proxy, or direct), the
// manual proxy's server and account, and a connection test.
namespace NetworkPane {

QWidget* make(SettingsView& view, system::NetworkProxyManager& manager);

// The sentence under the Connection picker for a stored mode.
QString modeDescription(const QString& mode);

} // namespace NetworkPane

} // namespace quillmere::ui::settings
