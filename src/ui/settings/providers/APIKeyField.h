#pragma once

#include "core/ProviderConnectionState.h"
#include "core/ToolID.h"
#include "providers/keys/APIKeyStore.h"

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace quillmere::ui::settings {

class SettingsLabel;

// The field through which the user gives one provider a single key: it says where the key in
// force comes from (a saved key, one overriding the environment, the environment or a key file,
// or none) and lets the user save, replace, override and remove the saved key. The saved key is
// never shown again. Keyring writes are awaited off the event loop's critical path (the keyring
// answers asynchronously); the status is read when the field is built and after each change.
// Main thread.
class APIKeyField : public QWidget {
    Q_OBJECT

public:
    APIKeyField(core::ToolID tool, providers::keys::APIKeyStore store,
                core::ProviderConnectionState connectionState,
                std::optional<QString> detectedKeyLabel, std::function<void()> onChange,
                QWidget* parent = nullptr);

    providers::keys::APIKeyStore::Status status() const { return m_status; }
    bool isEditingOverride() const { return m_editingOverride; }
    bool reveals() const { return m_reveal; }
    // What the status row says; the entry row's presence; the last write's failure, if any.
    QString statusText() const;
    bool showsEntry() const;
    std::optional<QString> errorText() const { return m_errorText; }

    QWidget* statusRow() const { return m_statusRow; }
    QLineEdit* input() const { return m_input; }
    QPushButton* saveButton() const { return m_save; }

    // The provider's state after its latest fetch: a refused saved key reads as such at once.
    void setConnectionState(core::ProviderConnectionState state);

    // The buttons' actions; each returns once the keyring has answered.
    QCoro::Task<> save();
    QCoro::Task<> remove();
    void toggleOverride();
    void toggleReveal();
    void replace();

private:
    void recomputeStatus();
    void rebuild();
    void refreshEntry();

    const providers::keys::APIKeyStore m_store;
    core::ProviderConnectionState m_connectionState;
    const std::optional<QString> m_detectedKeyLabel;
    const std::function<void()> m_onChange;

    providers::keys::APIKeyStore::Status m_status = providers::keys::APIKeyStore::Status::notSet;
    bool m_reveal = false;
    bool m_editingOverride = false;
    bool m_busy = false;
    std::optional<QString> m_errorText;

    QWidget* m_statusRow = nullptr; // rebuilt with the status
    QWidget* m_entryRow = nullptr;
    QLineEdit* m_input = nullptr;
    QPushButton* m_eye = nullptr;
    QPushButton* m_save = nullptr;
    SettingsLabel* m_error = nullptr;
    QVBoxLayout* m_layout = nullptr;
};

// The sentence a field shows when the keyring refused a write; what was typed stays.
inline const QString kKeyringWriteFailed =
    QStringLiteral("Couldn't save to the keyring. Nothing was stored.");
// The sentence a field shows when the keyring refused to delete its key.
inline const QString kKeyringRemoveFailed =
    QStringLiteral("Couldn't remove the key from the keyring.");

} // namespace quillmere::ui::settings
