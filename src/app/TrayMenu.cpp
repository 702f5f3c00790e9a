#include "app/TrayMenu.h"

#include "app/AppViewModel.h"
#include "core/ToolProvider.h"

#include <QIcon>
#include <QLoggingCategory>

namespace quillmere::app {

Q_DECLARE_LOGGING_CATEGORY(lcApp)

TrayMenu::TrayMenu(AppViewModel& model, QObject* parent)
    : QObject(parent)
    , m_model(model)
{
    m_icon.setIcon(QIcon(QStringLiteral(":/icons/quillmere.svg")));
    m_icon.setToolTip(QStringLiteral("Quillmere"));
    m_icon.setContextMenu(&m_menu);
    // Readings change all the time; the menu reads them afresh each time it opens.
    connect(&m_menu, &QMenu::aboutToShow, this, &TrayMenu::rebuild);
    connect(&m_model, &AppViewModel::enabledToolIDsChanged, this, &TrayMenu::rebuild);
    connect(&m_model, &AppViewModel::toolOrderChanged, this, &TrayMenu::rebuild);
    rebuild();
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

QStringList TrayMenu::toolLines() const
{
    QStringList lines;
    for (const core::ToolID tool : m_model.enabledToolsInOrder()) {
        const core::ToolProvider* provider = m_model.provider(tool);
        const QString reading = provider ? provider->menuBarText() : QStringLiteral("\u2014");
        lines.append(core::displayName(tool) + QStringLiteral(": ") + reading);
    }
    return lines;
}

void TrayMenu::rebuild()
{
    m_menu.clear();
    for (const QString& line : toolLines()) {
        m_menu.addAction(line)->setEnabled(false);
    }
    if (!m_menu.isEmpty()) {
        m_menu.addSeparator();
    }
    m_menu.addAction(QStringLiteral("Quit"), this, &TrayMenu::quitRequested);
    m_icon.setToolTip(m_model.menuBarStatusText().text);
}

} // namespace quillmere::app
