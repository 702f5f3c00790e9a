#pragma once

#include "core/ToolID.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace quillmere::core {
class ProviderUsageViewModel;
}

namespace quillmere::ui::settings {

class SettingsLabel;
class SettingsView;

// The body of a snapshot tool's provider pane: what the tool tracks, which meter the menu bar
// shows, the one credential control that fits the provider, the terminal command that signs its
// own program in, and its last error sentence while it is not connected. Every stored credential
// change asks the view model to refresh. Follows the view model's snapshot, state and error
// while shown. Main thread; the view and the view model outlive the body.
class ProviderSettingsContent : public QWidget {
    Q_OBJECT

public:
    ProviderSettingsContent(SettingsView& view, core::ProviderUsageViewModel& viewModel,
                            QWidget* parent = nullptr);

    core::ProviderUsageViewModel& viewModel() const { return m_viewModel; }
    int keyFieldGeneration() const { return m_keyFieldGeneration; }
    // Rebuilds the key field with fresh state (after a sign-in that changed where the key
    // comes from).
    void renewKeyField();
    // The error line's text while shown; empty otherwise.
    QString errorLine() const;
    // `sentence` as this pane shows it: without its pointer " in Settings → Providers → "
    // and the pane's own tool, since the user is there already.
    static QString onThisPane(const QString& sentence, core::ToolID tool);
    // The terminal hint's command while shown; empty otherwise.
    QString terminalCommand() const;

    // The key-field label of a key that comes from outside the application; none for tools
    // whose outside key needs no particular name.
    std::optional<QString> detectedKeyLabel() const;

private:
    void startRefresh();
    void refreshDisplay();
    void refreshConditional();
    void refreshError();
    void addCredentials(QVBoxLayout& column);
    void addQwenConsole(QVBoxLayout& column);
    QWidget* makeKeyField();
    QWidget* makeCursorSignIn();

    SettingsView& m_view;
    core::ProviderUsageViewModel& m_viewModel;
    const core::ToolID m_tool;
    // The tray column block stands in the display box (its own pickers follow the reading).
    bool m_showsColumns = false;
    int m_keyFieldGeneration = 0;

    QVBoxLayout* m_displayBox = nullptr;
    QPointer<QWidget> m_display;
    QVBoxLayout* m_keyBox = nullptr;
    QPointer<QWidget> m_keyField;
    QVBoxLayout* m_signInBox = nullptr; // Grok Bot's Cursor sign-in, above its connect field
    QPointer<QWidget> m_signIn;
    QVBoxLayout* m_conditionalBox = nullptr;
    QPointer<QWidget> m_conditional;
    QString m_conditionalShows; // the hint's command, "museAccess", or empty
    QString m_terminalCommand;
    SettingsLabel* m_error = nullptr;
};

} // namespace quillmere::ui::settings
