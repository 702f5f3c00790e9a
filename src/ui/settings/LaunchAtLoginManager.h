#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace quillmere::system {
class DesktopServices;
}

namespace quillmere::ui::settings {

// Whether Quillmere starts when the user logs in, mirrored from the desktop's autostart entry:
// the entry is the only record. Any number may exist; all read the same entry. Main thread;
// `desktop` outlives the manager.
class LaunchAtLoginManager : public QObject {
    Q_OBJECT

public:
    explicit LaunchAtLoginManager(system::DesktopServices& desktop, QObject* parent = nullptr);

    bool isEnabled() const { return m_isEnabled; }
    // The reason the last change failed; none after a success.
    std::optional<QString> lastError() const { return m_lastError; }

    // Reads the entry again.
    void refreshStatus();
    // Writes or removes the entry; a failure lands in lastError, and the state is read again
    // either way, so isEnabled always shows what the desktop will do.
    void setEnabled(bool enabled);

Q_SIGNALS:
    void isEnabledChanged();
    void lastErrorChanged();

private:
    void setIsEnabled(bool enabled);
    void setLastError(std::optional<QString> error);

    system::DesktopServices& m_desktop;
    bool m_isEnabled = false;
    std::optional<QString> m_lastError;
};

} // namespace quillmere::ui::settings
