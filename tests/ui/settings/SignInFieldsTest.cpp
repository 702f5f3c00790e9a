/*
 * Drives the Mistral session field and the Muse Code and Command Code buttons through a real
 * `ProviderUsageViewModel`, with a fake usage service and an in-memory keyring behind it. The base
 * fixture swaps in that keyring and clears the session variable, and the two button fixtures build
 * on it. Tests usually set up secrets and the connection state first, then build the control, act
 * on it, and check its texts, the keyring and the number of fetches. Sign-in steps are scripted
 * coroutines that return nothing on success or a sentence to show. Setting `hold` on the service
 * keeps a refresh pending, so the busy state can be inspected before `release`.
 */
#include "ui/settings/providers/SignInFields.h"

#include "base/Clock.h"
#include "base/Preferences.h"
#include "core/FakeUsageService.h"
#include "core/ProviderUsageViewModel.h"
#include "providers/keys/APIKeyring.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "support/TestPaths.h"
#include "system/MemorySecretStore.h"
#include "system/Symbols.h"
#include "system/WebSignInPage.h"
#include "ui/kit/ProgressSpinner.h"

#include <QApplication>
#include <QCoroTask>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSize>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace quillmere::ui::settings {
namespace {

using core::ProviderConnectionState;
using MistralFieldStatus = providers::keys::APIKeyStore::Status;

constexpr char kMistralCookieVariable[] = "MISTRAL_CONSOLE_COOKIE";
const QString kMistralAccount = QStringLiteral("mistral-session");

// Lets a control finish the work it queued. Events posted in one pass may post more, so there are
// several passes, and deferred deletes are sent by name because `processEvents` alone may leave
// them waiting.
void settleSignInFields()
{
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A Mistral view model on a fake service, a memory keyring and no session in the environment.
class MistralFieldFixture : public ::testing::Test {
protected:
    MistralFieldFixture()
        : m_preferences(m_home.file(QStringLiteral("prefs.json")))
    {
        providers::keys::APIKeyring::replaceForTests(&m_keyring);
        // A session inherited from the shell that runs the tests would otherwise turn the cases
        // with no session into environment ones.
        qunsetenv(kMistralCookieVariable);
        core::ProviderUsageEnvironment environment;
        environment.clock = &m_clock;
        environment.preferences = &m_preferences;
        environment.workSeconds = [](base::Instant, base::Instant) { return std::nullopt; };
        m_service = std::make_shared<core::testing_support::FakeUsageService>();
        m_viewModel = std::make_unique<core::ProviderUsageViewModel>(
            core::ToolID::Mistral, m_service, std::nullopt, QList<int>{}, environment);
    }
    ~MistralFieldFixture() override
    {
        // The view model goes first, while the memory keyring is still in place. The keyring
        // override must then be cleared here, because it points at a member that is destroyed
        // after this body.
        m_viewModel.reset();
        providers::keys::APIKeyring::replaceForTests(nullptr);
        qunsetenv(kMistralCookieVariable);
    }

    // Builds the field with a scripted sign-in and lets it settle, so its first look at the
    // keyring and the environment is over when the test gets it. Secrets and connection states
    // that should be there from the start must be set before this call.
    std::unique_ptr<MistralSessionField> field(SignInFlow flow = {})
    {
        // Without a flow from the test, sign-in counts the call and succeeds without storing
        // anything. A flow is thus always passed on, unlike in the tests that build the field
        // directly to see it without a sign-in window.
        if (!flow) {
            flow = [this]() -> QCoro::Task<std::optional<QString>> {
                ++m_signIns;
                co_return std::nullopt;
            };
        }
        auto made = std::make_unique<MistralSessionField>(*m_viewModel, std::move(flow));
        settleSignInFields();
        return made;
    }
    // Reads the keyring directly instead of asking the field, so a test can tell what was really
    // stored from what is shown.
    std::optional<QString> storedSession()
    {
        const system::SecretRead read = QCoro::waitFor(
            m_keyring.readSecret(providers::keys::APIKeyStore::kService, kMistralAccount));
        return read.secret ? std::optional<QString>(QString::fromUtf8(*read.secret)) : std::nullopt;
    }
    // Saves through `APIKeyStore`, which reaches the memory keyring only because the fixture
    // replaced the real one. The assertion needs a void function, and on failure it leaves this
    // helper, not the calling test.
    void storeSession(const QString& header)
    {
        ASSERT_TRUE(QCoro::waitFor(providers::keys::APIKeyStore::save(header, kMistralAccount)));
    }
    // Puts the view model in `state` with no new reading by running a real refresh. That costs one
    // fetch, so a test that starts with `answer` counts from 1, not 0.
    void answer(const ProviderConnectionState& state)
    {
        m_service->outcomes = {{std::nullopt, state, false}};
        QCoro::waitFor(m_viewModel->refresh());
    }

    // Declaration order matters from here on: `m_preferences` takes its path from `m_home`, and
    // `m_keyring` is built on `m_clock`. The view model comes last, since it is given pointers to
    // the clock and the preferences.
    quillmere::testing::TempHome m_home;
    base::ManualClock m_clock;
    base::Preferences m_preferences;
    system::MemorySecretStore m_keyring{m_clock};
    std::shared_ptr<core::testing_support::FakeUsageService> m_service;
    std::unique_ptr<core::ProviderUsageViewModel> m_viewModel;
    int m_signIns = 0;
};

// One state of the session row: where a session exists and whether the service refused it, then
// the expected status text and whether Remove is offered.
struct MistralRowCase {
    const char* name;
    bool stored;
    bool environment;
    bool rejected;
    const char* text;
    bool remove;
};

// A stored session wins over one in the environment, and a refusal replaces either text. Remove
// follows `stored` alone: RejectedFromEnvironment reads "Session expired" but offers no removal,
// while RejectedStored shows the same text and does.
const MistralRowCase kMistralRowCases[] = {
    {"Nothing", false, false, false, "", false},
    {"StoredOnly", true, false, false, "Signed in to Mistral", true},
    {"EnvironmentOnly", false, true, false, "Using the session from your environment", false},
    {"StoredOverEnvironment", true, true, false, "Signed in to Mistral", true},
    {"RejectedFromEnvironment", false, true, true, "Session expired", false},
    {"RejectedStored", true, false, true, "Session expired", true},
};

class MistralRowTest : public MistralFieldFixture,
                       public ::quillmere::testing::TableRow<MistralRowCase> {};

TABLE_TEST_P(MistralRowTest, TheRowSaysWhereTheSessionComesFrom)
{
    const MistralRowCase& row = GetParam();
    if (row.stored) {
        storeSession(QStringLiteral("ory_session_a=s"));
    }
    if (row.environment) {
        qputenv(kMistralCookieVariable, "ory_session_a=env");
    }
    // The refusal has to reach the view model before the field is built, as the field is only
    // looked at once, right after it settles.
    if (row.rejected) {
        answer(ProviderConnectionState::invalidKey(QStringLiteral("Mistral refused the session.")));
    }
    const std::unique_ptr<MistralSessionField> shown = field();
    EXPECT_EQ(shown->statusText(), QString::fromUtf8(row.text));
    EXPECT_EQ(shown->offersRemove(), row.remove);
}

// The row's name becomes part of the test's name, so it must be unique in its table and made of
// letters and digits.
INSTANTIATE_TABLE(Cases, MistralRowTest, kMistralRowCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct MistralPasteCase {
    const char* name;
    const char* pasted;
    const char* stored; // nullptr: refused
};

// In the first row the "COOKIE:" prefix is dropped whatever its case, `x=1` goes because it is no
// session cookie, and the two kept cookies come out in a different order than pasted. A
// `csrftoken` is kept beside a session cookie but is not enough alone, so CsrfTokenAlone is
// refused.
const MistralPasteCase kMistralPasteCases[] = {
    {"CookiePrefixAnyCase", "COOKIE: x=1; ory_session_ab=s; csrftoken=t",
     "csrftoken=t; ory_session_ab=s"},
    {"LaterDuplicateWins", "ory_session_ab=old; ory_session_ab=new", "ory_session_ab=new"},
    {"EmptyValueDropped", "csrftoken=; ory_kratos_session=k", "ory_kratos_session=k"},
    {"CsrfTokenAlone", "csrftoken=t", nullptr},
    {"NoEquals", "just some words", nullptr},
};

class MistralPasteTest : public MistralFieldFixture,
                         public ::quillmere::testing::TableRow<MistralPasteCase> {};

TABLE_TEST_P(MistralPasteTest, KeepsOnlyTheSessionCookiesOrRefuses)
{
    const MistralPasteCase& paste = GetParam();
    const std::unique_ptr<MistralSessionField> shown = field();
    shown->setShowsPaste(true);
    shown->pasteEntry()->setText(QString::fromUtf8(paste.pasted));
    QCoro::waitFor(shown->savePasted());
    // An accepted paste is stored, clears and closes the entry and causes exactly one refresh. A
    // refused one stores and fetches nothing and leaves the text in the entry, so the user can
    // correct it.
    if (paste.stored) {
        EXPECT_EQ(storedSession(), QString::fromUtf8(paste.stored));
        EXPECT_EQ(shown->status(), MistralFieldStatus::saved);
        EXPECT_EQ(shown->pasteEntry()->text(), QString());
        EXPECT_FALSE(shown->showsPaste());
        EXPECT_EQ(shown->errorText(), std::nullopt);
        EXPECT_EQ(m_service->fetches, 1);
    } else {
        EXPECT_EQ(storedSession(), std::nullopt);
        EXPECT_EQ(shown->errorText(),
                  QStringLiteral("No Mistral session cookie found in that. Copy the Cookie header "
                                 "from a request to https://console.mistral.ai while signed in."));
        EXPECT_EQ(shown->pasteEntry()->text(), QString::fromUtf8(paste.pasted));
        EXPECT_EQ(m_service->fetches, 0);
    }
}

INSTANTIATE_TABLE(Cases, MistralPasteTest, kMistralPasteCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The texts and the visible buttons of `field`, as the user sees them.
QStringList shownTexts(const QWidget& field)
{
    QStringList texts;
    for (const QLabel* label : field.findChildren<QLabel*>()) {
        // `isVisibleTo` tells whether the label would show if `field` did. The field itself is
        // never shown in these tests, so `isVisible` would be false for every child.
        if (label->isVisibleTo(&field) && !label->text().isEmpty()) {
            texts.append(label->text());
        }
    }
    for (const QPushButton* button : field.findChildren<QPushButton*>()) {
        if (button->isVisibleTo(&field)) {
            texts.append(button->text());
        }
    }
    return texts;
}

// The test programs have no web sign-in module beside them, as a computer without the
// quillmere-web-signin package has none: the field offers the paste in the button's place.
TEST_F(MistralFieldFixture, WithoutTheSignInWindowItNamesThePackageAndOpensThePaste)
{
    // The rest of the test means something only without the module, so its presence stops the test
    // here with a message instead of failing on the texts below.
    ASSERT_FALSE(system::isWebSignInInstalled()) << "a web sign-in module beside the tests";
    // No flow is passed, so whether sign-in is offered depends on the installed module and not on
    // a script.
    MistralSessionField shown(*m_viewModel);
    settleSignInFields();
    EXPECT_FALSE(shown.offersSignIn());
    EXPECT_TRUE(shown.showsPaste());
    EXPECT_TRUE(shown.pasteEntry()->isVisibleTo(&shown));
    const QStringList texts = shownTexts(shown);
    EXPECT_TRUE(texts.contains(QStringLiteral(
        "The Mistral sign-in window needs the quillmere-web-signin package. Install it, or "
        "paste a session below.")))
        << texts.join(u'|').toStdString();
    EXPECT_FALSE(texts.contains(QStringLiteral("Sign in to Mistral")));
}

TEST_F(MistralFieldFixture, WithoutTheSignInWindowASessionIsRenewedByPasting)
{
    // Even with a session stored the paste entry stays open here, since there is no window through
    // which to reconnect.
    storeSession(QStringLiteral("ory_session_a=s"));
    MistralSessionField shown(*m_viewModel);
    settleSignInFields();
    const QStringList texts = shownTexts(shown);
    EXPECT_FALSE(texts.contains(QStringLiteral("Reconnect"))) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Remove")));
    EXPECT_TRUE(shown.pasteEntry()->isVisibleTo(&shown));
}

// Removing the stored session is the field's one destructive action: its button reads red.
TEST_F(MistralFieldFixture, RemoveReadsAsADestructiveButton)
{
    storeSession(QStringLiteral("ory_session_a=s"));
    MistralSessionField shown(*m_viewModel);
    settleSignInFields();
    const QPushButton* remove = nullptr;
    for (const QPushButton* button : shown.findChildren<QPushButton*>()) {
        if (button->isVisibleTo(&shown) && button->text() == QStringLiteral("Remove")) {
            remove = button;
        }
    }
    ASSERT_NE(remove, nullptr);
    // The colour is spelled out, so a change of the shared red shows up here as well. Checking
    // Save too proves that the red belongs to Remove and not to every button in the field.
    EXPECT_EQ(remove->palette().color(QPalette::ButtonText), QColor(255, 59, 48));
    const QPushButton* save = shown.saveButton();
    EXPECT_NE(save->palette().color(QPalette::ButtonText), QColor(255, 59, 48));
}

TEST_F(MistralFieldFixture, SaveStaysOffForABlankPaste)
{
    const std::unique_ptr<MistralSessionField> shown = field();
    // Spaces and a tab count as blank: the button follows the content, not the length, of the
    // text.
    shown->pasteEntry()->setText(QStringLiteral("  \t "));
    EXPECT_FALSE(shown->saveButton()->isEnabled());
    shown->pasteEntry()->setText(QStringLiteral("ory_session_a=s"));
    EXPECT_TRUE(shown->saveButton()->isEnabled());
}

TEST_F(MistralFieldFixture, AFailedKeyringWriteIsShownAndNothingElseChanges)
{
    storeSession(QStringLiteral("ory_session_a=old"));
    const std::unique_ptr<MistralSessionField> shown = field();
    // The keyring starts failing only after the old session is stored and the field has read it;
    // any earlier, the setup itself would fail.
    m_keyring.failWith(QStringLiteral("locked"));
    shown->setShowsPaste(true);
    shown->pasteEntry()->setText(QStringLiteral("ory_session_a=new"));
    QCoro::waitFor(shown->savePasted());
    EXPECT_EQ(shown->errorText(),
              QStringLiteral("The Mistral session could not be saved to the keyring."));
    EXPECT_EQ(shown->pasteEntry()->text(), QStringLiteral("ory_session_a=new"));
    EXPECT_TRUE(shown->showsPaste());
    // Still `saved`, because the old session is in the keyring and remains the one in use.
    EXPECT_EQ(shown->status(), MistralFieldStatus::saved);
    EXPECT_EQ(m_service->fetches, 0);
    // The failure is lifted before reading back, so the check sees what the keyring holds and not
    // another failed read.
    m_keyring.failWith(QString());
    EXPECT_EQ(storedSession(), QStringLiteral("ory_session_a=old"));
}

TEST_F(MistralFieldFixture, RemovingForgetsTheReadingWithoutFetching)
{
    storeSession(QStringLiteral("ory_session_a=s"));
    // With a session in both places, removing the stored one must uncover the environment's, which
    // the status text below then names.
    qputenv(kMistralCookieVariable, "ory_session_a=env");
    core::ProviderUsageSnapshot reading;
    reading.plan = QStringLiteral("Pro");
    m_service->outcomes = {{reading, ProviderConnectionState::ok(), false}};
    QCoro::waitFor(m_viewModel->refresh());
    const std::unique_ptr<MistralSessionField> shown = field();
    // These two are preconditions: without a reading and a known fetch count, the checks after the
    // removal would pass without proving anything.
    ASSERT_EQ(m_service->fetches, 1);
    ASSERT_TRUE(m_viewModel->lastUpdated().has_value());
    QCoro::waitFor(shown->remove());
    EXPECT_EQ(storedSession(), std::nullopt);
    EXPECT_EQ(shown->statusText(), QStringLiteral("Using the session from your environment"));
    EXPECT_FALSE(shown->offersRemove());
    // The reading belonged to the removed session, so it is dropped at once. The count stays at 1
    // because no refresh follows, even though the environment still has a session.
    EXPECT_FALSE(m_viewModel->lastUpdated().has_value());
    EXPECT_EQ(m_service->fetches, 1);
    EXPECT_EQ(qgetenv(kMistralCookieVariable), QByteArray("ory_session_a=env"));
}

TEST_F(MistralFieldFixture, AFailedRemovalIsShownAndTheSessionStays)
{
    storeSession(QStringLiteral("ory_session_a=s"));
    const std::unique_ptr<MistralSessionField> shown = field();
    m_keyring.failWith(QStringLiteral("locked"));
    // A failed removal leaves the status at `saved`, so the row never claims that the session is
    // gone while the keyring still has it.
    QCoro::waitFor(shown->remove());
    EXPECT_EQ(shown->errorText(),
              QStringLiteral("The Mistral session could not be removed from the keyring."));
    EXPECT_EQ(shown->status(), MistralFieldStatus::saved);
    m_keyring.failWith(QString());
    EXPECT_EQ(storedSession(), QStringLiteral("ory_session_a=s"));
}

TEST_F(MistralFieldFixture, ASignInThatStoredASessionShowsItAndRefreshes)
{
    const std::unique_ptr<MistralSessionField> shown =
        field([this]() -> QCoro::Task<std::optional<QString>> {
            // The flow stores the session itself, as a real sign-in would, and returns nothing to
            // report success. The field then has to notice the new session and refresh.
            ++m_signIns;
            const bool saved = co_await providers::keys::APIKeyStore::save(
                QStringLiteral("ory_session_a=s"), kMistralAccount);
            // This must be an `EXPECT`: a fatal assertion uses a plain `return`, which a coroutine
            // does not allow.
            EXPECT_TRUE(saved);
            co_return std::nullopt;
        });
    // Set before the sign-in starts, so the refresh after it hangs and the field stays busy until
    // `release`. The flow itself does not wait for this.
    m_service->hold = true;
    QCoro::Task<> first = shown->signIn();
    settleSignInFields();
    EXPECT_TRUE(shown->isSigningIn()); // until the refresh ends
    QCoro::waitFor(shown->signIn());   // a second press does nothing
    EXPECT_EQ(m_signIns, 1);
    m_service->release();
    QCoro::waitFor(std::move(first));
    EXPECT_FALSE(shown->isSigningIn());
    EXPECT_EQ(shown->statusText(), QStringLiteral("Signed in to Mistral"));
    EXPECT_EQ(m_service->fetches, 1);
}

TEST_F(MistralFieldFixture, AFailedSignInShowsItsSentenceAndChangesNothing)
{
    const std::unique_ptr<MistralSessionField> shown =
        field([]() -> QCoro::Task<std::optional<QString>> {
            co_return QStringLiteral("Mistral sign-in timed out. Please try again.");
        });
    // A returned sentence means failure: it is shown word for word, and the refresh that follows a
    // success is skipped, hence no fetches.
    QCoro::waitFor(shown->signIn());
    EXPECT_EQ(shown->errorText(), QStringLiteral("Mistral sign-in timed out. Please try again."));
    EXPECT_FALSE(shown->isSigningIn());
    EXPECT_EQ(shown->status(), MistralFieldStatus::notSet);
    EXPECT_EQ(m_service->fetches, 0);
}

// The field with the paste section open and a refusal, drawn to a PNG in the build folder.
TEST_F(MistralFieldFixture, RendersThePasteSectionWithItsRefusal)
{
    storeSession(QStringLiteral("ory_session_a=s"));
    const std::unique_ptr<MistralSessionField> shown = field();
    shown->setShowsPaste(true);
    // A lone `csrftoken` is refused, which puts the longest message into the picture together with
    // the open entry.
    shown->pasteEntry()->setText(QStringLiteral("csrftoken=t"));
    QCoro::waitFor(shown->savePasted());
    // The wrapped texts make the height depend on the width, so the height is asked for at 360 and
    // not guessed. `grab` then draws the field without showing it on a screen.
    shown->resize(360, shown->heightForWidth(360));
    settleSignInFields();
    const QString file =
        quillmere::testing::renderFile(QStringLiteral("settings-mistral-paste.png"));
    EXPECT_TRUE(shown->grab().save(file)) << file.toStdString();
}

// The Muse Code button against a scripted keyring request.
class MuseAccessFixture : public MistralFieldFixture {
protected:
    // Builds the button on the base fixture's view model, though that one is made for Mistral; the
    // tests steer the button through the connection state. `m_outcome` is read at each request, so
    // a test can change the answer after the button exists.
    std::unique_ptr<MuseCodeKeychainAccessButton> museButton()
    {
        auto made = std::make_unique<MuseCodeKeychainAccessButton>(
            *m_viewModel, [this]() -> QCoro::Task<std::optional<QString>> {
                ++m_requests;
                const std::optional<QString> outcome = m_outcome; // a copy, not the member
                co_return outcome;
            });
        settleSignInFields();
        return made;
    }

    // Empty stands for a grant; a text is the refusal to show.
    std::optional<QString> m_outcome;
    int m_requests = 0;
};

TEST_F(MuseAccessFixture, ARefusedRequestShowsItsSentenceAndStillRefreshes)
{
    answer(ProviderConnectionState::needsSetup(QStringLiteral("Muse Code needs the keyring.")));
    const std::unique_ptr<MuseCodeKeychainAccessButton> button = museButton();
    EXPECT_FALSE(button->isHidden());
    m_outcome = QStringLiteral("No Muse Code sign-in in your keyring. Run `muse login` in a "
                               "terminal first.");
    QCoro::waitFor(button->requestAccess());
    EXPECT_EQ(button->resultText(), m_outcome);
    EXPECT_FALSE(button->isAsking());
    // One fetch comes from `answer` and one from the request: the button refreshes even when
    // access was refused.
    EXPECT_EQ(m_service->fetches, 2);
}

TEST_F(MuseAccessFixture, AGrantClearsTheEarlierSentence)
{
    answer(ProviderConnectionState::needsSetup(QStringLiteral("Muse Code needs the keyring.")));
    const std::unique_ptr<MuseCodeKeychainAccessButton> button = museButton();
    m_outcome = QStringLiteral("The keyring did not allow access.");
    QCoro::waitFor(button->requestAccess());
    // The second request is granted and its refresh must now report a good state, so both are set
    // before it starts. The grant clears the sentence and the good state hides the button.
    m_outcome.reset();
    m_service->outcomes = {{core::ProviderUsageSnapshot{}, ProviderConnectionState::ok(), false}};
    QCoro::waitFor(button->requestAccess());
    EXPECT_EQ(button->resultText(), std::nullopt);
    EXPECT_EQ(m_requests, 2);
    EXPECT_TRUE(button->isHidden()); // no longer needed
}

TEST_F(MuseAccessFixture, WhileAskingTheButtonWaitsAndNeverAsksTwice)
{
    answer(ProviderConnectionState::needsSetup(QStringLiteral("Muse Code needs the keyring.")));
    const std::unique_ptr<MuseCodeKeychainAccessButton> button = museButton();
    EXPECT_EQ(button->explanation(),
              QStringLiteral("Muse Code keeps its sign-in in your keyring. Your desktop asks for "
                             "your keyring password once; choose Always Allow."));
    // The scripted request answers at once, so it is the held refresh that keeps the button
    // asking. Asking thus covers the whole run, from the request to the end of the refresh.
    m_service->hold = true;
    QCoro::Task<> first = button->requestAccess();
    settleSignInFields();
    EXPECT_TRUE(button->isAsking());
    EXPECT_FALSE(button->button()->isEnabled());
    EXPECT_EQ(button->explanation(), QStringLiteral("Answer the keyring dialog. Choose Always "
                                                    "Allow so later refreshes stay silent."));
    // The small turning indicator, not a bar.
    const auto* spinner = button->findChild<kit::ProgressSpinner*>();
    ASSERT_NE(spinner, nullptr);
    EXPECT_TRUE(spinner->isVisibleTo(button.get()));
    EXPECT_EQ(spinner->size(), QSize(12, 12));
    EXPECT_EQ(button->findChild<QProgressBar*>(), nullptr);
    // A second request while the first is pending returns without calling the script, so the count
    // stays at 1 and the user would not get two dialogs.
    QCoro::waitFor(button->requestAccess());
    EXPECT_EQ(m_requests, 1);
    m_service->release();
    QCoro::waitFor(std::move(first));
    EXPECT_FALSE(button->isAsking());
    EXPECT_TRUE(button->button()->isEnabled());
}

TEST_F(MuseAccessFixture, NothingIsOfferedWhileTheToolReads)
{
    answer(ProviderConnectionState::ok());
    const std::unique_ptr<MuseCodeKeychainAccessButton> button = museButton();
    EXPECT_TRUE(button->isHidden());
    EXPECT_EQ(m_requests, 0);
}

// The Command Code button against a scripted browser sign-in.
class CommandCodeSignInFixture : public MistralFieldFixture {
protected:
    // Besides the sign-in itself, the button takes a callback for a completed sign-in and one for
    // cancelling. Both only count here, so the tests can tell which of them were reached.
    std::unique_ptr<CommandCodeSignInButton> signInButton()
    {
        auto made = std::make_unique<CommandCodeSignInButton>(
            *m_viewModel, [this] { ++m_signedIn; },
            [this]() -> QCoro::Task<std::optional<QString>> {
                ++m_attempts;
                const std::optional<QString> failure = m_failure; // a copy, not the member
                co_return failure;
            },
            [this] { ++m_cancels; });
        settleSignInFields();
        return made;
    }
    // Gives the view model a good state with a real meter, for the tests in which the button
    // starts hidden. Like `answer`, it costs one fetch.
    void readWell()
    {
        core::ProviderUsageSnapshot reading;
        core::ProviderMeter meter;
        meter.id = QStringLiteral("session");
        meter.label = QStringLiteral("5-hour");
        meter.used = 30;
        reading.meters = {meter};
        m_service->outcomes = {{reading, ProviderConnectionState::ok(), false}};
        QCoro::waitFor(m_viewModel->refresh());
    }

    std::optional<QString> m_failure;
    int m_attempts = 0;
    int m_signedIn = 0;
    int m_cancels = 0;
};

TEST_F(CommandCodeSignInFixture, HiddenWhileTheToolReadsWellShownWhenTheKeyIsRefused)
{
    readWell();
    const std::unique_ptr<CommandCodeSignInButton> button = signInButton();
    EXPECT_FALSE(button->isShown());
    // This outcome carries no reading, only the refusal, so the state alone must bring the button
    // back.
    answer(ProviderConnectionState::invalidKey(QStringLiteral("Command Code refused the key.")));
    EXPECT_TRUE(button->isShown()); // the older reading stays
}

TEST_F(CommandCodeSignInFixture, ASignInRenewsTheKeyFieldAndRefreshes)
{
    answer(ProviderConnectionState::needsKey(QStringLiteral("Add a key.")));
    const std::unique_ptr<CommandCodeSignInButton> button = signInButton();
    ASSERT_TRUE(button->isShown());
    m_service->outcomes = {{core::ProviderUsageSnapshot{}, ProviderConnectionState::ok(), false}};
    QCoro::waitFor(button->signIn());
    // The callback runs once, which is how the key field learns of the new key. The fetches are
    // one from `answer` and one from the sign-in.
    EXPECT_EQ(m_signedIn, 1);
    EXPECT_EQ(m_service->fetches, 2);
    EXPECT_FALSE(button->isSigningIn());
    EXPECT_EQ(button->errorText(), std::nullopt);
}

TEST_F(CommandCodeSignInFixture, AFailureStaysShownAndChangesNothing)
{
    readWell();
    const std::unique_ptr<CommandCodeSignInButton> button = signInButton();
    m_failure = QStringLiteral("Command Code sign-in timed out. Please try again.");
    QCoro::waitFor(button->signIn());
    EXPECT_EQ(button->errorText(), m_failure);
    // The tool still reads well, which alone would hide the button; it stays shown so that the
    // failure can be read.
    EXPECT_TRUE(button->isShown());
    EXPECT_EQ(m_signedIn, 0);
    EXPECT_EQ(m_service->fetches, 1);
    m_failure.reset();
    // A QCoro task runs up to its first suspension as soon as it is called, so the old error can
    // be checked without letting events run.
    QCoro::Task<> next = button->signIn();
    EXPECT_EQ(button->errorText(), std::nullopt); // cleared as the next sign-in starts
    // The sign-in is run to its end so that nothing is pending when the button and the fixture go
    // away.
    QCoro::waitFor(std::move(next));
}

TEST_F(CommandCodeSignInFixture, CancelReachesTheServiceOnlyWhileSigningIn)
{
    answer(ProviderConnectionState::needsKey(QStringLiteral("Add a key.")));
    const std::unique_ptr<CommandCodeSignInButton> button = signInButton();
    // No sign-in is running, so this must not reach the service.
    button->cancel();
    EXPECT_EQ(m_cancels, 0);
    m_service->hold = true;
    QCoro::Task<> running = button->signIn();
    settleSignInFields();
    ASSERT_TRUE(button->isSigningIn());
    EXPECT_FALSE(button->cancelButton()->isHidden());
    button->cancel();
    EXPECT_EQ(m_cancels, 1);
    // The scripted cancel only counts and stops nothing, so the held refresh still has to be
    // released for the task to end.
    m_service->release();
    QCoro::waitFor(std::move(running));
    EXPECT_TRUE(button->cancelButton()->isHidden());
}

// The symbol drawn before a sign-in button's title; empty when the button has none.
QString symbolBefore(const QWidget& control, const QString& title)
{
    // Compares the title exactly and ignores visibility, so a button that is hidden in the current
    // state is found too.
    for (const auto* button : control.findChildren<system::SymbolButton*>()) {
        if (button->text() == title) {
            return button->name();
        }
    }
    return {};
}

TEST_F(CommandCodeSignInFixture, EachSignInButtonShowsItsSymbol)
{
    answer(ProviderConnectionState::needsKey(QStringLiteral("Add a key.")));
    // The control is a temporary that lives until the end of the full statement, which is long
    // enough because the symbol name is returned by value.
    EXPECT_EQ(symbolBefore(*signInButton(), QStringLiteral("Sign in with Command Code")),
              QStringLiteral("person.badge.key"));
    EXPECT_EQ(symbolBefore(*field(), QStringLiteral("Sign in to Mistral")),
              QStringLiteral("person.badge.key"));
    answer(ProviderConnectionState::needsSetup(QStringLiteral("Muse Code needs the keyring.")));
    // The request is never made here; the button only needs a callable of the right type. The
    // inner lambda is called on the spot and captures nothing, so its coroutine does not depend on
    // the lambda object staying alive.
    const MuseCodeKeychainAccessButton muse(*m_viewModel, [] {
        return []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }();
    });
    EXPECT_EQ(symbolBefore(muse, QStringLiteral("Allow Keyring Access")), QStringLiteral("key"));
}

} // namespace
} // namespace quillmere::ui::settings
