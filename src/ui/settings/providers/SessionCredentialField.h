#pragma once

#include "providers/keys/APIKeyStore.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace quillmere::system {
class DesktopServices;
}

namespace quillmere::ui::settings {

class SettingsLabel;

// A pasted console session (a token or a Cookie header) kept in the keyring: the paste editor
// with its steps and a button to the page to copy it from, or, once a session is in force, a
// connected row with Replace or Override and Remove. A paste the provider's reader cannot use
// is refused with a sentence and nothing stored changes. Saves, removals and status reads run
// one at a time. Main thread; `desktop` outlives the field.
class SessionCredentialField : public QWidget {
    Q_OBJECT

public:
    struct Label {
        QString text;
        bool problem = false;
    };

    struct Config {
        providers::keys::APIKeyStore store;
        QString intro;        // may be empty
        QString instructions; // the steps, one per line
        QString openTitle;
        QUrl openUrl;
        QString placeholder;
        QString footnote; // under the paste row; may be empty
        // The connected row's label for a status.
        std::function<Label(providers::keys::APIKeyStore::Status)> connectedLabel;
        // What to store of a paste; nullopt refuses it with `refusal`. Empty: the trimmed paste.
        std::function<std::optional<QString>(const QString&)> normalize;
        QString refusal;
        // A warning after a save that worked; nullopt: none.
        std::function<std::optional<QString>(const QString&)> notice;
        std::function<void()> onChange;
    };

    SessionCredentialField(Config config, system::DesktopServices& desktop,
                           QWidget* parent = nullptr);

    providers::keys::APIKeyStore::Status status() const { return m_status; }
    bool showsEditor() const;
    // A session found elsewhere on this computer, used while none is pasted: shown as its own
    // row with "Use another session", and the editor's steps become `instructions`. nullopt:
    // none, and the configured steps.
    void setLocalSession(const std::optional<Label>& local, const QString& instructions);
    bool showsLocalSession() const;
    // Redraws the rows whose labels follow outside state.
    void refresh() { rebuild(); }
    // The page the open button shows from now on (it may follow a choice beside the field).
    void setOpenUrl(const QUrl& url) { m_openUrl = url; }
    QUrl openUrl() const { return m_openUrl; }
    std::optional<QString> errorText() const { return m_errorText; }
    std::optional<QString> noticeText() const { return m_noticeText; }
    QString connectedText() const;
    QLineEdit* pasteEntry() const { return m_paste; }
    // The failure line under the field; a caller may move it below notes of its own.
    SettingsLabel* errorLine() const { return m_error; }

    QCoro::Task<> save();
    QCoro::Task<> remove();
    void edit();
    void cancel();

    static inline const QString kSaveFailed =
        QStringLiteral("Couldn't save the session to the keyring. It was not stored.");
    static inline const QString kRemoveFailed =
        QStringLiteral("Couldn't remove the session from the keyring.");

private:
    void rebuild();

    const Config m_config;
    system::DesktopServices& m_desktop;
    QUrl m_openUrl;
    providers::keys::APIKeyStore::Status m_status = providers::keys::APIKeyStore::Status::notSet;
    bool m_editing = false;
    bool m_busy = false;
    std::optional<QString> m_errorText;
    std::optional<QString> m_noticeText;
    std::optional<Label> m_local;

    QVBoxLayout* m_layout = nullptr;
    QWidget* m_connected = nullptr; // rebuilt with the status
    QWidget* m_editor = nullptr;
    SettingsLabel* m_instructions = nullptr;
    QLineEdit* m_paste = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
    SettingsLabel* m_error = nullptr;
    SettingsLabel* m_notice = nullptr;
};

} // namespace quillmere::ui::settings
