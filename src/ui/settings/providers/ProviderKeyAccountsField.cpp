/*
 * Edits a provider's list of API-key accounts and writes it to the keyring in the background. User
 * actions change m_accounts at once, then scheduleSave() queues a copy of the whole list and
 * redraws. A single drain() coroutine stores the copies in order, reloads after each one and
 * passes the result to applyLoaded(), so the rows end up showing what was really stored. Nothing
 * is saved before the first load has finished. The queue is shared with the coroutine, so pending
 * saves survive the widget.
 */
#include "ui/settings/providers/ProviderKeyAccountsField.h"

#include "base/Detached.h"
#include "system/Symbols.h"
#include "ui/kit/ProgressSpinner.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/providers/APIKeyField.h"
#include "ui/settings/providers/ProviderPaneParts.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmere::ui::settings {

namespace {

using AccountsKeyStatus = providers::keys::APIKeyStore::Status;
using LoadedAccounts = providers::keys::ProviderKeyAccounts::Loaded;
namespace Parts = ProviderPaneParts;

} // namespace

// The id ties a row to its account in rename(), removeAccount() and the status lookup, so equal
// names or keys do not get mixed up.
QString newKeyAccountID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// The saves not yet made, in the order the user made the changes; shared with the coroutine
// that makes them, which outlives the field when it closes with a save pending.
struct ProviderKeyAccountsField::SaveQueue {
    // Holds the complete list rather than one change, so edits made during a save cannot alter
    // what is being written, and the last item queued decides the final content.
    struct Item {
        QList<Account> accounts;
        std::function<void()> followUp; // runs only when the list was stored
    };
    QList<Item> items;
    // True while a drain() works on the queue. enqueueSave() starts one only when this is false,
    // which keeps two saves from overlapping or finishing out of order.
    bool running = false;

    // `queue` and `config` are held by value because the field may be destroyed at either
    // co_await; `field` is therefore tested again after each one.
    static QCoro::Task<> drain(std::shared_ptr<SaveQueue> queue,
                               providers::keys::ProviderKeyAccounts config,
                               QPointer<ProviderKeyAccountsField> field)
    {
        while (!queue->items.isEmpty()) {
            const Item item = queue->items.takeFirst();
            const bool stored = co_await config.save(item.accounts);
            if (field) {
                // Set before applyLoaded(), whose rebuild draws the message. A successful save
                // also clears an earlier error.
                field->m_errorText =
                    stored ? std::nullopt : std::optional<QString>(kKeyringWriteFailed);
                // Runs ahead of the reload so that the rebuild already sees the emptied entry.
                // After a failed save it is skipped, and the typed key stays in its field for
                // another try.
                if (stored && item.followUp) {
                    item.followUp();
                }
            }
            // The list shown is what the keyring holds now, whatever the save did.
            LoadedAccounts loaded = co_await config.loadWithStatus();
            if (field) {
                field->applyLoaded(std::move(loaded));
                // Only a stored list counts as a change, and it is reported once the field shows
                // it. With the field gone, nobody is told.
                if (stored && field->m_config.onChange) {
                    field->m_config.onChange();
                }
            }
        }
        // No co_await lies between the empty test and this line, so an item queued on the same
        // thread cannot slip in between and be left behind. Clearing it before the signal lets a
        // listener find isIdle() true.
        queue->running = false;
        if (field) {
            Q_EMIT field->changed();
        }
    }
};

ProviderKeyAccountsField::ProviderKeyAccountsField(Config config, QWidget* parent)
    : QWidget(parent)
    , m_config(std::move(config))
    , m_saves(std::make_shared<SaveQueue>())
{
    setObjectName(QStringLiteral("providerKeyAccountsField"));
    m_layout = Parts::column(*this, 8);
    // Draws the loading row at once; load() replaces it when the keyring has answered.
    rebuild();
    QPointer<ProviderKeyAccountsField> self(this);
    base::startDetached([self]() -> QCoro::Task<> {
        if (self) {
            co_await self->load();
        }
    });
}

ProviderKeyAccountsField::~ProviderKeyAccountsField()
{
    // Names typed without Return; a list the user never touched is not written back.
    m_closing = true;
    // Calls enqueueSave() and not scheduleSave(), which would build new widgets inside a field
    // being destroyed.
    if (m_namesEdited) {
        enqueueSave({});
    }
}

QCoro::Task<> ProviderKeyAccountsField::load()
{
    QPointer<ProviderKeyAccountsField> self(this);
    // A copy, so that the pending load does not depend on a member of a field that may be gone by
    // then.
    const providers::keys::ProviderKeyAccounts config = m_config.config;
    LoadedAccounts loaded = co_await config.loadWithStatus();
    if (!self) {
        co_return;
    }
    // Has to precede applyLoaded(), because rebuild() shows the loading row as long as this is
    // false.
    m_loaded = true;
    applyLoaded(std::move(loaded));
}

void ProviderKeyAccountsField::applyLoaded(LoadedAccounts loaded)
{
    m_accounts = std::move(loaded.accounts);
    m_status = loaded.status;
    // The names now match the loaded list, so closing the field has nothing to write back.
    m_namesEdited = false;
    rebuild();
}

bool ProviderKeyAccountsField::isIdle() const
{
    return !m_saves->running && m_saves->items.isEmpty();
}

KeyAccountStatus ProviderKeyAccountsField::statusOf(const Account& account) const
{
    // A status for this very account comes first. The provider-wide InvalidKey is used only with a
    // single account, since with two it would not tell which key was refused. Without either, the
    // row says "Connected".
    if (m_config.accountStatus) {
        if (std::optional<KeyAccountStatus> status = m_config.accountStatus(account)) {
            return *status;
        }
    }
    if (m_config.connectionState.kind() == core::ProviderConnectionState::Kind::InvalidKey &&
        m_accounts.size() == 1) {
        return {QStringLiteral("Key not accepted"), true};
    }
    return {QStringLiteral("Connected"), false};
}

bool ProviderKeyAccountsField::canSave() const
{
    if (m_newKey.trimmed().isEmpty()) {
        return false;
    }
    // A blank name blocks saving only when accounts are always labelled; elsewhere the key alone
    // is enough.
    const bool withName = m_adding || m_config.alwaysLabelled;
    return !(withName && m_config.alwaysLabelled && m_newLabel.trimmed().isEmpty());
}

bool ProviderKeyAccountsField::showsAddButton() const
{
    // With maxAccounts at 3, for example, the button shows for one or two accounts and is gone at
    // three. With none, the entry row is already there in its place.
    return m_loaded && !m_accounts.isEmpty() && !m_adding &&
           m_accounts.size() < m_config.config.maxAccounts;
}

bool ProviderKeyAccountsField::showsEnvironmentHint() const
{
    return m_loaded && m_accounts.isEmpty() && m_status == AccountsKeyStatus::fromEnvironment;
}

void ProviderKeyAccountsField::startAdding()
{
    m_adding = true;
    if (m_config.alwaysLabelled) {
        m_newLabel.clear();
    } else {
        // A lone account has been shown without a name; beside a second one it needs one, so it
        // gets the default and is stored right away, even if the user then cancels.
        if (m_accounts.size() == 1 && m_accounts.front().label.isEmpty()) {
            m_accounts.front().label = m_config.firstAccountName;
            scheduleSave();
        }
        m_newLabel = m_config.secondAccountName;
    }
    // Needed even after scheduleSave() has redrawn, because m_newLabel was set only afterwards.
    rebuild();
}

void ProviderKeyAccountsField::setNewEntry(const QString& label, const QString& key)
{
    m_newLabel = label;
    m_newKey = key;
    // Typing only toggles the button. A rebuild here would replace the line edit and take away its
    // focus and cursor.
    if (m_saveButton) {
        m_saveButton->setEnabled(canSave());
    }
}

void ProviderKeyAccountsField::add()
{
    const QString key = m_newKey.trimmed();
    if (key.isEmpty() || !canSave()) {
        return;
    }
    // The first account stays unnamed unless names are always required; startAdding() names it
    // when a second one joins.
    const QString label =
        m_accounts.isEmpty() && !m_config.alwaysLabelled ? QString() : m_newLabel.trimmed();
    m_accounts.append(Account{newKeyAccountID(), label, key});
    // The entry is cleared only after the key was stored. Capturing `this` works because drain()
    // runs the callback only while the field exists.
    scheduleSave([this] {
        m_newKey.clear();
        m_newLabel.clear();
        m_adding = false;
    });
}

void ProviderKeyAccountsField::cancel()
{
    m_adding = false;
    m_newKey.clear();
    m_newLabel.clear();
    m_errorText.reset();
    rebuild();
}

void ProviderKeyAccountsField::removeAccount(const QString& id)
{
    m_accounts.removeIf([&id](const Account& account) { return account.id == id; });
    // The reverse of startAdding(): of "Work" and "Home", removing "Home" leaves one account, and
    // its label "Work" is cleared.
    if (!m_config.alwaysLabelled && m_accounts.size() == 1) {
        m_accounts.front().label.clear();
    }
    scheduleSave();
}

void ProviderKeyAccountsField::rename(const QString& id, const QString& label)
{
    for (Account& account : m_accounts) {
        if (account.id == id) {
            account.label = label;
            // Only marks the change. Return stores it through commitNames(), otherwise the
            // destructor or the next save does, as each save takes the whole list.
            m_namesEdited = true;
        }
    }
}

void ProviderKeyAccountsField::commitNames()
{
    scheduleSave();
}

void ProviderKeyAccountsField::scheduleSave(std::function<void()> followUp)
{
    enqueueSave(std::move(followUp));
    rebuild();
}

void ProviderKeyAccountsField::enqueueSave(std::function<void()> followUp)
{
    if (!m_loaded) {
        return; // a save before the first load would overwrite the stored list with nothing
    }
    m_namesEdited = false;
    // The list as shown, a key read from the environment or a key file included: stored, it
    // takes precedence from then on. An empty list deletes what is saved, and the reload then
    // lists the environment's key again.
    m_saves->items.append(SaveQueue::Item{m_accounts, std::move(followUp)});
    // The running drain() picks the new item up by itself, also when the field is closing.
    if (m_saves->running) {
        return;
    }
    m_saves->running = true;
    std::shared_ptr<SaveQueue> queue = m_saves;
    const providers::keys::ProviderKeyAccounts config = m_config.config;
    // A closing field only hands its last list over; nothing reports back to it.
    QPointer<ProviderKeyAccountsField> self(m_closing ? nullptr : this);
    base::startDetached([queue, config, self]() -> QCoro::Task<> {
        co_await SaveQueue::drain(queue, config, self);
    });
}

void ProviderKeyAccountsField::rebuild()
{
    if (m_body) {
        // Rebuilds are often triggered by a button or line edit inside this body, so deleting it
        // at once would destroy the sender during its own signal. Hiding it keeps the old rows off
        // the screen until the event loop deletes them.
        m_body->hide();
        m_layout->removeWidget(m_body);
        m_body->deleteLater();
    }
    // The old button goes with the old body; entryRow() sets a new one if it is shown, and
    // setNewEntry() skips a null.
    m_saveButton = nullptr;
    m_body = new QWidget(this);
    QVBoxLayout* column = Parts::column(*m_body, 8);
    if (!m_loaded) {
        auto* loading = new QWidget(m_body);
        QHBoxLayout* row = Parts::row(*loading, 6);
        row->addWidget(new kit::ProgressSpinner(12, loading));
        row->addWidget(Parts::caption(QStringLiteral("Loading accounts…"), false, loading), 1);
        column->addWidget(loading);
    } else if (!m_accounts.isEmpty()) {
        for (const Account& account : m_accounts) {
            column->addWidget(keyRow(account));
        }
        if (m_adding) {
            column->addWidget(entryRow(true));
        } else if (showsAddButton()) {
            auto* addButton = new system::SymbolButton(QStringLiteral("plus.circle"), 11,
                                                       system::SymbolTint::Secondary, m_body);
            addButton->setText(m_config.addAnotherTitle);
            addButton->setFlat(true);
            addButton->setFont(settingsFont(11));
            connect(addButton, &QPushButton::clicked, this, [this] { startAdding(); });
            column->addWidget(addButton, 0, Qt::AlignLeft);
        }
    } else {
        if (showsEnvironmentHint()) {
            column->addWidget(Parts::symbolLabel(QStringLiteral("terminal"),
                                                 QStringLiteral("Using key from your environment"),
                                                 QColor(), m_body));
        }
        column->addWidget(entryRow(m_config.alwaysLabelled));
    }
    if (m_errorText) {
        column->addWidget(Parts::coloredCaption(*m_errorText, Parts::red(), m_body));
    }
    m_layout->addWidget(m_body);
    Q_EMIT changed();
}

QWidget* ProviderKeyAccountsField::keyRow(const Account& account)
{
    auto* row = new QWidget(m_body);
    row->setObjectName(QStringLiteral("keyAccountRow"));
    QHBoxLayout* layout = Parts::row(*row, 8);
    const KeyAccountStatus status = statusOf(account);
    layout->addWidget(
        Parts::symbolLabel(status.problem ? QStringLiteral("exclamationmark.triangle.fill")
                                          : QStringLiteral("checkmark.seal.fill"),
                           status.text, status.problem ? Parts::orange() : Parts::green(), row));
    if (m_accounts.size() > 1 || m_config.alwaysLabelled) {
        QLineEdit* name = Parts::entry(QStringLiteral("Name"), false, false, row);
        name->setMaximumWidth(120);
        name->setText(account.label);
        // A copy for the lambdas: `account` refers into m_accounts, which a reload replaces while
        // the row's connections still exist.
        const QString id = account.id;
        connect(name, &QLineEdit::textEdited, this,
                [this, id](const QString& text) { rename(id, text); });
        connect(name, &QLineEdit::returnPressed, this, [this] { commitNames(); });
        layout->addWidget(name);
    }
    layout->addStretch(1);
    QPushButton* remove = Parts::destructiveButton(QStringLiteral("Remove"), row);
    const QString id = account.id;
    connect(remove, &QPushButton::clicked, this, [this, id] { removeAccount(id); });
    layout->addWidget(remove);
    return row;
}

QWidget* ProviderKeyAccountsField::entryRow(bool withName)
{
    auto* row = new QWidget(m_body);
    row->setObjectName(QStringLiteral("keyAccountEntry"));
    QVBoxLayout* lines = Parts::column(*row, 6);
    auto* fields = new QHBoxLayout();
    fields->setSpacing(6);
    lines->addLayout(fields);
    QLineEdit* name = nullptr;
    if (withName) {
        name = Parts::entry(QStringLiteral("Name"), false, false, row);
        name->setMaximumWidth(100);
        name->setText(m_newLabel);
        fields->addWidget(name);
    }
    QLineEdit* key = Parts::entry(m_config.keyPlaceholder, true, true, row);
    key->setText(m_newKey);
    // A key field narrower than its placeholder cannot be read.
    key->setMinimumWidth(
        std::min(key->fontMetrics().horizontalAdvance(m_config.keyPlaceholder) + 24, 220));
    fields->addWidget(key, 1);
    // Beside a name field the buttons take a line of their own, leaving the key its width.
    QHBoxLayout* layout = fields;
    if (withName) {
        layout = new QHBoxLayout();
        layout->setSpacing(6);
        layout->addStretch(1);
        lines->addLayout(layout);
    }
    m_saveButton = Parts::button(QStringLiteral("Save"), row);
    m_saveButton->setEnabled(canSave());
    layout->addWidget(m_saveButton);
    // Without a name field the label already held is passed back, so typing a key does not erase
    // it. textEdited fires for user input only, so the setText() calls above do not trigger this.
    const auto typed = [this, name, key] {
        setNewEntry(name ? name->text() : m_newLabel, key->text());
    };
    if (name) {
        connect(name, &QLineEdit::textEdited, this, typed);
    }
    connect(key, &QLineEdit::textEdited, this, typed);
    connect(m_saveButton, &QPushButton::clicked, this, [this] { add(); });
    if (m_adding) {
        QPushButton* cancelButton = Parts::button(QStringLiteral("Cancel"), row);
        connect(cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
        layout->addWidget(cancelButton);
    }
    return row;
}

} // namespace quillmere::ui::settings
