#include "ui/settings/providers/GrokBotConnectField.h"

#include "base/Detached.h"
#include "base/SerialExecutor.h"
#include "core/ProviderConnectionState.h"
#include "core/ProviderUsageViewModel.h"
#include "providers/cursor/CursorOwnSession.h"
#include "providers/cursor/CursorSessionSource.h"
#include "providers/cursor/GrokBotService.h"
#include "providers/keys/APIKeyStore.h"
#include "system/DesktopServices.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/providers/ProviderPaneParts.h"
#include "ui/settings/providers/SessionCredentialField.h"

#include <QCoroFuture>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>

namespace quillmere::ui::settings {

namespace {

namespace Parts = ProviderPaneParts;
using providers::cursor::CursorSessionSource;
using providers::keys::APIKeyStore;
using StateKind = core::ProviderConnectionState::Kind;

QUrl cursorPage(const QString& path)
{
    QUrl url(providers::cursor::GrokBotHosts{}.web);
    url.setPath(path);
    return url;
}

// Cursor's session as the Grok Bot service finds it; a token without a user id counts as none.
QCoro::Task<std::optional<GrokBotConnectField::LocalSession>> lookUpCursorSession()
{
    const auto source = std::make_shared<CursorSessionSource>(
        QString(), QString(), nullptr, providers::cursor::CursorOwnSession::shared());
    const CursorSessionSource::Lookup lookup = co_await source->resolve();
    if (lookup.kind != CursorSessionSource::Lookup::Kind::found ||
        !CursorSessionSource::cookieValue(CursorSessionSource::tokenSubject(lookup.token),
                                          lookup.token)) {
        co_return std::nullopt;
    }
    // Reading Cursor's database blocks: it runs on a worker of its own.
    const auto worker = std::make_shared<base::SerialExecutor>(QStringLiteral("grokbot-email"));
    const std::optional<QString> email =
        co_await worker->run([source] { return source->cachedEmail(); });
    co_return GrokBotConnectField::LocalSession{email};
}

} // namespace

GrokBotConnectField::GrokBotConnectField(core::ProviderUsageViewModel& viewModel,
                                         system::DesktopServices& desktop,
                                         std::function<void()> onChange, LocalLookup lookup,
                                         QWidget* parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_lookup(lookup ? std::move(lookup) : LocalLookup(&lookUpCursorSession))
{
    setObjectName(QStringLiteral("grokBotConnectField"));
    QVBoxLayout* layout = Parts::column(*this, 8);
    QPointer<core::ProviderUsageViewModel> tool(&viewModel);
    SessionCredentialField::Config config;
    config.store = APIKeyStore::grokBotCursorSession();
    config.instructions = QStringLiteral("1. Sign in at ") + cursorHost() +
                          QStringLiteral(" with the account your Grok Bot usage is on.\n2. Open "
                                         "your browser's developer tools, Application, Cookies.\n"
                                         "3. Copy the WorkosCursorSessionToken value and paste it "
                                         "below.");
    config.openTitle = QStringLiteral("Open Cursor dashboard");
    config.openUrl = cursorPage(QStringLiteral("/dashboard/usage"));
    config.placeholder = QStringLiteral("Paste the session cookie");
    config.footnote =
        QStringLiteral("The whole Cookie header works too, and so does the token on its own.");
    config.connectedLabel = [tool](APIKeyStore::Status) -> SessionCredentialField::Label {
        if (tool && tool->connectionState().kind() == StateKind::InvalidKey) {
            return {QStringLiteral("Pasted Cursor session was rejected"), true};
        }
        return {QStringLiteral("Pasted Cursor session saved"), false};
    };
    config.normalize = [](const QString& pasted) {
        return CursorSessionSource::parsePastedCookie(pasted);
    };
    config.refusal = refusal();
    QPointer<GrokBotConnectField> self(this);
    config.onChange = [self, onChange = std::move(onChange)] {
        if (self) {
            base::startDetached([self]() -> QCoro::Task<> {
                if (self) {
                    co_await self->load();
                }
            });
        }
        if (onChange) {
            onChange();
        }
    };
    m_session = new SessionCredentialField(std::move(config), desktop, this);
    layout->addWidget(m_session);

    m_noPlan = new QWidget(this);
    QVBoxLayout* note = Parts::column(*m_noPlan, 4);
    note->addWidget(Parts::caption(
        QStringLiteral("Grok Bot comes with SuperGrok Heavy, Cursor Ultra and Cursor Teams "
                       "Premium. If you pay for SuperGrok Heavy, link it to this Cursor account: "
                       "the usage is granted on the Cursor meter, and until it is linked there is "
                       "nothing here to read."),
        true, m_noPlan));
    QPushButton* plan = Parts::button(QStringLiteral("Open Cursor plan settings"), m_noPlan);
    connect(plan, &QPushButton::clicked, this, [&desktop] {
        // A page that fails to open names its own trouble through the desktop.
        const base::Status opened =
            desktop.openUrl(cursorPage(QStringLiteral("/dashboard/settings")));
        Q_UNUSED(opened);
    });
    note->addWidget(plan, 0, Qt::AlignLeft);
    layout->addWidget(m_noPlan);
    // A failed save or removal reads last, under the note as well.
    layout->addWidget(m_session->errorLine());

    connect(&viewModel, &core::ProviderUsageViewModel::connectionStateChanged, this,
            &GrokBotConnectField::follow);
    follow();
    base::startDetached([self]() -> QCoro::Task<> {
        if (self) {
            co_await self->load();
        }
    });
}

QString GrokBotConnectField::cursorHost()
{
    return QUrl(providers::cursor::GrokBotHosts{}.web).host();
}

QString GrokBotConnectField::refusal()
{
    return QStringLiteral("That doesn't look like a Cursor session. Copy the whole "
                          "WorkosCursorSessionToken value from ") +
           cursorHost() + QLatin1Char('.');
}

QString GrokBotConnectField::localLabel(bool rejected, const std::optional<QString>& email)
{
    if (rejected) {
        return QStringLiteral("Cursor rejected this computer's session");
    }
    return email ? QStringLiteral("Connected through Cursor as ") + *email
                 : QStringLiteral("Connected through Cursor on this computer");
}

bool GrokBotConnectField::showsNoPlanNote() const
{
    return !m_noPlan->isHidden();
}

QCoro::Task<> GrokBotConnectField::load()
{
    QPointer<GrokBotConnectField> self(this);
    const std::optional<LocalSession> local = co_await m_lookup();
    if (!self) {
        co_return;
    }
    m_local = local;
    follow();
}

void GrokBotConnectField::follow()
{
    const bool rejected = m_viewModel.connectionState().kind() == StateKind::InvalidKey;
    std::optional<SessionCredentialField::Label> local;
    if (m_local) {
        local = SessionCredentialField::Label{localLabel(rejected, m_local->email), rejected};
    }
    m_session->setLocalSession(
        local, QStringLiteral("Cursor is signed in on this computer, so this is optional. Paste a "
                              "session only if you want Quillmere to read a different Cursor "
                              "account."));
    m_noPlan->setHidden(m_viewModel.connectionState().kind() != StateKind::NoPlan);
}

} // namespace quillmere::ui::settings
