/*
 * Builds the combined Claude view from hand-made accounts and token data, with no app model or
 * sync folder behind it, and checks the cards, figures and colours that come out. The fixture's
 * members are the shared state: view() wraps them in a source whose callbacks read them at the
 * time of the call. A test therefore fills in accounts, token data and preferences first, then
 * builds the view and looks up its widgets by type or object name. When a preference changes after
 * the build, pending events have to run before the page is read again.
 */
#include "ui/popover/AggregateClaudeView.h"

#include "base/Clock.h"
#include "base/Preferences.h"
#include "providers/claude/ParseResult.h"
#include "providers/claude/pool/ClaudePoolAccount.h"
#include "support/TempHome.h"
#include "support/TestPaths.h"
#include "ui/forecast/SessionRateChart.h"
#include "ui/forecast/UsualCard.h"
#include "ui/forecast/WeeklyBreakdownCard.h"
#include "ui/kit/UsageCard.h"
#include "ui/popover/TokenDetailCard.h"
#include "ui/popover/TopSessionsCard.h"

#include <QApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>

#include <gtest/gtest.h>

namespace quillmere::ui::popover {
namespace {

using providers::claude::ClaudePoolAccount;
namespace ClaudePool = providers::claude::ClaudePool;

// Starts each test with two pro accounts that hold just enough for the five basic cards. Pace,
// usual week, product shares and token data are left out, and a test that needs their cards adds
// them before calling view().
class AggregateClaudeViewTest : public ::testing::Test {
protected:
    AggregateClaudeViewTest()
    {
        // account() reads m_clock, which is ready here because members are initialised before the
        // constructor body runs.
        m_accounts = {account("Work", 60, 30), account("Home", 20, 50)};
        // One account with a Sonnet window is enough for the pooled "weeklySonnet" card; the other
        // has none.
        m_accounts[0].member.sonnet = ClaudePool::Window{12.0, m_clock.now() + 200000};
        providers::claude::ClaudeLimitResetGroup group;
        group.id = QStringLiteral("weekly");
        group.title = QStringLiteral("Weekly reset");
        group.count = 2;
        // Likewise only the second account has resets, and the "limitReset" card still appears.
        m_accounts[1].resetGroups = {group};
        m_accounts[0].days = {{QStringLiteral("2027-01-13"), 30.0}};
        m_accounts[1].days = {{QStringLiteral("2027-01-13"), 10.0}};
    }

    // Puts every account on the same plan, so pooled figures are plain means. The session resets
    // in two hours (7200 s) and the week in three days (259200 s).
    ClaudePoolAccount account(const char* name, double session, double week) const
    {
        ClaudePoolAccount result;
        result.member.name = QString::fromLatin1(name);
        result.member.plan = QStringLiteral("pro");
        result.member.session = ClaudePool::Window{session, m_clock.now() + 7200};
        result.member.week = ClaudePool::Window{week, m_clock.now() + 259200};
        return result;
    }

    // Both accounts with a rising 5-hour rate and a usual week: the Pace and Week vs Usual
    // cards come together.
    void addPaceAndUsual()
    {
        // Works on m_accounts in place, so it has to run before view() for the first build to see
        // it.
        for (ClaudePoolAccount& each : m_accounts) {
            each.rate = {{m_clock.now() - 600, 1.0}, {m_clock.now() - 60, 3.0}};
            quillmere::forecast::WeeklyUsualComparison week;
            week.nowHours = 84;
            week.currentPercent = 40;
            // The curve ends at hour 84 with 40 %, the same point that nowHours and currentPercent
            // name.
            week.thisWeek = {{0, 0}, {84, 40}};
            week.usual.assign(169, 30.0);
            week.weeksAveraged = 4;
            // Only the week comparison is given. The other two parts stay empty, and the usual
            // card has to appear without them.
            each.usual = quillmere::forecast::UsageVsUsual{week, std::nullopt, std::nullopt};
        }
    }

    // This computer's figures: one session on Opus and one on Haiku, today.
    providers::claude::ParseResult tokenData() const
    {
        providers::claude::ParseResult result;
        // Usage is filed under the start of the day in the calendar's terms, so the key must come
        // from Calendar and not from the raw clock time.
        const base::Instant today = base::Calendar().startOfDay(m_clock.now());
        // Each session uses a single model and carries its name in the title. That lets the
        // exclusion tests drop one whole session and tell from the title which one is left.
        for (const char* model : {"claude-opus-4-1", "claude-haiku-4-5"}) {
            insights::SessionUsage session;
            session.id = QString::fromLatin1(model);
            session.title = QStringLiteral("Work on ") + QString::fromLatin1(model);
            session.start = m_clock.now() - 3600;
            session.end = m_clock.now() - 60;
            insights::SessionModelUsage usage;
            usage.inputTokens = 200000;
            usage.cacheReadTokens = 150000;
            usage.cost = 2.0;
            session.days[today][QString::fromLatin1(model)] = usage;
            result.sessions.append(session);
            providers::claude::ClaudeTokenUsage tokens;
            tokens.inputTokens = 50000;
            tokens.cacheReadTokens = 150000;
            result.todayByModel.insert(QString::fromLatin1(model), tokens);
            result.modelBreakdown.insert(QString::fromLatin1(model), 10);
        }
        // Totals are written by hand and must match the loop: two models with 50000 input and
        // 150000 cached tokens make 100000 and 300000, and two sessions at 2.0 make 4.0.
        result.todayTokens.inputTokens = 100000;
        result.todayTokens.cacheReadTokens = 300000;
        result.todayCost = 4.0;
        return result;
    }

    // Reads the titles from the drawn labels, not from the data, so it shows what the page really
    // lists. It depends on the object name "sessionTitle".
    QStringList sessionTitles(const AggregateClaudeView& widget) const
    {
        QStringList titles;
        for (const QLabel* label :
             widget.stack()->findChildren<QLabel*>(QStringLiteral("sessionTitle"))) {
            titles.append(label->text());
        }
        return titles;
    }

    // The callbacks capture the fixture and return its members when called, so a later redraw sees
    // their current values. The returned widget must not outlive the fixture; each test keeps it
    // in a local variable.
    std::unique_ptr<AggregateClaudeView> view()
    {
        AggregateClaudeSource source;
        source.accounts = [this](base::Instant, const app::AppViewModel::RemoteDays&) {
            return m_accounts;
        };
        source.tokenData = [this](base::Instant) { return m_tokenData; };
        auto widget =
            std::make_unique<AggregateClaudeView>(source, m_clock, m_preferences, CardStackPlace{});
        // The widget is not shown on screen, so it gets its size by hand. The width comes first,
        // because adjustSize() then picks the height that fits it.
        widget->setFixedWidth(360);
        widget->adjustSize();
        return widget;
    }

    // Keeps the order of the stack, which the first test compares too. Tests that look at cards()
    // instead ask what the stack holds.
    QStringList shownCards(const AggregateClaudeView& widget) const
    {
        QStringList ids;
        for (const core::PopoverCard& card : widget.stack()->visibleCards()) {
            ids.append(card.id);
        }
        return ids;
    }

    // Must stay above m_preferences, whose initialiser asks it for a file path; members are built
    // in the order of declaration.
    quillmere::testing::TempHome m_home;
    base::Preferences m_preferences{m_home.file(QStringLiteral("preferences.json"))};
    // Stands at 2027-01-15 08:00 UTC, so the days dated 2027-01-13 in the constructor lie two days
    // back.
    base::ManualClock m_clock{base::Instant::fromSecondsSince1970(1'800'000'000)};
    QList<ClaudePoolAccount> m_accounts;
    // Empty by default, which keeps token and session cards off the page until a test sets it.
    std::optional<providers::claude::ParseResult> m_tokenData;
};

TEST_F(AggregateClaudeViewTest, DrawsThePooledCardsOfTwoAccounts)
{
    const std::unique_ptr<AggregateClaudeView> widget = view();
    // Compares the full list, so an extra card, a missing one or a changed order fails.
    EXPECT_EQ(shownCards(*widget), (QStringList{"fiveHourSession", "weeklyLimit", "weeklySonnet",
                                                "limitReset", "dailyUsage"}));
    // Two pro plans weigh the same: the pooled session is the mean of 60 and 20.
    const QList<kit::UsageCard*> bars = widget->findChildren<kit::UsageCard*>();
    // Stops here when no bar was found, since first() must not be called on an empty list.
    ASSERT_FALSE(bars.isEmpty());
    EXPECT_EQ(bars.first()->content().title, QStringLiteral("5-Hour Session"));
    EXPECT_EQ(bars.first()->figures().percentReadout, QStringLiteral("40.0%"));

    const QImage image = widget->grab().toImage();
    EXPECT_GT(image.height(), 200);
    image.save(quillmere::testing::renderFile(QStringLiteral("aggregate-claude-view.png")));
}

// Two pro accounts at 70 % and 90 % of a session that is 1000 s old: the pool is far ahead of
// pace, and the drawn session card says so in orange, never "On track".
TEST_F(AggregateClaudeViewTest, APoolAheadOfPaceIsDrawnHeadingForItsLimit)
{
    // Replaces the accounts of the constructor, so the Sonnet window, the resets and the days are
    // gone in this test.
    m_accounts = {account("Work", 70, 30), account("Home", 90, 50)};
    for (ClaudePoolAccount& each : m_accounts) {
        // Keeps the used share and moves only the reset: 18000 - 17000 = 1000 s have passed. An
        // even pace would be at about 5.6 % by now, while the pool is at (70 + 90) / 2 = 80 %. At
        // that rate the last 20 % would last 250 s, long before the reset.
        each.member.session = ClaudePool::Window{each.member.session->used, m_clock.now() + 17000};
    }
    const std::unique_ptr<AggregateClaudeView> widget = view();
    const QList<kit::UsageCard*> bars = widget->findChildren<kit::UsageCard*>();
    ASSERT_FALSE(bars.isEmpty());
    ASSERT_EQ(bars.first()->content().title, QStringLiteral("5-Hour Session"));
    const kit::UsageCardFigures drawn = bars.first()->figures();
    EXPECT_EQ(drawn.percentReadout, QStringLiteral("80.0%"));
    ASSERT_TRUE(drawn.detail);
    EXPECT_TRUE(drawn.detail->startsWith(u'~')) << drawn.detail->toStdString();
    EXPECT_TRUE(drawn.detail->endsWith(QStringLiteral(" until limit")));
    EXPECT_EQ(drawn.detailColor, QColor(255, 149, 0));
    EXPECT_EQ(drawn.barColor, QColor(255, 149, 0));
    ASSERT_TRUE(drawn.badge);
    // The badge has a red of its own, apart from the orange shared by the bar and the detail text.
    EXPECT_EQ(drawn.badge->color, QColor(255, 59, 48));
    widget->grab().toImage().save(
        quillmere::testing::renderFile(QStringLiteral("aggregate-claude-ahead.png")));
}

TEST_F(AggregateClaudeViewTest, SwitchingACardOffWritesItsSetting)
{
    const std::unique_ptr<AggregateClaudeView> widget = view();
    for (const core::PopoverCard& card : widget->stack()->cards()) {
        if (card.id == u"weeklySonnet") {
            // The switch is optional on a card, so it is checked before it is used.
            ASSERT_TRUE(card.ownSwitch);
            card.ownSwitch->set(false);
        }
    }
    EXPECT_EQ(m_preferences.boolValue(QStringLiteral("QM.claude.showSonnetWeekly")), false);
    // The setting is checked straight after the switch, but the page only after pending events
    // have run, as its redraw may be queued.
    QApplication::processEvents();
    EXPECT_FALSE(shownCards(*widget).contains(QStringLiteral("weeklySonnet")));
}

TEST_F(AggregateClaudeViewTest, TheMergedUsualCardCarriesThePaceTab)
{
    addPaceAndUsual();
    m_tokenData = tokenData();
    const std::unique_ptr<AggregateClaudeView> widget = view();
    widget->grab().toImage().save(
        quillmere::testing::renderFile(QStringLiteral("aggregate-claude-full.png")));
    QStringList all;
    for (const core::PopoverCard& card : widget->stack()->cards()) {
        all.append(card.id);
    }
    // The stack holds an entry for both IDs, although the pace is drawn inside the usual card.
    EXPECT_TRUE(all.contains(QStringLiteral("usageRate")));
    EXPECT_TRUE(all.contains(QStringLiteral("weekVsUsual")));

    const QList<forecast::UsualCard*> usual = widget->findChildren<forecast::UsualCard*>();
    ASSERT_EQ(usual.size(), 1);
    EXPECT_TRUE(usual.first()->availableTabs().contains(forecast::UsualCard::Tab::Pace));
    // The pace lives in the usual card's tab: no second chart beside it.
    for (forecast::SessionRateChart* chart : widget->findChildren<forecast::SessionRateChart*>()) {
        EXPECT_TRUE(usual.first()->isAncestorOf(chart));
    }
}

TEST_F(AggregateClaudeViewTest, ProductSharesShowInTheBreakdownCard)
{
    ClaudePool::ShareRow code;
    code.name = QStringLiteral("Claude Code");
    code.share = 80;
    // Both accounts report the same product, and the two rows must still end up in one breakdown
    // card.
    m_accounts[0].breakdown = {code};
    m_accounts[1].breakdown = {code};
    const std::unique_ptr<AggregateClaudeView> widget = view();
    EXPECT_TRUE(shownCards(*widget).contains(QStringLiteral("weeklyBreakdown")));
    EXPECT_EQ(widget->findChildren<forecast::WeeklyBreakdownCard*>().size(), 1);
}

TEST_F(AggregateClaudeViewTest, TokenCardDrawsThisComputersCacheHits)
{
    m_tokenData = tokenData();
    const std::unique_ptr<AggregateClaudeView> widget = view();
    const QList<TokenDetailCard*> cards = widget->findChildren<TokenDetailCard*>();
    ASSERT_EQ(cards.size(), 1);
    const QLabel* legend = cards.first()->findChild<QLabel*>(QStringLiteral("cacheLabel"));
    // Guards the text check below, as findChild() returns null when no label has that name.
    ASSERT_NE(legend, nullptr);
    EXPECT_EQ(legend->text(), QStringLiteral("cache hits today"));
    EXPECT_EQ(sessionTitles(*widget).size(), 2);
}

TEST_F(AggregateClaudeViewTest, ExcludedModelsDropTheirSessions)
{
    m_tokenData = tokenData();
    // Set before the view exists, so this covers the filter in the first build. The dictionary
    // maps a tool ID to the list of its excluded models.
    m_preferences.setDictionary(
        QStringLiteral("QM.models.excluded"),
        QJsonObject{{QStringLiteral("claude"), QJsonArray{QStringLiteral("claude-haiku-4-5")}}});
    const std::unique_ptr<AggregateClaudeView> widget = view();
    EXPECT_EQ(sessionTitles(*widget), QStringList{QStringLiteral("Work on claude-opus-4-1")});
}

TEST_F(AggregateClaudeViewTest, ExcludingAModelLaterRedrawsThePage)
{
    m_tokenData = tokenData();
    const std::unique_ptr<AggregateClaudeView> widget = view();
    // Makes sure both sessions were drawn at first; otherwise the single title at the end would
    // not prove a redraw.
    ASSERT_EQ(sessionTitles(*widget).size(), 2);
    m_preferences.setDictionary(
        QStringLiteral("QM.models.excluded"),
        QJsonObject{{QStringLiteral("claude"), QJsonArray{QStringLiteral("claude-opus-4-1")}}});
    // Nothing calls rebuild() here: the view has to notice the changed preference by itself once
    // events run.
    QApplication::processEvents();
    EXPECT_EQ(sessionTitles(*widget), QStringList{QStringLiteral("Work on claude-haiku-4-5")});
}

} // namespace
} // namespace quillmere::ui::popover
