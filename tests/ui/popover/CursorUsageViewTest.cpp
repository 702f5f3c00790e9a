/*
 * Tests the Cursor pane, its activity cards and the small text functions behind them. Pane tests
 * go through a fixture that connects view models to a local reply host, a temporary home and a
 * fixed clock; a test writes credentials and answers, refreshes the model and then builds a view
 * from it. Activity cards need no model: cursorViewActivity makes their data, and the cards are
 * laid out in a plain host widget. Several tests measure real geometry, so they show the window
 * and process events before they read positions.
 */
#include "ui/popover/CursorUsageView.h"

#include "accounts/AccountPreferences.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "providers/ReplyTable.h"
#include "providers/cursor/CursorAccountStore.h"
#include "providers/cursor/CursorOwnSession.h"
#include "providers/cursor/CursorSignInService.h"
#include "providers/cursor/CursorTestTokens.h"
#include "providers/cursor/CursorUsageViewModel.h"
#include "support/DigitCells.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "support/TestPaths.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/popover/CursorActivityCards.h"
#include "ui/popover/CursorSignInButton.h"
#include "ui/popover/PopoverCardStack.h"
#include "ui/popover/PopoverFitWindow.h"

#include <QApplication>
#include <QCoroTask>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace quillmere::ui {
namespace {

namespace replies = quillmere::testing::replies;
using providers::cursor::CursorUsageData;
using providers::cursor::CursorUsageSummary;
using providers::cursor::CursorUsageViewModel;
using Content = CursorUsageView::Content;

const std::string kCursorViewUsage = "/api/dashboard/get-current-period-usage";
// 2026-03-08T20:00:00Z.
const base::Instant kCursorViewNow = base::Instant::fromSecondsSince1970(1773000000);

// Builds a usage reply whose billing cycle has the present at its middle: half of cycleDays lies
// on each side, 43200 seconds being half a day. With 30 days the cycle starts at 1771704000000 ms
// and ends at 1774296000000 ms. With 0 days start and end coincide, which gives a reply without a
// usable cycle. plan must be a complete JSON object.
std::string cursorViewBody(const std::string& plan, double cycleDays = 30)
{
    // The reply carries times as quoted milliseconds; the cast drops the fraction so that
    // to_string writes a plain integer.
    const auto ms = [](double seconds) {
        return std::to_string(static_cast<qint64>(seconds * 1000));
    };
    const double start = 1773000000.0 - cycleDays * 43200.0;
    const double end = 1773000000.0 + cycleDays * 43200.0;
    return R"({"billingCycleStart":")" + ms(start) + R"(","billingCycleEnd":")" + ms(end) +
           R"(","planUsage":)" + plan + "}";
}

class CursorUsageViewTest : public ::testing::Test {
protected:
    CursorUsageViewTest()
        : signIn(clock, providers::cursor::CursorSignInHosts{host.base(), host.base()})
    {
        host.answer("/api/auth/stripe", replies::json(R"({"membershipType":"pro"})"));
    }

    // Gives each model the same clock, preferences, store and sign-in service, but a session
    // object of its own. The raw pointers lead to fixture members, so no model may outlive them.
    CursorUsageViewModel::Environment environment()
    {
        CursorUsageViewModel::Environment environment;
        environment.clock = &clock;
        environment.preferences = &preferences;
        environment.accountPreferences = &accountPreferences;
        environment.hosts =
            providers::cursor::CursorHosts{host.base(), QStringLiteral("https://cursor.com")};
        environment.sessions = std::make_shared<providers::cursor::CursorSessionSource>(
            home.path(), home.file(QStringLiteral(".config")), &keyring.secrets());
        environment.session =
            std::make_shared<providers::cursor::CursorOwnSession>(QStringLiteral("cursor-session"));
        environment.accountStore = &store;
        environment.signIn = &signIn;
        environment.configHome = home.file(QStringLiteral(".config"));
        environment.home = home.path();
        return environment;
    }
    // Made at first use and then kept, so a test can write files first and later calls still reach
    // the model that was refreshed. No account is passed, which makes this the main one.
    CursorUsageViewModel& main()
    {
        if (!m_main) {
            m_main = std::make_unique<CursorUsageViewModel>(std::nullopt, environment());
        }
        return *m_main;
    }
    // The model of an added account, made once like main() but with an account of its own. Files
    // that readPlan writes for the main account are not its session.
    CursorUsageViewModel& added()
    {
        if (!m_added) {
            accounts::AppAccount account;
            account.id = QStringLiteral("cursor-0a1b2c3d");
            account.kind = accounts::AccountKind::Cursor;
            account.configDir = QStringLiteral("/cursor-0a1b2c3d");
            account.index = 2;
            m_added = std::make_unique<CursorUsageViewModel>(account, environment());
        }
        return *m_added;
    }
    // Signs the main account in, sets the usage reply and waits for the refresh. On return main()
    // holds the plan; a view built earlier is not what the tests look at.
    void readPlan(const std::string& plan, double cycleDays = 30)
    {
        const QString token = quillmere::testing::cursorTokenFor(QStringLiteral("auth0|user_7"));
        home.write(QStringLiteral(".cursor/auth.json"),
                   R"({"accessToken":")" + token.toUtf8() + R"("})");
        host.answer(kCursorViewUsage, replies::json(cursorViewBody(plan, cycleDays)));
        QCoro::waitFor(main().refresh());
    }
    // Makes a new view at each call, so it reflects the model as it is now.
    std::unique_ptr<CursorUsageView> view(CursorUsageViewModel& model)
    {
        return std::make_unique<CursorUsageView>(model, preferences, signIn,
                                                 popover::CardStackPlace(), true);
    }
    // Ids of the visible cards in stack order, empty when the pane has no stack.
    static QStringList shownCards(const QWidget& widget)
    {
        QStringList ids;
        if (const auto* stack = widget.findChild<popover::PopoverCardStack*>()) {
            for (const core::PopoverCard& card : stack->visibleCards()) {
                ids.append(card.id);
            }
        }
        return ids;
    }
    // Finds the title inside the named part. An absent part or title gives an empty string, so a
    // comparison with the expected title fails instead of following a null pointer.
    static QString titleOf(const QWidget& widget, const char* objectName)
    {
        const QWidget* part = widget.findChild<QWidget*>(QString::fromLatin1(objectName));
        const QLabel* title = part ? part->findChild<QLabel*>(QStringLiteral("title")) : nullptr;
        return title ? title->text() : QString();
    }
    // Draws the pane of `model` 340 wide, built once in the light and once in a dark palette.
    void shoot(CursorUsageViewModel& model, const char* name)
    {
        const QPalette light = QApplication::palette();
        for (const bool dark : {false, true}) {
            if (dark) {
                // The palette is changed before the view is built, so colours the view takes at
                // construction are the dark ones as well.
                QPalette palette = light;
                palette.setColor(QPalette::Window, QColor(30, 30, 32));
                palette.setColor(QPalette::WindowText, QColor(235, 235, 240));
                palette.setColor(QPalette::Base, QColor(44, 44, 46));
                palette.setColor(QPalette::Button, QColor(58, 58, 60));
                palette.setColor(QPalette::ButtonText, QColor(235, 235, 240));
                palette.setColor(QPalette::Text, QColor(235, 235, 240));
                QApplication::setPalette(palette);
            }
            const auto widget = view(model);
            widget->setAutoFillBackground(true);
            const int height = widget->heightForWidth(340);
            widget->resize(340, height > 0 ? height : widget->sizeHint().height());
            const QImage image = widget->grab().toImage();
            // Put back as soon as the picture is taken, because the palette belongs to the
            // application and would carry over into later tests.
            QApplication::setPalette(light);
            EXPECT_GT(image.height(), 40);
            image.save(quillmere::testing::renderFile(
                QStringLiteral("cursor-view-%1%2.png")
                    .arg(QString::fromLatin1(name), dark ? QStringLiteral("-dark") : QString())));
        }
    }

    // Later members use earlier ones: preferences needs home, the account preferences and the
    // store need preferences, signIn needs clock and host. The models come last and are therefore
    // destroyed first.
    quillmere::testing::TempHome home;
    quillmere::testing::ScopedKeyring keyring;
    quillmere::testing::ReplyHost host;
    base::Preferences preferences{home.file(QStringLiteral("preferences.json"))};
    accounts::AccountPreferences accountPreferences{preferences};
    providers::cursor::CursorAccountStore store{preferences};
    base::ManualClock clock{kCursorViewNow};
    providers::cursor::CursorSignInService signIn;
    std::unique_ptr<CursorUsageViewModel> m_main;
    std::unique_ptr<CursorUsageViewModel> m_added;
};

TEST_F(CursorUsageViewTest, NothingReadShowsNoUsageData)
{
    // Without a refresh the model knows nothing yet, which is a different state from having looked
    // and found no session.
    EXPECT_EQ(CursorUsageView::content(main()), Content::noData);
    const auto widget = view(main());
    EXPECT_EQ(titleOf(*widget, "emptyState"), QStringLiteral("No usage data"));
    shoot(main(), "no-data");
}

TEST_F(CursorUsageViewTest, NoSessionWaitsForCursor)
{
    // The temporary home holds no Cursor files, so the refresh finds no session.
    QCoro::waitFor(main().refresh());
    EXPECT_EQ(CursorUsageView::content(main()), Content::waiting);
    const auto widget = view(main());
    EXPECT_EQ(titleOf(*widget, "waiting"), QStringLiteral("Waiting for Cursor"));
    shoot(main(), "waiting");
}

TEST_F(CursorUsageViewTest, EncryptedSignInOffersOurOwnWithoutALink)
{
    // The state file lies where Cursor would keep it under the config directory, but its sign-in
    // cannot be read. An assertion, since without the file the test would see the waiting pane
    // instead.
    ASSERT_TRUE(quillmere::testing::writeEncryptedCursorState(
        home.file(QStringLiteral(".config/Cursor/User/globalStorage/state.vscdb"))));
    QCoro::waitFor(main().refresh());
    const auto widget = view(main());
    EXPECT_EQ(titleOf(*widget, "encryptedCard"), QStringLiteral("Cursor's sign-in is encrypted"));
    const auto* copy = widget->findChild<QPushButton*>(QStringLiteral("copyLink"));
    ASSERT_NE(copy, nullptr);
    // isHidden() asks whether the button itself was hidden; isVisible() would be false here
    // anyway, as the view is never shown.
    EXPECT_TRUE(copy->isHidden());
    shoot(main(), "encrypted");
}

TEST_F(CursorUsageViewTest, SignedOutAccountOffersTheLink)
{
    // An added account without a session has been signed out, where the main account in the same
    // position waits for Cursor.
    QCoro::waitFor(added().refresh());
    EXPECT_EQ(CursorUsageView::content(added()), Content::signedOut);
    const auto widget = view(added());
    EXPECT_EQ(titleOf(*widget, "signedOutCard"), QStringLiteral("Cursor signed this account out"));
    const auto* copy = widget->findChild<QPushButton*>(QStringLiteral("copyLink"));
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->isHidden());
    const auto* status = widget->findChild<QLabel*>(QStringLiteral("status"));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text(), QStringLiteral("Opens cursor.com. If your browser is signed in to "
                                             "another account, use Copy link and open it in a "
                                             "private window."));
    shoot(added(), "signed-out");
}

TEST_F(CursorUsageViewTest, DollarPlanShowsSpendAndDetails)
{
    // Amounts are in cents: 1234 is $12.34 and 2000 is $20.
    readPlan(R"({"totalSpend":1234,"limit":2000,"remaining":766})");
    EXPECT_EQ(CursorUsageView::content(main()), Content::plan);
    const auto widget = view(main());
    EXPECT_EQ(shownCards(*widget), (QStringList{"monthlySpending", "dailyUsage", "spending"}));
    const QList<CursorDetailRow> rows = CursorUsageView::detailRows(main());
    // Stops the test before the rows are indexed, should there be fewer of them.
    ASSERT_GE(rows.size(), 3);
    EXPECT_EQ(rows[0], (CursorDetailRow{"Spent", "$12.34", QStringLiteral("/ $20 included")}));
    EXPECT_EQ(rows[1], (CursorDetailRow{"Remaining", "$7.66", std::nullopt}));
    EXPECT_EQ(rows[2], (CursorDetailRow{"Cycle", "15d elapsed", QStringLiteral("/ 30d"), true}));
    const kit::UsageCardContent card = CursorUsageView::planCardContent(main(), true);
    EXPECT_EQ(card.title, QStringLiteral("Monthly Spending"));
    // 1234 of 2000 is 61.7 %. The division happens in floating point, hence the tolerance.
    EXPECT_NEAR(card.usedPercent, 61.7, 1e-9);
    EXPECT_EQ(card.elapsedPercent, 50.0);
    EXPECT_TRUE(card.pace.has_value());
    // The details' values and their limits set their digits in cells.
    for (const char* figure : {"$12.34", "/ $20 included", "$7.66"}) {
        EXPECT_TRUE(quillmere::testing::setsDigitsInCells(*widget, QString::fromLatin1(figure)));
    }
    shoot(main(), "dollar-plan");
}

TEST_F(CursorUsageViewTest, WholeDollarLimitTakesAHalfToTheEvenDollar)
{
    // 2050 cents is $20.50, a tie that goes to the even 20, not 21. The spend keeps its cents and
    // is not rounded.
    readPlan(R"({"totalSpend":1250,"limit":2050,"remaining":800})");
    const QList<CursorDetailRow> rows = CursorUsageView::detailRows(main());
    ASSERT_GE(rows.size(), 1);
    EXPECT_EQ(rows[0], (CursorDetailRow{"Spent", "$12.50", QStringLiteral("/ $20 included")}));
    shoot(main(), "half-dollar-limit");
}

TEST_F(CursorUsageViewTest, NothingSpentHasNoPace)
{
    // At zero spend there is nothing to project, so the elapsed share is left out too, although
    // the cycle is half over.
    readPlan(R"({"totalSpend":0,"limit":2000,"remaining":2000})");
    const kit::UsageCardContent card = CursorUsageView::planCardContent(main(), true);
    EXPECT_EQ(card.rateDeltaText, std::nullopt);
    EXPECT_EQ(card.rateIndicatorColor, std::nullopt);
    EXPECT_EQ(card.elapsedPercent, std::nullopt);
    EXPECT_EQ(card.pace, std::nullopt);
}

TEST_F(CursorUsageViewTest, ForecastOffKeepsTheDeltaWithoutPace)
{
    readPlan(R"({"totalSpend":500,"limit":2000,"remaining":1500})");
    // The second argument switches the forecast. Only the pace goes with it; the elapsed share and
    // the delta remain.
    const kit::UsageCardContent card = CursorUsageView::planCardContent(main(), false);
    EXPECT_EQ(card.pace, std::nullopt);
    EXPECT_TRUE(card.rateDeltaText.has_value());
    EXPECT_EQ(card.elapsedPercent, 50.0);
}

// A length of cycle and the title that a percent plan gets from it.
struct CursorTitleCase {
    const char* name;
    double cycleDays;
    const char* title;
};

// Eight days still count as a week. A cycle of no length falls back to the general title rather
// than the weekly one.
const CursorTitleCase kCursorTitleCases[] = {
    {"SevenDays", 7, "Weekly Usage"},
    {"EightDays", 8, "Weekly Usage"},
    {"ThirtyDays", 30, "Included Usage"},
    {"NoCycle", 0, "Included Usage"},
};

// Takes the fixture from one base and the table row from the other, so each case refreshes a model
// of its own.
class CursorTitleTest : public CursorUsageViewTest,
                        public ::quillmere::testing::TableRow<CursorTitleCase> {};

TABLE_TEST_P(CursorTitleTest, PercentPlanTitleFollowsTheCycle)
{
    readPlan(R"({"totalPercentUsed":40,"autoPercentUsed":30,"apiPercentUsed":0.4})",
             GetParam().cycleDays);
    EXPECT_EQ(providers::cursor::planCardTitle(main()), QString::fromLatin1(GetParam().title));
}

INSTANTIATE_TABLE(Cases, CursorTitleTest, kCursorTitleCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(CursorUsageViewTest, PercentPlanSplitsAutoAndApi)
{
    readPlan(R"({"totalPercentUsed":40,"autoPercentUsed":30,"apiPercentUsed":0.4})", 7);
    const QList<CursorDetailRow> rows = CursorUsageView::detailRows(main());
    ASSERT_GE(rows.size(), 4);
    EXPECT_EQ(rows[0], (CursorDetailRow{"Used", "40%", QStringLiteral("of included usage")}));
    EXPECT_EQ(rows[1], (CursorDetailRow{"Auto & Composer", "30%", std::nullopt, true}));
    // Below one percent a decimal is kept, so a small share does not read as 0%.
    EXPECT_EQ(rows[2], (CursorDetailRow{"API", "0.4%", std::nullopt}));
    const auto widget = view(main());
    shoot(main(), "percent-plan");
}

// "Used" repeats the usage card's figure and is cut as the card cuts it; the split rows are
// shown nowhere else and round to the nearest whole number.
TEST_F(CursorUsageViewTest, OnlyTheUsedRowCutsItsPercent)
{
    // 12.5 stands in two places on purpose: the same number reads 12% when cut and 13% when
    // rounded.
    readPlan(R"({"totalPercentUsed":12.5,"autoPercentUsed":12.5,"apiPercentUsed":61.5})", 7);
    const QList<CursorDetailRow> rows = CursorUsageView::detailRows(main());
    ASSERT_GE(rows.size(), 3);
    EXPECT_EQ(rows[0], (CursorDetailRow{"Used", "12%", QStringLiteral("of included usage")}));
    EXPECT_EQ(rows[1], (CursorDetailRow{"Auto & Composer", "13%", std::nullopt, true}));
    EXPECT_EQ(rows[2], (CursorDetailRow{"API", "62%", std::nullopt}));
}

TEST_F(CursorUsageViewTest, SessionWithoutLimitShowsActivityOrItsPlaceholder)
{
    // A spend without a limit gives no share to show, so the pane falls back to activity.
    readPlan(R"({"totalSpend":100})");
    EXPECT_EQ(CursorUsageView::content(main()), Content::activityOnly);
    const auto widget = view(main());
    // Cursor keeps nothing on this computer: no card, and the placeholder says so.
    EXPECT_TRUE(shownCards(*widget).isEmpty());
    EXPECT_EQ(titleOf(*widget, "emptyState"), QStringLiteral("No activity yet"));
    shoot(main(), "activity-only");
}

struct CursorPercentCase {
    const char* name;
    double percent;
    const char* text;
};

// Zero and below read as a plain 0%, values under 1 keep one decimal, and from 1 on whole numbers
// are shown. The upper rule can reach 100% before the limit is used up: 99.9 does.
const CursorPercentCase kCursorPercentCases[] = {
    {"Negative", -3, "0%"},
    {"Zero", 0, "0%"},
    {"BelowOne", 0.4, "0.4%"},
    // From 1 on the nearest whole number, halves away from zero.
    {"HalfGoesUp", 12.5, "13%"},
    {"BelowHalfGoesDown", 61.49, "61%"},
    {"JustBelowWhole", 99.9, "100%"},
    {"Whole", 40, "40%"},
    {"OneIsWhole", 1, "1%"},
    // "%.1f%%" takes a half to the even tenth.
    {"QuarterGoesToEvenTenth", 0.25, "0.2%"},
};

class CursorPercentTest : public ::quillmere::testing::TableTest<CursorPercentCase> {};

TABLE_TEST_P(CursorPercentTest, FormatsAsThePaneShows)
{
    EXPECT_EQ(CursorUsageView::formatCursorPercent(GetParam().percent),
              QString::fromLatin1(GetParam().text));
}

INSTANTIATE_TABLE(Cases, CursorPercentTest, kCursorPercentCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct CursorModelCase {
    const char* name;
    const char* model;
    const char* shortName;
};

// A vendor before the slash is dropped, known families are shortened and other names keep their
// last piece. The match is case-sensitive, so "Claude-Opus" stays as it is.
const CursorModelCase kCursorModelCases[] = {
    {"ClaudeOpus", "claude-3-opus", "Opus"},
    {"ClaudeSonnetWithVendor", "anthropic/claude-sonnet-4", "Sonnet"},
    {"OpenAIO3", "openai/o3-mini", "o3"},
    {"LastPiece", "deepseek/deepseek-r1", "deepseek-r1"},
    {"CapitalClaude", "Claude-Opus", "Claude-Opus"},
    {"Gpt4o", "gpt-4o-mini", "GPT-4o"},
};

class CursorModelNameTest : public ::quillmere::testing::TableTest<CursorModelCase> {};

TABLE_TEST_P(CursorModelNameTest, ShortensKnownFamilies)
{
    EXPECT_EQ(popover::cursorShortModelName(QString::fromLatin1(GetParam().model)),
              QString::fromLatin1(GetParam().shortName));
}

INSTANTIATE_TABLE(Cases, CursorModelNameTest, kCursorModelCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(CursorWeekdayLabelTest, TwoLettersOrNothing)
{
    // Only the length is checked, because the letters may depend on the locale. Text that is not
    // an ISO date gives an empty label.
    EXPECT_EQ(popover::cursorWeekdayLabel(QStringLiteral("2026-03-09")).size(), 2);
    EXPECT_EQ(popover::cursorWeekdayLabel(QStringLiteral("09.03.2026")), QString());
    EXPECT_EQ(popover::cursorWeekdayLabel(QString()), QString());
}

// Data for the activity cards with the awkward cases built in: a day without lines, a conversation
// without a name, one without added lines and an AI share above 100. The first three need enough
// entries, so conversations must be at least 3 to include both special ones.
CursorUsageData cursorViewActivity(int conversations)
{
    CursorUsageData data;
    data.todayStats.date = QStringLiteral("2026-03-08");
    data.todayStats.tabSuggestedLines = 60;
    data.todayStats.tabAcceptedLines = 22;
    data.todayStats.composerSuggestedLines = 40;
    data.todayStats.composerAcceptedLines = 18;
    for (int day = 0; day < 7; ++day) {
        providers::cursor::CursorDailyStats stats;
        stats.date = QDate(2026, 3, 2).addDays(day).toString(Qt::ISODate);
        // The week runs from 2 to 8 March with 5, 10, 15, 0, 25, 30 and 35 lines; the gap falls on
        // 5 March.
        stats.tabAcceptedLines = day == 3 ? 0 : 5 * (day + 1);
        data.weekStats.append(stats);
    }
    for (int index = 0; index < conversations; ++index) {
        providers::cursor::CursorConversation conversation;
        conversation.id = QStringLiteral("c%1").arg(index);
        // The second conversation keeps an empty name, for which the card has to find a text.
        if (index != 1) {
            conversation.name = QStringLiteral("Refactor the session source, step %1").arg(index);
        }
        conversation.model = QStringLiteral("claude-4-sonnet");
        conversation.mode = QStringLiteral("agent");
        // Gives 12, 24, 0, 48 and 60 for the first five, which is where the expected "+12" and
        // "+60" come from.
        conversation.totalLinesAdded = index == 2 ? 0 : 12 * (index + 1);
        data.todayConversations.append(conversation);
    }
    data.recentAttribution.aiPercentage = 140;
    data.recentAttribution.commitCount = 20;
    data.recentAttribution.tabLinesAdded = 120;
    data.recentAttribution.composerLinesAdded = 480;
    data.recentAttribution.humanLinesAdded = 90;
    data.primaryModel = QStringLiteral("claude-4-sonnet");
    return data;
}

TEST(CursorActivityCardsTest, EmptyDataOffersNoCard)
{
    EXPECT_TRUE(popover::cursorActivityCardIDs(CursorUsageData{}).isEmpty());
    CursorUsageData accepted;
    // A single non-zero figure is enough for today's card, and it brings no other card with it.
    accepted.todayStats.tabAcceptedLines = 2;
    EXPECT_EQ(popover::cursorActivityCardIDs(accepted), QStringList{"todayActivity"});
}

TEST(CursorActivityCardsTest, SevenConversationsShowFiveAndTheRest)
{
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    const CursorUsageData data = cursorViewActivity(7);
    EXPECT_EQ(popover::cursorActivityCardIDs(data),
              (QStringList{"todayActivity", "aiAttribution", "weeklyLines", "conversations"}));
    for (const QString& id : popover::cursorActivityCardIDs(data)) {
        // Each card is made as a child of the host, which owns and deletes it; the layout only
        // places it.
        layout->addWidget(popover::cursorActivityCard(id, data, &host));
    }
    QWidget* conversations = host.findChild<QWidget*>(QStringLiteral("conversations"));
    ASSERT_NE(conversations, nullptr);
    EXPECT_EQ(conversations->findChildren<QLabel*>(QStringLiteral("conversationName")).size(), 5);
    // Dividers stand between rows, not after the last: five rows need four.
    EXPECT_EQ(conversations->findChildren<QWidget*>(QStringLiteral("divider")).size(), 4);
    const auto* more = conversations->findChild<QLabel*>(QStringLiteral("more"));
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(more->text(), QStringLiteral("+2 more"));
    // Index 1 is the conversation without a name. findChildren lists the labels in the order in
    // which they were added, which matches the order of the data.
    EXPECT_EQ(conversations->findChildren<QLabel*>(QStringLiteral("conversationName"))[1]->text(),
              QStringLiteral("Unnamed"));
    const auto* rate = host.findChild<QLabel*>(QStringLiteral("acceptanceRate"));
    ASSERT_NE(rate, nullptr);
    // 22 + 18 accepted of 60 + 40 suggested lines is 40 of 100.
    EXPECT_EQ(rate->text(), QStringLiteral("40%"));
    const auto* share = host.findChild<QLabel*>(QStringLiteral("aiPercentage"));
    ASSERT_NE(share, nullptr);
    // The share is shown as the data gives it and is not capped at 100.
    EXPECT_EQ(share->text(), QStringLiteral("140%"));
    host.resize(340,
                host.heightForWidth(340) > 0 ? host.heightForWidth(340) : host.sizeHint().height());
    host.grab().toImage().save(
        quillmere::testing::renderFile(QStringLiteral("cursor-view-activity.png")));
}

// Today's figures, the AI share, the lines each source added and each conversation's lines set
// their digits in cells, so they line up and hold still whatever the font.
TEST(CursorActivityCardsTest, TheFiguresSetTheirDigitsInCells)
{
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    const CursorUsageData data = cursorViewActivity(5);
    for (const QString& id : popover::cursorActivityCardIDs(data)) {
        layout->addWidget(popover::cursorActivityCard(id, data, &host));
    }
    // 22 + 18 lines accepted of 100 suggested.
    for (const char* figure : {"40", "100", "140%", "+120", "+480", "+90", "+12", "+60"}) {
        EXPECT_TRUE(quillmere::testing::setsDigitsInCells(host, QString::fromLatin1(figure)));
    }
}

// The last width is narrower than the labels' longest words allow; it tests what the card does
// when it cannot fit.
const int kTodayFigureWidths[] = {340, 300, 260, 220};

class CursorTodayFiguresTest : public ::quillmere::testing::TableTest<int> {};

// Today's three figures keep their labels apart at any width the popover or the floating window
// gives the card: a gap between them, a label too long for its place wraps between its words,
// and the card is never wider than offered, nor ever wider than its labels' longest words need.
TABLE_TEST_P(CursorTodayFiguresTest, KeepTheirLabelsApart)
{
    const int width = GetParam();
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    // Without margins the card gets the full width under test.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(
        popover::cursorActivityCard(QStringLiteral("todayActivity"), cursorViewActivity(2), &host));
    host.resize(width, host.heightForWidth(width));
    host.show();
    QCoreApplication::processEvents();
    // Once shown, a window is held to its layout's minimum size, so at 220 it may come out wider
    // than asked. It must still fit in 260, the narrowest width that has to be met exactly.
    if (width >= 260) {
        EXPECT_EQ(host.width(), width);
    } else {
        EXPECT_LE(host.width(), 260);
    }
    QList<QLabel*> captions;
    // The outer loop runs over the texts from left to right, so captions ends up in visual order
    // whatever order the labels were created in.
    for (const QString& text : {QStringLiteral("Lines accepted"), QStringLiteral("Lines suggested"),
                                QStringLiteral("Conversations")}) {
        for (QLabel* label : host.findChildren<QLabel*>()) {
            if (label->text() == text) {
                captions.append(label);
            }
        }
    }
    // The loop below would pass with nothing to compare, so a missing or duplicated caption has to
    // stop the test here.
    ASSERT_EQ(captions.size(), 3);
    for (qsizetype i = 0; i + 1 < captions.size(); ++i) {
        const QRect left = captions[i]->geometry();
        const QRect right = captions[i + 1]->geometry();
        // right() is the last column inside, hence the -1: a label ending at column 99 and the
        // next starting at 108 have 8 free columns between them.
        EXPECT_GE(right.left() - left.right() - 1, 8)
            << captions[i]->text().toStdString() << " at " << width;
    }
    host.grab().toImage().save(
        quillmere::testing::renderFile(QStringLiteral("cursor-today-figures-%1.png").arg(width)));
}

INSTANTIATE_TABLE(Widths, CursorTodayFiguresTest, kTodayFigureWidths,
                  [](const auto& c) { return std::to_string(c.param); });

// Whether `label` shows all of its text: whole on one line, or wrapped between its words with
// every word and every line in view.
bool readsWhole(const QLabel& label)
{
    // An eliding label keeps its full text in text() even when it draws a shortened one, so the
    // two are compared directly.
    if (const auto* elided = dynamic_cast<const kit::ElidedLabel*>(&label)) {
        return elided->shownText() == label.text();
    }
    const int room = label.contentsRect().width();
    if (!label.wordWrap()) {
        return room >= label.sizeHint().width();
    }
    const QFontMetrics metrics(label.font());
    // Wrapping happens only between words, so one word wider than the label is cut however many
    // lines there are. Height alone would not reveal that.
    for (const QString& word : label.text().split(u' ')) {
        if (metrics.horizontalAdvance(word) > room) {
            return false;
        }
    }
    return label.height() >= label.heightForWidth(label.width());
}

// Fixes the application's font for the test, because label widths depend on it and the desktop's
// own font would make the result vary.
class CursorTodayFitTest : public ::quillmere::testing::TableTest<popover::PopoverLook> {
protected:
    CursorTodayFitTest()
        : m_font(QApplication::font())
    {
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
    }
    ~CursorTodayFitTest() override { QApplication::setFont(m_font); }

    const QFont m_font;
};

// In the popover, as a desktop with DejaVu fonts shows it at its base width, each of today's
// figures has its label whole under it, on one line or on two.
TABLE_TEST_P(CursorTodayFitTest, EveryLabelReadsWhole)
{
    const popover::PopoverLook& c = GetParam();
    popover::PopoverFitWindow fit(c);
    QWidget& window = fit.window;
    QWidget* card = popover::cursorActivityCard(QStringLiteral("todayActivity"),
                                                cursorViewActivity(2), &window);
    fit.layout->addWidget(card);
    // Fonts and styles are settled before any size is asked for, otherwise the hint could be
    // measured with the wrong font.
    window.ensurePolished();
    QApplication::processEvents();
    // The popover grows to what its content cannot do without.
    const int base = fit.innerWidth();
    const int width = std::max(base, card->minimumSizeHint().width());
    // The card must get by with the base width: if its minimum were larger, the popover would have
    // to grow for it.
    EXPECT_EQ(width, base) << "the card asks for " << card->minimumSizeHint().width();
    // As tall as its width needs, the way the popover's scrolling column lays it out.
    window.resize(width + 16, window.heightForWidth(width + 16));
    window.show();
    QApplication::processEvents();
    int captions = 0;
    for (const QLabel* label : card->findChildren<QLabel*>()) {
        // Matches the two "Lines" captions and "Conversations"; the count afterwards shows that
        // none was overlooked, since a renamed label would otherwise skip its check.
        if (label->text().startsWith(QStringLiteral("Lines ")) ||
            label->text() == QStringLiteral("Conversations")) {
            ++captions;
            EXPECT_TRUE(readsWhole(*label)) << "cut: " << label->text().toStdString();
        }
    }
    EXPECT_EQ(captions, 3);
    window.grab().save(quillmere::testing::renderFile(
        QStringLiteral("cursor-today-fit-%1.png").arg(QString::fromLatin1(c.name))));
}

INSTANTIATE_TABLE(Cases, CursorTodayFitTest, popover::kPopoverLooks,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(CursorActivityCardsTest, ExactlyFiveConversationsHaveNoExtraLine)
{
    QWidget host;
    QWidget* card =
        popover::cursorActivityCard(QStringLiteral("conversations"), cursorViewActivity(5), &host);
    ASSERT_NE(card, nullptr);
    // Five is the most the card lists, so at exactly five there is no rest to count and a "+0
    // more" must not appear.
    EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("more")), nullptr);
    EXPECT_EQ(card->findChildren<QWidget*>(QStringLiteral("divider")).size(), 4);
}

} // namespace
} // namespace quillmere::ui
