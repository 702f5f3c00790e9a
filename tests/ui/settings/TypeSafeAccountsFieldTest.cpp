#include "ui/settings/providers/TypeSafeAccountsField.h"

#include "ShownButtons.h"
#include "base/Clock.h"
#include "base/NextSignal.h"
#include "base/Preferences.h"
#include "core/FakeUsageService.h"
#include "core/ProviderUsageViewModel.h"
#include "providers/ReplyTable.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "support/TestPaths.h"
#include "system/WebSignInPage.h"
#include "ui/kit/ProgressSpinner.h"

#include <QApplication>
#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quillmere::ui::settings {
namespace {

namespace typesafe = providers::typesafe;
using typesafe::TypeSafeLoginError;
using typesafe::TypeSafeSessionAccount;
using Outcome = typesafe::TypeSafeLoginService::Outcome;

// 2027-01-05T00:00:00Z
const base::Instant kTypeSafeFieldNow = base::Instant::fromSecondsSince1970(1799107200.0);

// A sign-in window that stays open until the test answers it.
class HeldTypeSafeSignIn : public QObject {
    Q_OBJECT

public:
    // The count goes up before the first suspension, so a test can read it while the window is
    // still open. The coroutine then sleeps until answered() fires and returns whatever answer
    // holds at that moment.
    QCoro::Task<Outcome> run()
    {
        ++runs;
        co_await base::nextSignal(this, &HeldTypeSafeSignIn::answered);
        co_return answer;
    }
    // Stores the outcome before emitting, since the resumed run() reads answer. Call it once a
    // sign-in is waiting: the signal is not remembered for a run() that starts later. The event
    // passes afterwards let the field's continuation run before the test looks at it.
    void finish(Outcome outcome)
    {
        answer = std::move(outcome);
        Q_EMIT answered();
        QApplication::processEvents();
        QApplication::processEvents();
    }

    int runs = 0;
    Outcome answer = TypeSafeLoginError{TypeSafeLoginError::Kind::cancelled, {}, {}};

Q_SIGNALS:
    void answered();
};

// The field over the TypeSafe tool's generic view model (a fake service), a memory keyring and
// its own preferences.
class TypeSafeFieldTest : public ::testing::Test {
protected:
    TypeSafeFieldTest()
    {
        m_service->outcomes = {core::ProviderFetchOutcome{}};
        core::ProviderUsageEnvironment environment;
        // The environment takes plain pointers to the fixture's clock and preferences, so both
        // must outlive the view model.
        environment.clock = &m_clock;
        environment.preferences = &m_preferences;
        environment.workSeconds = [](base::Instant, base::Instant) { return std::nullopt; };
        m_viewModel = std::make_unique<core::ProviderUsageViewModel>(
            core::ToolID::TypeSafe, m_service, std::nullopt, QList<int>{}, environment);
    }

    // The sign-in callback captures the fixture, and the field is handed the fixture's view model
    // and preferences, so a field must not outlive the test body. Leaving out remove keeps the
    // field's ordinary removal, which really deletes the keyring entry; pass one to force a
    // result.
    std::unique_ptr<TypeSafeAccountsField> field(TypeSafeAccountsField::Remove remove = {})
    {
        return std::make_unique<TypeSafeAccountsField>(
            *m_viewModel, m_preferences, [this] { return m_window.run(); }, std::move(remove));
    }
    // Signs `count` users in, as the service would, with sessions in the keyring.
    void storeAccounts(int count)
    {
        // Numbering starts at 1, so user, label, session and timestamp all share the number: the
        // second is user-2, "Account 2", "session=2", two seconds past the fixed time. Calling
        // again with a larger count renews the earlier users instead of duplicating them.
        for (int i = 1; i <= count; ++i) {
            // A failed ASSERT leaves this helper but not the calling test, which would carry on
            // with fewer accounts.
            ASSERT_TRUE(QCoro::waitFor(TypeSafeSessionAccount::upsert(
                m_preferences, QStringLiteral("user-%1").arg(i),
                QStringLiteral("Account %1").arg(i), QStringLiteral("session=%1").arg(i),
                kTypeSafeFieldNow + i)));
        }
    }
    static QStringList labels(const TypeSafeAccountsField& shown)
    {
        QStringList found;
        for (const TypeSafeSessionAccount& account : shown.accounts()) {
            found.append(account.label);
        }
        return found;
    }
    // Asks isVisibleTo rather than isVisible because most tests never show the field; this tells
    // whether a button would appear once the field did.
    static QList<QPushButton*> buttons(const TypeSafeAccountsField& shown, const QString& title)
    {
        QList<QPushButton*> found;
        for (QPushButton* button : shown.findChildren<QPushButton*>()) {
            if (button->text() == title && button->isVisibleTo(&shown)) {
                found.append(button);
            }
        }
        return found;
    }
    // Plain processEvents() leaves deleteLater() requests pending here, so they are sent
    // explicitly; nullptr means for every object. Several passes are made because handling one
    // event may post another.
    static void settleField()
    {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    quillmere::testing::TempHome m_home;
    quillmere::testing::ScopedKeyring m_keyring;
    // Needs m_home to be constructed already, so the declaration order matters.
    base::Preferences m_preferences{m_home.file(QStringLiteral("preferences.json"))};
    base::ManualClock m_clock{kTypeSafeFieldNow};
    std::shared_ptr<core::testing_support::FakeUsageService> m_service =
        std::make_shared<core::testing_support::FakeUsageService>();
    // Declared after the clock, preferences and service so that it is destroyed before them.
    std::unique_ptr<core::ProviderUsageViewModel> m_viewModel;
    HeldTypeSafeSignIn m_window;
};

// One row: how many accounts are stored, then what the field must show for them. An empty status
// means no status text is expected.
struct TypeSafeCountCase {
    const char* name;
    int stored;
    int listed;
    const char* button;
    bool enabled;
    const char* status;
};

// Four and five sit on either side of the limit: at four the button is still enabled, at five it
// keeps its text but is disabled and the status explains why. Zero is the one case with the
// first-time wording.
const TypeSafeCountCase kTypeSafeCountCases[] = {
    {"None", 0, 0, "Sign in to TypeSafe", true, ""},
    {"One", 1, 1, "Add another TypeSafe account", true, ""},
    {"Four", 4, 4, "Add another TypeSafe account", true, ""},
    {"Five", 5, 5, "Add another TypeSafe account", false,
     "Maximum of five TypeSafe accounts reached."},
};

class TypeSafeCountTest : public TypeSafeFieldTest,
                          public ::quillmere::testing::TableRow<TypeSafeCountCase> {};

TABLE_TEST_P(TypeSafeCountTest, TheAddButtonFollowsTheNumberOfAccounts)
{
    const TypeSafeCountCase& c = GetParam();
    storeAccounts(c.stored);
    const auto shown = field();
    EXPECT_EQ(shown->accounts().size(), c.listed);
    EXPECT_EQ(shown->addButton()->text(), QString::fromLatin1(c.button));
    EXPECT_EQ(shown->addButton()->isEnabled(), c.enabled);
    EXPECT_EQ(shown->statusText(), QString::fromLatin1(c.status));
    EXPECT_EQ(buttons(*shown, QStringLiteral("Remove")).size(), c.listed);
}

INSTANTIATE_TABLE(Cases, TypeSafeCountTest, kTypeSafeCountCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Follows one sign-in through its two waits: first on the window, with Add and Remove both
// disabled, then on the usage fetch, with Remove usable again but Add still held.
TEST_F(TypeSafeFieldTest, ASignInLoadsUsageWithTheAddButtonHeld)
{
    storeAccounts(1);
    // Set before the sign-in starts; otherwise the fetch could finish before the loading state is
    // checked.
    m_service->hold = true;
    const auto shown = field();
    // The task runs up to its first wait right away, so the signing-in state can be checked on the
    // next line. It is kept in a variable to be awaited at the end.
    QCoro::Task<> run = shown->signIn();
    EXPECT_TRUE(shown->isSigningIn());
    EXPECT_EQ(shown->statusText(), QStringLiteral("Finish signing in in the TypeSafe window."));
    EXPECT_NE(shown->findChild<kit::ProgressSpinner*>(), nullptr); // beside the text
    EXPECT_EQ(shown->findChild<QProgressBar*>(), nullptr);
    EXPECT_FALSE(shown->addButton()->isEnabled());
    EXPECT_FALSE(buttons(*shown, QStringLiteral("Remove")).first()->isEnabled());
    // A second press while the window is open starts nothing.
    QCoro::waitFor(shown->signIn());
    // That the second call returned at all matters too: had it waited on the window, nothing would
    // have answered it.
    EXPECT_EQ(m_window.runs, 1);

    ASSERT_TRUE(QCoro::waitFor(TypeSafeSessionAccount::upsert(
        m_preferences, QStringLiteral("user-9"), QStringLiteral("Work"),
        QStringLiteral("session=9"), kTypeSafeFieldNow + 9)));
    // A blank account is enough, because the type of the outcome marks success. The label "Work"
    // expected below comes from the stored list.
    m_window.finish(TypeSafeSessionAccount{});
    settleField();
    EXPECT_FALSE(shown->isSigningIn());
    EXPECT_TRUE(shown->isLoadingUsage());
    EXPECT_EQ(shown->statusText(), QStringLiteral("Connected. Loading Jev usage..."));
    EXPECT_FALSE(shown->addButton()->isEnabled());
    EXPECT_TRUE(buttons(*shown, QStringLiteral("Remove")).first()->isEnabled());
    EXPECT_EQ(labels(*shown), (QStringList{QStringLiteral("Account 1"), QStringLiteral("Work")}));

    // The held fetch has to be released before waiting on run, which cannot finish until the fetch
    // does.
    m_service->release();
    QCoro::waitFor(run);
    EXPECT_FALSE(shown->isLoadingUsage());
    EXPECT_TRUE(shown->addButton()->isEnabled());
    EXPECT_EQ(shown->statusText(), QString());
    EXPECT_EQ(m_service->fetches, 1);
}

TEST_F(TypeSafeFieldTest, ClosingTheWindowSaysNothingAndFetchesNothing)
{
    const auto shown = field();
    QCoro::Task<> run = shown->signIn();
    m_window.finish(TypeSafeLoginError{TypeSafeLoginError::Kind::cancelled, {}, {}});
    QCoro::waitFor(run);
    // No error at all is expected, as opposed to an error with empty text.
    EXPECT_EQ(shown->errorText(), std::nullopt);
    EXPECT_FALSE(shown->isSigningIn());
    EXPECT_TRUE(shown->addButton()->isEnabled());
    EXPECT_EQ(m_service->fetches, 0);
}

TEST_F(TypeSafeFieldTest, AFailedSignInShowsItsSentenceAndTheNextRunClearsIt)
{
    storeAccounts(1);
    const auto shown = field();
    QCoro::Task<> run = shown->signIn();
    // The limit is reported by the window while just one account is stored, so the sentence shown
    // follows from the error kind and not from the field's own count.
    m_window.finish(TypeSafeLoginError{TypeSafeLoginError::Kind::accountLimit, {}, {}});
    QCoro::waitFor(run);
    EXPECT_EQ(shown->errorText(),
              QStringLiteral("Quillmere supports up to five TypeSafe accounts."));
    EXPECT_EQ(shown->accounts().size(), 1);
    QCoro::Task<> again = shown->signIn();
    // Checked while the second window is still open: the old error goes when a run starts, not
    // when it ends.
    EXPECT_EQ(shown->errorText(), std::nullopt);
    // Ends the second run so that no suspended sign-in is left when the field is destroyed.
    m_window.finish(TypeSafeLoginError{TypeSafeLoginError::Kind::cancelled, {}, {}});
    QCoro::waitFor(again);
}

TEST_F(TypeSafeFieldTest, RemovingOneOfTwoRefreshesAndTheLastClearsTheReading)
{
    storeAccounts(2);
    const auto shown = field();
    // With one account left there is still usage to read, so this removal triggers the single
    // fetch counted below.
    QCoro::waitFor(shown->removeAccount(shown->accounts().first().id));
    EXPECT_EQ(labels(*shown), QStringList{QStringLiteral("Account 2")});
    EXPECT_EQ(m_service->fetches, 1);
    // Copied now, because the keyring check needs the id after the account has left the list.
    const QUuid last = shown->accounts().first().id;
    QCoro::waitFor(shown->removeAccount(last));
    EXPECT_TRUE(shown->accounts().isEmpty());
    EXPECT_EQ(m_service->fetches, 1); // cleared, not fetched
    EXPECT_EQ(m_viewModel->lastUpdated(), std::nullopt);
    EXPECT_EQ(m_keyring.raw(TypeSafeSessionAccount::keyringAccount(last)), std::nullopt);
    EXPECT_EQ(shown->addButton()->text(), QStringLiteral("Sign in to TypeSafe"));
}

// Removing an account is the row's one destructive action: only its "Remove" reads red.
TEST_F(TypeSafeFieldTest, EachRowsRemoveReadsRed)
{
    storeAccounts(2);
    const auto shown = field();
    settleField();
    const QStringList texts = testing::shownButtonTexts(*shown);
    ASSERT_EQ(texts.count(QStringLiteral("Remove")), 2) << texts.join(u'|').toStdString();
    ASSERT_TRUE(texts.contains(QStringLiteral("Reconnect"))) << texts.join(u'|').toStdString();
    // The whole list is compared, so a red "Reconnect" or a red add button would fail here as
    // well.
    EXPECT_EQ(testing::redButtonTexts(*shown),
              (QStringList{QStringLiteral("Remove"), QStringLiteral("Remove")}));
}

TEST_F(TypeSafeFieldTest, AFailedRemovalKeepsTheRowAndChangesNoReading)
{
    storeAccounts(1);
    const auto shown = field();
    const QUuid id = shown->accounts().first().id;
    // Switched on after the account is stored, since storing its session needs a working keyring.
    m_keyring.secrets().failWith(QStringLiteral("The keyring is locked."));
    QCoro::waitFor(shown->removeAccount(id));
    EXPECT_EQ(shown->errorText(), TypeSafeAccountsField::kRemoveFailed);
    EXPECT_EQ(labels(*shown), QStringList{QStringLiteral("Account 1")});
    EXPECT_EQ(m_service->fetches, 0);
    // The session survived the failure; a second try removes it.
    m_keyring.secrets().failWith(QString());
    EXPECT_EQ(m_keyring.raw(TypeSafeSessionAccount::keyringAccount(id)), QByteArray("session=1"));
    QCoro::waitFor(shown->removeAccount(id));
    EXPECT_TRUE(shown->accounts().isEmpty());
    EXPECT_EQ(m_keyring.raw(TypeSafeSessionAccount::keyringAccount(id)), std::nullopt);
}

TEST_F(TypeSafeFieldTest, AnAccountWhoseListRewriteFailedKeepsItsSession)
{
    storeAccounts(1);
    // The store rewrites the list before it touches the keyring; a rewrite that fails stops there.
    const auto shown = field([](QUuid) -> QCoro::Task<bool> { co_return false; });
    const QUuid id = shown->accounts().first().id;
    QCoro::waitFor(shown->removeAccount(id));
    EXPECT_EQ(shown->errorText(), TypeSafeAccountsField::kRemoveFailed);
    EXPECT_EQ(shown->accounts().size(), 1);
    // The replacement removal touches nothing, so a missing session here would mean the field had
    // deleted it by itself despite the false result.
    EXPECT_EQ(m_keyring.raw(TypeSafeSessionAccount::keyringAccount(id)), QByteArray("session=1"));
}

TEST_F(TypeSafeFieldTest, MoreThanFiveStoredShowsTheFirstFive)
{
    storeAccounts(5);
    QJsonArray entries =
        QJsonDocument::fromJson(m_preferences.data(TypeSafeSessionAccount::kPreferenceKey).value())
            .array();
    // Appended directly to the stored JSON instead of through upsert, so that no limit applied
    // while storing can get in the way of having six entries.
    TypeSafeSessionAccount sixth{QUuid::createUuid(), QStringLiteral("user-6"),
                                 QStringLiteral("Account 6"), kTypeSafeFieldNow + 6};
    entries.append(sixth.toJson());
    m_preferences.setData(TypeSafeSessionAccount::kPreferenceKey,
                          QJsonDocument(entries).toJson(QJsonDocument::Compact));
    const auto shown = field();
    EXPECT_EQ(shown->accounts().size(), 5);
    // Account 6 has the newest timestamp and is still the one left out: the cut follows the stored
    // order, not the age.
    EXPECT_EQ(labels(*shown).last(), QStringLiteral("Account 5"));
}

TEST_F(TypeSafeFieldTest, ComingIntoViewAgainListsTheStoredAccountsAnew)
{
    storeAccounts(1);
    const auto shown = field();
    shown->show();
    ASSERT_EQ(labels(*shown), QStringList{QStringLiteral("Account 1")});
    shown->hide();
    storeAccounts(2); // user-1 renewed, user-2 added
    // A hidden field keeps its old list: two accounts are stored by now, yet it still reports one
    // until it is shown.
    EXPECT_EQ(shown->accounts().size(), 1);
    shown->show();
    // Lets pending widget deletions finish before the Remove buttons are counted.
    settleField();
    EXPECT_EQ(labels(*shown),
              (QStringList{QStringLiteral("Account 1"), QStringLiteral("Account 2")}));
    EXPECT_EQ(buttons(*shown, QStringLiteral("Remove")).size(), 2);
}

// Saves a picture of the empty, failed and full states. The test checks that each file could be
// written, not what it looks like.
TEST_F(TypeSafeFieldTest, RendersItsStates)
{
    const auto render = [](TypeSafeAccountsField& shown, const QString& file) {
        shown.setAutoFillBackground(true);
        shown.resize(360, 10);
        shown.show();
        settleField();
        // The width is fixed first because wrapped text decides the height. heightForWidth gives
        // -1 when a layout has no such dependency, and sizeHint is used then.
        shown.resize(360, shown.heightForWidth(360) > 0 ? shown.heightForWidth(360)
                                                        : shown.sizeHint().height());
        settleField();
        EXPECT_TRUE(shown.grab().save(quillmere::testing::renderFile(file)));
        shown.hide();
    };
    const auto empty = field();
    render(*empty, QStringLiteral("settings-typesafe-empty.png"));
    storeAccounts(2);
    const auto two = field();
    QCoro::Task<> run = two->signIn();
    m_window.finish(TypeSafeLoginError{TypeSafeLoginError::Kind::sessionUnavailable, {}, {}});
    QCoro::waitFor(run);
    render(*two, QStringLiteral("settings-typesafe-error.png"));
    // Renews the two accounts already there and adds three, giving five and not seven.
    storeAccounts(5);
    const auto five = field();
    render(*five, QStringLiteral("settings-typesafe-full.png"));
}

// The test programs have no web sign-in module beside them, as a computer without the
// quillmere-web-signin package has none: the field says so and offers no sign-in.
TEST_F(TypeSafeFieldTest, WithoutTheSignInWindowItNamesThePackage)
{
    // The expectations below hold only without the module, so its presence stops the test here.
    ASSERT_FALSE(system::isWebSignInInstalled()) << "a web sign-in module beside the tests";
    storeAccounts(1);
    // Built without a sign-in callback, unlike field(). The other tests supply one, which is why
    // their add button can be enabled although the module is absent.
    TypeSafeAccountsField shown(*m_viewModel, m_preferences);
    settleField();
    EXPECT_EQ(shown.statusText(),
              QStringLiteral("The TypeSafe sign-in window needs the quillmere-web-signin package. "
                             "Install it to sign in here."));
    EXPECT_FALSE(shown.addButton()->isEnabled());
    ASSERT_EQ(buttons(shown, QStringLiteral("Reconnect")).size(), 1);
    EXPECT_FALSE(buttons(shown, QStringLiteral("Reconnect")).first()->isEnabled());
    // Removal needs no sign-in window, so it stays available.
    EXPECT_TRUE(buttons(shown, QStringLiteral("Remove")).first()->isEnabled());
    // statusText() alone would not prove that the user sees the sentence, so a visible label must
    // carry the same text.
    bool said = false;
    for (const QLabel* label : shown.findChildren<QLabel*>()) {
        said = said || (label->isVisibleTo(&shown) && label->text() == shown.statusText());
    }
    EXPECT_TRUE(said);
}

} // namespace
} // namespace quillmere::ui::settings

#include "TypeSafeAccountsFieldTest.moc"
