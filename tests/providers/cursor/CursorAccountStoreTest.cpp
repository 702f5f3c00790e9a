#include "providers/cursor/CursorAccountStore.h"

#include "accounts/AppAccount.h"
#include "base/Preferences.h"
#include "providers/ReplyTable.h"
#include "providers/cursor/CursorOwnSession.h"
#include "providers/cursor/CursorSignInService.h"
#include "providers/cursor/CursorTestTokens.h"
#include "support/TempHome.h"

#include <QCoroTask>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace quillmere::providers::cursor {
namespace {

using quillmere::testing::cursorTokenFor;
using quillmere::testing::ScopedKeyring;
using Tokens = CursorSignIn::Tokens;

Tokens storeTokensFor(const QString& user)
{
    return Tokens{cursorTokenFor(QStringLiteral("auth0|") + user), QStringLiteral("r-") + user};
}

class CursorAccountStoreTest : public ::testing::Test {
protected:
    CursorAccountStore::AddOutcome add(const QString& user,
                                       std::optional<QString> email = std::nullopt,
                                       std::optional<QString> main = std::nullopt)
    {
        const Tokens tokens = storeTokensFor(user);
        return QCoro::waitFor(store->add(tokens, email, main));
    }

    static std::optional<CursorAccountStore::Failure>
    failure(const CursorAccountStore::AddOutcome& outcome)
    {
        const auto* failed = std::get_if<CursorAccountStore::Failure>(&outcome);
        return failed ? std::optional(*failed) : std::nullopt;
    }

    void reopen() { store = std::make_unique<CursorAccountStore>(preferences); }

    ScopedKeyring keyring;
    const quillmere::testing::TempHome home;
    base::Preferences preferences{home.file(QStringLiteral("preferences.json"))};
    std::unique_ptr<CursorAccountStore> store = std::make_unique<CursorAccountStore>(preferences);
};

TEST_F(CursorAccountStoreTest, AccountIdIsTheFirstFourBytesOfTheUsersDigest)
{
    EXPECT_EQ(CursorAccountStore::accountID(QStringLiteral("user_a")),
              QStringLiteral("cursor-6bed901f"));
    EXPECT_EQ(CursorAccountStore::keyringAccount(QStringLiteral("cursor-6bed901f")),
              QStringLiteral("cursor-account-cursor-6bed901f"));
}

TEST_F(CursorAccountStoreTest, AddStoresTheSessionAndPersistsTheList)
{
    QSignalSpy changed(store.get(), &CursorAccountStore::accountsChanged);
    const CursorAccountStore::AddOutcome outcome =
        add(QStringLiteral("user_a"), QStringLiteral("a@example.com"));
    const CursorAddedAccount expected{QStringLiteral("cursor-6bed901f"), QStringLiteral("user_a"),
                                      QStringLiteral("a@example.com")};
    ASSERT_TRUE(std::holds_alternative<CursorAddedAccount>(outcome));
    EXPECT_EQ(std::get<CursorAddedAccount>(outcome), expected);
    EXPECT_EQ(changed.size(), 1);
    EXPECT_TRUE(keyring.raw(QStringLiteral("cursor-account-cursor-6bed901f")).has_value());
    EXPECT_EQ(QCoro::waitFor(store->session(expected.id)->tokens()),
              storeTokensFor(QStringLiteral("user_a")));
    reopen();
    EXPECT_EQ(store->accounts(), QList<CursorAddedAccount>{expected});
}

TEST_F(CursorAccountStoreTest, AnAccountWithoutEmailIsStoredWithoutTheKey)
{
    add(QStringLiteral("user_b"));
    const QByteArray saved = preferences.data(CursorAccountStore::kPreferenceKey).value();
    EXPECT_EQ(saved, QByteArray(R"([{"id":"cursor-449d911a","userID":"user_b"}])"));
    reopen();
    EXPECT_EQ(store->accounts().front().email, std::nullopt);
}

TEST_F(CursorAccountStoreTest, APairThatNamesNoUserEndsAsATimedOutSignIn)
{
    const Tokens nameless{quillmere::testing::cursorToken(R"({"exp":1900000000})"),
                          QStringLiteral("r-nameless")};
    const auto outcome = QCoro::waitFor(store->add(nameless, std::nullopt, std::nullopt));
    EXPECT_EQ(failure(outcome), CursorAccountStore::Failure{CursorSignInError::timeout});
    EXPECT_EQ(cursorAccountFailureText(*failure(outcome)),
              QStringLiteral("The Cursor sign-in timed out. Try again."));
    EXPECT_TRUE(store->accounts().isEmpty());
    EXPECT_EQ(preferences.data(CursorAccountStore::kPreferenceKey), std::nullopt);
}

TEST_F(CursorAccountStoreTest, RefusesTheMainAccountEvenAlone)
{
    const auto outcome = add(QStringLiteral("user_a"), std::nullopt, QStringLiteral("user_a"));
    EXPECT_EQ(failure(outcome), CursorAccountStore::Failure{CursorAccountError::isMain});
    EXPECT_EQ(cursorAccountFailureText(*failure(outcome)),
              QStringLiteral("Your browser signed in to the Cursor account Quillmere already "
                             "shows. Use Copy link, open it in a private window, and sign in to "
                             "the other account there."));
    EXPECT_TRUE(store->accounts().isEmpty());
}

TEST_F(CursorAccountStoreTest, RefusesAnAccountAddedBefore)
{
    add(QStringLiteral("user_a"));
    const auto outcome = add(QStringLiteral("user_a"));
    EXPECT_EQ(cursorAccountFailureText(*failure(outcome)),
              QStringLiteral("That Cursor account is already added. Use Copy link, open it in a "
                             "private window, and sign in to the other account there."));
    EXPECT_EQ(store->accounts().size(), 1);
}

TEST_F(CursorAccountStoreTest, SixthAccountWaitsForARemoval)
{
    for (int i = 1; i <= 5; ++i) {
        ASSERT_EQ(failure(add(QStringLiteral("user_%1").arg(i))), std::nullopt);
    }
    const auto sixth = add(QStringLiteral("user_6"));
    EXPECT_EQ(cursorAccountFailureText(*failure(sixth)),
              QStringLiteral("Quillmere follows up to 5 added Cursor accounts."));
    QCoro::waitFor(store->remove(store->accounts()[1].id));
    EXPECT_EQ(failure(add(QStringLiteral("user_6"))), std::nullopt);
}

TEST_F(CursorAccountStoreTest, RemovalDeletesTheSessionAndKeepsTheOthersInOrder)
{
    add(QStringLiteral("user_1"));
    add(QStringLiteral("user_2"));
    add(QStringLiteral("user_3"));
    const QString middle = store->accounts()[1].id;
    QCoro::waitFor(store->remove(middle));
    ASSERT_EQ(store->accounts().size(), 2);
    EXPECT_EQ(store->accounts()[0].userID, QStringLiteral("user_1"));
    EXPECT_EQ(store->accounts()[1].userID, QStringLiteral("user_3"));
    EXPECT_EQ(keyring.raw(CursorAccountStore::keyringAccount(middle)), std::nullopt);
    reopen();
    EXPECT_EQ(store->accounts().size(), 2);
}

TEST_F(CursorAccountStoreTest, SigningInAgainAsSomeoneElseKeepsTheStoredPair)
{
    add(QStringLiteral("user_a"));
    const QString id = store->accounts().front().id;
    const Tokens other = storeTokensFor(QStringLiteral("other"));
    const auto refused = QCoro::waitFor(store->update(id, other));
    EXPECT_EQ(refused, CursorAccountStore::Failure{CursorAccountError::differentAccount});
    EXPECT_EQ(QCoro::waitFor(store->session(id)->tokens()),
              storeTokensFor(QStringLiteral("user_a")));
    Tokens fresh = storeTokensFor(QStringLiteral("user_a"));
    fresh.refreshToken = QStringLiteral("r-fresh");
    EXPECT_EQ(QCoro::waitFor(store->update(id, fresh)), std::nullopt);
    EXPECT_EQ(QCoro::waitFor(store->session(id)->tokens()), fresh);
    const QString unknown = QStringLiteral("cursor-unknown");
    EXPECT_EQ(QCoro::waitFor(store->update(unknown, fresh)), std::nullopt);
}

TEST_F(CursorAccountStoreTest, TheSameIdKeepsItsSessionObject)
{
    EXPECT_EQ(store->session(QStringLiteral("cursor-1")),
              store->session(QStringLiteral("cursor-1")));
    EXPECT_EQ(store->session(QStringLiteral("cursor-1"))->account(),
              QStringLiteral("cursor-account-cursor-1"));
}

TEST_F(CursorAccountStoreTest, ADamagedListReadsAsNone)
{
    preferences.setData(CursorAccountStore::kPreferenceKey, R"([{"id":"cursor-1"}])");
    reopen();
    EXPECT_TRUE(store->accounts().isEmpty());
    preferences.setData(CursorAccountStore::kPreferenceKey, "not json");
    reopen();
    EXPECT_TRUE(store->accounts().isEmpty());
}

TEST_F(CursorAccountStoreTest, AppAccountsPutTheMainAccountFirst)
{
    add(QStringLiteral("user_a"), QStringLiteral("a@example.com"));
    const QList<accounts::AppAccount> list = store->appAccounts(nullptr);
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0],
              (accounts::AppAccount{QStringLiteral("tool:cursor"), accounts::AccountKind::Cursor,
                                    QStringLiteral("/cursor"), 1, true, std::nullopt}));
    EXPECT_EQ(list[1], (accounts::AppAccount{QStringLiteral("cursor-6bed901f"),
                                             accounts::AccountKind::Cursor,
                                             QStringLiteral("/cursor-6bed901f"), 2, false,
                                             QStringLiteral("a@example.com")}));
}

// Adding an account against a loopback Cursor that finishes the sign-in at once.
class CursorAddAccountTest : public CursorAccountStoreTest {
protected:
    CursorAddAccountTest()
    {
        signIn.openURL = [](const QUrl&) { return true; };
        signIn.copyText = [this](const QString& text) { copied = text; };
    }

    void finishSignInAs(const QString& user)
    {
        const Tokens tokens = storeTokensFor(user);
        host.answer("/auth/poll",
                    quillmere::testing::replies::json(
                        R"({"accessToken":")" + tokens.accessToken.toStdString() +
                        R"(","refreshToken":")" + tokens.refreshToken.toStdString() + R"("})"));
    }

    std::optional<QString> addAccount(bool copyLink, std::optional<QString> main = std::nullopt)
    {
        mainUser = std::move(main);
        const CursorHosts hosts{host.base(), host.base()};
        // Named, not a temporary: g++ 12 may destroy a temporary handed to a coroutine twice.
        std::function<std::optional<QString>()> currentMain = [this] { return mainUser; };
        return QCoro::waitFor(addCursorAccount(signIn, *store, copyLink, currentMain, hosts));
    }

    // The user of the main Cursor session, as the main view model knows it at the time.
    std::optional<QString> mainUser;

    quillmere::testing::ReplyHost host;
    CursorSignInService signIn{keyring.clock(), CursorSignInHosts{host.base(), host.base()}};
    QString copied;
};

TEST_F(CursorAddAccountTest, SignedInAccountIsAddedWithItsEmail)
{
    finishSignInAs(QStringLiteral("user_a"));
    host.answer("/api/auth/me", quillmere::testing::replies::json(R"({"email":"a@example.com"})"));
    EXPECT_EQ(addAccount(true), std::nullopt);
    EXPECT_TRUE(copied.startsWith(host.base() + QStringLiteral("/loginDeepControl?")));
    ASSERT_EQ(store->accounts().size(), 1);
    EXPECT_EQ(store->accounts().front().email, QStringLiteral("a@example.com"));
}

TEST_F(CursorAddAccountTest, NoEmailStillAddsTheAccount)
{
    finishSignInAs(QStringLiteral("user_a"));
    EXPECT_EQ(addAccount(false), std::nullopt);
    ASSERT_EQ(store->accounts().size(), 1);
    EXPECT_EQ(store->accounts().front().email, std::nullopt);
}

TEST_F(CursorAddAccountTest, TheMainAccountIsRefusedWithItsSentence)
{
    finishSignInAs(QStringLiteral("user_a"));
    EXPECT_EQ(addAccount(false, QStringLiteral("user_a")),
              cursorAccountErrorText(CursorAccountError::isMain));
    EXPECT_TRUE(store->accounts().isEmpty());
}

// The main session may move to another user while the browser sign-in runs: the store checks
// the new account against the main user of the moment it is added.
TEST_F(CursorAddAccountTest, TheMainUserIsTheOneOfTheMomentTheAccountIsAdded)
{
    finishSignInAs(QStringLiteral("user_a"));
    signIn.openURL = [this](const QUrl&) {
        mainUser = QStringLiteral("user_a");
        return true;
    };
    EXPECT_EQ(addAccount(false), cursorAccountErrorText(CursorAccountError::isMain));
    EXPECT_TRUE(store->accounts().isEmpty());
}

TEST_F(CursorAddAccountTest, NoBrowserIsSaidAndNothingChanges)
{
    signIn.openURL = [](const QUrl&) { return false; };
    EXPECT_EQ(addAccount(false),
              QStringLiteral("Couldn't open your browser to sign in to Cursor."));
    EXPECT_TRUE(store->accounts().isEmpty());
}

} // namespace
} // namespace quillmere::providers::cursor
