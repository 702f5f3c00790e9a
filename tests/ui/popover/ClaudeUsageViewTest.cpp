/*
 * Checks a ClaudeUsageView widget tree built over a fake account, with nothing fetched from a real
 * service. Most tests fill the fixture's account and preferences first, then build the view with
 * makeView() and look up child widgets by object name or read their texts. Tests that change
 * something on a live view announce it, flip a preference or switch editing on, then flush
 * deferred deletions, because a widget removed with deleteLater() can still be found until that
 * flush. Times are offsets from one fixed start instant, so texts such as "5m ago" can be compared
 * exactly. Table-driven cases cover account states, doctor outcomes and sign-in wording, and
 * several tests also save the drawn view as a PNG.
 */
#include "ui/popover/ClaudeUsageView.h"

#include "ClaudeUsageViewFixture.h"
#include "FakeClaudeAccount.h"
#include "accounts/AccountPreferences.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "providers/claude/api/OAuthLoginService.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "support/TestPaths.h"
#include "system/RecordingDesktopServices.h"
#include "ui/forecast/UsualCard.h"
#include "ui/kit/CardPanel.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/UsageCard.h"
#include "ui/popover/ClaudeLimitResetCard.h"
#include "ui/popover/PopoverCardEditing.h"
#include "ui/popover/PopoverCardEditor.h"
#include "ui/popover/PopoverCardStack.h"
#include "ui/popover/RefreshStatusFooter.h"
#include "ui/popover/TopSessionsCard.h"

#include <QClipboard>
#include <QCoroTask>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QNetworkAccessManager>
#include <QPushButton>

#include <gtest/gtest.h>

namespace quillmere::ui {
namespace {

using quillmere::testing::ClaudeUsageViewFixture;
using quillmere::testing::FakeClaudeAccount;

// The moment the view takes as now. A time of kStart - 300 reads as "5m ago" and kStart + 120 as
// "in 2m", so changing an offset in a test also changes the text it expects.
const base::Instant kStart = quillmere::testing::kClaudeViewStart;

QString usageViewWindow(double utilization, double hours)
{
    return QStringLiteral(R"({"utilization":%1,"resets_at":"%2"})")
        .arg(utilization)
        .arg((kStart + hours * 3600.0).toIso8601());
}

// Goes through UsageLimits::decode with JSON text instead of filling the struct, so the tests also
// depend on the decoder accepting this shape. The session window resets after 2.5 hours, the
// weekly one after 100 hours (4 days 4 hours), and one reset grant with two resets left ends after
// 3 days. That grant is what gives the limit reset card something to show.
providers::claude::UsageLimits limits(double session, double weekly)
{
    // The three strings go into one arg() call, which fills all the places in a single pass.
    // Chained calls would search the already inserted window JSON for place markers again.
    const QString json = QStringLiteral(R"({"five_hour":%1,"seven_day":%2,"cedar_ember":{)"
                                        R"("grants":[{"id":"g1","resets_left":2,"ends_at":"%3",)"
                                        R"("clears":["five_hour"]}]}})")
                             .arg(usageViewWindow(session, 2.5), usageViewWindow(weekly, 100),
                                  (kStart + 3 * 86400.0).toIso8601());
    // value() needs a successful decode, so a mistake in the JSON above stops each test that uses
    // limits() here and not at a later expectation.
    return providers::claude::UsageLimits::decode(json.toUtf8()).value();
}

// The account states the popover must draw; each also renders to a PNG in the build folder.
enum class State {
    Normal,
    NearLimit,
    SignedOut,
    Offline,
    OfflineWithSessions,
    RateLimited,
    // Figures from another computer, shown while this one is not set up itself.
    Mirroring,
    ReconnectNeeded
};

// One row of the state table. An empty list checks nothing, so a row names just the pieces that
// set its state apart.
struct StateCase {
    // Serves as both the test's name suffix and part of the PNG file name, so it must be unique
    // and made of letters, digits or underscores, as GoogleTest requires.
    const char* name;
    State state;
    QStringList present; // object names that must be in the tree
    QStringList absent;  // object names that must not be
    QStringList texts;   // label or button texts that must be shown
};

// Puts the account into one of the states. It writes just the fields that state needs and resets
// none of the others, so use it on a fresh fixture and not to move from one state to another. It
// does not announce the change either, so call it before makeView(). Tests that need a variation
// set more fields after this call, since a later apply() could overwrite them.
void apply(FakeClaudeAccount& account, State state)
{
    // 90 seconds ago is shown as "1m ago", because the age is cut to whole minutes. The next
    // refresh 120 seconds ahead is the "Next refresh in 2m" of the Normal row.
    account.updated = kStart - 90.0;
    account.nextRefresh = kStart + 120.0;
    switch (state) {
    case State::Normal:
        account.limits = limits(38, 22);
        // tokens has to be given a value before its members are written through the arrow. The
        // session tests rely on this too: they assign tokens->sessions right after applying
        // Normal.
        account.tokens = providers::claude::ParseResult{};
        account.tokens->todayTokens.inputTokens = 12000;
        account.tokens->todayTokens.outputTokens = 48000;
        account.tokens->todayTokens.cacheReadTokens = 1500000;
        account.tokens->todayCost = 4.2;
        break;
    case State::NearLimit:
        account.limits = limits(94, 81);
        // The level is set by hand next to the percentages, so the test of the session bar can
        // tell that the bar takes its level from the account.
        account.level = core::MenuBarDangerLevel::Alert;
        break;
    case State::SignedOut:
        // With setup needed, the error belongs inside the connect card as connectError. The
        // SignedOut row therefore expects no separate errorBanner.
        account.setupNeeded = true;
        account.error = QStringLiteral("Your Claude sign-in was refused. Sign in again.");
        break;
    case State::Offline:
        account.error =
            QStringLiteral("The network is offline. Quillmere will retry when it is back.");
        break;
    case State::OfflineWithSessions:
        account.error =
            QStringLiteral("The network is offline. Quillmere will retry when it is back.");
        account.tokens = providers::claude::ParseResult{};
        // A count beyond the 32-bit range and a five-digit cost make the token card lay out very
        // long figures in the rendered picture.
        account.tokens->todayTokens.inputTokens = 123'456'789'012;
        account.tokens->todayCost = 12345.67;
        break;
    case State::RateLimited:
        // No error text is set here, which is why the row expects the status block to name the
        // rate limit and no error banner to appear.
        account.rateLimited = true;
        account.retryAt = kStart + 240.0;
        break;
    case State::Mirroring:
        // setupNeeded stays true on purpose: mirroring has to win over it, so the row expects the
        // mirror banner and the session card but no connectCard. The origin 300 seconds back gives
        // "Updated 5m ago".
        account.setupNeeded = true;
        account.mirroring = true;
        account.limits = limits(38, 22);
        account.origin = sync::DataOrigin::remote(QStringLiteral("Studio"), kStart - 300.0);
        break;
    case State::ReconnectNeeded:
        account.limits = limits(38, 22);
        // Both a required reconnect and an error are set, so this state shows that the reconnect
        // card takes the place of the error banner instead of standing beside it.
        account.reconnectRequired = true;
        account.error = QStringLiteral("Token rejected.");
        break;
    }
}

// Expected pieces for each state. The names are the object names the view gives its widgets, so
// renaming one there breaks the row that lists it. Be careful with absent entries: a renamed
// widget is no longer found, and such an entry then passes without checking anything.
const StateCase kStateCases[] = {
    {"Normal",
     State::Normal,
     {"fiveHourSession", "weeklyLimit", "limitReset", "tokenUsage", "footer"},
     {"connectCard", "statusView", "errorBanner", "reconnectCard", "signInCard"},
     {"Next refresh in 2m"}},
    {"NearLimit", State::NearLimit, {"fiveHourSession", "weeklyLimit"}, {"statusView"}, {}},
    {"SignedOut",
     State::SignedOut,
     {"connectCard", "connectError"},
     {"limitsSection", "footer", "errorBanner"},
     {"Connect to Claude", "Sign in with Claude", "Import from Claude CLI"}},
    {"Offline",
     State::Offline,
     {"statusView", "errorBanner", "footer"},
     {"fiveHourSession"},
     {"No data available", "Launch a Claude session to see usage data here."}},
    // With transcripts on disk the block still reads as without them, the banner beside it.
    {"OfflineWithSessions",
     State::OfflineWithSessions,
     {"statusView", "statusTitle", "statusText", "errorBanner", "tokenUsage"},
     {"fiveHourSession"},
     {"No data available", "Launch a Claude session to see usage data here."}},
    {"RateLimited", State::RateLimited, {"statusView"}, {"errorBanner"}, {"API rate limited"}},
    {"Mirroring",
     State::Mirroring,
     {"mirrorBanner", "fiveHourSession"},
     {"connectCard"},
     {"Showing data from Studio", "Updated 5m ago", "Set up here"}},
    {"ReconnectOnlyBanner",
     State::ReconnectNeeded,
     {"reconnectCard"},
     {"errorBanner"},
     {"Reconnect to Claude", "Reconnect"}},
};

// Gathers the texts of all labels and then all buttons below root, at any depth. Visibility is not
// looked at, so the text of a hidden child is included. Repeated texts are kept, and the limit
// reset test relies on that when it counts a title.
QStringList shownTexts(const QWidget& root)
{
    QStringList texts;
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        texts.append(label->text());
    }
    for (const QPushButton* button : root.findChildren<QPushButton*>()) {
        texts.append(button->text());
    }
    return texts;
}

class ClaudeUsageViewStateTest : public ::quillmere::testing::TableTest<StateCase> {};

TABLE_TEST_P(ClaudeUsageViewStateTest, ShowsTheStatesPieces)
{
    const StateCase& c = GetParam();
    ClaudeUsageViewFixture fixture;
    apply(fixture.account, c.state);
    // The view has to reflect the account as soon as it is built. No announcement or event loop
    // run comes between this line and the checks.
    const std::unique_ptr<ClaudeUsageView> view = fixture.makeView();
    // The checks below use EXPECT, so one run reports every missing or surplus piece of the state,
    // each with its name.
    for (const QString& name : c.present) {
        EXPECT_NE(view->findChild<QWidget*>(name), nullptr) << name.toStdString();
    }
    for (const QString& name : c.absent) {
        EXPECT_EQ(view->findChild<QWidget*>(name), nullptr) << name.toStdString();
    }
    const QStringList texts = shownTexts(*view);
    for (const QString& text : c.texts) {
        EXPECT_TRUE(texts.contains(text)) << text.toStdString();
    }
    const QString file = quillmere::testing::renderFile(
        QStringLiteral("claude-view-%1.png").arg(QString::fromLatin1(c.name)));
    // save() returns false when the file can't be written, so a missing or read-only output folder
    // fails the test as well.
    EXPECT_TRUE(view->grab().save(file));
}

// Names each instance after its row, so a failure reads as the state and not as an index.
INSTANTIATE_TABLE(Cases, ClaudeUsageViewStateTest, kStateCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The footer joins two facts: when requests may start again and how old the data is. Just the
// start and the end of the text are compared, which leaves the format of the clock time between
// them open. The update 90 seconds ago gives "1m ago".
TEST(ClaudeUsageViewTest, RateLimitedFooterNamesTheRetryAndTheAge)
{
    ClaudeUsageViewFixture fixture;
    apply(fixture.account, State::RateLimited);
    const std::unique_ptr<ClaudeUsageView> view = fixture.makeView();
    const auto* footer = view->findChild<popover::RefreshStatusFooter*>();
    ASSERT_NE(footer, nullptr);
    EXPECT_TRUE(footer->shownText().startsWith(QStringLiteral("Rate limited until ")));
    EXPECT_TRUE(footer->shownText().endsWith(QStringLiteral(" \u00B7 Updated 1m ago")));
    EXPECT_EQ(footer->status().reconnectCommand, QStringLiteral("claude"));
}

// Without a browser the user signs in from the address, or gives up without waiting 300 s.
TEST(ClaudeUsageViewTest, WaitingSignInOffersItsAddressACopyAndACancel)
{
    ClaudeUsageViewFixture fixture;
    apply(fixture.account, State::SignedOut);
    // Marks the account as busy signing in. That alone must not bring up the address block; the
    // check before login() below proves it.
    fixture.account.loggingIn = true;
    system::RecordingDesktopServices desktop;
    // The recording desktop notes the address instead of opening a browser. The network factory
    // returns a null manager, so this login has no network to work with, and the test ends it by
    // cancelling.
    providers::claude::OAuthLoginService service(
        fixture.clock, desktop, [] { return std::shared_ptr<QNetworkAccessManager>(); });
    const std::unique_ptr<ClaudeUsageView> view = fixture.makeView();
    // The service is attached before login() starts, so the view can follow the login from its
    // beginning.
    view->setSignInService(service);
    EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("signInAddress")), nullptr);

    // Calling login() runs the coroutine up to its first wait, so the address has been handed to
    // the desktop by the time the call returns. The task is kept because its result is read after
    // the cancel.
    QCoro::Task<platform::OAuthResult<providers::claude::ClaudeCredentials>> login =
        service.login();
    // Stops the test here if no address was opened, since first() on an empty list is not allowed.
    ASSERT_EQ(desktop.openedUrls.size(), 1);
    const QString address = desktop.openedUrls.first().toString(QUrl::FullyEncoded);
    const auto* shown = view->findChild<kit::ElidedLabel*>(QStringLiteral("signInUrl"));
    ASSERT_NE(shown, nullptr);
    // The label may shorten what it paints, but its text has to be the whole encoded address, the
    // same one that went to the desktop.
    EXPECT_EQ(shown->text(), address);

    auto* copy = view->findChild<QPushButton*>(QStringLiteral("copySignInUrl"));
    ASSERT_NE(copy, nullptr);
    copy->click();
    // The copy has to be the full address too, not an elided form, or pasting it into a browser
    // would fail.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), address);

    auto* cancel = view->findChild<QPushButton*>(QStringLiteral("cancelSignIn"));
    ASSERT_NE(cancel, nullptr);
    EXPECT_TRUE(cancel->isEnabled());
    cancel->click();
    // Runs an event loop until the cancelled login has finished. If the cancel button did not
    // reach the service, the test would wait here instead of failing on the next line.
    const platform::OAuthResult<providers::claude::ClaudeCredentials> result =
        QCoro::waitFor(std::move(login));
    ASSERT_FALSE(result.isOk());
    EXPECT_EQ(result.error->kind, platform::OAuthError::Kind::cancelled);
    EXPECT_FALSE(service.isPending());
    // The address block goes away through a deferred delete. Without this flush findChild() could
    // still return the old widget.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("signInAddress")), nullptr);
}

// The reconnect card starts the doctor, so it also tells what the doctor found, and offers a
// new sign-in when only that helps.
struct DoctorCase {
    const char* name;
    // Empty until the doctor has produced a first result.
    std::optional<core::ConnectionDoctorOutcome> outcome;
    // A running doctor hides the line even when an earlier outcome is still stored.
    bool running;
    const char* message; // nullptr: no outcome line
    bool offersSignIn;
};

// The Running row carries NeedsLogin together with a null message: a stale result must not show
// while a new check is under way. NeedsLogin, once the check has ended, is the one outcome here
// that also offers the sign-in button.
const DoctorCase kDoctorCases[] = {
    {"NotRunYet", std::nullopt, false, nullptr, false},
    {"Running", core::ConnectionDoctorOutcome::NeedsLogin, true, nullptr, false},
    {"NeedsLogin", core::ConnectionDoctorOutcome::NeedsLogin, false,
     "Couldn't fix automatically. Please sign in again", true},
    {"Offline", core::ConnectionDoctorOutcome::Offline, false,
     "No internet connection. Check your network", false},
    {"CoolingDown", core::ConnectionDoctorOutcome::CoolingDown, false,
     "Just checked. Give it a moment", false},
};

class ClaudeDoctorOutcomeTest : public ::quillmere::testing::TableTest<DoctorCase> {};

TABLE_TEST_P(ClaudeDoctorOutcomeTest, ReconnectCardTellsWhatTheDoctorFound)
{
    const DoctorCase& c = GetParam();
    ClaudeUsageViewFixture fixture;
    apply(fixture.account, State::ReconnectNeeded);
    fixture.account.doctorOutcome = c.outcome;
    fixture.account.doctorRunning = c.running;
    const std::unique_ptr<ClaudeUsageView> view = fixture.makeView();
    const QWidget* card = view->findChild<QWidget*>(QStringLiteral("reconnectCard"));
    ASSERT_NE(card, nullptr);
    const QWidget* line = card->findChild<QWidget*>(QStringLiteral("doctorOutcome"));
    ASSERT_NE(line, nullptr);
    // The line is in the card in every case and is merely hidden when there is nothing to tell.
    // isVisibleTo() is used because the view itself is not shown here, and isVisible() would be
    // false for each of its children.
    ASSERT_EQ(line->isVisibleTo(view.get()), c.message != nullptr);
    auto* signIn = line->findChild<QPushButton*>(QStringLiteral("signIn"));
    if (c.message) {
        EXPECT_EQ(line->findChild<QLabel*>(QStringLiteral("message"))->text(),
                  QString::fromUtf8(c.message));
        EXPECT_EQ(signIn->isVisibleTo(view.get()), c.offersSignIn);
    }
    // Clicks the button just in rows that offer it, and checks that the click reaches the account
    // and not just that the button exists.
    if (c.offersSignIn) {
        signIn->click();
        EXPECT_TRUE(fixture.account.signInStarted);
    }
    if (c.message) {
        const QString file = quillmere::testing::renderFile(
            QStringLiteral("claude-view-doctor-%1.png").arg(QString::fromLatin1(c.name)));
        EXPECT_TRUE(view->grab().save(file));
    }
}

INSTANTIATE_TABLE(Cases, ClaudeDoctorOutcomeTest, kDoctorCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The bar has to take over the account's Alert level, while its readout comes from the 94 percent
// of the session window. The two are set separately in apply().
TEST(ClaudeUsageViewTest, NearLimitSessionBarCarriesTheAccountsAlertLevel)
{
    ClaudeUsageViewFixture fixture;
    apply(fixture.account, State::NearLimit);
    const std::unique_ptr<ClaudeUsageView> view = fixture.makeView();
    const QWidget* card = view->findChild<QWidget*>(QStringLiteral("fiveHourSession"));
    ASSERT_NE(card, nullptr);
    const kit::UsageCard* bar = card->findChild<kit::UsageCard*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->content().dangerLevel, core::MenuBarDangerLevel::Alert);
    EXPECT_EQ(bar->figures().percentReadout, QStringLiteral("94%"));
}

// The reset card draws its own frame and title. Wrapping it in a CardPanel as well would give a
// card within a card and could show the title twice, so both the parent's type and the number of
// titles are checked.
TEST(ClaudeUsageViewTest, LimitResetIsOneCardWithItsTitleOnce)
{
    ClaudeUsageViewFixture fixture;
    apply(fixture.account, State::Normal);
    const std::unique_ptr<ClaudeUsageView> view = fixture.makeView();
    const auto* card = view->findChild<ClaudeLimitResetCard*>(QStringLiteral("limitReset"));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(qobject_cast<kit::CardPanel*>(card->parentWidget()), nullptr);
    EXPECT_EQ(shownTexts(*view).count(QStringLiteral("Limit Reset")), 1);
}

// This card has a boolean preference of its own, apart from the stored card list. Switched off
// before the view is built, it must leave out the whole card, title included, though the account
// has a grant to show.
TEST(ClaudeUsageViewTest, CardWithItsOwnSwitchOffIsLeftOut)
{
    ClaudeUsageViewFixture fixture;
    apply(fixture.account, State::Normal);
    fixture.preferences.setBool(QStringLiteral("QM.claude.showLimitResets"), false);
    const std::unique_ptr<ClaudeUsageView> view = fixture.makeView();
    EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("limitReset")), nullptr);
    EXPECT_FALSE(shownTexts(*view).contains(QStringLiteral("Limit Reset")));
}

// One detail note at one width, with whether the note is expected to move to a line of its own.
struct NoteCase {
    const char* name;
    std::optional<QString> note;
    int width;
    bool wraps;
};

class UsageCardDetailTest : public ::testing::TestWithParam<NoteCase> {};

// Tests the usage card alone, without the popover view. The layout decision and the resulting
// height are both checked, so they can't drift apart: a card that says it stacks must also ask for
// more height.
TEST_P(UsageCardDetailTest, LongDetailGoesUnderTheResetLine)
{
    const NoteCase& c = GetParam();
    // Declared before the preferences so that it is destroyed after them and their file's folder
    // exists for as long as they do.
    quillmere::testing::TempHome home;
    base::Preferences preferences(home.file(QStringLiteral("preferences.json")));
    kit::UsageCardContent content;
    content.title = QStringLiteral("Weekly Limit");
    content.resetText = QStringLiteral("4d 4h on Sat 2:00 PM");
    content.rateDeltaText = QStringLiteral("\u25b23%");
    content.detailText = c.note;
    const kit::UsageCard bar(content, preferences);
    EXPECT_EQ(bar.resetRowStacks(c.width), c.wraps);
    // The height of an empty card at the same width is the measure for one line. The title, reset
    // text and rate of the card under test must therefore add no height by themselves; just a
    // wrapped note may.
    const int oneLine =
        kit::UsageCard(kit::UsageCardContent{}, preferences).heightForWidth(c.width);
    EXPECT_EQ(bar.heightForWidth(c.width) > oneLine, c.wraps);
}

// The two forecast rows show that width decides: the long note stacks at 300, while a similar one
// fits on the line at 2000. A missing note must not reserve a second line.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsageCardDetailTest,
    ::testing::Values(
        NoteCase{"NoNote", std::nullopt, 300, false},
        NoteCase{"ShortNoteFits", QStringLiteral("On track"), 300, false},
        NoteCase{"ForecastTooLong",
                 QStringLiteral("Projected 48-61% \u00b7 room for ~1.6x more this week"), 300,
                 true},
        NoteCase{"WideEnough", QStringLiteral("Projected 48-61% \u00b7 room for ~1.6x"), 2000,
                 false}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// A fresh account has no limits, so the view starts with the status block. The new limits are set
// before announce(), because the view redraws from what the account holds at that moment. The old
// block is gone after the deferred deletions have run.
TEST(ClaudeUsageViewTest, LimitsArrivingRemoveTheStatusBlock)
{
    ClaudeUsageViewFixture fixture;
    const std::unique_ptr<ClaudeUsageView> view = fixture.makeView();
    EXPECT_NE(view->findChild<QWidget*>(QStringLiteral("statusView")), nullptr);
    fixture.account.limits = limits(10, 10);
    fixture.account.announce();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("statusView")), nullptr);
}

// A signed-out Claude Code gets a card that explains the problem and offers the way out, so the
// plain status block and the error banner, which would repeat it, have to give way. The reconnect
// helper preference is left at its default here.
TEST(ClaudeUsageViewTest, SignedOutClaudeCodeReplacesStatusBlockAndErrorBanner)
{
    ClaudeUsageViewFixture fixture;
    fixture.account.claudeCodeSignedOut = true;
    fixture.account.error = QStringLiteral("Claude Code is signed out.");
    const std::unique_ptr<ClaudeUsageView> view = fixture.makeView();
    EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("statusView")), nullptr);
    EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("errorBanner")), nullptr);
    const QLabel* title = view->findChild<QLabel*>(QStringLiteral("signInTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Reconnect Claude Code"));
    view->grab().save(
        quillmere::testing::renderFile(QStringLiteral("claude-view-ClaudeCodeSignedOut.png")));
}

// The counterpart of the test above: with the helper switched off the same account falls back to
// the status block and the error banner. A shared peer is set as well, so neither of the two
// reasons for a sign-in card may bring one up.
TEST(ClaudeUsageViewTest, WithTheHelperOffStatusBlockAndErrorBannerShow)
{
    ClaudeUsageViewFixture fixture;
    fixture.preferences.setBool(QStringLiteral("QM.claude.reconnectHelperEnabled"), false);
    fixture.account.claudeCodeSignedOut = true;
    fixture.account.sharedPeer = QStringLiteral("Studio");
    fixture.account.error = QStringLiteral("Claude Code is signed out.");
    const std::unique_ptr<ClaudeUsageView> view = fixture.makeView();
    EXPECT_NE(view->findChild<QWidget*>(QStringLiteral("statusView")), nullptr);
    EXPECT_NE(view->findChild<QWidget*>(QStringLiteral("errorBanner")), nullptr);
    EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("signInCard")), nullptr);
}

// Offline supplies the error banner and status block, and the shared peer supplies the sign-in
// card. Editing removes the two messages but keeps the status block and footer. Here the view is
// switched directly; PopoverEditModeHidesTheSignInCard does the same through the popover's editing
// object.
TEST(ClaudeUsageViewTest, CardEditorHidesSignInCardAndBannerOnly)
{
    ClaudeUsageViewFixture fixture;
    apply(fixture.account, State::Offline);
    fixture.account.sharedPeer = QStringLiteral("Studio");
    const std::unique_ptr<ClaudeUsageView> view = fixture.makeView();
    EXPECT_NE(view->findChild<QWidget*>(QStringLiteral("signInCard")), nullptr);
    view->setEditingCards(true);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("signInCard")), nullptr);
    EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("errorBanner")), nullptr);
    EXPECT_NE(view->findChild<QWidget*>(QStringLiteral("statusView")), nullptr);
    EXPECT_NE(view->findChild<QWidget*>(QStringLiteral("footer")), nullptr);
}

// Each button of the connect card has to start its own action on the account. Both are clicked on
// the same view, so the first click must leave the second button in place and enabled.
TEST(ClaudeUsageViewTest, ButtonsStartTheAccountsActions)
{
    ClaudeUsageViewFixture fixture;
    fixture.account.setupNeeded = true;
    const std::unique_ptr<ClaudeUsageView> view = fixture.makeView();
    view->findChild<QPushButton*>(QStringLiteral("signInWithClaude"))->click();
    view->findChild<QPushButton*>(QStringLiteral("importFromClaudeCli"))->click();
    EXPECT_TRUE(fixture.account.signInStarted);
    EXPECT_TRUE(fixture.account.importStarted);
}

// One sign-in at a time: while it is pending the import button is disabled along with the sign-in
// button, so a second way in can't be started beside it.
TEST(ClaudeUsageViewTest, BusyConnectCardDisablesBothButtons)
{
    ClaudeUsageViewFixture fixture;
    fixture.account.setupNeeded = true;
    fixture.account.loggingIn = true;
    const std::unique_ptr<ClaudeUsageView> view = fixture.makeView();
    const QPushButton* signIn = view->findChild<QPushButton*>(QStringLiteral("signInWithClaude"));
    EXPECT_EQ(signIn->text(), QStringLiteral("Waiting for login..."));
    EXPECT_FALSE(signIn->isEnabled());
    EXPECT_FALSE(view->findChild<QPushButton*>(QStringLiteral("importFromClaudeCli"))->isEnabled());
}

TEST(ClaudeUsageViewTest, CardsHiddenForTheSecondaryProfileStayOnThePrimary)
{
    ClaudeUsageViewFixture fixture;
    // The true passed to setCard() hides the card; it does not show it. It is stored for the
    // secondary profile, which is why the primary view further down still has its weekly card.
    fixture.accountPreferences.setCard(accounts::FlyoutCard::WeeklyLimit, true,
                                       accounts::AccountCardProfile::Secondary);
    fixture.account.limits = limits(10, 10);
    fixture.account.primary = false;
    const std::unique_ptr<ClaudeUsageView> secondary = fixture.makeView();
    EXPECT_EQ(secondary->findChild<QWidget*>(QStringLiteral("weeklyLimit")), nullptr);
    // The same account now counts as the primary one, and a second view is built from it. The
    // profile is chosen from this flag, so the account data need not change.
    fixture.account.primary = true;
    const std::unique_ptr<ClaudeUsageView> primary = fixture.makeView();
    EXPECT_NE(primary->findChild<QWidget*>(QStringLiteral("weeklyLimit")), nullptr);
}

// Building the view must not start the check; showing it must. The recheck happens during show()
// itself, as no events are processed before the second expectation.
TEST(ClaudeUsageViewTest, ComingOnScreenRechecksClaudeCode)
{
    ClaudeUsageViewFixture fixture;
    const std::unique_ptr<ClaudeUsageView> view = fixture.makeView();
    EXPECT_FALSE(fixture.account.authRechecked);
    view->show();
    EXPECT_TRUE(fixture.account.authRechecked);
}

// A sign-in end measured from kStart, negative when it has passed. No expected title means no
// warning at all.
struct EndingCase {
    const char* name;
    double secondsAhead;
    std::optional<QString> expectedTitle;
};

// Days are rounded up: 90000 s is a little over one day (86400 s) and reads "in 2 days". Exactly
// one day or less uses the "within a day" wording. The upper limit is inclusive, so 259200 s still
// warns and 259201 s does not, and an end in the past gives no warning.
const EndingCase kEndingCases[] = {
    {"ExactlyThreeDays", 259200.0, QStringLiteral("Claude sign-in ends in 3 days")},
    {"JustOverOneDay", 90000.0, QStringLiteral("Claude sign-in ends in 2 days")},
    {"OneDay", 86400.0, QStringLiteral("Claude sign-in ends within a day")},
    {"BeyondThreeDays", 259201.0, std::nullopt},
    {"Past", -60.0, std::nullopt},
};

class ClaudeSignInEndingTest : public ::quillmere::testing::TableTest<EndingCase> {};

TABLE_TEST_P(ClaudeSignInEndingTest, WarnsWithinThreeDays)
{
    const EndingCase& c = GetParam();
    ClaudeUsageViewFixture fixture;
    fixture.account.signInEnds = kStart + c.secondsAhead;
    const std::unique_ptr<ClaudeUsageView> view = fixture.makeView();
    const std::optional<ClaudeUsageView::Warning> warning = view->signInEndingWarning();
    // Compares optionals, so an absent warning, an unexpected one and a wrong title all fail in
    // this one check.
    EXPECT_EQ(warning ? std::optional<QString>(warning->title) : std::nullopt, c.expectedTitle);
}

INSTANTIATE_TABLE(Cases, ClaudeSignInEndingTest, kEndingCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Inputs for the reconnect wording. The label names the account; the peer is another computer that
// holds the same login.
struct ExplanationCase {
    const char* name;
    bool lifetimeEnded;
    std::optional<QString> peer;
    std::optional<QString> label;
    QString expectedStart;
    QString expectedButton;
};

// More than one reason can apply, and the rows pin down which one is told. An ended lifetime and a
// shared login each win over the plain label wording. The button follows the label alone: it reads
// "Sign in to Work" whatever the reason is, and falls back to Claude Code without a label.
const ExplanationCase kExplanationCases[] = {
    {"LifetimeEndedWithLabel", true, std::nullopt, QStringLiteral("Work"),
     QStringLiteral("The Claude Code sign-in for Work reached its end: logins last about 30 "
                    "days. "),
     QStringLiteral("Sign in to Work")},
    {"SharedLoginWinsOverLabel", false, QStringLiteral("Studio"), QStringLiteral("Work"),
     QStringLiteral("Studio holds this same Claude Code login"), QStringLiteral("Sign in to Work")},
    {"LabelOnly", false, std::nullopt, QStringLiteral("Work"),
     QStringLiteral("Claude Code is signed out for Work. "), QStringLiteral("Sign in to Work")},
    {"Plain", false, std::nullopt, std::nullopt,
     QStringLiteral("Claude Code is signed out on this computer."),
     QStringLiteral("Sign in to Claude Code")},
};

class ClaudeReconnectExplanationTest : public ::quillmere::testing::TableTest<ExplanationCase> {};

TABLE_TEST_P(ClaudeReconnectExplanationTest, PicksTheFirstThatApplies)
{
    const ExplanationCase& c = GetParam();
    ClaudeUsageViewFixture fixture;
    fixture.account.claudeCodeSignedOut = true;
    fixture.account.lifetimeEnded = c.lifetimeEnded;
    fixture.account.sharedPeer = c.peer;
    fixture.account.label = c.label;
    const std::unique_ptr<ClaudeUsageView> view = fixture.makeView();
    // Compares the opening sentence or phrase, which identifies the chosen reason. The full text
    // is printed on failure.
    EXPECT_TRUE(view->reconnectExplanation().startsWith(c.expectedStart))
        << view->reconnectExplanation().toStdString();
    EXPECT_EQ(view->signInButtonTitle(), c.expectedButton);
    // A signed-out Claude Code speaks through the reconnect card, never the shared-login one.
    EXPECT_EQ(view->sharedLoginWarning(), std::nullopt);
}

INSTANTIATE_TABLE(Cases, ClaudeReconnectExplanationTest, kExplanationCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ClaudeUsageViewTest, DecimalsOffAnswersNoPrecisePercent)
{
    ClaudeUsageViewFixture fixture;
    // The first number is the whole percentage and the second the precise one. The view hands back
    // the precise value unchanged, so comparing doubles for equality is fine here.
    const providers::claude::UsageWindow usageViewWindow(42, 41.6, std::nullopt);
    const std::unique_ptr<ClaudeUsageView> view = fixture.makeView();
    EXPECT_EQ(view->precisePercent(usageViewWindow), 41.6);
    fixture.preferences.setBool(QStringLiteral("QM.claude.popoverDecimals"), false);
    // The same view gives a different answer right after the preference changes, so the setting is
    // read on each call and not stored when the view is built.
    EXPECT_EQ(view->precisePercent(usageViewWindow), std::nullopt);
}

// The account is not mirroring here; a remote origin alone is enough for the line. 600 seconds
// back reads as "10m ago".
TEST(ClaudeUsageViewTest, RemoteOriginLineNamesTheComputer)
{
    ClaudeUsageViewFixture fixture;
    fixture.account.limits = limits(10, 10);
    fixture.account.origin = sync::DataOrigin::remote(QStringLiteral("Studio"), kStart - 600.0);
    const std::unique_ptr<ClaudeUsageView> view = fixture.makeView();
    const QLabel* line = view->findChild<QLabel*>(QStringLiteral("remoteOriginLine"));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->text(), QStringLiteral("From Studio · 10m ago"));
}

// Whether the usage rate card is hidden by the user, and whether the usual card then still offers
// its pace tab.
struct UsualMergeCase {
    const char* name;
    bool paceHidden;
    bool paceTabShown;
};

const UsualMergeCase kUsualMergeCases[] = {
    {"BothShownMergeIntoTheUsualCard", false, true},
    {"PaceHiddenLeavesTheUsualCardWithoutPace", true, false},
};

class ClaudeUsualMergeTest : public ::quillmere::testing::TableTest<UsualMergeCase> {};

TABLE_TEST_P(ClaudeUsualMergeTest, ShowsOneUsualCard)
{
    ClaudeUsageViewFixture fixture;
    fixture.account.limits = limits(10, 10);
    // Three readings within the last hour give the rate card something to draw. Without them the
    // missing usageRate card would prove nothing about merging.
    fixture.account.setRates(core::UsageHistory::displayOnly(
        {{kStart - 3600.0, 0.0}, {kStart - 1800.0, 4.0}, {kStart - 60.0, 2.0}}, 18000.0));
    // One past week is enough for the comparison. The two other inputs of make() stay empty, so
    // the usual card has to appear from past weeks alone.
    quillmere::forecast::PastWeeksSummary past;
    past.weeks.append(
        quillmere::forecast::PastWeek{kStart - 86400.0, 61.0, kStart - 86400.0, false, false});
    fixture.account.usual =
        quillmere::forecast::UsageVsUsual::make(std::nullopt, past, std::nullopt);
    if (GetParam().paceHidden) {
        // As above, true means hidden, this time for the primary profile.
        fixture.accountPreferences.setCard(accounts::FlyoutCard::UsageRate, true,
                                           accounts::AccountCardProfile::Primary);
    }
    const std::unique_ptr<ClaudeUsageView> view = fixture.makeView();
    // There is no separate rate card in either row, but for different reasons: in the first it has
    // become a tab of the usual card, in the second the user has hidden it. The tab check below
    // tells the two apart.
    EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("usageRate")), nullptr);
    const auto* usual = view->findChild<forecast::UsualCard*>(QStringLiteral("weekVsUsual"));
    ASSERT_NE(usual, nullptr);
    EXPECT_EQ(usual->availableTabs().contains(forecast::UsualCard::Tab::Pace),
              GetParam().paceTabShown);
}

INSTANTIATE_TABLE(Cases, ClaudeUsualMergeTest, kUsualMergeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// ---- The card stack -------------------------------------------------------------------------

// The ids of the cards the stack shows, top to bottom.
QStringList stackedIDs(const ClaudeUsageView& view)
{
    // Cards replaced by a redraw may still be waiting for deletion. Flushing here means callers
    // can read the stack right after a change.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto* stack = view.findChild<popover::PopoverCardStack*>();
    QStringList ids;
    if (!stack) {
        return ids;
    }
    for (int i = 0; i < stack->layout()->count(); ++i) {
        // A layout item can be a spacer or a nested layout, for which widget() returns null. Those
        // are skipped, and the order of the layout gives the order of the ids.
        if (const QWidget* card = stack->layout()->itemAt(i)->widget()) {
            ids.append(card->objectName());
        }
    }
    return ids;
}

// Makes a session that ran for one hour and ended half an hour before kStart. Token counts are the
// same for each session, so sessions made here differ just in id, title, cost and model.
insights::SessionUsage session(const QString& id, double cost, const QString& model)
{
    insights::SessionUsage result;
    result.id = id;
    result.title = QStringLiteral("Session ") + id;
    result.project = QStringLiteral("quillmere");
    result.start = kStart - 5400.0;
    result.end = kStart - 1800.0;
    insights::SessionModelUsage usage;
    usage.inputTokens = 120000;
    usage.outputTokens = 9000;
    usage.cost = cost;
    // Usage is filed by day first and by model within it. It goes under the day of kStart, so it
    // counts as today's whatever the session's start time.
    result.days[base::Calendar().startOfDay(kStart)][model] = usage;
    return result;
}

TEST(ClaudeUsageViewStackTest, StackKeepsTheStoredOrderAndHiddenCards)
{
    ClaudeUsageViewFixture fixture;
    apply(fixture.account, State::Normal);
    // The stored list holds card ids in display order, separated by commas, and a leading minus
    // marks a card as hidden. Here the weekly card is moved to the top and the token card is
    // hidden although Normal has token data.
    fixture.preferences.setString(
        QStringLiteral("QM.popoverCards.claude"),
        QStringLiteral("weeklyLimit,limitReset,fiveHourSession,-tokenUsage"));
    const std::unique_ptr<ClaudeUsageView> view = fixture.makeView();
    EXPECT_EQ(stackedIDs(*view),
              (QStringList{QStringLiteral("weeklyLimit"), QStringLiteral("limitReset"),
                           QStringLiteral("fiveHourSession")}));
    // Fresh readings redraw the view; the user's order holds.
    fixture.account.limits = limits(50, 30);
    fixture.account.announce();
    // An update from the account redraws the cards but must not fall back to the default order, in
    // which the session card comes first.
    EXPECT_EQ(stackedIDs(*view).first(), QStringLiteral("weeklyLimit"));
}

TEST(ClaudeUsageViewStackTest, EditorTurnsAnOwnSwitchCardBackOn)
{
    ClaudeUsageViewFixture fixture;
    apply(fixture.account, State::Normal);
    fixture.preferences.setBool(QStringLiteral("QM.claude.showLimitResets"), false);
    // Declared before the view, so it outlives the view that is given its address.
    popover::PopoverCardEditing editing;
    const std::unique_ptr<ClaudeUsageView> view = fixture.makeView();
    view->setCardStackPlace({std::nullopt, &editing});
    EXPECT_FALSE(stackedIDs(*view).contains(QStringLiteral("limitReset")));

    editing.setEditing(true);
    // The editor is looked up once the deferred deletions caused by the switch to editing have
    // run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* editor = view->findChild<popover::PopoverCardEditor*>();
    ASSERT_NE(editor, nullptr);
    editor->setShown(QStringLiteral("limitReset"), true);
    // The editor writes the card's own preference at once, while editing is still on. Changing the
    // card list alone would not bring the card back, because its own switch would still be off.
    EXPECT_EQ(fixture.preferences.boolValue(QStringLiteral("QM.claude.showLimitResets")), true);
    editing.setEditing(false);
    EXPECT_TRUE(stackedIDs(*view).contains(QStringLiteral("limitReset")));
}

// The popover hands in the primary account's token-details setting; switching the token card
// on in the editor turns that setting on, whichever account the view shows.
TEST(ClaudeUsageViewStackTest, TheEditorTurnsTheHostsTokenDetailsSwitch)
{
    ClaudeUsageViewFixture fixture;
    apply(fixture.account, State::Normal);
    // An empty result replaces the Normal figures, so the account has token data but its details
    // are switched off.
    fixture.account.tokens = providers::claude::ParseResult{};
    fixture.account.tokenDetails = false;
    // The lambdas below hold a reference to this variable. It is declared before the view and so
    // lives longer than the view that stores them.
    bool shared = false;
    popover::PopoverCardEditing editing;
    const std::unique_ptr<ClaudeUsageView> view = fixture.makeView();
    // The switch is a pair of getter and setter. The setter writes just shared and leaves the
    // account's own tokenDetails alone, so the card's return at the end shows that the view
    // follows the host's switch.
    view->setTokenDetailsSwitch(
        core::CardSwitch{[&shared] { return shared; }, [&shared](bool on) { shared = on; }});
    view->setCardStackPlace({std::nullopt, &editing});
    EXPECT_FALSE(stackedIDs(*view).contains(QStringLiteral("tokenUsage")));

    editing.setEditing(true);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* editor = view->findChild<popover::PopoverCardEditor*>();
    ASSERT_NE(editor, nullptr);
    editor->setShown(QStringLiteral("tokenUsage"), true);
    EXPECT_TRUE(shared);
    editing.setEditing(false);
    EXPECT_TRUE(stackedIDs(*view).contains(QStringLiteral("tokenUsage")));
}

// Checks both directions: the card goes when the popover's editing starts and comes back when it
// ends, without the account announcing anything.
TEST(ClaudeUsageViewStackTest, PopoverEditModeHidesTheSignInCard)
{
    ClaudeUsageViewFixture fixture;
    apply(fixture.account, State::Offline);
    fixture.account.sharedPeer = QStringLiteral("Studio");
    popover::PopoverCardEditing editing;
    const std::unique_ptr<ClaudeUsageView> view = fixture.makeView();
    view->setCardStackPlace({std::nullopt, &editing});
    editing.setEditing(true);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("signInCard")), nullptr);
    editing.setEditing(false);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_NE(view->findChild<QWidget*>(QStringLiteral("signInCard")), nullptr);
}

struct ResumeCase {
    const char* name;
    bool primary;
    bool offersResume;
};

class ClaudeTopSessionsResumeTest : public ::testing::TestWithParam<ResumeCase> {};

// The session and its data are the same in both rows; just the primary flag differs. The resume
// command in the tooltip carries the session's id, here "abc".
TEST_P(ClaudeTopSessionsResumeTest, OnlyThePrimaryAccountOffersResume)
{
    const ResumeCase& c = GetParam();
    ClaudeUsageViewFixture fixture;
    apply(fixture.account, State::Normal);
    fixture.account.primary = c.primary;
    fixture.account.tokens->sessions = {
        session(QStringLiteral("abc"), 3.0, QStringLiteral("claude-opus-4-1"))};
    const std::unique_ptr<ClaudeUsageView> view = fixture.makeView();
    const QWidget* row = view->findChild<QWidget*>(QStringLiteral("sessionRow"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->toolTip().contains(QStringLiteral("Resume: claude --resume abc")),
              c.offersResume);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClaudeTopSessionsResumeTest,
                         ::testing::Values(ResumeCase{"Primary", true, true},
                                           ResumeCase{"Secondary", false, false}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ClaudeUsageViewStackTest, ExcludedModelsRemoveTheTopSessionsCard)
{
    ClaudeUsageViewFixture fixture;
    apply(fixture.account, State::Normal);
    fixture.account.tokens->sessions = {
        session(QStringLiteral("abc"), 3.0, QStringLiteral("claude-opus-4-1"))};
    // The account's one session used one model, so excluding that model leaves the card with
    // nothing to list and it must go.
    const std::unique_ptr<ClaudeUsageView> view = fixture.makeView();
    EXPECT_TRUE(stackedIDs(*view).contains(QStringLiteral("topSessions")));
    // The preference maps a provider to a list of excluded model ids. It is changed on a live view
    // and the account announces nothing, so the view has to react to the preference itself.
    fixture.preferences.setDictionary(
        QStringLiteral("QM.models.excluded"),
        QJsonObject{{QStringLiteral("claude"), QJsonArray{QStringLiteral("claude-opus-4-1")}}});
    EXPECT_FALSE(stackedIDs(*view).contains(QStringLiteral("topSessions")));
}

TEST(ClaudeUsageViewStackTest, RendersEveryCard)
{
    ClaudeUsageViewFixture fixture;
    apply(fixture.account, State::Normal);
    // Four sessions with falling costs, one more than the card lists, so the limit of three rows
    // is put to the test.
    fixture.account.tokens->sessions = {
        session(QStringLiteral("a"), 4.1, QStringLiteral("claude-opus-4-1")),
        session(QStringLiteral("b"), 1.2, QStringLiteral("claude-sonnet-4-5")),
        session(QStringLiteral("c"), 0.4, QStringLiteral("claude-haiku-4-5")),
        session(QStringLiteral("d"), 0.1, QStringLiteral("claude-haiku-4-5"))};
    history::DailyUsageEntry day;
    day.date = base::Calendar().dayKey(kStart);
    day.measurement = history::DailyUsageMeasurement::QuotaContribution;
    day.peakPercent = 14.0;
    day.lastSampleAt = kStart;
    // Taken from the entry itself so that the measurement on display and the one recorded for the
    // day agree.
    fixture.account.daily.displayedMeasurement = day.measurement;
    fixture.account.daily.entries = {day};
    const std::unique_ptr<ClaudeUsageView> view = fixture.makeView();
    // The default order, with no card list stored. Cards without data, such as the comparison with
    // past weeks, take no place in the stack.
    EXPECT_EQ(stackedIDs(*view),
              (QStringList{QStringLiteral("fiveHourSession"), QStringLiteral("weeklyLimit"),
                           QStringLiteral("limitReset"), QStringLiteral("dailyUsage"),
                           QStringLiteral("tokenUsage"), QStringLiteral("topSessions")}));
    // The view is not shown in this test, so it is brought to its preferred size by hand before
    // the picture is taken.
    view->adjustSize();
    const auto* top = view->findChild<popover::TopSessionsCard*>();
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->findChildren<QWidget*>(QStringLiteral("sessionRow")).size(), 3);
    view->grab().save(quillmere::testing::renderFile(QStringLiteral("claude-view-AllCards.png")));
}

} // namespace
} // namespace quillmere::ui
