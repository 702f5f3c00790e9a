#include "app/TrayMenu.h"

#include <QIcon>
#include <QLoggingCategory>

namespace quillmere::app {

Q_DECLARE_LOGGING_CATEGORY(lcApp)

TrayMenu::TrayMenu(QObject* parent)
    : QObject(parent)
{
    m_menu.addAction(QStringLiteral("Quit"), this, &TrayMenu::quitRequested);
    m_icon.setIcon(QIcon(QStringLiteral(":/icons/quillmere.svg")));
    m_icon.setToolTip(QStringLiteral("Quillmere"));
    m_icon.setContextMenu(&m_menu);
}

bool TrayMenu::show()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        qCInfo(lcApp) << "This desktop shows no tray; Quillmere keeps running without an icon.";
        return false;
    }
    m_icon.show();
    return true;
}

} // namespace quillmere::app
