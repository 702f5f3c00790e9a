/*
 * Mirrors the desktop's autostart entry into observable state: a change is handed to
 * DesktopServices, its outcome is kept as the error, and the entry is then read back. The private
 * setters emit their signal only when the value differs.
 */
#include "ui/settings/LaunchAtLoginManager.h"

#include "system/DesktopServices.h"

namespace quillmere::ui::settings {

LaunchAtLoginManager::LaunchAtLoginManager(system::DesktopServices& desktop, QObject* parent)
    : QObject(parent)
    , m_desktop(desktop)
{
    refreshStatus();
}

void LaunchAtLoginManager::refreshStatus()
{
    setIsEnabled(m_desktop.launchesAtLogin());
}

void LaunchAtLoginManager::setEnabled(bool enabled)
{
    const base::Status status = m_desktop.setLaunchAtLogin(enabled);
    if (status) {
        setLastError(std::nullopt);
    } else {
        setLastError(status.message());
    }
    // The error is settled before this read, so a handler of isEnabledChanged already finds the
    // lastError of this change.
    refreshStatus();
}

void LaunchAtLoginManager::setIsEnabled(bool enabled)
{
    if (m_isEnabled == enabled) {
        return;
    }
    m_isEnabled = enabled;
    Q_EMIT isEnabledChanged();
}

void LaunchAtLoginManager::setLastError(std::optional<QString> error)
{
    if (m_lastError == error) {
        return;
    }
    m_lastError = std::move(error);
    Q_EMIT lastErrorChanged();
}

} // namespace quillmere::ui::settings
