#pragma once

#include "core/ProviderConnectionState.h"
#include "providers/keys/ProviderKeyAccounts.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace quillmere::ui::settings {

// A key's status line: its text and whether it reports a problem.
struct KeyAccountStatus {
    QString text;
    bool problem = false;

    bool operator==(const KeyAccountStatus&) const = default;
};

// The field that keeps several named keys of one provider (OpenRouter, Z.ai, Synthetic, the
// extra OpenCode Go accounts): it lists the keys with a status each, adds a key with an optional
// or required name, renames and removes keys, and stores each change in the provider's keyring
// item, never showing a stored key. Saves run one after another in the order they were made;
// each is followed by a fresh load. A key that came from the environment or a key file is shown
// but never written to the keyring: only what the user typed is stored. Main thread.
class ProviderKeyAccountsField : public QWidget {
    Q_OBJECT

public:
    using Account = providers::keys::ProviderKeyAccount;

    struct Config {
        providers::keys::ProviderKeyAccounts config;
        QString keyPlaceholder;
        QString firstAccountName;
        QString secondAccountName;
        QString addAnotherTitle;
        core::ProviderConnectionState connectionState = core::ProviderConnectionState::ok();
        bool alwaysLabelled = false;
        // A caller's status of a key; nullopt leaves the field's own rule.
        std::function<std::optional<KeyAccountStatus>(const Account&)> accountStatus;
        std::function<void()> onChange;
    };

    explicit ProviderKeyAccountsField(Config config, QWidget* parent = nullptr);
    // Stores names typed without Return, when the user typed any.
    ~ProviderKeyAccountsField() override;

    const QList<Account>& accounts() const { return m_accounts; }
    providers::keys::APIKeyStore::Status status() const { return m_status; }
    bool isLoaded() const { return m_loaded; }
    bool isAdding() const { return m_adding; }
    // No save is queued or running.
    bool isIdle() const;
    std::optional<QString> errorText() const { return m_errorText; }
    KeyAccountStatus statusOf(const Account& account) const;
    QString newLabel() const { return m_newLabel; }
    bool canSave() const;
    bool showsAddButton() const;
    bool showsEnvironmentHint() const;

    // The user's actions.
    void startAdding();
    void setNewEntry(const QString& label, const QString& key);
    void add();
    void cancel();
    void removeAccount(const QString& id);
    // Typing a name: changes the list, stores nothing yet.
    void rename(const QString& id, const QString& label);
    // Return in a name field.
    void commitNames();
    // Redraws the rows after the caller's statuses changed.
    void refreshStatuses() { rebuild(); }

Q_SIGNALS:
    // After each load, and whenever the shown state changed.
    void changed();

private:
    struct SaveQueue;

    QCoro::Task<> load();
    void scheduleSave(std::function<void()> followUp = {});
    // Queues a save of the list as shown; nothing before the first load.
    void enqueueSave(std::function<void()> followUp);
    void applyLoaded(providers::keys::ProviderKeyAccounts::Loaded loaded);
    void rebuild();
    QWidget* keyRow(const Account& account);
    QWidget* entryRow(bool withName);

    const Config m_config;
    QList<Account> m_accounts;
    providers::keys::APIKeyStore::Status m_status = providers::keys::APIKeyStore::Status::notSet;
    bool m_adding = false;
    bool m_loaded = false;
    bool m_namesEdited = false;
    bool m_closing = false;
    std::optional<QString> m_errorText;
    std::shared_ptr<SaveQueue> m_saves;

    QVBoxLayout* m_layout = nullptr;
    QWidget* m_body = nullptr; // rebuilt with the list
    QString m_newLabel;
    QString m_newKey;
    QPushButton* m_saveButton = nullptr; // the entry row's, while it is shown
};

// The canonical upper-case text of a new random UUID.
QString newKeyAccountID();

} // namespace quillmere::ui::settings
