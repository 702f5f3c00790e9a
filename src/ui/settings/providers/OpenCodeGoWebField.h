#pragma once

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;

namespace quillmere::base {
class Preferences;
}

namespace quillmere::ui::settings {

class SettingsLabel;

// The OpenCode Go web session: the console's auth cookie, kept in the keyring
// ("opencode-go-cookie"), and the workspace id ("QM.opencode.go.workspaceID"), with which the Go
// limits are read from the dashboard. Saves only what the user typed; a cookie is never shown
// again. A failed step shows its sentence and changes nothing stored. Saves and removals run
// one at a time. Main thread; `preferences` outlives the field.
class OpenCodeGoWebField : public QWidget {
    Q_OBJECT

public:
    OpenCodeGoWebField(base::Preferences& preferences, std::function<void()> onChange,
                       QWidget* parent = nullptr);

    bool cookieSaved() const { return m_cookieSaved; }
    std::optional<QString> errorText() const { return m_errorText; }
    QLineEdit* cookieEntry() const { return m_cookie; }
    QLineEdit* workspaceEntry() const { return m_workspace; }
    QPushButton* saveButton() const { return m_save; }
    // Whether "Save" may be pressed for these texts.
    static bool canSave(const QString& workspace, const QString& cookie, bool cookieSaved);

    QCoro::Task<> save();
    QCoro::Task<> remove();

    static QString helpText();
    static inline const QString kWorkspaceKey = QStringLiteral("QM.opencode.go.workspaceID");
    static inline const QString kInvalidWorkspace =
        QStringLiteral("Enter a valid workspace id (it starts with wrk_).");
    static inline const QString kSaveFailed =
        QStringLiteral("Couldn't save the cookie to the keyring. It was not stored.");
    static inline const QString kRemoveFailed =
        QStringLiteral("Couldn't remove the cookie from the keyring.");
    static QString invalidCookieText();

private:
    void rebuild();

    base::Preferences& m_preferences;
    const std::function<void()> m_onChange;
    bool m_cookieSaved = false;
    bool m_busy = false;
    std::optional<QString> m_errorText;

    QWidget* m_savedRow = nullptr;
    QPushButton* m_remove = nullptr;
    QLineEdit* m_cookie = nullptr;
    QLineEdit* m_workspace = nullptr;
    SettingsLabel* m_error = nullptr;
    QPushButton* m_save = nullptr;
};

} // namespace quillmere::ui::settings
