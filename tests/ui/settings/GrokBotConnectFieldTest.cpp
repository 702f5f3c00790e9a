/*
 * Drives a GrokBotConnectField through the sources a Cursor session can come from: one pasted into
 * the keyring, an environment variable, or one found on this computer. GrokFieldTest owns the
 * fakes the field reads, so a test first puts a session in place, then calls field(), and uses
 * setState() to push a connection state through the view model. Pasting, saving and removing go
 * through the field's SessionCredentialField, and the results are read from its texts, the keyring
 * and a change counter. Field work is asynchronous, so the helpers run the event loop before a
 * test looks at the widgets.
 */
#include "ui/settings/providers/GrokBotConnectField.h"

#include "base/Clock.h"
#include "base/Preferences.h"
#include "core/FakeUsageService.h"
#include "core/ProviderUsageViewModel.h"
#include "providers/ReplyTable.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "support/TestPaths.h"
#include "system/RecordingDesktopServices.h"
#include "ui/settings/providers/SessionCredentialField.h"

#include <QApplication>
#include <QCoroTask>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace quillmere::ui::settings {
namespace {

using core::ProviderConnectionState;
using Status = providers::keys::APIKeyStore::Status;
using Local = GrokBotConnectField::LocalSession;

// The keyring account under which the tests save a session directly and look for what the field
// stored.
const QString kGrokSessionAccount = QStringLiteral("grokbot-cursor-session");
// A session token whose `sub` is "auth0|user_1" (header.claims.signature, unsigned).
const QString kGrokToken =
    QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJhdXRoMHx1c2VyXzEifQ.sig");

// One input pair for localLabel() and the text it must give. An empty `email` means the local
// session names no account.
struct GrokLabelCase {
    const char* name;
    bool rejected;
    std::optional<QString> email;
    const char* expected;
};

const GrokLabelCase kGrokLabelCases[] = {
    {"Rejected", true, QStringLiteral("a@b.c"), "Cursor rejected this computer's session"},
    {"WithEmail", false, QStringLiteral("a@b.c"), "Connected through Cursor as a@b.c"},
    {"WithoutEmail", false, std::nullopt, "Connected through Cursor on this computer"},
};

class GrokLocalLabelTest : public ::quillmere::testing::TableTest<GrokLabelCase> {};

TABLE_TEST_P(GrokLocalLabelTest, NamesTheLocalSession)
{
    const GrokLabelCase& c = GetParam();
    EXPECT_EQ(GrokBotConnectField::localLabel(c.rejected, c.email), QString::fromUtf8(c.expected));
}

INSTANTIATE_TABLE(Cases, GrokLocalLabelTest, kGrokLabelCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The field over Grok Bot's generic view model (a fake service whose state the test sets), a
// memory keyring and a Cursor session the test decides.
class GrokFieldTest : public ::testing::Test {
protected:
    // The environment keeps plain pointers to the clock and the preferences, so both are declared
    // before m_viewModel and outlive it. With no work time and no stored reading to start from,
    // the state comes from what setState() feeds the service.
    GrokFieldTest()
    {
        core::ProviderUsageEnvironment environment;
        environment.clock = &m_clock;
        environment.preferences = &m_preferences;
        environment.workSeconds = [](base::Instant, base::Instant) { return std::nullopt; };
        m_viewModel = std::make_unique<core::ProviderUsageViewModel>(
            core::ToolID::GrokBot, m_service, std::nullopt, QList<int>{}, environment);
    }

    // Builds a field over the fixture's current state. The local session lookup is a coroutine
    // that answers with m_local when it runs, so set m_local before calling this. Callers own the
    // result, and it must go before the fixture does, because it refers to the view model and the
    // desktop services.
    std::unique_ptr<GrokBotConnectField> field()
    {
        auto made = std::make_unique<GrokBotConnectField>(
            *m_viewModel, m_desktop, [this] { ++m_changes; },
            [this]() -> QCoro::Task<std::optional<Local>> { co_return m_local; });
        // The lookup may finish only once events run; without this a test could see the field
        // before the local session has arrived.
        settleGrok();
        return made;
    }
    // Replaces the service's outcomes with a single one that has no snapshot, then refreshes the
    // view model, so the state reaches fields that already exist by the same path as a real fetch.
    void setState(const ProviderConnectionState& state)
    {
        m_service->outcomes = {core::ProviderFetchOutcome{std::nullopt, state, false}};
        QCoro::waitFor(m_viewModel->refresh());
        settleGrok();
    }
    // Runs the event loop for a fixed four rounds, since handling one event can post another.
    // Deferred deletions are sent explicitly because processEvents() alone does not deliver them
    // here, and replaced widgets would otherwise still turn up in findChildren().
    static void settleGrok()
    {
        for (int i = 0; i < 4; ++i) {
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // Declared first because the path of m_preferences is made from it, and members are built in
    // declaration order.
    quillmere::testing::TempHome m_home;
    quillmere::testing::ScopedKeyring m_keyring;
    // Both variables start unset, so a session in the developer's own environment cannot change
    // what the field shows.
    quillmere::testing::ScopedVariable m_grokVariable{"GROK_BOT_CURSOR_SESSION", std::nullopt};
    quillmere::testing::ScopedVariable m_cursorVariable{"CURSOR_SESSION_COOKIE", std::nullopt};
    base::Preferences m_preferences{m_home.file(QStringLiteral("preferences.json"))};
    base::ManualClock m_clock{base::Instant::fromSecondsSince1970(1799107200.0)};
    std::shared_ptr<core::testing_support::FakeUsageService> m_service =
        std::make_shared<core::testing_support::FakeUsageService>();
    std::unique_ptr<core::ProviderUsageViewModel> m_viewModel;
    system::RecordingDesktopServices m_desktop;
    std::optional<Local> m_local;
    // Counts calls of the change callback given to the field. A successful save or removal must
    // add one, a refused paste none.
    int m_changes = 0;
};

// Which sessions exist, and what the row shows for them. `cancel` is checked after edit() has
// opened the editor, not in the state the field starts in.
struct GrokSectionCase {
    const char* name;
    bool stored;
    const char* variable; // nullptr: unset
    std::optional<Local> local;
    bool editor;
    const char* connected; // the row's text while no editor shows
    bool cancel;
};

// A pasted or environment session reads the same, and a stored one comes before the local one:
// StoredBeatsLocal has both and shows the pasted text. With nothing anywhere the editor is already
// open and has no Cancel, as there is no session to go back to.
const GrokSectionCase kGrokSectionCases[] = {
    {"NothingAnywhere", false, nullptr, std::nullopt, true, "", false},
    {"LocalOnly", false, nullptr, Local{QStringLiteral("me@x.io")}, false,
     "Connected through Cursor as me@x.io", true},
    {"EnvironmentOnly", false, "abc%3A%3Atok", std::nullopt, false, "Pasted Cursor session saved",
     true},
    {"StoredBeatsLocal", true, nullptr, Local{std::nullopt}, false, "Pasted Cursor session saved",
     true},
    {"StoredAndEnvironment", true, "abc%3A%3Atok", std::nullopt, false,
     "Pasted Cursor session saved", true},
};

class GrokSectionTest : public GrokFieldTest,
                        public ::quillmere::testing::TableRow<GrokSectionCase> {};

TABLE_TEST_P(GrokSectionTest, ShowsTheSessionInForce)
{
    const GrokSectionCase& c = GetParam();
    if (c.stored) {
        ASSERT_TRUE(QCoro::waitFor(providers::keys::APIKeyStore::save(
            QStringLiteral("abc%3A%3Atok"), kGrokSessionAccount)));
    }
    // Held outside the `if` so that the variable stays set until the test ends, not just until the
    // branch closes.
    std::optional<quillmere::testing::ScopedVariable> variable;
    if (c.variable) {
        variable.emplace("GROK_BOT_CURSOR_SESSION", QByteArray(c.variable));
    }
    m_local = c.local;
    const auto shown = field();
    SessionCredentialField& session = shown->session();
    EXPECT_EQ(session.showsEditor(), c.editor);
    EXPECT_EQ(session.connectedText(), QString::fromUtf8(c.connected));
    session.edit(); // "Use another session", "Replace" or "Override"
    EXPECT_TRUE(session.showsEditor());
    const QList<QPushButton*> buttons = session.findChildren<QPushButton*>();
    // isVisibleTo() asks whether the button would show if the session widget did. The field is
    // never shown here, so isVisible() would be false for a Cancel button that is offered.
    const bool cancel = std::any_of(buttons.cbegin(), buttons.cend(), [&session](auto* button) {
        return button->text() == QLatin1String("Cancel") && button->isVisibleTo(&session);
    });
    EXPECT_EQ(cancel, c.cancel);
}

INSTANTIATE_TABLE(Cases, GrokSectionTest, kGrokSectionCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The same invalidKey state is worded by the session in force. The first field has only the local
// session; after the save a second field finds the stored one, which wins although m_local is
// still set.
TEST_F(GrokFieldTest, ARejectedSessionIsMarkedInEitherRow)
{
    m_local = Local{QStringLiteral("me@x.io")};
    const auto shown = field();
    setState(ProviderConnectionState::invalidKey(QStringLiteral("Cursor refused the session.")));
    EXPECT_EQ(shown->session().connectedText(),
              QStringLiteral("Cursor rejected this computer's session"));
    ASSERT_TRUE(QCoro::waitFor(
        providers::keys::APIKeyStore::save(QStringLiteral("abc%3A%3Atok"), kGrokSessionAccount)));
    const auto pasted = field();
    EXPECT_EQ(pasted->session().connectedText(),
              QStringLiteral("Pasted Cursor session was rejected"));
}

TEST_F(GrokFieldTest, ThePasteEditorSaysWhatElseCanBePasted)
{
    const auto shown = field();
    ASSERT_TRUE(shown->session().showsEditor());
    const QString footnote =
        QStringLiteral("The whole Cookie header works too, and so does the token on its own.");
    const QList<QLabel*> labels = shown->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.cbegin(), labels.cend(), [&footnote](const QLabel* label) {
        return label->text() == footnote && label->isVisibleTo(label->window());
    }));
}

// A missing allowance is not a missing session, so the note has its own state and can stand
// together with the editor.
TEST_F(GrokFieldTest, TheNoPlanNoteShowsOnlyWithoutAnAllowance)
{
    const auto shown = field();
    EXPECT_FALSE(shown->showsNoPlanNote());
    setState(ProviderConnectionState::noPlan(QStringLiteral("No Grok Bot allowance.")));
    EXPECT_TRUE(shown->showsNoPlanNote());
    EXPECT_TRUE(shown->session().showsEditor()); // shown under the editor too
}

TEST_F(GrokFieldTest, AFailureReadsUnderTheNoPlanNote)
{
    const auto shown = field();
    setState(ProviderConnectionState::noPlan(QStringLiteral("No Grok Bot allowance.")));
    shown->session().pasteEntry()->setText(QStringLiteral("hello world"));
    QCoro::waitFor(shown->session().save());
    // Positions mean something only after a layout at a real size, so the field is sized, shown
    // and settled before the two labels are compared.
    shown->resize(380, 600);
    shown->show();
    settleGrok();
    const QList<QLabel*> labels = shown->findChildren<QLabel*>();
    const auto note = std::find_if(labels.cbegin(), labels.cend(), [](const QLabel* label) {
        return label->text().startsWith(QLatin1String("Grok Bot comes with SuperGrok Heavy"));
    });
    ASSERT_NE(note, labels.cend());
    const auto error = std::find_if(labels.cbegin(), labels.cend(), [](const QLabel* label) {
        return label->text() == GrokBotConnectField::refusal();
    });
    ASSERT_NE(error, labels.cend());
    ASSERT_TRUE((*error)->isVisibleTo(shown.get()));
    // Both positions are mapped into the field's coordinates, because the labels may have
    // different parents and their own y values could not be compared.
    EXPECT_GT((*error)->mapTo(shown.get(), QPoint()).y(),
              (*note)->mapTo(shown.get(), QPoint()).y());
}

// Of "a=1; WorkosCursorSessionToken=user_1::<token>; b=2" only the session value is kept, and its
// "::" is stored percent-encoded as "%3A%3A".
TEST_F(GrokFieldTest, ACookieHeaderIsStoredAsTheSessionValue)
{
    const auto shown = field();
    shown->session().pasteEntry()->setText(
        QStringLiteral("Cookie: a=1; WorkosCursorSessionToken=user_1::") + kGrokToken +
        QStringLiteral("; b=2"));
    QCoro::waitFor(shown->session().save());
    EXPECT_EQ(m_keyring.raw(kGrokSessionAccount),
              (QStringLiteral("user_1%3A%3A") + kGrokToken).toUtf8());
    EXPECT_EQ(m_changes, 1);
    EXPECT_EQ(shown->session().connectedText(), QStringLiteral("Pasted Cursor session saved"));
}

// A refusal leaves the pasted text in the entry for the user to correct, writes nothing to the
// keyring and reports no change.
TEST_F(GrokFieldTest, TextThatIsNoSessionIsRefusedAndNothingIsStored)
{
    const auto shown = field();
    shown->session().pasteEntry()->setText(QStringLiteral("hello world"));
    QCoro::waitFor(shown->session().save());
    EXPECT_EQ(shown->session().errorText(),
              QStringLiteral("That doesn't look like a Cursor session. Copy the whole "
                             "WorkosCursorSessionToken value from cursor.com."));
    EXPECT_EQ(m_keyring.raw(kGrokSessionAccount), std::nullopt);
    EXPECT_EQ(shown->session().pasteEntry()->text(), QStringLiteral("hello world"));
    EXPECT_EQ(m_changes, 0);
}

// The local session has no e-mail here, so the text after the removal is the one that speaks of
// this computer.
TEST_F(GrokFieldTest, RemovingTheStoredSessionFallsBackToTheLocalOne)
{
    ASSERT_TRUE(QCoro::waitFor(
        providers::keys::APIKeyStore::save(QStringLiteral("abc%3A%3Atok"), kGrokSessionAccount)));
    m_local = Local{std::nullopt};
    const auto shown = field();
    QCoro::waitFor(shown->session().remove());
    settleGrok();
    EXPECT_EQ(m_keyring.raw(kGrokSessionAccount), std::nullopt);
    EXPECT_EQ(shown->session().connectedText(),
              QStringLiteral("Connected through Cursor on this computer"));
    EXPECT_EQ(m_changes, 1);
}

TEST_F(GrokFieldTest, RendersItsStates)
{
    const auto render = [](QWidget& shown, const QString& file) {
        shown.setAutoFillBackground(true);
        shown.resize(380, 10);
        shown.show();
        settleGrok();
        // The height depends on how labels wrap at 380 points, so it is asked for only after the
        // field has that width and has been laid out.
        shown.resize(380, shown.hasHeightForWidth() ? shown.heightForWidth(380)
                                                    : shown.sizeHint().height());
        settleGrok();
        EXPECT_TRUE(shown.grab().save(quillmere::testing::renderFile(file)));
        shown.hide();
    };
    const auto editor = field();
    setState(ProviderConnectionState::noPlan(QStringLiteral("No Grok Bot allowance.")));
    render(*editor, QStringLiteral("settings-grokbot-editor.png"));
    // Set before the second field is built, since that field's own lookup is what picks it up.
    m_local = Local{QStringLiteral("me@x.io")};
    setState(ProviderConnectionState::ok());
    const auto local = field();
    render(*local, QStringLiteral("settings-grokbot-local.png"));
}

} // namespace
} // namespace quillmere::ui::settings
