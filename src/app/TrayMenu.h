#pragma once

#include <QMenu>
#include <QObject>
#include <QStringList>
#include <QSystemTrayIcon>

namespace quillmere::app {

class AppViewModel;

// The tray icon and its menu: the enabled tools in the user's order with their menu-bar
// readings, then "Quit". Main thread; owned by the application object.
class TrayMenu : public QObject {
    Q_OBJECT

public:
    // `model` must outlive the menu.
    explicit TrayMenu(AppViewModel& model, QObject* parent = nullptr);

    // Shows the icon when the desktop has a tray; false (and logged) when it has none.
    bool show();
    // The tool lines as the menu shows them: "Claude: 42%", "—" without a reading.
    QStringList toolLines() const;

Q_SIGNALS:
    void quitRequested();

private:
    void rebuild();

    AppViewModel& m_model;
    QMenu m_menu;
    QSystemTrayIcon m_icon;
};

} // namespace quillmere::app
