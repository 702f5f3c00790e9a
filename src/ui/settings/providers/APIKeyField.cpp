/*
 * Drives the key form from a few members: the store's status, the connection state, and the
 * reveal, editing, busy and error values. The actions change those members and then run rebuild(),
 * which makes the status row anew and has refreshEntry() bring the lasting entry row in line;
 * typing goes to refreshEntry() alone. save() and remove() are coroutines that hold m_busy during
 * their keyring call, then re-read the status through recomputeStatus() and call the owner's
 * callback if the keyring accepted the change.
 */
#include "ui/settings/providers/APIKeyField.h"

#include "base/Detached.h"
#include "system/Symbols.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/providers/ProviderPaneParts.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere::ui::settings {

namespace {

using FieldKeyStatus = providers::keys::APIKeyStore::Status;
namespace Parts = ProviderPaneParts;

} // namespace

APIKeyField::APIKeyField(core::ToolID tool, providers::keys::APIKeyStore store,
                         core::ProviderConnectionState connectionState,
                         std::optional<QString> detectedKeyLabel, std::function<void()> onChange,
                         QWidget* parent)
    : QWidget(parent)
    , m_store(std::move(store))
    , m_connectionState(std::move(connectionState))
    , m_detectedKeyLabel(std::move(detectedKeyLabel))
    , m_onChange(std::move(onChange))
{
    setObjectName(QStringLiteral("apiKeyField"));
    m_layout = Parts::column(*this, 8);

    m_entryRow = new QWidget(this);
    QHBoxLayout* entry = Parts::row(*m_entryRow, 6);
    m_input = Parts::entry(QStringLiteral("API key"), true, true, m_entryRow);
    m_input->setAccessibleName(core::displayName(tool) + QStringLiteral(" API key"));
    m_eye = new system::SymbolButton(QStringLiteral("eye"), 12, system::SymbolTint::Secondary,
                                     m_entryRow);
    m_eye->setFlat(true);
    m_save = Parts::button(QStringLiteral("Save"), m_entryRow);
    entry->addWidget(m_input, 1);
    entry->addWidget(m_eye);
    entry->addWidget(m_save);
    m_error = Parts::coloredCaption(QString(), Parts::red(), this);

    // Typing needs no new status row, so it goes straight to refreshEntry(), which decides again
    // whether Save is enabled.
    connect(m_input, &QLineEdit::textChanged, this, [this] { refreshEntry(); });
    connect(m_eye, &QPushButton::clicked, this, [this] { toggleReveal(); });
    connect(m_save, &QPushButton::clicked, this, [this] {
        QPointer<APIKeyField> self(this);
        base::startDetached([self]() -> QCoro::Task<> {
            if (self) {
                co_await self->save();
            }
        });
    });
    // Comes last: it runs rebuild(), which uses the layout, the entry row, the buttons and the
    // error label made above.
    recomputeStatus();
}

QString APIKeyField::statusText() const
{
    switch (m_status) {
    case FieldKeyStatus::overrideActive:
    case FieldKeyStatus::saved:
        // A refusal outranks both stored-key texts. It is not consulted for an environment key,
        // which keeps its detected label even in the InvalidKey state.
        if (m_connectionState.kind() == core::ProviderConnectionState::Kind::InvalidKey) {
            return QStringLiteral("Key not accepted");
        }
        return m_status == FieldKeyStatus::overrideActive
                   ? QStringLiteral("Custom key (overrides environment)")
                   : QStringLiteral("API key saved");
    case FieldKeyStatus::fromEnvironment:
        return m_detectedKeyLabel.value_or(QStringLiteral("Using key from your environment"));
    case FieldKeyStatus::notSet:
        break;
    }
    return QStringLiteral("No API key set.");
}

bool APIKeyField::showsEntry() const
{
    // With a saved or environment key, the entry row stays hidden until Replace or Override sets
    // m_editingOverride.
    return m_status == FieldKeyStatus::notSet || m_editingOverride;
}

QCoro::Task<> APIKeyField::save()
{
    const QString typed = m_input->text().trimmed();
    // Checked here as well as on the button, since save() can be called directly. Three spaces
    // trim to nothing and end the call; " abc " goes on as "abc".
    if (typed.isEmpty() || m_busy) {
        co_return;
    }
    QPointer<APIKeyField> self(this);
    // Raised before rebuild(), so that Save and a rebuilt Remove button are disabled while the
    // keyring works and a second call returns early.
    m_busy = true;
    rebuild();
    // A copy in the coroutine's own frame: it remains valid if the field is deleted during the
    // wait.
    const QString account = m_store.account;
    const bool saved = co_await providers::keys::APIKeyStore::save(typed, account);
    // The field may have been deleted while the keyring worked, so no member may be touched before
    // this check.
    if (!self) {
        co_return;
    }
    m_busy = false;
    if (saved) {
        m_input->clear();
        m_editingOverride = false;
        m_errorText.reset();
    } else {
        // The typed key stays, so the user can try again once the keyring is unlocked.
        m_errorText = kKeyringWriteFailed;
    }
    recomputeStatus();
    // Comes after the status is read and the row rebuilt, so a callback that asks the field sees
    // the new state. A failed write is not reported to it.
    if (saved && m_onChange) {
        m_onChange();
    }
}

QCoro::Task<> APIKeyField::remove()
{
    if (m_busy) {
        co_return;
    }
    QPointer<APIKeyField> self(this);
    m_busy = true;
    rebuild();
    const QString account = m_store.account;
    const bool removed = co_await providers::keys::APIKeyStore::remove(account);
    if (!self) {
        co_return;
    }
    m_busy = false;
    // Editing ends even if the removal failed, whereas a failed save() leaves the entry row as it
    // was.
    m_editingOverride = false;
    if (removed) {
        m_errorText.reset();
    } else {
        m_errorText = kKeyringRemoveFailed;
    }
    // Read from the store, not assumed to be notSet: with the saved key gone, one from the
    // environment may be in force.
    recomputeStatus();
    if (removed && m_onChange) {
        m_onChange();
    }
}

void APIKeyField::toggleOverride()
{
    // Leaves the store alone: the entry row opens or closes and the button's title changes between
    // Override and Cancel. Text already typed stays in the input.
    m_editingOverride = !m_editingOverride;
    rebuild();
}

void APIKeyField::toggleReveal()
{
    m_reveal = !m_reveal;
    rebuild();
}

void APIKeyField::setConnectionState(core::ProviderConnectionState state)
{
    // The status row is made anew, buttons and all: only a new state is worth the focus it may
    // hold.
    if (state == m_connectionState) {
        return;
    }
    m_connectionState = std::move(state);
    rebuild(); // the typed key and the open entry row stay
}

void APIKeyField::replace()
{
    // Sets the flag where toggleOverride() flips it, so a second click on Replace leaves the entry
    // row open.
    m_editingOverride = true;
    rebuild();
}

void APIKeyField::recomputeStatus()
{
    m_status = m_store.status();
    rebuild();
}

void APIKeyField::rebuild()
{
    // The old row may hold the button whose click led here: it goes once that click is done.
    if (m_statusRow) {
        m_statusRow->hide();
        m_layout->removeWidget(m_statusRow);
        m_statusRow->deleteLater();
    }
    if (m_status == FieldKeyStatus::notSet) {
        m_statusRow = Parts::caption(statusText(), false, this);
    } else {
        m_statusRow = new QWidget(this);
        QHBoxLayout* row = Parts::row(*m_statusRow, 8);
        // True for both saved and overrideActive, which get Replace and Remove. An environment key
        // gets the Override toggle instead.
        const bool saved = m_status != FieldKeyStatus::fromEnvironment;
        if (saved) {
            const bool refused =
                m_connectionState.kind() == core::ProviderConnectionState::Kind::InvalidKey;
            row->addWidget(Parts::symbolLabel(
                refused ? QStringLiteral("exclamationmark.triangle.fill")
                        : QStringLiteral("checkmark.seal.fill"),
                statusText(), refused ? Parts::orange() : Parts::green(), m_statusRow));
        } else {
            row->addWidget(Parts::symbolLabel(QStringLiteral("terminal"), statusText(), QColor(),
                                              m_statusRow));
        }
        row->addStretch(1);
        if (saved) {
            QPushButton* replaceButton = Parts::button(QStringLiteral("Replace"), m_statusRow);
            connect(replaceButton, &QPushButton::clicked, this, [this] { replace(); });
            QPushButton* removeButton =
                Parts::destructiveButton(QStringLiteral("Remove"), m_statusRow);
            removeButton->setEnabled(!m_busy);
            connect(removeButton, &QPushButton::clicked, this, [this] {
                QPointer<APIKeyField> self(this);
                base::startDetached([self]() -> QCoro::Task<> {
                    if (self) {
                        co_await self->remove();
                    }
                });
            });
            row->addWidget(replaceButton);
            row->addWidget(removeButton);
        } else {
            QPushButton* toggle = Parts::button(m_editingOverride ? QStringLiteral("Cancel")
                                                                  : QStringLiteral("Override"),
                                                m_statusRow);
            connect(toggle, &QPushButton::clicked, this, [this] { toggleOverride(); });
            row->addWidget(toggle);
        }
    }
    m_layout->insertWidget(0, m_statusRow);
    // On later calls these two are already in the layout; adding them again moves them to the end,
    // which keeps the order status, entry, error.
    m_layout->addWidget(m_entryRow);
    m_layout->addWidget(m_error);
    refreshEntry();
}

void APIKeyField::refreshEntry()
{
    m_entryRow->setVisible(showsEntry());
    m_input->setEchoMode(m_reveal ? QLineEdit::Normal : QLineEdit::Password);
    // m_eye is declared as a plain QPushButton, but the constructor makes it a SymbolButton; the
    // cast depends on that.
    static_cast<system::SymbolButton*>(m_eye)->setSymbol(m_reveal ? QStringLiteral("eye.slash")
                                                                  : QStringLiteral("eye"));
    m_eye->setToolTip(m_reveal ? QStringLiteral("Hide") : QStringLiteral("Show"));
    m_save->setEnabled(!m_busy && !m_input->text().trimmed().isEmpty());
    m_error->setText(m_errorText.value_or(QString()));
    m_error->setVisible(m_errorText.has_value());
}

} // namespace quillmere::ui::settings
