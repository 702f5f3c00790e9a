#include "providers/cursor/CursorAccountStore.h"

#include "accounts/AccountPreferences.h"
#include "accounts/AppAccount.h"
#include "base/Preferences.h"
#include "providers/cursor/CursorOwnSession.h"
#include "providers/cursor/CursorSessionSource.h"
#include "providers/cursor/CursorSignInService.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

#include <algorithm>
#include <utility>

namespace quillmere::providers::cursor {

namespace {

constexpr QLatin1StringView kIdKey{"id"};
constexpr QLatin1StringView kUserIDKey{"userID"};
constexpr QLatin1StringView kEmailKey{"email"};

} // namespace

QJsonObject CursorAddedAccount::toJson() const
{
    QJsonObject json{{kIdKey, id}, {kUserIDKey, userID}};
    if (email) {
        json.insert(kEmailKey, *email);
    }
    return json;
}

std::optional<CursorAddedAccount> CursorAddedAccount::fromJson(const QJsonObject& json)
{
    const QJsonValue id = json.value(kIdKey);
    const QJsonValue userID = json.value(kUserIDKey);
    const QJsonValue email = json.value(kEmailKey);
    if (!id.isString() || !userID.isString() ||
        !(email.isUndefined() || email.isNull() || email.isString())) {
        return std::nullopt;
    }
    CursorAddedAccount account{id.toString(), userID.toString(), std::nullopt};
    if (email.isString()) {
        account.email = email.toString();
    }
    return account;
}

QString cursorAccountErrorText(CursorAccountError error)
{
    switch (error) {
    case CursorAccountError::isMain:
        return QStringLiteral(
            "Your browser signed in to the Cursor account Quillmere already shows. Use Copy link, "
            "open it in a private window, and sign in to the other account there.");
    case CursorAccountError::alreadyAdded:
        return QStringLiteral("That Cursor account is already added. Use Copy link, open it in "
                              "a private window, and sign in to the other account there.");
    case CursorAccountError::differentAccount:
        return QStringLiteral("Your browser signed in to a different Cursor account. Use Copy "
                              "link, open it in a private window, and sign in to this account "
                              "there.");
    case CursorAccountError::full:
        return QStringLiteral("Quillmere follows up to %1 added Cursor accounts.")
            .arg(CursorAccountStore::kLimit);
    }
    return QString();
}

QString cursorAccountFailureText(const CursorAccountStore::Failure& failure)
{
    if (const auto* refusal = std::get_if<CursorAccountError>(&failure)) {
        return cursorAccountErrorText(*refusal);
    }
    return cursorSignInErrorText(std::get<CursorSignInError>(failure));
}

CursorAccountStore::CursorAccountStore(base::Preferences& preferences, SessionFactory sessions,
                                       QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_makeSession(sessions ? std::move(sessions) : [](const QString& id) {
        return std::make_shared<CursorOwnSession>(keyringAccount(id));
    })
{
    // A value that does not decode reads as no accounts; the next persist replaces it.
    const std::optional<QByteArray> saved = m_preferences.data(kPreferenceKey);
    const QJsonDocument document = saved ? QJsonDocument::fromJson(*saved) : QJsonDocument();
    QList<CursorAddedAccount> loaded;
    for (const QJsonValue& value : document.array()) {
        const std::optional<CursorAddedAccount> account =
            value.isObject() ? CursorAddedAccount::fromJson(value.toObject()) : std::nullopt;
        if (!account) {
            loaded.clear();
            break;
        }
        loaded.append(*account);
    }
    m_accounts = loaded;
}

CursorAccountStore::~CursorAccountStore() = default;

CursorAccountStore& CursorAccountStore::shared()
{
    static CursorAccountStore* const store = new CursorAccountStore(base::Preferences::shared());
    return *store;
}

QList<accounts::AppAccount>
CursorAccountStore::appAccounts(const accounts::AccountPreferences* preferences) const
{
    using accounts::AccountKind;
    QList<accounts::AppAccount> list{{accounts::primaryID(AccountKind::Cursor), AccountKind::Cursor,
                                      QStringLiteral("/cursor"), 1, true, std::nullopt}};
    for (qsizetype i = 0; i < m_accounts.size(); ++i) {
        const CursorAddedAccount& added = m_accounts[i];
        list.append({added.id, AccountKind::Cursor, QStringLiteral("/") + added.id, i + 2, false,
                     added.email});
    }
    return preferences != nullptr ? preferences->ordered(list, AccountKind::Cursor) : list;
}

QString CursorAccountStore::accountID(const QString& userID)
{
    const QByteArray digest = QCryptographicHash::hash(userID.toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("cursor-") + QString::fromLatin1(digest.left(4).toHex());
}

QString CursorAccountStore::keyringAccount(const QString& id)
{
    return QStringLiteral("cursor-account-") + id;
}

std::shared_ptr<CursorOwnSession> CursorAccountStore::session(const QString& id)
{
    auto found = m_sessions.constFind(id);
    if (found != m_sessions.constEnd()) {
        return *found;
    }
    std::shared_ptr<CursorOwnSession> made = m_makeSession(id);
    m_sessions.insert(id, made);
    return made;
}

QCoro::Task<CursorAccountStore::AddOutcome>
CursorAccountStore::add(CursorSignIn::Tokens tokens, std::optional<QString> email,
                        std::optional<QString> mainUserID)
{
    const std::optional<QString> userID = CursorSessionSource::tokenSubject(tokens.accessToken);
    // A finished sign-in always names its user. The sign-in's poll keeps waiting on a pair that
    // does not, so such a pair ends the same way a sign-in that never finished does.
    if (!userID || userID->isEmpty()) {
        co_return Failure{CursorSignInError::timeout};
    }
    if (mainUserID && *mainUserID == *userID) {
        co_return Failure{CursorAccountError::isMain};
    }
    const bool known =
        std::any_of(m_accounts.begin(), m_accounts.end(),
                    [&](const CursorAddedAccount& a) { return a.userID == *userID; });
    if (known) {
        co_return Failure{CursorAccountError::alreadyAdded};
    }
    if (m_accounts.size() >= kLimit) {
        co_return Failure{CursorAccountError::full};
    }
    const CursorAddedAccount account{accountID(*userID), *userID, email};
    const std::shared_ptr<CursorOwnSession> own = session(account.id);
    const QPointer<CursorAccountStore> self(this);
    const bool saved = co_await own->save(tokens);
    if (!self) {
        co_return Failure{CursorSignInError::cancelled};
    }
    if (!saved) {
        co_return Failure{CursorSignInError::keychainSaveFailed};
    }
    QList<CursorAddedAccount> next = m_accounts;
    next.append(account);
    setAccounts(next);
    persist();
    co_return account;
}

QCoro::Task<std::optional<CursorAccountStore::Failure>>
CursorAccountStore::update(QString id, CursorSignIn::Tokens tokens)
{
    const auto found = std::find_if(m_accounts.begin(), m_accounts.end(),
                                    [&id](const CursorAddedAccount& a) { return a.id == id; });
    if (found == m_accounts.end()) {
        co_return std::nullopt;
    }
    if (CursorSessionSource::tokenSubject(tokens.accessToken) != found->userID) {
        co_return Failure{CursorAccountError::differentAccount};
    }
    const std::shared_ptr<CursorOwnSession> own = session(id);
    if (!co_await own->save(tokens)) {
        co_return Failure{CursorSignInError::keychainSaveFailed};
    }
    co_return std::nullopt;
}

QCoro::Task<> CursorAccountStore::remove(QString id)
{
    const std::shared_ptr<CursorOwnSession> own = session(id);
    m_sessions.remove(id);
    QList<CursorAddedAccount> next = m_accounts;
    next.removeIf([&id](const CursorAddedAccount& a) { return a.id == id; });
    setAccounts(next);
    persist();
    // The list no longer names it, so its keyring item goes even if we are gone meanwhile.
    co_await own->clear();
}

void CursorAccountStore::setAccounts(QList<CursorAddedAccount> accounts)
{
    if (m_accounts == accounts) {
        return;
    }
    m_accounts = std::move(accounts);
    Q_EMIT accountsChanged();
}

void CursorAccountStore::persist()
{
    QJsonArray array;
    for (const CursorAddedAccount& account : m_accounts) {
        array.append(account.toJson());
    }
    m_preferences.setData(kPreferenceKey, QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QCoro::Task<std::optional<QString>>
addCursorAccount(CursorSignInService& signIn, CursorAccountStore& store, bool copyLink,
                 std::function<std::optional<QString>()> mainUserID, CursorHosts hosts)
{
    const QPointer<CursorAccountStore> accounts(&store);
    const CursorSignInService::Outcome outcome = co_await signIn.signIn(copyLink);
    if (const auto* error = std::get_if<CursorSignInError>(&outcome)) {
        if (*error == CursorSignInError::cancelled) {
            co_return std::nullopt;
        }
        co_return cursorSignInErrorText(*error);
    }
    const CursorSignIn::Tokens tokens = std::get<CursorSignIn::Tokens>(outcome);
    const std::optional<QString> cookie = CursorSessionSource::cookieValue(
        CursorSessionSource::tokenSubject(tokens.accessToken), tokens.accessToken);
    std::optional<QString> email;
    if (cookie) {
        const CursorAPIService api(std::move(hosts));
        email = co_await api.fetchEmail(*cookie);
    }
    if (!accounts) {
        co_return std::nullopt;
    }
    std::optional<QString> mainUser = mainUserID ? mainUserID() : std::nullopt;
    const CursorAccountStore::AddOutcome added =
        co_await accounts->add(tokens, email, std::move(mainUser));
    if (const auto* failure = std::get_if<CursorAccountStore::Failure>(&added)) {
        co_return cursorAccountFailureText(*failure);
    }
    co_return std::nullopt;
}

} // namespace quillmere::providers::cursor
