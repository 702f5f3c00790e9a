/*
 * Shows one row for each stored account and runs sign-in and removal as coroutines started by
 * button clicks. `reload` copies the account list out of the preferences, and `rebuild` turns that
 * copy, the two busy flags and the error text into widgets, so a change to one of them shows only
 * after a `rebuild`. A sign-in or removal can outlast the field, so both coroutines look at a
 * QPointer after waiting, before they touch a member again.
 */
#include "ui/settings/providers/TypeSafeAccountsField.h"

#include "base/Detached.h"
#include "base/Preferences.h"
#include "core/ProviderUsageViewModel.h"
#include "system/Symbols.h"
#include "system/WebSignInPage.h"
#include "ui/kit/CardStyle.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/providers/ProviderPaneParts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>

#include <variant>

namespace quillmere::ui::settings {

namespace {

namespace Parts = ProviderPaneParts;
namespace typesafe = providers::typesafe;
using typesafe::TypeSafeSessionAccount;

constexpr int kTypeSafeMaxAccounts = TypeSafeSessionAccount::kMaxAccounts;

// Starts one of the field's coroutines from a click handler, which cannot wait for it. `work` gets
// the field and returns the task to wait for; if the field is gone by the time the task starts,
// nothing runs.
template <typename Work>
void startTypeSafeWork(TypeSafeAccountsField* field, Work work)
{
    QPointer<TypeSafeAccountsField> self(field);
    base::startDetached([self, work]() -> QCoro::Task<> {
        if (self) {
            co_await work(*self);
        }
    });
}

} // namespace

// `m_webSignInMissing` has to test `signIn` before the move into `m_signIn` empties it. A flow
// passed in counts as available even without the module: the flag is set only when `signIn` is
// empty and the module is not installed.
TypeSafeAccountsField::TypeSafeAccountsField(core::ProviderUsageViewModel& viewModel,
                                             base::Preferences& preferences, SignIn signIn,
                                             Remove remove, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_preferences(preferences)
    , m_webSignInMissing(!signIn && !system::isWebSignInInstalled())
    , m_signIn(signIn ? std::move(signIn)
                      : SignIn([] { return typesafe::TypeSafeLoginService::shared().signIn(); }))
    , m_remove(remove ? std::move(remove) : Remove([&preferences](QUuid id) {
        return TypeSafeSessionAccount::remove(preferences, id);
    }))
{
    setObjectName(QStringLiteral("typeSafeAccountsField"));
    m_layout = Parts::column(*this, 8);
    m_add = Parts::button(QString(), this);
    m_layout->addWidget(m_add, 0, Qt::AlignLeft);
    m_error = Parts::coloredCaption(QString(), Parts::red(), this);
    m_layout->addWidget(m_error);
    connect(m_add, &QPushButton::clicked, this, [this] {
        startTypeSafeWork(this, [](TypeSafeAccountsField& field) { return field.signIn(); });
    });
    // Comes last because `rebuild` writes to `m_add` and `m_error`, which must exist by then.
    reload();
}

void TypeSafeAccountsField::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The null test covers a palette change that arrives before the constructor has made the
    // button.
    if (event->type() == QEvent::PaletteChange && m_add) {
        rebuild(); // the button's symbol follows the light or dark look
    }
}

void TypeSafeAccountsField::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each time the field comes into view again it lists what is stored now; the first time,
    // the load it started when built is that list.
    if (!event->spontaneous() && m_shownBefore) {
        reload();
    }
    // Spontaneous shows come from the window system, as when a minimised window returns; they
    // neither reload nor count as the first showing. The first ordinary show sets the flag, and
    // the next one reloads.
    m_shownBefore = m_shownBefore || !event->spontaneous();
}

QString TypeSafeAccountsField::webSignInMissingText()
{
    return system::webSignInMissingText(QStringLiteral("TypeSafe")) +
           QStringLiteral(" Install it to sign in here.");
}

// The order decides which message wins: a running sign-in, then loading usage, then the missing
// module, then a full list. An empty result tells `rebuild` to add no status row.
QString TypeSafeAccountsField::statusText() const
{
    if (m_signingIn) {
        return QStringLiteral("Finish signing in in the TypeSafe window.");
    }
    if (m_loadingUsage) {
        return QStringLiteral("Connected. Loading Jev usage...");
    }
    if (m_webSignInMissing) {
        return webSignInMissingText();
    }
    if (m_accounts.size() >= kTypeSafeMaxAccounts) {
        return QStringLiteral("Maximum of five TypeSafe accounts reached.");
    }
    return {};
}

void TypeSafeAccountsField::reload()
{
    m_accounts = TypeSafeSessionAccount::all(m_preferences);
    rebuild();
}

// Runs in two phases, each with its own flag: `m_signingIn` while the sign-in flow runs, then
// `m_loadingUsage` while the view model refreshes. A call during either phase returns at once,
// which also covers the Reconnect buttons.
QCoro::Task<> TypeSafeAccountsField::signIn()
{
    if (m_signingIn || m_loadingUsage) {
        co_return;
    }
    QPointer<TypeSafeAccountsField> self(this);
    QPointer<core::ProviderUsageViewModel> tool(&m_viewModel);
    m_signingIn = true;
    m_errorText.reset();
    rebuild();
    const typesafe::TypeSafeLoginService::Outcome outcome = co_await m_signIn();
    if (!self) {
        co_return;
    }
    if (const auto* error = std::get_if<typesafe::TypeSafeLoginError>(&outcome)) {
        // Closing the window is the user's own choice: nothing to tell them.
        if (error->kind != typesafe::TypeSafeLoginError::Kind::cancelled) {
            m_errorText = error->description();
        }
        m_signingIn = false;
        rebuild();
        co_return;
    }
    // Both flags change with no wait between them, so the Add button is not enabled for a moment
    // between the phases. The list is read again first, so the new account is already shown while
    // its usage loads.
    m_accounts = TypeSafeSessionAccount::all(m_preferences);
    m_signingIn = false;
    m_loadingUsage = true;
    rebuild();
    if (tool) {
        co_await tool->refresh();
    }
    // The refresh is a second wait, so the field may have gone since the last check.
    if (self) {
        m_loadingUsage = false;
        rebuild();
    }
}

QCoro::Task<> TypeSafeAccountsField::removeAccount(QUuid id)
{
    QPointer<TypeSafeAccountsField> self(this);
    QPointer<core::ProviderUsageViewModel> tool(&m_viewModel);
    // Nothing in the field changes until the result is known; the row leaves the list only through
    // the `reload` after a success.
    const bool removed = co_await m_remove(id);
    if (!self) {
        co_return;
    }
    if (!removed) {
        // The row stays, so Remove can be tried again while the session may still be stored.
        m_errorText = kRemoveFailed;
        rebuild();
        co_return;
    }
    reload();
    if (!tool) {
        co_return;
    }
    if (m_accounts.isEmpty()) {
        tool->clearReadings(); // nothing left to read: no fetch
    } else {
        co_await tool->refresh();
    }
}

// Makes the rows and the status line anew on each call, while `m_add` and `m_error` stay and are
// only updated. From top to bottom the layout holds the rows if there are accounts, the Add
// button, the status if there is one, and the error.
void TypeSafeAccountsField::rebuild()
{
    if (m_rows) {
        m_rows->hide();
        m_layout->removeWidget(m_rows);
        // A click on a button inside these rows can lead here, so deletion is left to the event
        // loop instead of destroying the button during its own signal. Hiding and removing the
        // rows first keeps the old ones from showing beside the new.
        m_rows->deleteLater();
        m_rows = nullptr;
    }
    if (!m_accounts.isEmpty()) {
        m_rows = new QWidget(this);
        QVBoxLayout* rows = Parts::column(*m_rows, 8);
        for (const TypeSafeSessionAccount& account : m_accounts) {
            auto* line = new QWidget(m_rows);
            QHBoxLayout* row = Parts::row(*line, 8);
            row->addWidget(Parts::symbolLabel(QStringLiteral("checkmark.seal.fill"), account.label,
                                              Parts::green(), line),
                           1);
            QPushButton* reconnect = Parts::button(QStringLiteral("Reconnect"), line);
            QPushButton* remove = Parts::destructiveButton(QStringLiteral("Remove"), line);
            // Reconnect does not look at the number of accounts, so it still works when the list
            // is full and Add is disabled.
            reconnect->setEnabled(!m_signingIn && !m_webSignInMissing);
            remove->setEnabled(!m_signingIn);
            // Reconnect signs in again; the service renews the account of the user who does.
            connect(reconnect, &QPushButton::clicked, this, [this] {
                startTypeSafeWork(this,
                                  [](TypeSafeAccountsField& field) { return field.signIn(); });
            });
            // Copied by value, because a later `reload` replaces `m_accounts` and with it the
            // account this loop refers to.
            const QUuid id = account.id;
            connect(remove, &QPushButton::clicked, this, [this, id] {
                startTypeSafeWork(
                    this, [id](TypeSafeAccountsField& field) { return field.removeAccount(id); });
            });
            row->addWidget(reconnect);
            row->addWidget(remove);
            rows->addWidget(line);
        }
        m_layout->insertWidget(0, m_rows);
    }
    m_add->setIcon(system::iconAgainst(system::symbolPixmap(QStringLiteral("person.badge.key"), 12,
                                                            kit::secondaryText(palette()),
                                                            devicePixelRatioF()),
                                       palette(), *style()));
    m_add->setText(m_accounts.isEmpty() ? QStringLiteral("Sign in to TypeSafe")
                                        : QStringLiteral("Add another TypeSafe account"));
    m_add->setEnabled(!m_signingIn && !m_loadingUsage && !m_webSignInMissing &&
                      m_accounts.size() < kTypeSafeMaxAccounts);

    if (m_status) {
        m_status->hide();
        m_layout->removeWidget(m_status);
        m_status->deleteLater();
        m_status = nullptr;
    }
    const QString status = statusText();
    if (!status.isEmpty()) {
        m_status = m_signingIn || m_loadingUsage ? Parts::waitingRow(status, this)
                                                 : Parts::caption(status, true, this);
        // The index is looked up after the rows are in place: with rows `m_add` sits at 1 and the
        // status goes to 2, without them it sits at 0 and the status goes to 1.
        m_layout->insertWidget(m_layout->indexOf(m_add) + 1, m_status);
    }
    m_error->setText(m_errorText.value_or(QString()));
    m_error->setVisible(m_errorText.has_value());
}

} // namespace quillmere::ui::settings
