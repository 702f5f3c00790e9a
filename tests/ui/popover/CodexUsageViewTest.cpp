/*
 * Runs CodexUsageView against a fake account and a manual clock, then checks which named widgets
 * and texts it builds, what its footer reports and which account calls its buttons make. One
 * function turns a named state into account fields, and both the table and the single tests use
 * it. Fields set before the view is made shape its first build; later changes are announced with
 * the account's changed(), after which the tests look widgets up again. Times are offsets from one
 * fixed instant, which keeps relative texts such as "2h ago" exact.
 */
#include "ui/popover/CodexUsageView.h"

#include "FakeCodexAccount.h"
#include "accounts/AccountPreferences.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "support/TestPaths.h"
#include "system/Symbols.h"
#include "ui/kit/ProgressSpinner.h"
#include "ui/popover/CodexBankedResetsCard.h"
#include "ui/popover/PopoverCardStack.h"
#include "ui/popover/RefreshStatusFooter.h"

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>

namespace quillmere::ui::popover {
namespace {

using quillmere::testing::FakeCodexAccount;

const base::Instant kCodexViewStart = base::Instant::fromSecondsSince1970(1'800'000'000);

// Places the window's instant relative to the fixed start: 2.5 hours ahead is 2.5 * 3600 = 9000 s
// after it.
providers::codex::CodexRateLimitWindow codexViewWindow(double percent, qint64 minutes,
                                                       double hoursAhead)
{
    return {percent, minutes, kCodexViewStart + hoursAhead * 3600.0};
}

// A new state needs a branch in applyCodexViewState and an entry in kCodexViewCases to be tested.
enum class CodexViewState {
    ConnectPrompt,
    ConnectPromptWithError,
    Normal,
    WeeklyOnly,
    SpendOnly,
    SessionExpired,
    SessionExpiredNothingConnected,
    ConnectedWithoutData,
    NoActiveSession,
    BankedResetOnly,
    BankedResetOnlySwitchedOff,
};

// Presence means being in the widget tree, not being visible: a piece that is built but hidden
// still fails an "absent" check. Texts must match a whole label or button, and an empty list
// checks nothing.
struct CodexViewCase {
    const char* name;
    CodexViewState state;
    QStringList present; // object names that must be in the tree
    QStringList absent;  // object names that must not be
    QStringList texts;   // label or button texts that must be shown
};

// Only adds to the account: it neither clears fields left by an earlier state nor calls changed().
// Use it on a fresh account before the view is made.
void applyCodexViewState(FakeCodexAccount& account, CodexViewState state)
{
    // Common to every state: last updated 90 s ago, next refresh 120 s ahead. The latter is what
    // the Normal case reads as "Next refresh in 2m".
    account.updated = kCodexViewStart - 90.0;
    account.nextRefresh = kCodexViewStart + 120.0;
    switch (state) {
    case CodexViewState::ConnectPrompt:
        account.setupNeeded = true;
        break;
    case CodexViewState::ConnectPromptWithError:
        account.setupNeeded = true;
        account.cliCredentials = true;
        account.error = QStringLiteral("The sign-in was refused. Run `codex login` first.");
        break;
    case CodexViewState::Normal:
        // 300 minutes are the five-hour window and 10080 are seven days of 1440 minutes.
        account.limits.primary = codexViewWindow(38, 300, 2.5);
        account.limits.secondary = codexViewWindow(22, 10080, 100);
        account.session.todayTokens.input = 120000;
        account.session.todayTokens.output = 4800;
        account.session.todayCost = 1.25;
        account.web = true;
        break;
    case CodexViewState::WeeklyOnly:
        // The primary window stays unset, which is why the five-hour card must be missing while
        // the weekly one is there.
        account.limits.secondary = codexViewWindow(61, 10080, 50);
        account.web = true;
        break;
    case CodexViewState::SpendOnly:
        // The figures agree with each other: 1250 of 5000 is 25 percent and leaves 3750. The
        // instant lies ten days ahead.
        account.spend = providers::codex::CodexSpendLimit{
            QStringLiteral("1250"),         QStringLiteral("5000"),
            QStringLiteral("3750"),         25.0,
            kCodexViewStart + 10 * 86400.0, std::nullopt};
        account.web = true;
        break;
    case CodexViewState::SessionExpired:
        // Limits stay in place beside the reconnect flag, so the banner has to appear together
        // with the usage cards and not instead of them.
        account.limits.primary = codexViewWindow(38, 300, 2.5);
        account.limits.secondary = codexViewWindow(22, 10080, 100);
        account.reconnect = true;
        break;
    case CodexViewState::SessionExpiredNothingConnected:
        // The same flag with no limits to show: the status rows take the place of the cards and
        // report the reconnecting, without a second sign-in button.
        account.reconnect = true;
        break;
    case CodexViewState::ConnectedWithoutData:
        account.rpc = true;
        account.plan = QStringLiteral("plus");
        // The Normal case gets its banked resets card without touching this switch, so it is
        // turned off here to leave the status rows as the content.
        account.bankedResets = false;
        break;
    case CodexViewState::NoActiveSession:
        // Nothing beyond the two times is set; this state is the fake account's own defaults.
        break;
    case CodexViewState::BankedResetOnly:
        account.storedCredentials = true;
        account.inventory.availableCount = 1;
        // The identifier "r1" comes back twice: in the button name "use-r1" and in the list of
        // used resets once the use is confirmed.
        account.inventory.resets = {providers::codex::CodexBankedReset{
            QStringLiteral("r1"), QStringLiteral("codex_rate_limits"), QStringLiteral("available"),
            kCodexViewStart - 86400.0, kCodexViewStart + 5 * 86400.0, std::nullopt, std::nullopt}};
        break;
    case CodexViewState::BankedResetOnlySwitchedOff:
        // Reuses the state above and then flips one switch, so the two cases differ in nothing
        // else. The stored credentials remain, and the expected text is the reconnecting one
        // instead of "No active session".
        applyCodexViewState(account, CodexViewState::BankedResetOnly);
        account.bankedResets = false;
        break;
    }
}

const CodexViewCase kCodexViewCases[] = {
    {"ConnectPrompt",
     CodexViewState::ConnectPrompt,
     {"connectPrompt", "signInWithOpenAI", "importFromCodexCli"},
     {"footer", "sessionExpiredBanner", "statusRows", "connectError"},
     {"Connect to Codex", "Sign in with OpenAI", "Import from Codex CLI"}},
    {"ConnectPromptWithError",
     CodexViewState::ConnectPromptWithError,
     {"connectPrompt", "connectError"},
     {"footer"},
     {}},
    {"Normal",
     CodexViewState::Normal,
     {"fiveHourSession", "weeklyLimit", "bankedResets", "tokenUsage", "footer"},
     {"connectPrompt", "statusRows", "sessionExpiredBanner", "creditLimit"},
     {"Next refresh in 2m"}},
    {"WeeklyOnly",
     CodexViewState::WeeklyOnly,
     {"weeklyLimit", "footer"},
     {"fiveHourSession", "statusRows"},
     {}},
    {"SpendOnly",
     CodexViewState::SpendOnly,
     {"creditLimit", "footer"},
     {"fiveHourSession", "weeklyLimit", "statusRows"},
     {}},
    {"SessionExpired",
     CodexViewState::SessionExpired,
     {"sessionExpiredBanner", "bannerSignIn", "fiveHourSession", "footer"},
     {"statusRows"},
     {"ChatGPT session expired", "Sign in"}},
    {"SessionExpiredNothingConnected",
     CodexViewState::SessionExpiredNothingConnected,
     {"sessionExpiredBanner", "statusRows"},
     {"statusSignIn"},
     {"Reconnecting to ChatGPT\u2026"}},
    {"ConnectedWithoutData",
     CodexViewState::ConnectedWithoutData,
     {"statusRows", "footer"},
     {"bankedResets", "statusSignIn"},
     {"Connected \u00B7 Plus"}},
    {"NoActiveSession",
     CodexViewState::NoActiveSession,
     {"statusRows", "statusSignIn"},
     {"bankedResets"},
     {"No active session", "Start using Codex to see usage data here."}},
    {"BankedResetOnly",
     CodexViewState::BankedResetOnly,
     {"bankedResets", "use-r1"},
     {"statusRows"},
     {"1 available", "Full reset"}},
    {"BankedResetOnlySwitchedOff",
     CodexViewState::BankedResetOnlySwitchedOff,
     {"statusRows"},
     {"bankedResets"},
     {"Reconnecting to ChatGPT\u2026"}},
};

// Collects texts at any depth, including those of hidden widgets. Text that a widget paints itself
// is not found this way.
QStringList codexShownTexts(const QWidget& root)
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

// Owns everything the view is built on. Declare it before the view in a test, so that the view is
// destroyed first.
class CodexUsageViewFixture {
public:
    CodexUsageViewFixture()
        : preferences(home.file(QStringLiteral("preferences.json")))
        , accountPreferences(preferences)
    {
    }

    // The width is fixed before adjustSize, so the height is worked out for 340 points. The view
    // is not shown here; tests that depend on showing do it themselves.
    std::unique_ptr<CodexUsageView> makeView()
    {
        auto view =
            std::make_unique<CodexUsageView>(account, clock, preferences, accountPreferences);
        view->setFixedWidth(340);
        view->adjustSize();
        return view;
    }

    // Returns null when no child has both the name and the type T, so results are checked before
    // use wherever absence is a possible outcome.
    template <typename T = QWidget>
    static T* find(const QWidget& root, const QString& name)
    {
        return root.findChild<T*>(name);
    }

    // Declaration order matters: the preferences take their file path from home, and the account
    // preferences are built on the preferences. Members are destroyed in reverse, so each outlives
    // what depends on it.
    quillmere::testing::TempHome home;
    base::ManualClock clock{kCodexViewStart};
    base::Preferences preferences;
    accounts::AccountPreferences accountPreferences;
    FakeCodexAccount account{kCodexViewStart};
};

class CodexUsageViewStateTest : public ::quillmere::testing::TableTest<CodexViewCase> {};

TABLE_TEST_P(CodexUsageViewStateTest, ShowsTheStatesPieces)
{
    const CodexViewCase& c = GetParam();
    CodexUsageViewFixture fixture;
    // Has to come before makeView, because no changed() follows to announce the fields.
    applyCodexViewState(fixture.account, c.state);
    const std::unique_ptr<CodexUsageView> view = fixture.makeView();
    for (const QString& name : c.present) {
        EXPECT_NE(view->findChild<QWidget*>(name), nullptr) << name.toStdString();
    }
    for (const QString& name : c.absent) {
        EXPECT_EQ(view->findChild<QWidget*>(name), nullptr) << name.toStdString();
    }
    const QStringList texts = codexShownTexts(*view);
    for (const QString& text : c.texts) {
        EXPECT_TRUE(texts.contains(text)) << text.toStdString();
    }
    // Also writes a picture of each state, named after its case. Only the saving is checked, not
    // the picture's content.
    const QString file = quillmere::testing::renderFile(
        QStringLiteral("codex-view-%1.png").arg(QString::fromLatin1(c.name)));
    EXPECT_TRUE(view->grab().save(file));
}

INSTANTIATE_TABLE(Cases, CodexUsageViewStateTest, kCodexViewCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The session-expired banner: orange at 10 % on corners of 8 points, padded 10 points across
// and 6 down, without an outline, set 4 points in from the cards' edges.
TEST(CodexUsageViewTest, TheSessionExpiredBannerIsAnInsetOrangeNote)
{
    CodexUsageViewFixture fixture;
    applyCodexViewState(fixture.account, CodexViewState::SessionExpired);
    const std::unique_ptr<CodexUsageView> view = fixture.makeView();
    // Showing the view and running the event loop settles the layout; positions read earlier could
    // be stale.
    view->show();
    QCoreApplication::processEvents();
    auto* banner = CodexUsageViewFixture::find(*view, "sessionExpiredBanner");
    auto* card = CodexUsageViewFixture::find(*view, "fiveHourSession");
    ASSERT_NE(banner, nullptr);
    ASSERT_NE(card, nullptr);
    // Both positions are mapped into the view, so they compare correctly even if banner and card
    // have different parents.
    EXPECT_EQ(banner->mapTo(view.get(), QPoint()).x(), card->mapTo(view.get(), QPoint()).x() + 4);
    // Four points on each side make eight: a card 300 wide goes with a banner 292 wide.
    EXPECT_EQ(banner->width(), card->width() - 8);
    const QWidget* symbol = banner->findChild<system::SymbolView*>();
    ASSERT_NE(symbol, nullptr);
    // The symbol is the banner's first content, so its position gives the padding directly.
    EXPECT_EQ(symbol->mapTo(banner, QPoint()), QPoint(10, 6));

    const QColor white(255, 255, 255);
    QImage image(banner->size(), QImage::Format_ARGB32);
    image.fill(white);
    // Empty render flags leave out the children and the window background, so the image holds just
    // the banner's own painting over white.
    banner->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    // Orange (255, 149, 0) at 26 of 255 over white: (255, 244, 229).
    const QColor tint = image.pixelColor(banner->width() / 2, banner->height() / 2);
    // Green mixes to (149 * 26 + 255 * 229) / 255, about 244, and blue to 229. Red is 255 in both
    // colours and would prove nothing.
    EXPECT_NEAR(tint.green(), 244, 1);
    EXPECT_NEAR(tint.blue(), 229, 1);
    // No outline darkens the edge; a corner of 8 points covers (3, 3), one of 14 would not.
    EXPECT_GE(image.pixelColor(banner->width() / 2, 0).blue(), tint.blue());
    // The pixel's centre is (3.5, 3.5). With a radius of 8 it lies about 6.4 from the arc's centre
    // and is filled; with 14 it would lie about 14.8 away and stay white, 26 steps off in blue.
    EXPECT_NEAR(image.pixelColor(3, 3).blue(), tint.blue(), 6);
}

TEST(CodexUsageViewTest, ImportNeedsTheCommandLinesTokens)
{
    CodexUsageViewFixture fixture;
    fixture.account.setupNeeded = true;
    std::unique_ptr<CodexUsageView> view = fixture.makeView();
    auto* import = CodexUsageViewFixture::find<QPushButton>(*view, "importFromCodexCli");
    ASSERT_NE(import, nullptr);
    // Without the command line's credentials the button is still built, only disabled.
    EXPECT_FALSE(import->isEnabled());

    fixture.account.cliCredentials = true;
    // The view may replace its widgets on this call, so the button is looked up again below and
    // the old pointer is not reused.
    fixture.account.changed();
    import = CodexUsageViewFixture::find<QPushButton>(*view, "importFromCodexCli");
    ASSERT_NE(import, nullptr);
    EXPECT_TRUE(import->isEnabled());
    import->click();
    // A click on a disabled button does nothing, so the count also proves that the button was
    // enabled.
    EXPECT_EQ(fixture.account.imports, 1);
}

TEST(CodexUsageViewTest, WhileSigningInEverySignInButtonWaits)
{
    CodexUsageViewFixture fixture;
    fixture.account.setupNeeded = true;
    fixture.account.cliCredentials = true;
    // Credentials are present as well, so the import button below can only be disabled because of
    // the running sign-in.
    fixture.account.loggingIn = true;
    const std::unique_ptr<CodexUsageView> view = fixture.makeView();
    const auto* signIn = CodexUsageViewFixture::find<QPushButton>(*view, "signInWithOpenAI");
    ASSERT_NE(signIn, nullptr);
    EXPECT_EQ(signIn->text(), QStringLiteral("Waiting for login..."));
    EXPECT_FALSE(signIn->isEnabled());
    // Lists direct children only, so the spinner icon must belong to the button itself.
    const QObjectList parts = signIn->children();
    EXPECT_TRUE(std::any_of(parts.cbegin(), parts.cend(), [](const QObject* part) {
        return dynamic_cast<const kit::SpinnerIcon*>(part) != nullptr;
    }));
    EXPECT_FALSE(
        CodexUsageViewFixture::find<QPushButton>(*view, "importFromCodexCli")->isEnabled());
    EXPECT_TRUE(
        view->grab().save(quillmere::testing::renderFile("codex-view-WaitingForLogin.png")));
}

// Takes one view through three states, each offering a different sign-in button. The counter is
// never reset, so 1, 2, 3 shows that every click started exactly one sign-in.
TEST(CodexUsageViewTest, SignInButtonsStartTheBrowserSignIn)
{
    CodexUsageViewFixture fixture;
    fixture.account.setupNeeded = true;
    std::unique_ptr<CodexUsageView> view = fixture.makeView();
    CodexUsageViewFixture::find<QPushButton>(*view, "signInWithOpenAI")->click();
    EXPECT_EQ(fixture.account.signIns, 1);

    fixture.account.setupNeeded = false;
    fixture.account.reconnect = true;
    fixture.account.changed();
    CodexUsageViewFixture::find<QPushButton>(*view, "bannerSignIn")->click();
    EXPECT_EQ(fixture.account.signIns, 2);

    // With neither setup nor reconnect pending and nothing connected, the sign-in button sits in
    // the status rows.
    fixture.account.reconnect = false;
    fixture.account.changed();
    CodexUsageViewFixture::find<QPushButton>(*view, "statusSignIn")->click();
    EXPECT_EQ(fixture.account.signIns, 3);
}

TEST(CodexUsageViewTest, FooterIsNeverRateLimitedOrSignedOut)
{
    CodexUsageViewFixture fixture;
    // This state sets the reconnect flag, so it is the one that could leak into the footer. The
    // banner reports it, and the footer's own flag must stay false.
    applyCodexViewState(fixture.account, CodexViewState::SessionExpired);
    // Differs from the 90 s of the last update, so the check below can tell the two times apart.
    fixture.account.activity = kCodexViewStart - 30.0;
    const std::unique_ptr<CodexUsageView> view = fixture.makeView();
    const auto* footer = view->findChild<RefreshStatusFooter*>();
    ASSERT_NE(footer, nullptr);
    EXPECT_FALSE(footer->status().isRateLimited);
    EXPECT_FALSE(footer->status().needsReconnect);
    EXPECT_EQ(footer->status().retryAt, std::nullopt);
    EXPECT_EQ(footer->status().lastActivityAt, kCodexViewStart - 30.0);
}

TEST(CodexUsageViewTest, FooterDatesAReadingKeptAfterAFailureByThatReading)
{
    CodexUsageViewFixture fixture;
    applyCodexViewState(fixture.account, CodexViewState::Normal);
    // The logs were read 90 s ago, the limits two hours ago, before the app server failed.
    fixture.account.cachedReading = kCodexViewStart - 7200.0;
    const std::unique_ptr<CodexUsageView> view = fixture.makeView();
    view->show();
    const auto* footer = view->findChild<RefreshStatusFooter*>();
    ASSERT_NE(footer, nullptr);
    // The older cached reading wins over the update time of 90 s ago: 7200 s is the "2h ago" in
    // the text. The next refresh, still set 120 s ahead, is not what the footer shows.
    EXPECT_EQ(footer->status().lastUpdated, kCodexViewStart - 7200.0);
    EXPECT_EQ(footer->shownText(), QStringLiteral("Not updating \u00B7 Last updated 2h ago"));
}

// The load identity joins the switch and the reported count as "switch:count", with -1 while no
// count is reported. Once the view is shown, a load follows a change of this identity, not every
// redraw.
TEST(CodexUsageViewTest, BankedResetsLoadWhenShownAndWhenTheirIdentityChanges)
{
    CodexUsageViewFixture fixture;
    applyCodexViewState(fixture.account, CodexViewState::Normal);
    fixture.account.bankedResets = false;
    std::unique_ptr<CodexUsageView> view = fixture.makeView();
    EXPECT_EQ(view->bankedResetLoadIdentity(), QStringLiteral("false:-1"));
    // Showing the view is what could start a load; until then none is expected whatever the
    // identity.
    view->show();
    EXPECT_TRUE(fixture.account.bankedLoads.isEmpty()); // switched off: nothing to load

    fixture.account.bankedResets = true;
    fixture.account.changed();
    EXPECT_EQ(view->bankedResetLoadIdentity(), QStringLiteral("true:-1"));
    // The list keeps the argument of each call, so this checks both that one load ran and that it
    // was passed false.
    EXPECT_EQ(fixture.account.bankedLoads, QList<bool>{false});

    fixture.account.changed(); // the same identity starts nothing
    EXPECT_EQ(fixture.account.bankedLoads.size(), 1);

    // A count going from unreported to 2 changes the identity from "true:-1" to "true:2", which is
    // enough for a second load.
    fixture.account.limits.bankedResetCount = 2;
    fixture.account.changed();
    EXPECT_EQ(view->bankedResetLoadIdentity(), QStringLiteral("true:2"));
    EXPECT_EQ(fixture.account.bankedLoads, (QList<bool>{false, false}));
}

TEST(CodexUsageViewTest, AnAccountNeedingSetupLoadsNoBankedResets)
{
    CodexUsageViewFixture fixture;
    fixture.account.setupNeeded = true;
    std::unique_ptr<CodexUsageView> view = fixture.makeView();
    // The banked resets switch is left as the fake sets it, so it is the pending setup that must
    // hold the load back.
    view->show();
    EXPECT_TRUE(fixture.account.bankedLoads.isEmpty());
}

// The redraw comes between the two clicks, so the open confirmation has to be remembered outside
// the widgets that the redraw may replace.
TEST(CodexUsageViewTest, BankedResetConfirmationSurvivesARedraw)
{
    CodexUsageViewFixture fixture;
    applyCodexViewState(fixture.account, CodexViewState::BankedResetOnly);
    std::unique_ptr<CodexUsageView> view = fixture.makeView();
    view->show();
    CodexUsageViewFixture::find<QPushButton>(*view, "use-r1")->click();
    fixture.account.changed();
    ASSERT_NE(CodexUsageViewFixture::find(*view, "useConfirmation"), nullptr);
    // Children added to a shown layout are shown from the event loop.
    QCoreApplication::processEvents();
    // The confirmation changes the height the view needs, so it is sized again before the picture
    // is taken.
    view->adjustSize();
    const QPixmap shot = view->grab();
    EXPECT_FALSE(shot.isNull()) << view->width() << "x" << view->height();
    EXPECT_TRUE(
        shot.save(quillmere::testing::renderFile("codex-view-BankedResetConfirmation.png")));
    CodexUsageViewFixture::find<QPushButton>(*view, "confirmUse")->click();
    // A single entry shows that the first click only asked and that the confirming click alone
    // used the reset.
    EXPECT_EQ(fixture.account.usedResets, QStringList{QStringLiteral("r1")});
}

TEST(CodexUsageViewTest, ClosingThePopoverClosesTheConfirmation)
{
    CodexUsageViewFixture fixture;
    applyCodexViewState(fixture.account, CodexViewState::BankedResetOnly);
    std::unique_ptr<CodexUsageView> view = fixture.makeView();
    view->show();
    CodexUsageViewFixture::find<QPushButton>(*view, "use-r1")->click();
    // Hiding the view has to drop the open confirmation, which a mere redraw must keep.
    view->hide();
    view->show();
    // Forces a redraw after reopening, so a confirmation that was still remembered would be built
    // again and found here.
    fixture.account.changed();
    EXPECT_EQ(CodexUsageViewFixture::find(*view, "useConfirmation"), nullptr);
}

} // namespace
} // namespace quillmere::ui::popover

namespace quillmere::ui::popover {
namespace {

// Complements the table's case for the same state, which checks the text. The search starts at the
// status rows, so a spinner elsewhere in the view would not count.
TEST(CodexUsageViewTest, TheReconnectingRowTurnsASpinner)
{
    CodexUsageViewFixture fixture;
    applyCodexViewState(fixture.account, CodexViewState::SessionExpiredNothingConnected);
    const std::unique_ptr<CodexUsageView> view = fixture.makeView();
    const QWidget* status = CodexUsageViewFixture::find<QWidget>(*view, "statusRows");
    ASSERT_NE(status, nullptr);
    EXPECT_NE(status->findChild<kit::ProgressSpinner*>(), nullptr);
}

} // namespace
} // namespace quillmere::ui::popover
