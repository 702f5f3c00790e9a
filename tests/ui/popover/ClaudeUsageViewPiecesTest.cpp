/*
 * Builds complete Claude usage views from a fake account and inspects the result by object name,
 * by sampled pixels and by position. The usual path is to set the account's fields, call
 * makeView() and search the view it returns; a new state gets a new view. The token scope tests
 * add a real sync service over a temporary folder that holds a record from a second computer, then
 * switch the stored scope or move the folder. Some tests also save the drawn widget as an image,
 * which takes no part in the checks.
 */
#include "ClaudeUsageViewFixture.h"
#include "FakeClaudeAccount.h"
#include "accounts/AccountPreferences.h"
#include "base/Calendar.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "providers/claude/credentials/ClaudeTokenSync.h"
#include "providers/claude/credentials/ClaudeTokenSyncService.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "support/TestPaths.h"
#include "system/CloudKeyValueStore.h"
#include "system/EventWait.h"
#include "system/Symbols.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/ProgressSpinner.h"
#include "ui/popover/ClaudeUsageView.h"
#include "ui/popover/TokenDetailCard.h"
#include "ui/popover/TokenScopeMenu.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace quillmere::ui {
namespace {

using quillmere::testing::FakeClaudeAccount;

// The same moment the fixture's manual clock starts at, so reset times and ages worked out from it
// agree with what the view computes.
const base::Instant kPiecesNow = quillmere::testing::kClaudeViewStart;

// Session at 38 % and week at 22 %, with one saved reset of the session.
providers::claude::UsageLimits piecesLimits()
{
    // Gives one window as JSON, with its reset a number of hours after kPiecesNow: 2.5 hours is
    // 9000 seconds, so the session resets at 10:30 UTC.
    const auto window = [](double utilization, double hours) {
        return QStringLiteral(R"({"utilization":%1,"resets_at":"%2"})")
            .arg(utilization)
            .arg((kPiecesNow + hours * 3600.0).toIso8601());
    };
    // The single grant has two resets left, ends three days ahead and clears the session window
    // only. The three texts go into one arg() call, which fills the places in a single pass and
    // never reads an inserted text as a pattern.
    const QString json =
        QStringLiteral(R"({"five_hour":%1,"seven_day":%2,"cedar_ember":{)"
                       R"("grants":[{"id":"g1","resets_left":2,"ends_at":"%3",)"
                       R"("clears":["five_hour"]}]}})")
            .arg(window(38, 2.5), window(22, 100), (kPiecesNow + 3 * 86400.0).toIso8601());
    return providers::claude::UsageLimits::decode(json.toUtf8()).value();
}

using ClaudeViewPieces = quillmere::testing::ClaudeUsageViewFixture;

// Returns null when there is no such symbol, so callers assert on the result before they use it.
// Passing a banner instead of the view limits the search to that banner.
const system::SymbolView* symbolNamed(const QWidget& root, const char* objectName)
{
    return root.findChild<const system::SymbolView*>(QString::fromLatin1(objectName));
}

// ---- Connect card ------------------------------------------------------------------------

struct ConnectCase {
    const char* name;
    bool loggingIn;
    bool importing;
};

const ConnectCase kConnectCases[] = {
    {"Idle", false, false},
    {"WaitingForTheBrowser", true, false},
    {"Importing", false, true},
};

class ClaudeConnectCardTest : public ::quillmere::testing::TableTest<ConnectCase> {};

// The link symbol heads the card; each button shows its symbol, or the turning indicator while
// its action runs.
TABLE_TEST_P(ClaudeConnectCardTest, ShowsItsSymbolsOrTheBusyIndicator)
{
    const ConnectCase& c = GetParam();
    ClaudeViewPieces pieces;
    // Asks for the connect card; the two busy flags then choose which of its buttons shows the
    // indicator.
    pieces.account.setupNeeded = true;
    pieces.account.loggingIn = c.loggingIn;
    pieces.account.importing = c.importing;
    const std::unique_ptr<ClaudeUsageView> view = pieces.makeView();

    const system::SymbolView* symbol = symbolNamed(*view, "connectSymbol");
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol->name(), QStringLiteral("link.circle.fill"));
    EXPECT_EQ(symbol->color(), QColor(0, 122, 255));
    EXPECT_EQ(symbol->width(), 40);

    const auto* signIn = view->findChild<QPushButton*>(QStringLiteral("signInWithClaude"));
    const auto* import = view->findChild<QPushButton*>(QStringLiteral("importFromClaudeCli"));
    ASSERT_NE(signIn, nullptr);
    ASSERT_NE(import, nullptr);
    EXPECT_FALSE(signIn->icon().isNull());
    EXPECT_FALSE(import->icon().isNull());
    // The button's icon is set in both states, so it can't tell them apart. The child object named
    // spinnerIcon does: it must exist exactly when the button's own action runs, and not on the
    // other button.
    EXPECT_EQ(signIn->findChild<QObject*>(QStringLiteral("spinnerIcon")) != nullptr, c.loggingIn);
    EXPECT_EQ(import->findChild<QObject*>(QStringLiteral("spinnerIcon")) != nullptr, c.importing);
    view->grab().save(quillmere::testing::renderFile(
        QStringLiteral("claude-connect-%1.png").arg(QString::fromLatin1(c.name))));
}

INSTANTIATE_TABLE(Cases, ClaudeConnectCardTest, kConnectCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// ---- Status block ------------------------------------------------------------------------

TEST(ClaudeStatusBlockTest, LoadingShowsTheTurningIndicatorAboveItsText)
{
    ClaudeViewPieces pieces;
    pieces.account.loading = true;
    const std::unique_ptr<ClaudeUsageView> loading = pieces.makeView();
    const QWidget* status = loading->findChild<QWidget*>(QStringLiteral("statusView"));
    ASSERT_NE(status, nullptr);
    // Searched inside the status block, not the whole view, so a spinner elsewhere would not
    // satisfy it.
    EXPECT_NE(status->findChild<kit::ProgressSpinner*>(), nullptr);
    EXPECT_EQ(status->findChild<QLabel*>(QStringLiteral("statusTitle"))->text(),
              QStringLiteral("Loading..."));

    // A second view is built for the idle state, so this covers what a view shows from the start
    // and not a change in a living one.
    pieces.account.loading = false;
    const std::unique_ptr<ClaudeUsageView> idle = pieces.makeView();
    EXPECT_EQ(idle->findChild<kit::ProgressSpinner*>(), nullptr);
}

// ---- Data-origin header ------------------------------------------------------------------

// `banner` stands 4 points in from the cards' edges on either side of `view`.
void expectInsetFromTheCards(QWidget& view, const QWidget& banner)
{
    // Positions are final only once the view is shown and its pending layout events have run;
    // measuring earlier could read stale geometry.
    view.show();
    QCoreApplication::processEvents();
    const QWidget* card = view.findChild<QWidget*>(QStringLiteral("fiveHourSession"));
    // Callers give the account limits so that the session card exists. A failed assertion leaves
    // only this helper, not the test that called it.
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(banner.mapTo(&view, QPoint()).x(), card->mapTo(&view, QPoint()).x() + 4);
    // Left edge plus 4 and width minus 8 together fix the right edge too: beside a card 300 wide
    // the banner is 292 wide and ends 4 before the card does.
    EXPECT_EQ(banner.width(), card->width() - 8);
}

TEST(ClaudeOriginHeaderTest, MirrorBannerCarriesTheFilledCloud)
{
    ClaudeViewPieces pieces;
    pieces.account.setupNeeded = true;
    // Setup is still needed here, yet the view must show the mirror banner with the other
    // computer's figures.
    pieces.account.mirroring = true;
    pieces.account.limits = piecesLimits();
    pieces.account.origin = sync::DataOrigin::remote(QStringLiteral("Studio"), kPiecesNow - 300);
    const std::unique_ptr<ClaudeUsageView> view = pieces.makeView();
    const system::SymbolView* cloud = symbolNamed(*view, "mirrorSymbol");
    ASSERT_NE(cloud, nullptr);
    EXPECT_EQ(cloud->name(), QStringLiteral("icloud.fill"));
    EXPECT_EQ(cloud->color(), QColor(0, 122, 255));
    // A name alone would pass the check above; this makes sure it also leads to a symbol file.
    EXPECT_TRUE(system::symbolFile(cloud->name()).has_value());
    // A wash of blue with no border round it: its edge fades into the window, never darker
    // than the wash as a border line would be.
    QWidget* banner = view->findChild<QWidget*>(QStringLiteral("mirrorBanner"));
    ASSERT_NE(banner, nullptr);
    const QImage image = banner->grab().toImage();
    // Takes two points in the middle column, one a little above the bottom edge and one on the
    // last row. Over a light window a blue wash lowers red and green far more than blue, so those
    // two channels show whether the edge is darker.
    const QColor inside = image.pixelColor(image.width() / 2, image.height() - 3);
    const QColor edge = image.pixelColor(image.width() / 2, image.height() - 1);
    EXPECT_GE(edge.red(), inside.red());
    EXPECT_GE(edge.green(), inside.green());
    expectInsetFromTheCards(*view, *banner);
}

TEST(ClaudeOriginHeaderTest, OriginLineStartsWithTheCloud)
{
    ClaudeViewPieces pieces;
    pieces.account.limits = piecesLimits();
    pieces.account.origin = sync::DataOrigin::remote(QStringLiteral("Studio"), kPiecesNow - 600);
    const std::unique_ptr<ClaudeUsageView> view = pieces.makeView();
    const system::SymbolView* cloud = symbolNamed(*view, "remoteOriginSymbol");
    ASSERT_NE(cloud, nullptr);
    EXPECT_EQ(cloud->name(), QStringLiteral("icloud"));
    const QLabel* line = view->findChild<QLabel*>(QStringLiteral("remoteOriginLine"));
    ASSERT_NE(line, nullptr);
    // 600 seconds before the clock's moment is given as 10 minutes.
    EXPECT_EQ(line->text(), QStringLiteral("From Studio · 10m ago"));
    view->show();
    EXPECT_TRUE(cloud->isVisible());
    // Delivers the layout requests still waiting, so that the two positions compared below are
    // settled.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_LT(cloud->mapTo(view.get(), QPoint()).x(), line->mapTo(view.get(), QPoint()).x());
}

// ---- Connection banner -------------------------------------------------------------------

struct BannerCase {
    const char* name;
    bool reconnect;
    // Object name of the banner widget the case expects to find in the view.
    const char* objectName;
    const char* symbol;
};

const BannerCase kBannerCases[] = {
    {"Reconnect", true, "reconnectCard", "arrow.triangle.2.circlepath"},
    {"Error", false, "errorBanner", "exclamationmark.triangle.fill"},
};

class ClaudeConnectionBannerTest : public ::quillmere::testing::TableTest<BannerCase> {};

// Both banners sit on the card surface with an orange outline, their symbol orange in an
// 18-point frame.
TABLE_TEST_P(ClaudeConnectionBannerTest, DrawsTheOutlinedSurfaceAndItsSymbol)
{
    const BannerCase& c = GetParam();
    ClaudeViewPieces pieces;
    pieces.account.limits = piecesLimits();
    pieces.account.reconnectRequired = c.reconnect;
    // The error is set in both cases: reconnectRequired alone decides whether the reconnect card
    // or the plain error banner is expected.
    pieces.account.error = QStringLiteral("Token rejected.");
    const std::unique_ptr<ClaudeUsageView> view = pieces.makeView();
    auto* banner = view->findChild<QWidget*>(QString::fromLatin1(c.objectName));
    ASSERT_NE(banner, nullptr);
    const system::SymbolView* symbol = symbolNamed(*banner, "bannerSymbol");
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol->name(), QString::fromLatin1(c.symbol));
    EXPECT_EQ(symbol->size(), QSize(18, 18));
    EXPECT_EQ(symbol->color(), QColor(255, 149, 0));

    const QImage image = banner->grab().toImage();
    // Inside the padding on the right: the neutral surface over the window, not an orange wash.
    const QColor inside = image.pixelColor(image.width() - 6, image.height() / 2);
    // The surface colour is partly transparent, so the expected pixel is a blend, channel by
    // channel: surface times alpha plus window times the rest. With alpha 0.5, a surface of 255
    // over a window of 235 gives 245. The tolerance of 3 leaves room for rounding.
    const QColor surface = kit::cardSurface(banner->palette());
    const QColor window = banner->palette().color(QPalette::Window);
    const double a = surface.alphaF();
    EXPECT_NEAR(inside.red(), surface.red() * a + window.red() * (1 - a), 3);
    EXPECT_NEAR(inside.green(), surface.green() * a + window.green() * (1 - a), 3);
    EXPECT_NEAR(inside.blue(), surface.blue() * a + window.blue() * (1 - a), 3);
    // The top edge: the orange outline.
    const QColor edge = image.pixelColor(image.width() / 2, 0);
    // On a neutral grey, red and blue are equal. Orange has red 255 and blue 0, so an outline of
    // opacity a adds 255 times a to the difference; passing 20 takes an opacity of about 8 %.
    EXPECT_GT(edge.red() - edge.blue(), 20) << edge.name().toStdString();
    image.save(quillmere::testing::renderFile(
        QStringLiteral("claude-banner-%1.png").arg(QString::fromLatin1(c.name))));
    expectInsetFromTheCards(*view, *banner);
}

INSTANTIATE_TABLE(Cases, ClaudeConnectionBannerTest, kBannerCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// ---- Cards that read the account's forecast and token scope ------------------------------

TEST(ClaudeLimitResetAdviceTest, AdviceFollowsTheWeeksForecast)
{
    ClaudeViewPieces pieces;
    // The limits bring the saved reset with them, which gives the view a reset card to put the
    // advice on.
    pieces.account.limits = piecesLimits();
    quillmere::forecast::WeekForecast weekForecast;
    // The fraction must not reach the text: 62.4 reads as 62%.
    weekForecast.end = 62.4;
    pieces.account.weekForecast = weekForecast;
    const std::unique_ptr<ClaudeUsageView> view = pieces.makeView();
    const QLabel* advice = view->findChild<QLabel*>(QStringLiteral("advice"));
    ASSERT_NE(advice, nullptr);
    EXPECT_EQ(advice->text(), QStringLiteral("Not needed this week. The forecast ends near 62%."));
}

// Another computer has published today's Claude Code tokens for the same account.
class ClaudeTokenScopeViewTest : public ::testing::Test {
protected:
    // Sets up in a fixed order: folders and account file, store and preference, the other
    // computer's record, and only then the service's start. The steps use EXPECT because
    // GoogleTest's ASSERT macros return from the function, which a constructor does not allow.
    ClaudeTokenScopeViewTest()
    {
        QDir().mkpath(m_pieces.home.file(QStringLiteral("sync")));
        QDir().mkpath(m_pieces.home.file(QStringLiteral(".claude")));
        // The account id here is the one the record's key is made from below. The service can
        // match the record to this folder only if the two agree.
        m_pieces.home.write(QStringLiteral(".claude.json"),
                            R"({"oauthAccount":{"accountUuid":"acc-1"}})");
        m_store.setFolder(m_pieces.home.file(QStringLiteral("sync")));
        // Switched on before the service is created, so it finds sync enabled from the beginning.
        m_pieces.preferences.setBool(providers::claude::ClaudeTokenSyncService::kEnabledKey, true);
        providers::claude::ClaudeTokenSyncService::Environment environment;
        // The service gets plain pointers to the store, preferences and clock, so these must
        // outlive it.
        environment.store = &m_store;
        environment.preferences = &m_pieces.preferences;
        environment.clock = &m_pieces.clock;
        environment.home = m_pieces.home.path();
        m_sync = std::make_unique<providers::claude::ClaudeTokenSyncService>(environment);

        const QString folder = m_pieces.home.file(QStringLiteral(".claude"));
        providers::claude::ClaudeTokenSync::AccountPayload payload;
        payload.accountKey = providers::claude::ClaudeTokenSync::accountKey(
            QStringLiteral("acc-1"), std::nullopt, QStringLiteral(".claude"));
        // Uses the same default calendar as the local figures further down, so both computers'
        // tokens fall on the same day in any time zone.
        const QString today =
            providers::claude::ClaudeTokenSync::dayKey(kPiecesNow, base::Calendar());
        payload.days[today].tokens[QStringLiteral("claude-opus-4")].inputTokens = 5000;
        // The second computer is m-2, named Studio, and its record dates from ten minutes before
        // the view's moment. The id is also the scope value that selects this computer in the
        // tests.
        const providers::claude::ClaudeTokenSync::Envelope envelope{
            1, QStringLiteral("m-2"), QStringLiteral("Studio"), kPiecesNow - 600.0, {payload}};
        EXPECT_TRUE(m_store
                        .setData(providers::claude::ClaudeTokenSyncService::kRecordPrefix +
                                     QStringLiteral("m-2"),
                                 *envelope.encode())
                        .isOk());
        m_sync->start();
        m_sync->resolveAccountKeys({{folder, true}});
        // The remote figures may arrive only after events have run, so the setup waits for them; a
        // test that built its view at once could miss them.
        EXPECT_TRUE(system::testing::waitUntil(
            [this, folder] { return !m_sync->remotes(folder).isEmpty(); }));

        m_pieces.account.folder = folder;
        m_pieces.account.tokens = providers::claude::ParseResult{};
        // The local count of 1000 is entered twice, in today's total and in today's entry by
        // model, so the two sources agree.
        m_pieces.account.tokens->todayTokens.inputTokens = 1000;
        m_pieces.account.tokens
            ->dailyByModel[base::Calendar().startOfDay(kPiecesNow)][QStringLiteral("claude-opus-4")]
            .inputTokens = 1000;
    }

    // The Token Usage card's figure for today's input tokens.
    double todayInput(const char* storedScope)
    {
        // The scope is stored before the view is made, so the view starts with it instead of being
        // switched afterwards.
        m_pieces.preferences.setString(QStringLiteral("QM.claudeTokens.scope"),
                                       QString::fromLatin1(storedScope));
        const std::unique_ptr<ClaudeUsageView> view = m_pieces.makeView();
        view->setTokenSync(*m_sync);
        const auto* card = view->findChild<popover::TokenDetailCard*>();
        EXPECT_NE(card, nullptr);
        // Takes the first number of the card's signature. A missing card or an empty list gives
        // -1, which no real token count can be.
        return card ? card->signature().numbers.value(0, -1.0) : -1.0;
    }

    // Members are destroyed in reverse order, so the service goes first, while the store,
    // preferences and clock it points to still exist. Keep m_sync last.
    ClaudeViewPieces m_pieces;
    system::CloudKeyValueStore m_store;
    std::unique_ptr<providers::claude::ClaudeTokenSyncService> m_sync;
};

// Only this computer has a session: the Top Sessions card is offered only where it counts.
TEST_F(ClaudeTokenScopeViewTest, TopSessionsCardFollowsTheChosenComputers)
{
    insights::SessionUsage session;
    session.id = QStringLiteral("s-1");
    // Only the local parse result gets a session; the record from m-2 holds daily token counts
    // alone.
    m_pieces.account.tokens->sessions = {session};
    const auto offered = [this](const char* storedScope) {
        m_pieces.preferences.setString(QStringLiteral("QM.claudeTokens.scope"),
                                       QString::fromLatin1(storedScope));
        const std::unique_ptr<ClaudeUsageView> view = m_pieces.makeView();
        view->setTokenSync(*m_sync);
        QStringList ids;
        // Asks the view which cards it offers rather than searching for a widget, so the answer
        // doesn't depend on the card being drawn.
        for (const core::PopoverCard& card : view->cards()) {
            ids.append(card.id);
        }
        return ids.contains(QStringLiteral("topSessions"));
    };
    EXPECT_TRUE(offered("local"));
    EXPECT_FALSE(offered("m-2"));
}

TEST_F(ClaudeTokenScopeViewTest, TokenCardCountsTheChosenComputers)
{
    EXPECT_EQ(todayInput("local"), 1000.0);
    EXPECT_EQ(todayInput("m-2"), 5000.0);
    // The two computers are added up: 1000 here and 5000 from m-2.
    EXPECT_EQ(todayInput("all"), 6000.0);
}

// The sync folder renamed away: the other computer's figures still count and the scope menu says
// they are from before the folder went; back, the mark goes.
TEST_F(ClaudeTokenScopeViewTest, TheOtherComputersFiguresStayMarkedWhileTheFolderIsAway)
{
    const QString folder = m_pieces.home.file(QStringLiteral("sync"));
    const QString away = m_pieces.home.file(QStringLiteral("sync-away"));
    // Builds a new view on each call, so the mark reflects the sync state at that moment.
    const auto marked = [this] {
        const std::unique_ptr<ClaudeUsageView> view = m_pieces.makeView();
        view->setTokenSync(*m_sync);
        const auto* menu = view->findChild<TokenScopeMenu*>();
        return menu && menu->isFolderAwayMarked();
    };
    EXPECT_FALSE(marked());

    // A failed rename would leave the folder in place and make the checks below meaningless, so
    // the test ends here.
    ASSERT_TRUE(QDir().rename(folder, away));
    // Makes the store look at its folder again now, without waiting for it to notice the move.
    m_store.synchronize();
    // The same 6000 and 5000 as with the folder in place: losing sight of the folder must not
    // count as the other computer having no tokens.
    EXPECT_EQ(todayInput("all"), 6000.0);
    EXPECT_EQ(todayInput("m-2"), 5000.0);
    EXPECT_TRUE(marked());

    ASSERT_TRUE(QDir().rename(away, folder));
    m_store.synchronize();
    EXPECT_FALSE(marked());
}

} // namespace
} // namespace quillmere::ui
