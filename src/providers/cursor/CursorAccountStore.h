#pragma once

#include "providers/cursor/CursorAPIService.h"
#include "providers/cursor/CursorSignIn.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace quillmere::base {
class Preferences;
}
namespace quillmere::accounts {
class AccountPreferences;
struct AppAccount;
} // namespace quillmere::accounts

namespace quillmere::providers::cursor {

class CursorOwnSession;

// One Cursor account the user added beside the main one.
struct CursorAddedAccount {
    QString id;     // "cursor-" and 8 lower-case hexadecimal digits
    QString userID; // the Cursor user it signed in as
    std::optional<QString> email;

    bool operator==(const CursorAddedAccount&) const = default;

    QJsonObject toJson() const;
    static std::optional<CursorAddedAccount> fromJson(const QJsonObject& json);
};

// Why the store refused an account.
enum class CursorAccountError { isMain, alreadyAdded, differentAccount, full };

QString cursorAccountErrorText(CursorAccountError error);

// The Cursor accounts added beside the main one, kept in the preferences ("QM.cursor.accounts"),
// each with its own session whose token pair lies in the keyring. Checks a new account against
// the main one, those already added and the limit of five. Main thread.
class CursorAccountStore : public QObject {
    Q_OBJECT

public:
    using Failure = std::variant<CursorAccountError, CursorSignInError>;
    using AddOutcome = std::variant<CursorAddedAccount, Failure>;
    // The session of an account id, made on first use.
    using SessionFactory = std::function<std::shared_ptr<CursorOwnSession>(const QString& id)>;

    static constexpr int kLimit = 5;
    static constexpr QLatin1StringView kPreferenceKey{"QM.cursor.accounts"};

    // `preferences` outlives the store. Without `sessions`, each id's session is the keyring
    // account "cursor-account-" + id.
    explicit CursorAccountStore(base::Preferences& preferences, SessionFactory sessions = {},
                                QObject* parent = nullptr);
    ~CursorAccountStore() override;

    static CursorAccountStore& shared();

    const QList<CursorAddedAccount>& accounts() const { return m_accounts; }
    // The main account ("tool:cursor", index 1) and every added one (index 2, 3, …), in the
    // user's saved order when `preferences` is given.
    QList<accounts::AppAccount> appAccounts(const accounts::AccountPreferences* preferences) const;

    QCoro::Task<AddOutcome> add(CursorSignIn::Tokens tokens, std::optional<QString> email,
                                std::optional<QString> mainUserID);
    // Signs an added account in again; nullopt when stored (or when the id is unknown).
    QCoro::Task<std::optional<Failure>> update(QString id, CursorSignIn::Tokens tokens);
    QCoro::Task<> remove(QString id);
    std::shared_ptr<CursorOwnSession> session(const QString& id);

    static QString accountID(const QString& userID);
    static QString keyringAccount(const QString& id);

Q_SIGNALS:
    void accountsChanged();

private:
    void setAccounts(QList<CursorAddedAccount> accounts);
    void persist();

    base::Preferences& m_preferences; // the application's, or a test's
    const SessionFactory m_makeSession;
    QList<CursorAddedAccount> m_accounts;
    QHash<QString, std::shared_ptr<CursorOwnSession>> m_sessions;
};

// The text of a refusal or sign-in failure.
QString cursorAccountFailureText(const CursorAccountStore::Failure& failure);

class CursorSignInService;

// Adds a Cursor account: a browser sign-in through `signIn` (its address copied instead of
// opened with `copyLink`), the account's e-mail from the dashboard at `hosts`, then `store`,
// which checks it against the main account's user as `mainUserID` gives it once the sign-in is
// over (the main session may have moved meanwhile). nullopt when added or when the user
// cancelled; otherwise the sentence to show. Main thread; both objects are the program's.
QCoro::Task<std::optional<QString>>
addCursorAccount(CursorSignInService& signIn, CursorAccountStore& store, bool copyLink,
                 std::function<std::optional<QString>()> mainUserID, CursorHosts hosts = {});

} // namespace quillmere::providers::cursor
