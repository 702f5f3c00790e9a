/*
 * Edits the cookie and workspace id used to read Go limits from the web dashboard; the cookie goes
 * to the keyring, the id to Preferences. Button clicks start save() or remove() as detached
 * coroutines, and m_busy keeps the two from overlapping while the keyring is awaited. Both touch
 * the keyring first and the preference only after it succeeded, so a failure leaves the id as it
 * was. Each outcome ends in rebuild(), which draws the saved row, entries, error and buttons from
 * the members; the owner's callback runs only after success.
 */
#include "ui/settings/providers/OpenCodeGoWebField.h"

#include "base/Detached.h"
#include "base/Preferences.h"
#include "providers/keys/APIKeyStore.h"
#include "providers/opencode/OpenCodeGoWebService.h"
#include "providers/opencode/OpenCodeHosts.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/providers/ProviderPaneParts.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace quillmere::ui::settings {

namespace {

namespace Parts = ProviderPaneParts;
using providers::keys::APIKeyStore;

const QLatin1StringView kWorkspacePrefix{"wrk_"};

QString openCodeDomain()
{
    return QUrl(providers::opencode::OpenCodeHosts::configured().webSite).host();
}

// Any status but notSet counts as saved, and so leads to the saved row with Remove in place of the
// cookie entry.
bool openCodeCookieSaved()
{
    return APIKeyStore::openCodeGoCookie().status() != APIKeyStore::Status::notSet;
}

// Checks that the field still exists when the detached task runs. That covers only the start:
// `work` must guard its own waits, as save() and remove() do.
template <typename Work>
void startGoWebWork(OpenCodeGoWebField* field, Work work)
{
    QPointer<OpenCodeGoWebField> self(field);
    base::startDetached([self, work]() -> QCoro::Task<> {
        if (self) {
            co_await work(*self);
        }
    });
}

} // namespace

OpenCodeGoWebField::OpenCodeGoWebField(base::Preferences& preferences,
                                       std::function<void()> onChange, QWidget* parent)
    : QWidget(parent)
    , m_preferences(preferences)
    , m_onChange(std::move(onChange))
{
    setObjectName(QStringLiteral("openCodeGoWebField"));
    QVBoxLayout* layout = Parts::column(*this, 6);
    layout->addWidget(Parts::caption(helpText(), true, this));

    m_savedRow = new QWidget(this);
    QHBoxLayout* saved = Parts::row(*m_savedRow, 8);
    saved->addWidget(Parts::symbolLabel(QStringLiteral("checkmark.seal.fill"),
                                        QStringLiteral("Session cookie saved"), Parts::green(),
                                        m_savedRow));
    saved->addStretch(1);
    m_remove = Parts::destructiveButton(QStringLiteral("Remove"), m_savedRow);
    saved->addWidget(m_remove);
    layout->addWidget(m_savedRow);

    m_cookie = Parts::entry(openCodeDomain() + QStringLiteral(" auth cookie"), true, true, this);
    layout->addWidget(m_cookie);
    m_workspace = Parts::entry(QStringLiteral("Workspace id (wrk_…)"), true, false, this);
    m_workspace->setText(
        providers::opencode::OpenCodeGoWebService::configuredWorkspaceID(preferences)
            .value_or(QString()));
    layout->addWidget(m_workspace);
    m_error = Parts::coloredCaption(QString(), Parts::red(), this);
    layout->addWidget(m_error);
    m_save = Parts::button(QStringLiteral("Save"), this);
    layout->addWidget(m_save, 0, Qt::AlignLeft);

    connect(m_cookie, &QLineEdit::textChanged, this, [this] { rebuild(); });
    connect(m_workspace, &QLineEdit::textChanged, this, [this] { rebuild(); });
    connect(m_save, &QPushButton::clicked, this, [this] {
        startGoWebWork(this, [](OpenCodeGoWebField& field) { return field.save(); });
    });
    connect(m_remove, &QPushButton::clicked, this, [this] {
        startGoWebWork(this, [](OpenCodeGoWebField& field) { return field.remove(); });
    });
    m_cookieSaved = openCodeCookieSaved(); // the keyring's index: never waits
    rebuild();
}

QString OpenCodeGoWebField::helpText()
{
    return QStringLiteral("Advanced (experimental): show exact Go limits from the web dashboard "
                          "instead of a local estimate. Paste your ") +
           openCodeDomain() +
           QStringLiteral(" session cookie (the `auth` cookie) and workspace id (the `wrk_…` in "
                          "your dashboard URL). May break on OpenCode updates, in which case it "
                          "falls back to the local estimate automatically.");
}

QString OpenCodeGoWebField::invalidCookieText()
{
    return QStringLiteral("That doesn't look like an OpenCode session cookie. Copy the value of "
                          "the auth cookie from ") +
           openCodeDomain() + QLatin1Char('.');
}

// Looser than save(): "wrk_" alone passes here, and save() then answers with the error sentence. A
// blank cookie passes only when one is already saved, which allows changing just the workspace id.
bool OpenCodeGoWebField::canSave(const QString& workspace, const QString& cookie, bool cookieSaved)
{
    return workspace.trimmed().startsWith(kWorkspacePrefix) &&
           (!cookie.trimmed().isEmpty() || cookieSaved);
}

QCoro::Task<> OpenCodeGoWebField::save()
{
    if (m_busy) {
        co_return;
    }
    const QString id = m_workspace->text().trimmed();
    // The prefix has 4 characters, so "wrk_" (size 4) is refused and "wrk_a" (size 5) goes on.
    if (!id.startsWith(kWorkspacePrefix) || id.size() <= kWorkspacePrefix.size()) {
        m_errorText = kInvalidWorkspace; // nothing is stored, not even a typed cookie
        rebuild();
        co_return;
    }
    const QString cookie = m_cookie->text().trimmed();
    // Without a typed cookie the keyring is left alone and only the workspace id is stored.
    if (!cookie.isEmpty()) {
        // The dashboard reader takes only an auth cookie; anything else would be stored in vain.
        if (!providers::opencode::OpenCodeGoWebService::normalizeCookie(cookie)) {
            m_errorText = invalidCookieText();
            rebuild();
            co_return;
        }
        // The widget can be destroyed during the wait below, so no member may be touched after it
        // until `self` has been checked.
        QPointer<OpenCodeGoWebField> self(this);
        // Set before the wait: it turns both buttons off and makes a second save() or remove()
        // return at once.
        m_busy = true;
        rebuild();
        const QString account = APIKeyStore::openCodeGoCookie().account;
        const bool saved = co_await APIKeyStore::save(cookie, account);
        if (!self) {
            co_return;
        }
        m_busy = false;
        if (!saved) {
            m_errorText = kSaveFailed; // the workspace id stays unstored too
            rebuild();
            co_return;
        }
        // Takes the secret out of the entry once it is stored. The textChanged this emits runs
        // rebuild() with the old m_cookieSaved; the rebuild() further down settles the display.
        m_cookie->clear();
    }
    // If no normalized id comes back, the trimmed text is stored. The entry keeps the id as typed
    // in either case.
    const std::optional<QString> normalized =
        providers::opencode::OpenCodeGoWebService::workspaceID(id);
    m_preferences.setString(kWorkspaceKey, normalized.value_or(id));
    m_workspace->setText(id);
    m_cookieSaved = openCodeCookieSaved();
    m_errorText.reset();
    rebuild();
    if (m_onChange) {
        m_onChange();
    }
}

QCoro::Task<> OpenCodeGoWebField::remove()
{
    if (m_busy) {
        co_return;
    }
    QPointer<OpenCodeGoWebField> self(this);
    m_busy = true;
    rebuild();
    const QString account = APIKeyStore::openCodeGoCookie().account;
    const bool removed = co_await APIKeyStore::remove(account);
    if (!self) {
        co_return;
    }
    m_busy = false;
    if (!removed) {
        m_errorText = kRemoveFailed;
        rebuild();
        co_return;
    }
    // Reached only once the cookie is gone, so a failed removal keeps the cookie's workspace id
    // too.
    m_preferences.remove(kWorkspaceKey);
    m_workspace->clear();
    m_cookieSaved = false;
    m_errorText.reset();
    rebuild();
    if (m_onChange) {
        m_onChange();
    }
}

// Typing calls this but does not reset m_errorText, so an error stays until a save or removal
// succeeds. The cookie entry is hidden while one is saved; replacing it means removing it first.
void OpenCodeGoWebField::rebuild()
{
    m_savedRow->setVisible(m_cookieSaved);
    m_remove->setEnabled(!m_busy);
    m_cookie->setVisible(!m_cookieSaved);
    m_error->setText(m_errorText.value_or(QString()));
    m_error->setVisible(m_errorText.has_value());
    m_save->setEnabled(!m_busy && canSave(m_workspace->text(), m_cookie->text(), m_cookieSaved));
}

} // namespace quillmere::ui::settings
