// Two computers share one sync folder: A publishes its envelope, B's popover shows A's account
// as a compact card in the home overview and as a full read-only page.
#include "ui/popover/OtherMacAccountView.h"

#include "model/OtherComputerFixture.h"
#include "services/AppUpdater.h"
#include "support/DigitCells.h"
#include "support/TableTest.h"
#include "support/TestPaths.h"
#include "ui/kit/UsageCard.h"
#include "ui/menubar/HomeOverviewView.h"
#include "ui/menubar/OtherMacAccountCard.h"
#include "ui/popover/PopoverCardStack.h"
#include "ui/popover/PopoverContentView.h"
#include "ui/popover/PopoverToolContent.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

namespace quillmere::ui::popover {
namespace {

// Fills the window's fields in positional order: id, label, used percent, reset, duration in
// seconds. The label is the same placeholder for each window, so a title such as "Weekly" on a
// card can't have come from it.
widgets::WidgetUsageWindow otherMacWindow(const char* id, double used, base::Instant reset,
                                          double duration)
{
    return {QString::fromLatin1(id), QStringLiteral("label"), used, reset, duration};
}

// Fixture of the account tests. publishA writes A's payload into the shared folder, m_serviceB
// reads it, and m_clock decides how old the reading is. The tests then build a card or page
// straight from the account, or let model() bring it into a larger view.
class OtherMacAccountViewTest : public app::testing::OtherComputerFixture {
protected:
    // A's Claude account: a session and a weekly window, a dashboard with its own limit cards,
    // an info card, saved resets and two weeks of daily columns, and a pace sparkline.
    widgets::WidgetPayload payloadA(base::Instant now) const
    {
        // The part after the middle dot in the display name is what the compact card shows as its
        // title. Level 2 belongs to the whole record, and the views give it to the first window
        // only.
        widgets::WidgetToolSnapshot claude;
        claude.toolID = QStringLiteral("claude");
        claude.displayName = QStringLiteral("Claude \u00b7 ann@example.com");
        claude.isConnected = true;
        claude.dangerLevel = 2;
        claude.brandHex = QStringLiteral("D97757");
        // The order matters: the first window takes the record's danger level. The session has
        // 7200 of its 18000 s left, so 60 % of it is gone at measuring time.
        claude.windows = QList<widgets::WidgetUsageWindow>{
            otherMacWindow("session", 78, now + 7200, 18000),
            otherMacWindow("weekly", 41, now + 3 * 86400, 604800)};
        widgets::WidgetDashboard dashboard;
        dashboard.subscriptionType = QStringLiteral("max");
        widgets::WidgetCardExtras extras;
        // A's own limit cards repeat the windows' percentages and resets but carry other titles,
        // rates and levels. A test can therefore tell from a card's text which of the two sources
        // the page used.
        widgets::WidgetLimitCard session;
        session.id = QStringLiteral("fiveHourSession");
        session.title = QStringLiteral("5-Hour Session");
        session.icon = QStringLiteral("clock");
        session.usedPercent = 78;
        session.resetAt = now + 7200;
        session.rateDeltaText = QStringLiteral("\u25b28%");
        session.rateColor = QStringLiteral("orange");
        session.dangerLevel = 2;
        // Starts as a copy of the session card, so a field that isn't set again below keeps the
        // session's value.
        widgets::WidgetLimitCard weekly = session;
        weekly.id = QStringLiteral("weeklyLimit");
        weekly.title = QStringLiteral("Weekly Limit");
        weekly.icon = QStringLiteral("calendar");
        weekly.usedPercent = 41;
        weekly.resetAt = now + 3 * 86400;
        weekly.rateDeltaText = QStringLiteral("\u25bc3%");
        weekly.rateColor = QStringLiteral("green");
        weekly.dangerLevel = 1;
        extras.limits = QList<widgets::WidgetLimitCard>{session, weekly};
        widgets::WidgetInfoCard stats;
        stats.id = QStringLiteral("stats");
        stats.title = QStringLiteral("Plan");
        stats.icon = QStringLiteral("info.circle");
        stats.showsTitle = true;
        stats.rows = {
            {QStringLiteral("Plan"), QStringLiteral("Max"), {}, false},
            {QStringLiteral("Seats"), QStringLiteral("1"), QStringLiteral("yours"), true}};
        // Sent after the stats card, though the page is expected to show it before that card; the
        // page's order isn't the order of infoCards.
        widgets::WidgetInfoCard resets;
        resets.id = QStringLiteral("limitReset");
        resets.rows = {{QStringLiteral("Available"), QStringLiteral("2"), {}, false}};
        extras.infoCards = QList<widgets::WidgetInfoCard>{stats, resets};
        widgets::WidgetDailyColumns daily;
        // Thirteen days back, so that the fourteen entries below end on the day of now.
        daily.firstDay = base::Calendar().dayKey(now - 13 * 86400.0);
        for (int day = 0; day < 14; ++day) {
            // Three empty days come first, then uneven heights: day 3 gives 10 + 21 = 31, day 5
            // gives 10 + 35 % 30 = 15, day 13 gives 10 + 91 % 30 = 11.
            daily.totals.push_back(day < 3 ? 0.0 : 10.0 + (day * 7) % 30);
            daily.sessions.append(day % 3);
        }
        // Both assignments copy, so the extras must be complete before they go into the dashboard,
        // and the dashboard before it goes into the payload.
        extras.daily = daily;
        dashboard.extras = extras;
        widgets::WidgetPayload payload;
        payload.updatedAt = now;
        payload.tools = {claude};
        payload.enabledToolIDs = {QStringLiteral("claude")};
        // Dashboard and sparkline are keyed by the same string as the snapshot's toolID, which
        // ties the three together.
        payload.dashboards.insert(QStringLiteral("claude"), dashboard);
        payload.sparklines.insert(QStringLiteral("claude"), {{now - 1800, 5.0}, {now, 9.0}});
        return payload;
    }

    // B reads A's Claude account after its warm-up.
    sync::OtherMacAccounts::Account shownOnB()
    {
        // The payload is stamped with the clock before startB moves it on, so the account returned
        // here is already 150 s old. Tests that need an exact age set the clock from measuredAt.
        publishA(payloadA(m_clock.now()), {{QStringLiteral("claude"), QStringLiteral("acct-a")}});
        startB();
        // An ASSERT can't be used in a function that returns a value. If the list is empty,
        // value(0) gives a default-made account, so the test fails on its checks and not on an
        // index out of range.
        EXPECT_EQ(m_serviceB.accounts().size(), 1);
        return m_serviceB.accounts().value(0);
    }

    // A measures a Cursor account; B, where Cursor is missing, reads it after its warm-up.
    void cursorMeasuredOnlyOnA()
    {
        widgets::WidgetToolSnapshot cursor;
        cursor.toolID = QStringLiteral("cursor");
        cursor.displayName = QStringLiteral("Cursor");
        cursor.isConnected = true;
        cursor.windows = QList<widgets::WidgetUsageWindow>{
            otherMacWindow("monthly", 30, m_clock.now() + 10 * 86400, 30 * 86400)};
        widgets::WidgetPayload payload;
        payload.updatedAt = m_clock.now();
        payload.tools = {cursor};
        payload.enabledToolIDs = {QStringLiteral("cursor")};
        publishA(payload, {{QStringLiteral("cursor"), QStringLiteral("cursor-a")}});
        // Starts the service by hand, because the refresh below needs its own inputs: an empty
        // payload for B and a callback that names Cursor as the missing tool. The clock has to
        // pass the warm-up before that refresh.
        m_serviceB.start();
        m_clock.advance(sync::OtherMacAccountsService::kWarmUp);
        const widgets::WidgetPayload own;
        const auto absent = [] { return QSet<QString>{QStringLiteral("cursor")}; };
        m_serviceB.refresh({own, absent, {}, QStringLiteral("Laptop")}, m_clock.now());
    }

    // Draws a widget at a fixed width into an image, for the render files the tests save. It
    // leaves the widget resized.
    static QImage renderedOtherMac(QWidget& widget, int width)
    {
        // heightForWidth gives -1 for a widget whose height doesn't depend on its width; the size
        // hint's height is used then.
        widget.resize(width, widget.heightForWidth(width) > 0 ? widget.heightForWidth(width)
                                                              : widget.sizeHint().height());
        widget.adjustSize();
        // adjustSize may have changed the width too, so the wanted width is set once more and only
        // the new height is kept.
        widget.resize(width, widget.height());
        QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised pixels. Without the fill, areas the widget doesn't
        // paint would show random data.
        image.fill(widget.palette().color(QPalette::Window));
        widget.render(&image);
        return image;
    }

    static QString labelText(const QWidget& widget, const QString& name)
    {
        const auto* label = widget.findChild<QLabel*>(name);
        return label ? label->text() : QStringLiteral("<none>");
    }
};

// Lists the card ids in stack order, so one comparison checks both which cards exist and how they
// are arranged.
QStringList otherMacCardIDs(const PopoverCardStack& stack)
{
    QStringList ids;
    for (const core::PopoverCard& card : stack.cards()) {
        ids.append(card.id);
    }
    return ids;
}

TEST_F(OtherMacAccountViewTest, TheCardShowsWhoMeasuredTheAccountItsBarsAndTheLongestReset)
{
    const sync::OtherMacAccounts::Account account = shownOnB();
    m_clock.advance(60); // 210 s after A measured it
    // The two callbacks ignore their argument and return fixed colours, so a label's colour tells
    // which one tinted it: red for the danger level, green for the fill.
    menubar::OtherMacAccountCard card(
        account, m_clock.now(), [](int) { return QColor(Qt::red); },
        [](double) { return QColor(Qt::green); }, m_preferences);
    EXPECT_EQ(labelText(card, QStringLiteral("otherMacCard.title")),
              QStringLiteral("ann@example.com"));
    // 210 s are three and a half minutes, shown as 3m: the part minute is dropped.
    EXPECT_EQ(labelText(card, QStringLiteral("otherMacCard.origin")),
              QStringLiteral("From Studio, 3m ago"));
    const auto* session = card.findChild<QWidget*>(QStringLiteral("overview.row.session"));
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(labelText(*session, QStringLiteral("overview.percent")), QStringLiteral("78%"));
    // The first window carries the record's level, the second is tinted by its fill.
    const auto* sessionPercent = session->findChild<QLabel*>(QStringLiteral("overview.percent"));
    EXPECT_EQ(sessionPercent->palette().color(QPalette::WindowText), QColor(Qt::red));
    const auto* weekly = card.findChild<QWidget*>(QStringLiteral("overview.row.weekly"));
    ASSERT_NE(weekly, nullptr);
    EXPECT_EQ(weekly->findChild<QLabel*>(QStringLiteral("overview.percent"))
                  ->palette()
                  .color(QPalette::WindowText),
              QColor(Qt::green));
    // The weekly window runs longest: its reset, 3 days less 210 s, not the session's.
    EXPECT_EQ(labelText(card, QStringLiteral("otherMacCard.resetIn")), QStringLiteral("2d 23h"));
    EXPECT_TRUE(card.toolTip().startsWith(QStringLiteral("Read only. Studio measured")));

    // The second card is built after the preference is set and shows what is left of the session:
    // 100 - 78 = 22.
    m_preferences.setBool(QStringLiteral("QM.showRemainingPercentage"), true);
    menubar::OtherMacAccountCard remaining(
        account, m_clock.now(), [](int) { return QColor(Qt::red); },
        [](double) { return QColor(Qt::green); }, m_preferences);
    EXPECT_EQ(labelText(*remaining.findChild<QWidget*>(QStringLiteral("overview.row.session")),
                        QStringLiteral("overview.percent")),
              QStringLiteral("22%"));
    EXPECT_TRUE(renderedOtherMac(card, 300).save(
        quillmere::testing::renderFile(QStringLiteral("other-computer-card.png"))));
}

// A record without a quota headline shows its value line instead of bars, the value's digits in
// cells of one width as every figure of the card.
TEST_F(OtherMacAccountViewTest, TheHeadlineValueSetsItsDigitsInCells)
{
    sync::OtherMacAccounts::Account account = shownOnB();
    // The account is a local copy, so these edits touch neither the service nor the model. They
    // come before the card is built because it takes its content from the account it is given.
    account.tool.hasQuotaHeadline = false;
    account.tool.meters = QList<widgets::WidgetMeter>{};
    account.tool.menuBarText = QStringLiteral("$12.34");
    const menubar::OtherMacAccountCard card(
        account, m_clock.now(), [](int) { return QColor(Qt::red); },
        [](double) { return QColor(Qt::green); }, m_preferences);
    ASSERT_NE(card.findChild<QWidget*>(QStringLiteral("otherMacCard.headline")), nullptr);
    EXPECT_TRUE(quillmere::testing::setsDigitsInCells(card, QStringLiteral("$12.34")));
}

// Cursor missing on this computer and measured on another: the tab shows that computer's
// account alone, standing in, with no account switcher.
TEST_F(OtherMacAccountViewTest, CursorMissingHereShowsTheOtherComputersAccountAlone)
{
    cursorMeasuredOnlyOnA();
    model().setToolEnabled(core::ToolID::Cursor, true);
    ASSERT_TRUE(model().shownOtherMacAccount(core::ToolID::Cursor));

    ToolContentContext context;
    context.model = &model();
    context.preferences = &m_preferences;
    context.tool = core::ToolID::Cursor;
    context.clock = &m_clock;
    // Made without a parent, so the unique_ptr is the widget's only owner.
    const std::unique_ptr<QWidget> content(PopoverToolContent::make(context, nullptr));
    // The factory returns a plain QWidget; the cast gives null if it chose any other content for
    // the tab.
    auto* page = qobject_cast<OtherMacAccountView*>(content.get());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->standsInForPrimary());
}

// The popover is open on Cursor when the other computer's Cursor account arrives: the tab turns
// to that account without waiting for the popover to be opened again.
TEST_F(OtherMacAccountViewTest, AnOpenPopoverTurnsToTheAccountThatArrivesInPlaceOfItsTool)
{
    // Here the tool is enabled and selected before the account exists, the reverse of the previous
    // test, so the popover must react to the arrival itself.
    model().setToolEnabled(core::ToolID::Cursor, true);
    model().setSelectedToolID(core::ToolID::Cursor);
    PopoverContentView popover(model(), services::AppUpdater::shared(), m_preferences, m_clock);
    // Lets pending work run, then looks for the page. The second pass gives work queued by the
    // first its turn. The explicit send deletes widgets waiting on deleteLater, which findChild
    // would otherwise still find.
    const auto page = [&popover] {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return popover.findChild<OtherMacAccountView*>();
    };
    // Proves that the popover opened without such a page, so the one found later can only come
    // from the account's arrival.
    ASSERT_EQ(page(), nullptr);

    cursorMeasuredOnlyOnA();
    ASSERT_TRUE(model().shownOtherMacAccount(core::ToolID::Cursor));
    ASSERT_NE(page(), nullptr);
    EXPECT_TRUE(page()->standsInForPrimary());
}

TEST_F(OtherMacAccountViewTest, TheHomeOverviewHasACardPerAccountOfAnotherComputer)
{
    // Called for its effect on the service; the view gets the account through model(). The card's
    // object name is built from the account id, which is the published id with "remote:" in front.
    shownOnB();
    menubar::HomeOverviewView view(model(), m_preferences, false);
    EXPECT_NE(view.findChild<QWidget*>(QStringLiteral("otherMacCard.remote:acct-a")), nullptr);
}

// B's sync folder renamed away: the overview keeps A's account, marked as read before the
// folder went; back, the mark goes.
TEST_F(OtherMacAccountViewTest, TheOverviewMarksTheCardsWhileTheFolderIsAway)
{
    shownOnB();
    const QString folder = m_home.file(QStringLiteral("sync"));
    const QString away = m_home.file(QStringLiteral("sync-away"));
    menubar::HomeOverviewView view(model(), m_preferences, false);
    // A rebuild lets go of the old cards later; they go before each look.
    const auto card = [&view] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return view.findChild<menubar::OtherMacAccountCard*>(
            QStringLiteral("otherMacCard.remote:acct-a"));
    };
    const auto mark = [&view] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return view.findChild<QLabel*>(QStringLiteral("otherMacCard.folderAway"));
    };
    ASSERT_NE(card(), nullptr);
    EXPECT_EQ(mark(), nullptr);

    // Renaming stands in for a folder that has gone away. The store notices at its next
    // synchronize, so each rename is followed by one before the view is looked at.
    ASSERT_TRUE(QDir().rename(folder, away));
    m_storeB.synchronize();
    // Card and mark are looked up afresh each time, since a rebuild replaces the widgets and a
    // pointer kept from before would dangle.
    ASSERT_NE(card(), nullptr);
    ASSERT_NE(mark(), nullptr);
    EXPECT_EQ(mark()->text(),
              QStringLiteral("Sync folder unavailable: figures from before it went away"));
    EXPECT_TRUE(card()->toolTip().startsWith(QStringLiteral(
        "The sync folder is unavailable: these figures are from before it went away. Read only.")));
    EXPECT_TRUE(
        renderedOtherMac(*card(), 300)
            .save(quillmere::testing::renderFile(QStringLiteral("other-computer-card-away.png"))));

    ASSERT_TRUE(QDir().rename(away, folder));
    m_storeB.synchronize();
    ASSERT_NE(card(), nullptr);
    EXPECT_EQ(mark(), nullptr);
}

TEST_F(OtherMacAccountViewTest, ThePageRebuildsTheOtherComputersCardsInItsOrder)
{
    const sync::OtherMacAccounts::Account account = shownOnB();
    OtherMacAccountView page(model(), account, true, m_clock);
    ASSERT_NE(page.stack(), nullptr);
    // Limits come first, then the saved resets, rate, daily columns and the other info card. The
    // rate card was sent neither as a limit nor as an info card.
    EXPECT_EQ(otherMacCardIDs(*page.stack()),
              (QStringList{QStringLiteral("fiveHourSession"), QStringLiteral("weeklyLimit"),
                           QStringLiteral("limitReset"), QStringLiteral("usageRate"),
                           QStringLiteral("dailyUsage"), QStringLiteral("stats")}));
    // The rows the other computer sent keep their own pace texts.
    const OtherMacAccountView::PageInputs inputs = page.gatherInputs(m_clock.now());
    ASSERT_EQ(inputs.limits.size(), 2);
    EXPECT_EQ(inputs.limits.first().rateDeltaText, QStringLiteral("\u25b28%"));
    // The reading is 150 s old here, well below the 900 s at which a page turns stale.
    EXPECT_FALSE(inputs.isStale);
    EXPECT_TRUE(renderedOtherMac(page, 340).save(
        quillmere::testing::renderFile(QStringLiteral("other-computer-page.png"))));
}

TEST_F(OtherMacAccountViewTest, AtNineHundredSecondsThePageIsStaleAndDropsThePace)
{
    const sync::OtherMacAccounts::Account account = shownOnB();
    OtherMacAccountView page(model(), account, true, m_clock);
    // Set from measuredAt and not from the current time, because the warm-up has already passed.
    // 899 s is the last fresh second tried and 900 s is already stale, so the limit itself counts
    // as stale.
    m_clock.setNow(account.measuredAt + 899);
    EXPECT_FALSE(page.gatherInputs(m_clock.now()).isStale);
    m_clock.setNow(account.measuredAt + 900);
    const OtherMacAccountView::PageInputs stale = page.gatherInputs(m_clock.now());
    EXPECT_TRUE(stale.isStale);
    // A did send a rate text for this row; staleness alone takes it away.
    EXPECT_FALSE(stale.limits.first().rateDeltaText);
    sync::OtherMacAccounts::Account signedOut = account;
    signedOut.isConnected = false;
    // At age zero only the missing connection can make the page stale, so this checks that
    // condition apart from the age.
    m_clock.setNow(account.measuredAt);
    OtherMacAccountView signedOutPage(model(), signedOut, true, m_clock);
    EXPECT_TRUE(signedOutPage.gatherInputs(m_clock.now()).isStale);
}

TEST_F(OtherMacAccountViewTest, WithTheServiceOffThePageDrawsFromTheAccountAlone)
{
    const sync::OtherMacAccounts::Account account = shownOnB();
    // The account is read first, while the service still runs. The preference is then applied by
    // updateActivation, and the page is left with its own copy of the account: no dashboard, no
    // sparkline, just one card per window.
    m_preferences.setBool(sync::OtherMacAccountsService::kEnabledKey, false);
    m_serviceB.updateActivation();
    OtherMacAccountView page(model(), account, true, m_clock);
    const OtherMacAccountView::PageInputs inputs = page.gatherInputs(m_clock.now());
    EXPECT_FALSE(inputs.dashboard);
    EXPECT_FALSE(inputs.sparkline);
    EXPECT_EQ(otherMacCardIDs(*page.stack()),
              (QStringList{QStringLiteral("fiveHourSession"), QStringLiteral("weeklyLimit")}));
}

// Finds the panel named after the card id, then the usage card inside it, and returns null if
// either is missing. The result points into the card, so it is valid only as long as that card
// lives.
const kit::UsageCardContent* otherMacUsageCard(const QWidget& page, const QString& id)
{
    const auto* panel = page.findChild<QWidget*>(id);
    const auto* card = panel ? panel->findChild<kit::UsageCard*>() : nullptr;
    return card ? &card->content() : nullptr;
}

TEST_F(OtherMacAccountViewTest, FromTheRecordsWindowsOnlyTheFirstCardCarriesTheRecordsLevel)
{
    const sync::OtherMacAccounts::Account account = shownOnB();
    m_preferences.setBool(sync::OtherMacAccountsService::kEnabledKey, false);
    m_serviceB.updateActivation();
    m_clock.setNow(account.measuredAt);
    OtherMacAccountView page(model(), account, true, m_clock);
    const kit::UsageCardContent* session =
        otherMacUsageCard(page, QStringLiteral("fiveHourSession"));
    const kit::UsageCardContent* weekly = otherMacUsageCard(page, QStringLiteral("weeklyLimit"));
    ASSERT_NE(session, nullptr);
    ASSERT_NE(weekly, nullptr);
    EXPECT_EQ(session->title, QStringLiteral("5-Hour Session"));
    EXPECT_EQ(session->usedPercent, 78.0);
    EXPECT_EQ(session->dangerLevel, core::MenuBarDangerLevel::Caution); // A's record: level 2
    // "Weekly" and not "Weekly Limit", the title on A's limit card: the content was made from the
    // window. The level 1 on that limit card is absent for the same reason.
    EXPECT_EQ(weekly->title, QStringLiteral("Weekly"));
    EXPECT_EQ(weekly->dangerLevel, std::nullopt);
    EXPECT_TRUE(renderedOtherMac(page, 340).save(
        quillmere::testing::renderFile(QStringLiteral("other-computer-page-windows.png"))));
}

TEST_F(OtherMacAccountViewTest, AClaudeWindowPastItsResetIsDrawnEmpty)
{
    const sync::OtherMacAccounts::Account account = shownOnB();
    m_preferences.setBool(sync::OtherMacAccountsService::kEnabledKey, false);
    m_serviceB.updateActivation();
    m_clock.setNow(account.measuredAt + 7200); // A's session window resets now
    OtherMacAccountView page(model(), account, true, m_clock);
    const kit::UsageCardContent* session =
        otherMacUsageCard(page, QStringLiteral("fiveHourSession"));
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->usedPercent, 0.0);
    EXPECT_TRUE(session->isIdle);
    EXPECT_EQ(session->resetText, QStringLiteral("Unknown"));
    // The session is the first window and would carry the record's level, but an emptied window
    // drops it.
    EXPECT_EQ(session->dangerLevel, std::nullopt);
    const kit::UsageCardContent* weekly = otherMacUsageCard(page, QStringLiteral("weeklyLimit"));
    ASSERT_NE(weekly, nullptr);
    // The weekly window still has 3 days less 7200 s to run, so it keeps its figure. The emptying
    // is decided per window, not for the whole page.
    EXPECT_EQ(weekly->usedPercent, 41.0);
    EXPECT_FALSE(weekly->isIdle);
}

TEST_F(OtherMacAccountViewTest, TurningTheForecastOffRedrawsThePageWithoutIt)
{
    const sync::OtherMacAccounts::Account account = shownOnB();
    OtherMacAccountView page(model(), account, true, m_clock);
    const kit::UsageCardContent* before =
        otherMacUsageCard(page, QStringLiteral("fiveHourSession"));
    ASSERT_NE(before, nullptr);
    EXPECT_TRUE(before->pace.has_value());
    // No events are processed between this write and the next lookup, so the page must redraw
    // while the preference is being set. The content pointer taken before belongs to the replaced
    // stack and isn't read again.
    m_preferences.setBool(QStringLiteral("QM.showForecast"), false);
    // The page drew a new card stack; the old one waits for deletion.
    const kit::UsageCardContent* after =
        otherMacUsageCard(*page.stack(), QStringLiteral("fiveHourSession"));
    ASSERT_NE(after, nullptr);
    EXPECT_FALSE(after->pace.has_value());
}

TEST_F(OtherMacAccountViewTest, HidingACardKindRedrawsThePageWithTheNote)
{
    const sync::OtherMacAccounts::Account account = shownOnB();
    OtherMacAccountView page(model(), account, true, m_clock);
    // Tells three cases apart: no value for a card without a note, the note's text, and "<no
    // card>" if the card has left the stack. It asks for page.stack() on each call because a
    // redraw replaces the stack.
    const auto dailyNote = [&page] {
        for (const core::PopoverCard& card : page.stack()->cards()) {
            if (card.id == QStringLiteral("dailyUsage")) {
                return card.hiddenBy;
            }
        }
        return std::optional<QString>(QStringLiteral("<no card>"));
    };
    EXPECT_EQ(dailyNote(), std::nullopt);
    // True hides the card kind. The profile must match the page, which was built as primary. The
    // card stays in the stack and carries the note.
    model().accountPreferences().setCard(accounts::FlyoutCard::DailyUsage, true,
                                         accounts::AccountCardProfile::Primary);
    EXPECT_EQ(dailyNote(), QStringLiteral("Hidden on this account in Multi-Account"));
}

TEST_F(OtherMacAccountViewTest, AnOpenPageFollowsANewReadingOfItsAccount)
{
    const sync::OtherMacAccounts::Account account = shownOnB();
    OtherMacAccountView page(model(), account, true, m_clock);
    // 150 s of warm-up and 750 s more: the first reading is 900 s old, stale.
    m_clock.advance(750);
    ASSERT_TRUE(page.gatherInputs(m_clock.now()).isStale);
    // Kept only to compare addresses at the end; it must not be followed once the page has drawn
    // again.
    const PopoverCardStack* before = page.stack();

    // The same account id as in the first reading is what links the new one to the open page.
    publishA(payloadA(m_clock.now()), {{QStringLiteral("claude"), QStringLiteral("acct-a")}});

    // The envelope keeps whole seconds.
    EXPECT_NEAR(page.account().measuredAt.secondsSince1970, m_clock.now().secondsSince1970, 1.0);
    EXPECT_FALSE(page.gatherInputs(m_clock.now()).isStale);
    EXPECT_NE(page.stack(), before); // drawn again
}

TEST_F(OtherMacAccountViewTest, AHiddenCardKindCarriesTheHiddenNote)
{
    const sync::OtherMacAccounts::Account account = shownOnB();
    model().accountPreferences().setCard(accounts::FlyoutCard::DailyUsage, true,
                                         accounts::AccountCardProfile::Secondary);
    // The third argument picks the profile whose hidden cards apply: false is Secondary, true is
    // Primary. The card is hidden for Secondary alone, so only this page has a note.
    OtherMacAccountView secondary(model(), account, false, m_clock);
    OtherMacAccountView primary(model(), account, true, m_clock);
    EXPECT_EQ(secondary.hiddenNote(accounts::FlyoutCard::DailyUsage),
              QStringLiteral("Hidden on this account in Multi-Account"));
    EXPECT_FALSE(primary.hiddenNote(accounts::FlyoutCard::DailyUsage));
}

// --- limit cards -------------------------------------------------------------------------

struct LimitCardCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    // Also picks the window's length: 18000 s for "session", 604800 s for anything else.
    const char* id;
    double used;
    double elapsedShare; // of the window at now
    std::optional<const char*> rateColor;
    std::optional<const char*> rateDeltaText;
    bool stale;
    std::optional<QString> expectedRate;
    std::optional<QColor> expectedColor;
};

// These must stay above the table: it copies them during static initialisation, which runs in
// order of definition within a source file.
const QColor kOtherMacRed = QColor::fromRgb(255, 59, 48);
const QColor kOtherMacOrange = QColor::fromRgb(255, 149, 0);
const QColor kOtherMacGreen = QColor::fromRgb(52, 199, 89);
const QColor kOtherMacGray = QColor::fromRgb(142, 142, 147);

// The same 20-point lead is red for the session and orange for the week. The rows with a sent "9%"
// would compute to 20 %, so they show that a sent text wins; a colour name that isn't known ends
// up green, even with the window ahead.
const LimitCardCase kLimitCardCases[] = {
    // 60 % used with 40 % of five hours gone: 20 points ahead, red for the session.
    {"SessionAheadIsRed",
     "session",
     60,
     0.4,
     {},
     {},
     false,
     QStringLiteral("\u25b220%"),
     kOtherMacRed},
    {"WeeklyAheadIsOrange",
     "weekly",
     60,
     0.4,
     {},
     {},
     false,
     QStringLiteral("\u25b220%"),
     kOtherMacOrange},
    {"BehindIsGreen",
     "session",
     20,
     0.4,
     {},
     {},
     false,
     QStringLiteral("\u25bc20%"),
     kOtherMacGreen},
    {"GrayStaysGray", "session", 60, 0.4, "gray", "\u25b29%", false, QStringLiteral("\u25b29%"),
     kOtherMacGray},
    {"UnknownColourFallsBack", "session", 60, 0.4, "violet", "\u25b29%", false,
     QStringLiteral("\u25b29%"), kOtherMacGreen},
    {"StaleComputesNothing", "session", 60, 0.4, {}, {}, true, std::nullopt, std::nullopt},
};

class OtherMacLimitCardTest : public ::quillmere::testing::TableTest<LimitCardCase> {};

TABLE_TEST_P(OtherMacLimitCardTest, RateTextAndColour)
{
    const LimitCardCase& c = GetParam();
    // A fixed instant makes the sums the same on each run.
    const base::Instant now = base::Instant::fromSecondsSince1970(1'800'000'000);
    const double length = QString::fromLatin1(c.id) == QStringLiteral("session") ? 18000 : 604800;
    // With a share of 0.4 the session resets in 18000 * 0.6 = 10800 s, so 7200 s of it are gone.
    const base::Instant reset = now + length * (1.0 - c.elapsedShare);
    sync::OtherMacAccounts::Limit row;
    row.id = QString::fromLatin1(c.id);
    row.usedPercent = c.used;
    row.resetAt = reset;
    row.durationSeconds = length;
    // Copied only if given, so that the row's own optional stays empty and the computing path is
    // taken.
    if (c.rateColor) {
        row.rateColor = QString::fromUtf8(*c.rateColor);
    }
    if (c.rateDeltaText) {
        row.rateDeltaText = QString::fromUtf8(*c.rateDeltaText);
    }
    providers::claude::UsageLimits limits;
    // One window serves as both the five-hour and the seven-day limit, so only the row's id can
    // lead to a different colour.
    const providers::claude::UsageWindow window(c.used, std::nullopt, reset.toIso8601());
    limits.five_hour = window;
    limits.seven_day = window;
    OtherMacAccountView::LimitChoices choices;
    choices.isStale = c.stale;
    choices.showsDecimals = false;
    const kit::UsageCardContent content =
        OtherMacAccountView::limitCardContent(row, limits, choices, now);
    EXPECT_EQ(content.rateDeltaText, c.expectedRate);
    EXPECT_EQ(content.rateIndicatorColor, c.expectedColor);
    // Checked for the stale row too: staleness removes the rate but not the elapsed share. The -1
    // makes a missing value fail the comparison, since no share in the table is negative.
    EXPECT_EQ(content.elapsedPercent.value_or(-1), c.elapsedShare * 100.0);
}

INSTANTIATE_TABLE(Cases, OtherMacLimitCardTest, kLimitCardCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::ui::popover
