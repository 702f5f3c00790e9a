#include "ui/settings/providers/SignInFields.h"

#include "base/Detached.h"
#include "core/ProviderConnectionState.h"
#include "core/ProviderUsageViewModel.h"
#include "providers/commandcode/CommandCodeLoginService.h"
#include "providers/mistral/MistralPayloads.h"
#include "system/WebSignInPage.h"
#include "ui/popover/SignInDispatcher.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/providers/ProviderPaneParts.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillmere::ui::settings {

namespace {

using SignInStatus = providers::keys::APIKeyStore::Status;
using StateKind = core::ProviderConnectionState::Kind;
namespace Parts = ProviderPaneParts;

template <typename Field, typename Work>
void startFieldWork(Field* field, Work work)
{
    QPointer<Field> self(field);
    base::startDetached([self, work]() -> QCoro::Task<> {
        if (self) {
            co_await work(*self);
        }
    });
}

// The guarded credential task of the sign-in controls: one flow at a time; a failure shows its
// sentence and changes nothing; a success runs `succeeded`, then refreshes the tool before
// `busy` clears. `busy` and `error` belong to `field` and are touched only while it lives.
QCoro::Task<> guardedSignIn(QWidget* field, bool& busy, std::optional<QString>& error,
                            SignInFlow flow, core::ProviderUsageViewModel* viewModel,
                            std::function<void()> succeeded, std::function<void()> changed)
{
    if (busy) {
        co_return;
    }
    QPointer<QWidget> self(field);
    QPointer<core::ProviderUsageViewModel> tool(viewModel);
    busy = true;
    error.reset();
    changed();
    const std::optional<QString> failure = co_await flow();
    if (!self) {
        co_return;
    }
    if (failure) {
        error = failure; // the stored credential and the reading stay as they were
        busy = false;
        changed();
        co_return;
    }
    succeeded();
    changed();
    if (tool) {
        co_await tool->refresh();
    }
    if (self) {
        busy = false;
        changed();
    }
}

} // namespace

MistralSessionField::MistralSessionField(core::ProviderUsageViewModel& viewModel, SignInFlow signIn,
                                         QWidget* parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_webSignInMissing(!signIn && !system::isWebSignInInstalled())
    , m_signInFlow(signIn ? std::move(signIn)
                          : SignInFlow([] { return runSignIn(core::ToolID::Mistral); }))
    , m_store(providers::keys::APIKeyStore::mistralSession())
    , m_showPaste(m_webSignInMissing)
{
    setObjectName(QStringLiteral("mistralSessionField"));
    m_layout = Parts::column(*this, 8);
    m_progress =
        Parts::waitingRow(QStringLiteral("Finish signing in in the Mistral window."), this);
    m_layout->addWidget(m_progress);

    m_disclosure = new QToolButton(this);
    m_disclosure->setText(QStringLiteral("Paste a session instead"));
    m_disclosure->setCheckable(true);
    m_disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_disclosure->setAutoRaise(true);
    m_disclosure->setFont(settingsFont(10));
    m_layout->addWidget(m_disclosure, 0, Qt::AlignLeft);

    m_pasteBlock = new QWidget(this);
    QVBoxLayout* block = Parts::column(*m_pasteBlock, 6);
    block->setContentsMargins(0, 4, 0, 0);
    block->addWidget(Parts::caption(
        QStringLiteral("If the sign-in window cannot finish (for example, your company login must "
                       "open in your own browser), sign in at ") +
            consoleAddress() +
            QStringLiteral(", open the developer tools Network tab, and copy the Cookie header "
                           "from any console request. Quillmere keeps only the csrftoken and "
                           "ory_session cookies."),
        true, m_pasteBlock));
    auto* row = new QWidget(m_pasteBlock);
    QHBoxLayout* rowLayout = Parts::row(*row, 6);
    m_paste = Parts::entry(QStringLiteral("Paste the Cookie header"), true, true, row);
    m_save = Parts::button(QStringLiteral("Save"), row);
    rowLayout->addWidget(m_paste, 1);
    rowLayout->addWidget(m_save);
    block->addWidget(row);
    m_layout->addWidget(m_pasteBlock);
    m_error = Parts::coloredCaption(QString(), Parts::red(), this);
    m_layout->addWidget(m_error);

    connect(m_disclosure, &QToolButton::toggled, this, [this](bool on) { setShowsPaste(on); });
    connect(m_paste, &QLineEdit::textChanged, this, [this] { rebuild(); });
    connect(m_save, &QPushButton::clicked, this, [this] {
        startFieldWork(this, [](MistralSessionField& field) { return field.savePasted(); });
    });
    connect(&viewModel, &core::ProviderUsageViewModel::connectionStateChanged, this,
            [this] { rebuild(); });
    m_status = m_store.status(); // from the keyring's index: never waits
    rebuild();
}

QString MistralSessionField::consoleAddress()
{
    return providers::mistral::MistralHosts{}.console;
}

QString MistralSessionField::noSessionText()
{
    return QStringLiteral("No Mistral session cookie found in that. Copy the Cookie header from "
                          "a request to ") +
           consoleAddress() + QStringLiteral(" while signed in.");
}

QString MistralSessionField::webSignInMissingText()
{
    return system::webSignInMissingText(QStringLiteral("Mistral")) +
           QStringLiteral(" Install it, or paste a session below.");
}

QString MistralSessionField::statusText() const
{
    if (m_status == SignInStatus::notSet) {
        return {};
    }
    if (m_viewModel.connectionState().kind() == StateKind::InvalidKey) {
        return QStringLiteral("Session expired");
    }
    if (m_status == SignInStatus::fromEnvironment) {
        return QStringLiteral("Using the session from your environment");
    }
    return QStringLiteral("Signed in to Mistral");
}

bool MistralSessionField::offersRemove() const
{
    return m_status == SignInStatus::saved || m_status == SignInStatus::overrideActive;
}

void MistralSessionField::setShowsPaste(bool shown)
{
    m_showPaste = shown;
    rebuild();
}

QCoro::Task<> MistralSessionField::signIn()
{
    const std::function<void()> succeeded = [this] { m_status = m_store.status(); };
    const std::function<void()> changed = [this] { rebuild(); };
    co_await guardedSignIn(this, m_signingIn, m_errorText, m_signInFlow, &m_viewModel, succeeded,
                           changed);
}

QCoro::Task<> MistralSessionField::savePasted()
{
    if (m_storing) {
        co_return;
    }
    const std::optional<QString> header =
        providers::mistral::MistralPayloads::normalizedSessionHeader(m_paste->text());
    if (!header) {
        m_errorText = noSessionText(); // the paste stays for the user to correct
        rebuild();
        co_return;
    }
    QPointer<MistralSessionField> self(this);
    QPointer<core::ProviderUsageViewModel> viewModel(&m_viewModel);
    m_storing = true;
    rebuild();
    const QString account = m_store.account;
    const QString value = *header;
    const bool saved = co_await providers::keys::APIKeyStore::save(value, account);
    if (!self) {
        co_return;
    }
    m_storing = false;
    if (!saved) {
        m_errorText = kSaveFailed;
        rebuild();
        co_return;
    }
    m_paste->clear();
    m_showPaste = false;
    m_errorText.reset();
    m_status = m_store.status();
    rebuild();
    if (viewModel) {
        co_await viewModel->refresh();
    }
}

QCoro::Task<> MistralSessionField::remove()
{
    if (m_storing) {
        co_return;
    }
    QPointer<MistralSessionField> self(this);
    m_storing = true;
    rebuild();
    const QString account = m_store.account;
    const bool removed = co_await providers::keys::APIKeyStore::remove(account);
    if (!self) {
        co_return;
    }
    m_storing = false;
    if (!removed) {
        m_errorText = kRemoveFailed;
        rebuild();
        co_return;
    }
    m_errorText.reset();
    m_status = m_store.status();
    rebuild();
    m_viewModel.clearReadings(); // forgets the reading; no new fetch
}

void MistralSessionField::rebuild()
{
    if (m_top) {
        m_top->hide();
        m_layout->removeWidget(m_top);
        m_top->deleteLater();
        m_top = nullptr;
    }
    const auto startSignIn = [this] {
        startFieldWork(this, [](MistralSessionField& field) { return field.signIn(); });
    };
    if (m_status == SignInStatus::notSet && m_webSignInMissing) {
        m_top = Parts::caption(webSignInMissingText(), true, this);
    } else if (m_status == SignInStatus::notSet) {
        QPushButton* button = Parts::symbolButton(QStringLiteral("person.badge.key"),
                                                  QStringLiteral("Sign in to Mistral"));
        button->setEnabled(!m_signingIn);
        connect(button, &QPushButton::clicked, this, startSignIn);
        m_top = new QWidget(this);
        QHBoxLayout* row = Parts::row(*m_top, 8);
        row->addWidget(button);
        row->addStretch(1);
    } else {
        m_top = new QWidget(this);
        QHBoxLayout* row = Parts::row(*m_top, 8);
        const bool expired = m_viewModel.connectionState().kind() == StateKind::InvalidKey;
        row->addWidget(Parts::symbolLabel(expired ? QStringLiteral("exclamationmark.triangle.fill")
                                                  : QStringLiteral("checkmark.seal.fill"),
                                          statusText(), expired ? Parts::orange() : Parts::green(),
                                          m_top));
        row->addStretch(1);
        // Without the window a new session comes through the paste below.
        if (!m_webSignInMissing) {
            QPushButton* reconnect = Parts::button(QStringLiteral("Reconnect"), m_top);
            reconnect->setEnabled(!m_signingIn);
            connect(reconnect, &QPushButton::clicked, this, startSignIn);
            row->addWidget(reconnect);
        }
        if (offersRemove()) {
            QPushButton* removeButton = Parts::destructiveButton(QStringLiteral("Remove"), m_top);
            removeButton->setEnabled(!m_signingIn && !m_storing);
            connect(removeButton, &QPushButton::clicked, this, [this] {
                startFieldWork(this, [](MistralSessionField& field) { return field.remove(); });
            });
            row->addWidget(removeButton);
        }
    }
    m_layout->insertWidget(0, m_top);
    m_progress->setVisible(m_signingIn);
    {
        const QSignalBlocker quiet(m_disclosure);
        m_disclosure->setChecked(m_showPaste);
    }
    m_disclosure->setArrowType(m_showPaste ? Qt::DownArrow : Qt::RightArrow);
    m_pasteBlock->setVisible(m_showPaste);
    m_save->setEnabled(!m_storing && !m_paste->text().trimmed().isEmpty());
    m_error->setText(m_errorText.value_or(QString()));
    m_error->setVisible(m_errorText.has_value());
}

MuseCodeKeychainAccessButton::MuseCodeKeychainAccessButton(core::ProviderUsageViewModel& viewModel,
                                                           SignInFlow access, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_access(access ? std::move(access)
                      : SignInFlow([] { return runSignIn(core::ToolID::MuseCode); }))
{
    setObjectName(QStringLiteral("museCodeKeychainAccess"));
    QVBoxLayout* column = Parts::column(*this, 6);
    auto* row = new QWidget(this);
    QHBoxLayout* rowLayout = Parts::row(*row, 8);
    m_button =
        Parts::symbolButton(QStringLiteral("key"), QStringLiteral("Allow Keyring Access"), row);
    m_progress = Parts::waitingRow(QString(), row);
    rowLayout->addWidget(m_button);
    rowLayout->addWidget(m_progress);
    rowLayout->addStretch(1);
    column->addWidget(row);
    m_explanation = Parts::caption(QString(), true, this);
    column->addWidget(m_explanation);
    m_result = Parts::coloredCaption(QString(), Parts::orange(), this);
    column->addWidget(m_result);
    connect(m_button, &QPushButton::clicked, this, [this] {
        startFieldWork(this,
                       [](MuseCodeKeychainAccessButton& field) { return field.requestAccess(); });
    });
    connect(&viewModel, &core::ProviderUsageViewModel::connectionStateChanged, this,
            [this] { rebuild(); });
    rebuild();
}

QString MuseCodeKeychainAccessButton::explanation() const
{
    return m_asking ? QStringLiteral("Answer the keyring dialog. Choose Always Allow so later "
                                     "refreshes stay silent.")
                    : QStringLiteral("Muse Code keeps its sign-in in your keyring. Your desktop "
                                     "asks for your keyring password once; choose Always Allow.");
}

QCoro::Task<> MuseCodeKeychainAccessButton::requestAccess()
{
    if (m_asking) {
        co_return;
    }
    QPointer<MuseCodeKeychainAccessButton> self(this);
    QPointer<core::ProviderUsageViewModel> viewModel(&m_viewModel);
    m_asking = true;
    m_resultText.reset();
    rebuild();
    const std::optional<QString> outcome = co_await m_access();
    if (!self) {
        co_return;
    }
    m_resultText = outcome;
    rebuild();
    if (viewModel) {
        co_await viewModel->refresh(); // whatever the outcome
    }
    if (self) {
        m_asking = false;
        rebuild();
    }
}

void MuseCodeKeychainAccessButton::rebuild()
{
    const bool needed = m_viewModel.connectionState().kind() == StateKind::NeedsSetup;
    setVisible(needed || m_asking);
    m_button->setEnabled(!m_asking);
    m_progress->setVisible(m_asking);
    m_explanation->setText(explanation());
    m_result->setText(m_resultText.value_or(QString()));
    m_result->setVisible(m_resultText.has_value());
}

CommandCodeSignInButton::CommandCodeSignInButton(core::ProviderUsageViewModel& viewModel,
                                                 std::function<void()> onSignedIn,
                                                 SignInFlow signIn,
                                                 std::function<void()> cancelFlow, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_onSignedIn(std::move(onSignedIn))
    , m_signInFlow(signIn ? std::move(signIn)
                          : SignInFlow([] { return runSignIn(core::ToolID::CommandCode); }))
    , m_cancelFlow(cancelFlow ? std::move(cancelFlow) : std::function<void()>([] {
        providers::commandcode::CommandCodeLoginService::shared().finish(
            providers::commandcode::CommandCodeLoginError::cancelled);
    }))
{
    setObjectName(QStringLiteral("commandCodeSignIn"));
    QVBoxLayout* column = Parts::column(*this, 6);
    auto* row = new QWidget(this);
    QHBoxLayout* rowLayout = Parts::row(*row, 8);
    m_button = Parts::symbolButton(QStringLiteral("person.badge.key"),
                                   QStringLiteral("Sign in with Command Code"), row);
    m_cancel = Parts::button(QStringLiteral("Cancel"), row);
    rowLayout->addWidget(m_button);
    rowLayout->addWidget(m_cancel);
    rowLayout->addStretch(1);
    column->addWidget(row);
    m_progress = Parts::waitingRow(QStringLiteral("Finish signing in in your browser."), this);
    column->addWidget(m_progress);
    m_error = Parts::coloredCaption(QString(), Parts::red(), this);
    column->addWidget(m_error);
    connect(m_button, &QPushButton::clicked, this, [this] {
        startFieldWork(this, [](CommandCodeSignInButton& field) { return field.signIn(); });
    });
    connect(m_cancel, &QPushButton::clicked, this, [this] { cancel(); });
    connect(&viewModel, &core::ProviderUsageViewModel::connectionStateChanged, this,
            [this] { rebuild(); });
    connect(&viewModel, &core::ProviderUsageViewModel::snapshotChanged, this,
            [this] { rebuild(); });
    rebuild();
}

bool CommandCodeSignInButton::isShown() const
{
    // A missing or refused key never counts as a usable reading, even with an older one kept.
    return !m_viewModel.hasUsableReading() || m_signingIn || m_errorText;
}

QCoro::Task<> CommandCodeSignInButton::signIn()
{
    const std::function<void()> succeeded = [this] {
        if (m_onSignedIn) {
            m_onSignedIn();
        }
    };
    const std::function<void()> changed = [this] { rebuild(); };
    co_await guardedSignIn(this, m_signingIn, m_errorText, m_signInFlow, &m_viewModel, succeeded,
                           changed);
}

void CommandCodeSignInButton::cancel()
{
    if (m_signingIn) {
        m_cancelFlow();
    }
}

void CommandCodeSignInButton::rebuild()
{
    setVisible(isShown());
    m_button->setEnabled(!m_signingIn);
    m_cancel->setVisible(m_signingIn);
    m_progress->setVisible(m_signingIn);
    m_error->setText(m_errorText.value_or(QString()));
    m_error->setVisible(m_errorText.has_value());
}

} // namespace quillmere::ui::settings
