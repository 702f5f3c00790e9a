#pragma once

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

namespace quillmere::app {

// The tray icon and its menu. Main thread; owned by the application object.
class TrayMenu : public QObject {
    Q_OBJECT

public:
    explicit TrayMenu(QObject* parent = nullptr);

    // Shows the icon when the desktop has a tray; false (and logged) when it has none.
    bool show();

Q_SIGNALS:
    void quitRequested();

private:
    QMenu m_menu;
    QSystemTrayIcon m_icon;
};

} // namespace quillmere::app
