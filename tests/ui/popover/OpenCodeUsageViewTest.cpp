/*
 * Drives the OpenCode card from cached data to drawn widgets. The usual path is to write a summary
 * to a cache file, have the model read it with loadCaches() and build a view, whose children are
 * found by object name. The plan and the preferences are set before the view that is to show them
 * is built. Time comes from one manual clock shared by the model and the views, so shares and
 * waiting times come out the same on each run. Two tests also put the card inside a host widget,
 * to see it take on the host's account colour.
 */
#include "ui/popover/OpenCodeUsageView.h"

#include "base/Clock.h"
#include "base/Preferences.h"
#include "core/UsageCacheFiles.h"
#include "core/UsagePace.h"
#include "providers/opencode/OpenCodeUsageViewModel.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "support/TestPaths.h"
#include "system/Symbols.h"
#include "ui/kit/Capsule.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/ProviderAccent.h"
#include "ui/kit/ShareBar.h"
#include "ui/kit/UsageCard.h"
#include "ui/popover/PopoverCardStack.h"

#include <QFrame>
#include <QImage>
#include <QJsonArray>
#include <QLabel>

#include <gtest/gtest.h>

namespace quillmere::ui {
namespace {

using providers::opencode::OpenCodeGoAccountUsage;
using providers::opencode::OpenCodeGoWindow;
using providers::opencode::OpenCodePlan;
using providers::opencode::OpenCodeUsageSummary;
using providers::opencode::OpenCodeUsageViewModel;

// The fixed present of these tests; resets and last uses are written as offsets from it.
const base::Instant kOpenCodeViewNow = base::Instant::fromSecondsSince1970(1774008000);

class OpenCodeUsageViewTest : public ::testing::Test {
protected:
    OpenCodeUsageViewTest()
    {
        // Set before the model is built, so that the model looks for OpenCode under the temporary
        // home from the start. The variable belongs to the whole process, which is why the
        // destructor removes it.
        qputenv("OPENCODE_DATA_DIR", home.file(QStringLiteral("oc")).toUtf8());
        OpenCodeUsageViewModel::Environment environment;
        environment.clock = &clock;
        environment.preferences = &preferences;
        model = std::make_unique<OpenCodeUsageViewModel>(environment);
    }
    ~OpenCodeUsageViewTest() override { qunsetenv("OPENCODE_DATA_DIR"); }

    // Returns the first label of that name, so where rows repeat a name it reads the first row. A
    // label that is missing gives a marker and not an empty text.
    QString text(const QWidget& view, const char* name) const
    {
        const auto* label = view.findChild<QLabel*>(QString::fromUtf8(name));
        return label ? label->text() : QStringLiteral("<missing>");
    }
    // Each call builds a new view, which reads the plan and preferences of that moment. The lambda
    // keeps `this`, so the view must not outlive the fixture.
    std::unique_ptr<OpenCodeUsageView> view()
    {
        return std::make_unique<OpenCodeUsageView>(*model, preferences,
                                                   [this] { return clock.now(); });
    }

    // The order matters: the preferences file lies in `home`, and `model`, declared last, is
    // destroyed first, while the clock and preferences it points to still exist.
    quillmere::testing::TempHome home;
    base::Preferences preferences{home.file(QStringLiteral("preferences.json"))};
    base::ManualClock clock{kOpenCodeViewNow};
    std::unique_ptr<OpenCodeUsageViewModel> model;
};

TEST_F(OpenCodeUsageViewTest, WithoutOpenCodeSaysItIsNotFound)
{
    const auto shown = view();
    EXPECT_EQ(text(*shown, "openCodeStateTitle"), QStringLiteral("OpenCode Not Found"));
    home.write(QStringLiteral("oc/account.json"), "{}");
    // The first view has already looked for OpenCode, so the clock is moved on before the second
    // look. OpenCodeStateTest writes the file before its only view and does without this step.
    clock.advance(30);
    const auto installed = view();
    EXPECT_EQ(text(*installed, "openCodeStateTitle"), QStringLiteral("No OpenCode Sessions Yet"));
}

TEST_F(OpenCodeUsageViewTest, GoPlanShowsItsWindowsTodayAndModels)
{
    OpenCodeUsageSummary summary;
    summary.totalMessages = 40;
    summary.todayMessages = 1;
    summary.todayTokens = 152'000;
    summary.todayCost = 1.25;
    summary.todaySessions = 1;
    summary.totalTokens = 2'400'000;
    summary.totalCost = 18.5;
    summary.totalSessions = 9;
    summary.detectedGo = true;
    summary.detectedZen = true;
    // The limits are 12, 30 and 60 dollars, so the shares are 5.4 / 12 = 45 %, 9 / 30 = 30 % and
    // 0.005 / 60, which is under 1 %. The monthly window has no known reset.
    summary.goWindows = {
        OpenCodeGoWindow{OpenCodeGoWindow::Kind::FiveHour, 5.4, kOpenCodeViewNow + 9000},
        OpenCodeGoWindow{OpenCodeGoWindow::Kind::Weekly, 9, kOpenCodeViewNow + 300000},
        OpenCodeGoWindow{OpenCodeGoWindow::Kind::Monthly, 0.005, std::nullopt}};
    // The models add up to the totals above: 30 + 10 messages, 14.0 + 4.5 dollars, and 2,100,000 +
    // 300,000 tokens.
    summary.models = {OpenCodeUsageSummary::ModelUsage{
                          QStringLiteral("opencode-go"), QStringLiteral("kimi-k2"), 30, 1'000'000,
                          200'000, 0, 900'000, 0, 14.0, kOpenCodeViewNow - 60},
                      OpenCodeUsageSummary::ModelUsage{
                          QStringLiteral("anthropic"), QStringLiteral("claude-sonnet-4"), 10,
                          200'000, 100'000, 0, 0, 0, 4.5, kOpenCodeViewNow - 3600}};
    // The model is fed through its own cache file, so this also checks that toJson() and the
    // reading side agree. loadCaches() has to come after the write.
    core::cache::writeCacheFile(summary.toJson(), QStringLiteral("opencode-summary"));
    model->loadCaches();
    auto shown = view();
    // Both Go and Zen are detected and no plan has been set: Go gives the card its name.
    EXPECT_EQ(text(*shown, "openCodePlan"), QStringLiteral("OpenCode Go"));
    EXPECT_EQ(text(*shown, "openCodeTodayMessages"), QStringLiteral("1 msg"));
    EXPECT_EQ(text(*shown, "openCodeTodayCost"), QStringLiteral("$1.25"));
    EXPECT_EQ(text(*shown, "openCodeTotalTokens"), QStringLiteral("2.4M"));
    EXPECT_NE(shown->findChild<QWidget*>(QStringLiteral("goUsage")), nullptr);
    const QList<QLabel*> percents =
        shown->findChildren<QLabel*>(QStringLiteral("openCodeWindowPercent"));
    ASSERT_EQ(percents.size(), 3);
    EXPECT_EQ(percents[0]->text(), QStringLiteral("45%"));
    EXPECT_EQ(percents[1]->text(), QStringLiteral("30%"));
    EXPECT_EQ(percents[2]->text(), QStringLiteral("<1%"));
    EXPECT_EQ(shown->findChildren<QLabel*>(QStringLiteral("openCodeWindowDollars"))[2]->text(),
              QStringLiteral("<$0.01 / $60.00"));
    // In alphabetical order, although opencode-go comes first among the models.
    EXPECT_EQ(text(*shown, "openCodeProviders"),
              QStringLiteral("Providers: anthropic, opencode-go"));
    shown->resize(340, shown->sizeHint().height());
    const QImage image = shown->grab().toImage();
    image.save(quillmere::testing::renderFile(QStringLiteral("opencode-card.png")));
    EXPECT_FALSE(image.isNull());
}

// A Go plan with three own windows, ten messages and one model.
OpenCodeUsageSummary goSummary()
{
    // Today's figures stay at their defaults, so a view of this summary counts no messages for
    // today. Tests that need another case change a field of the returned copy before writing it.
    OpenCodeUsageSummary summary;
    summary.totalMessages = 10;
    summary.detectedGo = true;
    summary.goWindows = {
        // Half of the five hours gone, 45 % of the $12 spent.
        OpenCodeGoWindow{OpenCodeGoWindow::Kind::FiveHour, 5.4, kOpenCodeViewNow + 9000},
        OpenCodeGoWindow{OpenCodeGoWindow::Kind::Weekly, 9, kOpenCodeViewNow + 300000},
        OpenCodeGoWindow{OpenCodeGoWindow::Kind::Monthly, 1, std::nullopt}};
    summary.models = {OpenCodeUsageSummary::ModelUsage{QStringLiteral("opencode-go"),
                                                       QStringLiteral("kimi-k2"), 10, 1000, 200, 0,
                                                       0, 0, 1.0, kOpenCodeViewNow - 60}};
    return summary;
}

// Lists the ids of the visible cards in the order drawn, or nothing when the view has no stack.
QStringList stackIDs(const QWidget& view)
{
    const auto* stack = view.findChild<popover::PopoverCardStack*>();
    QStringList ids;
    for (const core::PopoverCard& card :
         stack ? stack->visibleCards() : QList<core::PopoverCard>{}) {
        ids.append(card.id);
    }
    return ids;
}

TEST_F(OpenCodeUsageViewTest, CardsFollowTheStoredLayout)
{
    core::cache::writeCacheFile(goSummary().toJson(), QStringLiteral("opencode-summary"));
    model->loadCaches();
    // With no stored layout the cards come in their built-in order, and the drawn stack has to
    // agree with cardIDs().
    EXPECT_EQ(OpenCodeUsageView::cardIDs(*model, clock.now()),
              (QStringList{QStringLiteral("goUsage"), QStringLiteral("goLimits"),
                           QStringLiteral("today"), QStringLiteral("models")}));
    EXPECT_EQ(stackIDs(*view()), OpenCodeUsageView::cardIDs(*model, clock.now()));

    // The stored text gives the order, and a leading minus hides a card: here Models, Today and
    // OpenCode Go are shown in that order and Go Limits is not.
    preferences.setString(QStringLiteral("QM.popoverCards.opencode"),
                          QStringLiteral("models,today,-goLimits,goUsage"));
    const auto shown = view();

    EXPECT_EQ(stackIDs(*shown), (QStringList{QStringLiteral("models"), QStringLiteral("today"),
                                             QStringLiteral("goUsage")}));
    EXPECT_EQ(shown->findChild<QWidget*>(QStringLiteral("goLimits")), nullptr);
    const auto* stack = shown->findChild<popover::PopoverCardStack*>();
    ASSERT_NE(stack, nullptr);
    QStringList titles;
    QStringList icons;
    // cards() still holds the hidden card and keeps the built-in order, unlike visibleCards()
    // above.
    for (const core::PopoverCard& card : stack->cards()) {
        titles.append(card.title);
        icons.append(card.icon);
    }
    EXPECT_EQ(titles, (QStringList{QStringLiteral("OpenCode Go"), QStringLiteral("Go Limits"),
                                   QStringLiteral("Today"), QStringLiteral("Models")}));
    EXPECT_EQ(icons, (QStringList{QStringLiteral("gauge.with.dots.needle.50percent"),
                                  QStringLiteral("calendar"), QStringLiteral("clock"),
                                  QStringLiteral("sparkles")}));
}

TEST_F(OpenCodeUsageViewTest, CardTitlesCarryTheirAccessories)
{
    core::cache::writeCacheFile(goSummary().toJson(), QStringLiteral("opencode-summary"));
    model->loadCaches();
    auto shown = view();
    // A plan counted in dollars says so in the title; Go Plus below drops the sign, as its rows
    // show no dollars.
    EXPECT_EQ(text(*shown, "openCodeGoLimitsAccessory"), QStringLiteral("$ rolling"));
    EXPECT_EQ(text(*shown, "openCodeModelsAccessory"), QStringLiteral("by recent use"));
    EXPECT_EQ(text(*shown, "openCodeTodayMessages"), QStringLiteral("0 msgs"));

    model->setPlan(OpenCodePlan::GoPlus);
    shown = view();
    EXPECT_EQ(text(*shown, "openCodeGoLimitsAccessory"), QStringLiteral("rolling"));
}

TEST_F(OpenCodeUsageViewTest, GoCardCarriesThePaceAndItsElapsedMarker)
{
    core::cache::writeCacheFile(goSummary().toJson(), QStringLiteral("opencode-summary"));
    model->loadCaches();
    // The five-hour window is 18,000 seconds long and resets in 9,000, so half of it is gone.
    const std::optional<core::UsagePace> pace = model->primaryGoPace();
    ASSERT_TRUE(pace);
    EXPECT_DOUBLE_EQ(pace->elapsedPercent, 50.0);

    auto shown = view();
    const auto* goCard = shown->findChild<kit::UsageCard*>(QStringLiteral("goUsage"));
    ASSERT_NE(goCard, nullptr);
    EXPECT_EQ(goCard->content().pace, pace);
    EXPECT_EQ(goCard->content().elapsedPercent, 50.0);

    // Without the forecast the marker stays and the projection goes.
    preferences.setBool(QStringLiteral("QM.showForecast"), false);
    shown = view();
    goCard = shown->findChild<kit::UsageCard*>(QStringLiteral("goUsage"));
    ASSERT_NE(goCard, nullptr);
    EXPECT_EQ(goCard->content().pace, std::nullopt);
    EXPECT_EQ(goCard->content().elapsedPercent, 50.0);
}

TEST_F(OpenCodeUsageViewTest, OtherGoAccountsShowTheirStates)
{
    OpenCodeUsageSummary summary;
    summary.totalMessages = 2;
    // A Go account without windows of its own, so that the extra accounts below decide what the Go
    // card shows.
    summary.detectedGo = true;
    core::cache::writeCacheFile(summary.toJson(), QStringLiteral("opencode-summary"));
    // One account for each state tried here. Only the first has windows: 6.6 of 12 dollars is 55 %
    // and 3 of 30 is 10 %, which makes its five-hour window the one nearest its limit.
    const QList<OpenCodeGoAccountUsage> accounts{
        {QStringLiteral("a"),
         QStringLiteral("Work"),
         OpenCodeGoAccountUsage::State::Ok,
         {{OpenCodeGoWindow::Kind::FiveHour, 6.6, kOpenCodeViewNow + 3000},
          {OpenCodeGoWindow::Kind::Weekly, 3, std::nullopt}}},
        {QStringLiteral("b"),
         QStringLiteral("Old key"),
         OpenCodeGoAccountUsage::State::Rejected,
         {}},
        {QStringLiteral("c"),
         QStringLiteral("New key"),
         OpenCodeGoAccountUsage::State::Unavailable,
         {}},
    };
    QJsonArray array;
    for (const OpenCodeGoAccountUsage& account : accounts) {
        array.append(account.toJson());
    }
    // The extra accounts have a cache file of their own, apart from the summary; one loadCaches()
    // reads both.
    core::cache::writeCacheFile(array, QStringLiteral("opencode-go-accounts"));
    model->setPlan(OpenCodePlan::Go);
    model->loadCaches();
    auto shown = view();
    // No own window: the Go card follows the extra account closest to its limit.
    const auto* goCard = shown->findChild<kit::UsageCard*>(QStringLiteral("goUsage"));
    ASSERT_NE(goCard, nullptr);
    EXPECT_EQ(goCard->content().title, QStringLiteral("OpenCode Go · Work · 5-hour"));
    const QList<QLabel*> labels =
        shown->findChildren<QLabel*>(QStringLiteral("openCodeAccountLabel"));
    ASSERT_EQ(labels.size(), 3);
    EXPECT_EQ(labels[0]->text(), QStringLiteral("Work"));
    // The five-hour window resets 3,000 seconds from now, which is 50 minutes.
    EXPECT_EQ(text(*shown, "openCodeAccountReset"), QStringLiteral("resets in 50m"));
    const QList<QLabel*> messages =
        shown->findChildren<QLabel*>(QStringLiteral("openCodeAccountMessage"));
    // The account in order shows its windows in place of a message, which leaves the two others.
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0]->text(),
              QStringLiteral("Key not accepted. Replace it in Settings → OpenCode."));
    EXPECT_EQ(messages[1]->text(), QStringLiteral("Waiting for OpenCode to report usage."));
    const QList<QWidget*> lines =
        shown->findChildren<QWidget*>(QStringLiteral("openCodeAccountMessageLine"));
    ASSERT_EQ(lines.size(), 2);
    const QColor orange(255, 149, 0);
    const auto* refused = lines[0]->findChild<system::SymbolView*>();
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->name(), QStringLiteral("exclamationmark.triangle.fill"));
    EXPECT_EQ(refused->color(), orange);
    EXPECT_EQ(messages[0]->palette().color(QPalette::WindowText), orange);
    const auto* waiting = lines[1]->findChild<system::SymbolView*>();
    ASSERT_NE(waiting, nullptr);
    EXPECT_EQ(waiting->name(), QStringLiteral("clock"));
    EXPECT_EQ(waiting->color(), kit::secondaryText(shown->palette()));
    // The Work account's two windows draw their bars.
    EXPECT_EQ(shown->findChildren<kit::ShareBar*>(QStringLiteral("openCodeWindowBar")).size(), 2);
    // Dividers go between the accounts, so three accounts have two. The limits card is absent
    // because the summary holds no window of its own.
    EXPECT_EQ(shown->findChildren<QFrame*>(QStringLiteral("openCodeAccountDivider")).size(), 2);
    EXPECT_EQ(shown->findChild<QWidget*>(QStringLiteral("goLimits")), nullptr);
    shown->resize(340, shown->sizeHint().height());
    const QImage image = shown->grab().toImage();
    image.save(quillmere::testing::renderFile(QStringLiteral("opencode-accounts.png")));
    EXPECT_FALSE(image.isNull());
}

// The card's tint as long as its host sets no account colour.
const QColor kOpenCodeOrange = QColor::fromRgbF(1.0f, 138.0f / 255.0f, 76.0f / 255.0f);

// The symbol `name` drawn inside `view`, or null.
const system::SymbolView* symbolIn(const QWidget& view, const char* name)
{
    return view.findChild<system::SymbolView*>(QString::fromUtf8(name));
}

TEST_F(OpenCodeUsageViewTest, HeaderShowsItsSymbolAndCapsuleBadges)
{
    OpenCodeUsageSummary summary = goSummary();
    summary.detectedZen = true;
    core::cache::writeCacheFile(summary.toJson(), QStringLiteral("opencode-summary"));
    model->loadCaches();
    // The Go Plus badge comes from the plan set here, the Zen badge from detectedZen in the
    // summary; the order of the two is checked as well.
    model->setPlan(OpenCodePlan::GoPlus);
    const auto shown = view();
    const system::SymbolView* symbol = symbolIn(*shown, "openCodeHeaderSymbol");
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol->name(), QStringLiteral("shippingbox"));
    EXPECT_EQ(symbol->color(), kOpenCodeOrange);
    EXPECT_EQ(text(*shown, "openCodePlan"), QStringLiteral("OpenCode Go Plus"));
    const QList<kit::CapsuleBadge*> badges =
        shown->findChildren<kit::CapsuleBadge*>(QStringLiteral("openCodeBadge"));
    ASSERT_EQ(badges.size(), 2);
    EXPECT_EQ(badges[0]->text(), QStringLiteral("Zen"));
    EXPECT_EQ(badges[1]->text(), QStringLiteral("Go Plus"));
    // The expected colour goes through setAlphaF() too, so its stored alpha is rounded the same
    // way and can be compared exactly.
    QColor faint = kOpenCodeOrange;
    faint.setAlphaF(0.14f);
    for (const kit::CapsuleBadge* badge : badges) {
        EXPECT_EQ(badge->textColor(), kOpenCodeOrange);
        EXPECT_EQ(badge->fillColor(), faint);
    }
}

TEST_F(OpenCodeUsageViewTest, TheHostsAccountColourTintsTheCard)
{
    core::cache::writeCacheFile(goSummary().toJson(), QStringLiteral("opencode-summary"));
    model->loadCaches();
    QWidget host;
    // The host owns the card as its child and deletes it. The colour is set on the host only after
    // the card has been built, so the card must notice the change and redraw.
    auto* shown = new OpenCodeUsageView(
        *model, preferences, [this] { return clock.now(); }, popover::CardStackPlace{}, &host);
    kit::setProviderAccent(host, accounts::AccountTagColor::Teal);
    // Asked of the card though it was set on the host: the colour is looked up through the parent.
    const QColor teal = *kit::providerAccentColor(*shown);
    EXPECT_NE(teal, kOpenCodeOrange);
    const system::SymbolView* symbol = symbolIn(*shown, "openCodeHeaderSymbol");
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol->color(), teal);
    // One badge, as goSummary() detects Go and not Zen; with the count known, the lookup below can
    // be used directly.
    ASSERT_EQ(shown->findChildren<kit::CapsuleBadge*>(QStringLiteral("openCodeBadge")).size(), 1);
    EXPECT_EQ(shown->findChild<kit::CapsuleBadge*>(QStringLiteral("openCodeBadge"))->textColor(),
              teal);
}

// Where the card goes once drawn in its host's teal: under another host it is drawn again in that
// host's colour; taken out of its host it is about to go and keeps what it drew, never built again
// on its own (it would show as a window).
struct OpenCodeAccentMoveCase {
    // `toOtherHost` chooses between a second host and no parent; `redrawn` says whether the card
    // should then be red or keep its teal.
    const char* name;
    bool toOtherHost;
    bool redrawn;
};

const OpenCodeAccentMoveCase kOpenCodeAccentMoveCases[] = {
    {"UnderAnotherHost", true, true},
    {"TakenOutOfItsHost", false, false},
};

class OpenCodeAccentMoveTest : public OpenCodeUsageViewTest,
                               public ::quillmere::testing::TableRow<OpenCodeAccentMoveCase> {};

TABLE_TEST_P(OpenCodeAccentMoveTest, FollowsItsHostsAccountColourOnlyWhilePlaced)
{
    const OpenCodeAccentMoveCase& c = GetParam();
    core::cache::writeCacheFile(goSummary().toJson(), QStringLiteral("opencode-summary"));
    model->loadCaches();
    QWidget host;
    QWidget other;
    kit::setProviderAccent(host, accounts::AccountTagColor::Teal);
    kit::setProviderAccent(other, accounts::AccountTagColor::Red);
    // Declared after both hosts, so it is destroyed first and leaves its parent before that parent
    // deletes its children.
    auto shown = std::make_unique<OpenCodeUsageView>(
        *model, preferences, [this] { return clock.now(); }, popover::CardStackPlace{}, &host);
    const QColor teal = *kit::providerAccentColor(*shown);
    const QColor red = *kit::providerAccentColor(other);
    ASSERT_NE(teal, red);
    shown->setParent(c.toOtherHost ? &other : nullptr);
    // Looked up after the move, since a redraw may have replaced the old symbol. No events are run
    // in between, so the redraw has to happen within setParent() itself.
    const system::SymbolView* symbol = symbolIn(*shown, "openCodeHeaderSymbol");
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol->color(), c.redrawn ? red : teal);
}

INSTANTIATE_TABLE(Cases, OpenCodeAccentMoveTest, kOpenCodeAccentMoveCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// A window row's texts and bar, worked out from the window's spend and the limit of its kind.
struct OpenCodeWindowRowCase {
    const char* name;
    // The kind sets the limit that `spend` is measured against, 12 dollars for five hours and 30
    // for a week.
    OpenCodeGoWindow::Kind kind;
    double spend;
    bool showRemaining;
    const char* dollars;
    const char* percent;
    QColor colour;
    double barShare; // of the bar's width
};

const QColor kRowGreen(0x34, 0xC7, 0x59);
const QColor kRowRed(0xFF, 0x3B, 0x30);

// The percent and the bar stop at full: 13 of 12 dollars is 108 % but shows 100%. The colour
// follows the share used even when the share left is shown, so nothing left is red with an empty
// bar.
const OpenCodeWindowRowCase kOpenCodeWindowRowCases[] = {
    {"NothingSpent", OpenCodeGoWindow::Kind::FiveHour, 0, false, "$0.00 / $12.00", "0%", kRowGreen,
     0.0},
    {"UnderACent", OpenCodeGoWindow::Kind::FiveHour, 0.005, false, "<$0.01 / $12.00", "<1%",
     kRowGreen, 0.005 / 12},
    {"OverTheLimit", OpenCodeGoWindow::Kind::FiveHour, 13, false, "$13.00 / $12.00", "100%",
     kRowRed, 1.0},
    // 9 of 30 dollars is 30 % used: 70 % left, a bar 70 % wide, green from the 30 % used.
    {"LeftShown", OpenCodeGoWindow::Kind::Weekly, 9, true, "$9.00 / $30.00", "70% left", kRowGreen,
     0.7},
    {"NothingLeft", OpenCodeGoWindow::Kind::Weekly, 30, true, "$30.00 / $30.00", "0% left", kRowRed,
     0.0},
};

class OpenCodeWindowRowTest : public OpenCodeUsageViewTest,
                              public ::quillmere::testing::TableRow<OpenCodeWindowRowCase> {};

TABLE_TEST_P(OpenCodeWindowRowTest, DrawsTheTextsAndTheBar)
{
    const OpenCodeWindowRowCase& c = GetParam();
    OpenCodeUsageSummary summary = goSummary();
    // The case's window comes first, so index 0 in the lists below is its row; the monthly one is
    // there to fill a second row.
    summary.goWindows = {OpenCodeGoWindow{c.kind, c.spend, std::nullopt},
                         OpenCodeGoWindow{OpenCodeGoWindow::Kind::Monthly, 0, std::nullopt}};
    core::cache::writeCacheFile(summary.toJson(), QStringLiteral("opencode-summary"));
    model->loadCaches();
    preferences.setBool(QStringLiteral("QM.showRemainingPercentage"), c.showRemaining);
    auto shown = view();
    shown->resize(340, 900);
    // Shown so that the layout runs and the bars have a real width to compare with.
    shown->show();
    // The search starts at the limits card, because the window bars of extra accounts carry the
    // same object name.
    const auto* limits = shown->findChild<QWidget*>(QStringLiteral("goLimits"));
    ASSERT_NE(limits, nullptr);
    const QList<QLabel*> dollars =
        limits->findChildren<QLabel*>(QStringLiteral("openCodeWindowDollars"));
    const QList<QLabel*> percents =
        limits->findChildren<QLabel*>(QStringLiteral("openCodeWindowPercent"));
    const QList<kit::ShareBar*> bars =
        limits->findChildren<kit::ShareBar*>(QStringLiteral("openCodeWindowBar"));
    ASSERT_EQ(bars.size(), 2);
    ASSERT_EQ(percents.size(), 2);
    ASSERT_EQ(dollars.size(), 2);
    EXPECT_EQ(dollars[0]->text(), QString::fromUtf8(c.dollars));
    EXPECT_EQ(percents[0]->text(), QString::fromUtf8(c.percent));
    EXPECT_EQ(percents[0]->palette().color(QPalette::WindowText), c.colour);
    EXPECT_EQ(bars[0]->height(), 4);
    EXPECT_EQ(bars[0]->fillColor(), c.colour);
    // The filled width is not rounded to whole pixels and has no least width: a bar 200 wide at
    // 0.005 / 12 fills about 0.08 of a pixel.
    EXPECT_NEAR(bars[0]->fillWidth(), bars[0]->width() * c.barShare, 0.01);
}

INSTANTIATE_TABLE(Cases, OpenCodeWindowRowTest, kOpenCodeWindowRowCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(OpenCodeUsageViewTest, GoPlusRowsLeaveTheDollarsOut)
{
    core::cache::writeCacheFile(goSummary().toJson(), QStringLiteral("opencode-summary"));
    model->loadCaches();
    model->setPlan(OpenCodePlan::GoPlus);
    const auto shown = view();
    EXPECT_TRUE(shown->findChildren<QLabel*>(QStringLiteral("openCodeWindowDollars")).isEmpty());
    // Without dollars the rows keep their bars, one for each of the three windows in goSummary().
    EXPECT_EQ(shown->findChildren<kit::ShareBar*>(QStringLiteral("openCodeWindowBar")).size(), 3);
}

// The state views: their symbol, title and the two capsule buttons with theirs.
struct OpenCodeStateCase {
    // `installed` decides whether the data folder gets its file before the view is built;
    // `bodyStart` is just the beginning of the body text, which may go on.
    const char* name;
    bool installed;
    const char* symbol;
    const char* title;
    const char* bodyStart;
    std::pair<const char*, const char*> first;  // symbol, text
    std::pair<const char*, const char*> second; // symbol, text
};

const OpenCodeStateCase kOpenCodeStateCases[] = {
    {"NotFound",
     false,
     "shippingbox",
     "OpenCode Not Found",
     "Install OpenCode and run a session.",
     {"arrow.up.right", "Get OpenCode"},
     {"arrow.clockwise", "Recheck"}},
    {"NoSessions",
     true,
     "moon.zzz",
     "No OpenCode Sessions Yet",
     "Run `opencode` in a project",
     {"folder", "Open Data Folder"},
     {"arrow.clockwise", "Refresh"}},
};

class OpenCodeStateTest : public OpenCodeUsageViewTest,
                          public ::quillmere::testing::TableRow<OpenCodeStateCase> {};

TABLE_TEST_P(OpenCodeStateTest, ShowsItsSymbolTitleAndButtons)
{
    const OpenCodeStateCase& c = GetParam();
    // An empty JSON object is enough to count as installed. With no summary in the cache the view
    // then reports that there are no sessions.
    if (c.installed) {
        home.write(QStringLiteral("oc/account.json"), "{}");
    }
    const auto shown = view();
    const system::SymbolView* symbol = symbolIn(*shown, "openCodeStateSymbol");
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol->name(), QString::fromUtf8(c.symbol));
    EXPECT_EQ(symbol->width(), 24);
    EXPECT_EQ(text(*shown, "openCodeStateTitle"), QString::fromUtf8(c.title));
    const auto* body = shown->findChild<QLabel*>(QStringLiteral("openCodeStateBody"));
    ASSERT_NE(body, nullptr);
    // The body is Markdown, so the backticks are part of the stored text and set `opencode` as
    // code when drawn.
    EXPECT_EQ(body->textFormat(), Qt::MarkdownText);
    EXPECT_TRUE(body->text().startsWith(QString::fromUtf8(c.bodyStart)))
        << qPrintable(body->text());
    // Found by type, so the order is that of the view's children: the action for this state first,
    // then the one that looks again.
    const QList<kit::SymbolCapsuleButton*> buttons =
        shown->findChildren<kit::SymbolCapsuleButton*>();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0]->symbolName(), QString::fromUtf8(c.first.first));
    EXPECT_EQ(buttons[0]->text(), QString::fromUtf8(c.first.second));
    EXPECT_EQ(buttons[1]->symbolName(), QString::fromUtf8(c.second.first));
    EXPECT_EQ(buttons[1]->text(), QString::fromUtf8(c.second.second));
    QColor faint = kOpenCodeOrange;
    faint.setAlphaF(0.12f);
    for (const kit::SymbolCapsuleButton* button : buttons) {
        EXPECT_EQ(button->tint(), kOpenCodeOrange);
        EXPECT_EQ(button->fillColor(), faint);
    }
}

INSTANTIATE_TABLE(Cases, OpenCodeStateTest, kOpenCodeStateCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(OpenCodeUsageViewTest, ModelRowsFitTheirColumns)
{
    OpenCodeUsageSummary summary = goSummary();
    // Longer than the name column at a width of 300, so it has to be elided.
    summary.models.front().modelID =
        QStringLiteral("a-very-long-model-name-that-cannot-fit-in-the-row-2026-01-01");
    core::cache::writeCacheFile(summary.toJson(), QStringLiteral("opencode-summary"));
    model->loadCaches();
    auto shown = view();
    shown->resize(300, 900);
    shown->show();
    const auto* name = shown->findChild<kit::ElidedLabel*>(QStringLiteral("openCodeModel"));
    ASSERT_NE(name, nullptr);
    // text() keeps the whole name; only shownText() is cut.
    EXPECT_EQ(name->text(), summary.models.front().modelID);
    // Cut in the middle: the start and the end of the name stay.
    EXPECT_TRUE(name->shownText().startsWith(QStringLiteral("a-very")))
        << qPrintable(name->shownText());
    EXPECT_TRUE(name->shownText().endsWith(QStringLiteral("01-01")))
        << qPrintable(name->shownText());
    EXPECT_TRUE(name->shownText().contains(QChar(0x2026)));
    // The figures' columns keep their fixed widths in the narrow row; it is the name that gives
    // way.
    EXPECT_EQ(shown->findChild<QLabel*>(QStringLiteral("openCodeModelTokens"))->width(), 52);
    EXPECT_EQ(shown->findChild<QLabel*>(QStringLiteral("openCodeModelCost"))->width(), 56);
}

// A model's messages, tokens and cost set their digits in cells, so the rows' figures line up in
// their columns whatever the font; the model's name keeps the monospaced face.
TEST_F(OpenCodeUsageViewTest, ModelRowFiguresSetTheirDigitsInCells)
{
    core::cache::writeCacheFile(goSummary().toJson(), QStringLiteral("opencode-summary"));
    model->loadCaches();
    auto shown = view();
    for (const char* name : {"openCodeModelMessages", "openCodeModelTokens", "openCodeModelCost"}) {
        // Looked up as a QLabel and then cast, so a label of another kind ends in the same failed
        // ASSERT as a missing one.
        const auto* figure = dynamic_cast<const kit::ElidedLabel*>(
            shown->findChild<QLabel*>(QString::fromLatin1(name)));
        ASSERT_NE(figure, nullptr) << name;
        EXPECT_TRUE(figure->hasMonospacedDigits()) << name;
    }
}

TEST_F(OpenCodeUsageViewTest, TodayCardRulesOffTheAllTimeRow)
{
    core::cache::writeCacheFile(goSummary().toJson(), QStringLiteral("opencode-summary"));
    model->loadCaches();
    auto shown = view();
    shown->resize(400, 900);
    shown->show();
    const auto* rule = shown->findChild<QFrame*>(QStringLiteral("openCodeTodayDivider"));
    ASSERT_NE(rule, nullptr);
    EXPECT_FLOAT_EQ(rule->palette().color(QPalette::WindowText).alphaF(), 0.4f);
    // Gives the geometry of the column around a label, not of the label. Geometry is relative to
    // the parent widget, so comparing it with the rule needs both to have the same parent.
    const auto cell = [&shown](const char* name) {
        const auto* value = shown->findChild<QLabel*>(QString::fromUtf8(name));
        return value ? value->parentWidget()->geometry() : QRect();
    };
    // The rule lies between today's row and the all-time row.
    EXPECT_GT(rule->geometry().top(), cell("openCodeTodayTokens").bottom());
    EXPECT_LT(rule->geometry().bottom(), cell("openCodeTotalTokens").top());
    // Three columns of one width, whatever their texts.
    EXPECT_NEAR(cell("openCodeTodayTokens").width(), cell("openCodeTodayCost").width(), 1);
    // Layouts hand out whole pixels: 100 split over three columns gives 34, 33 and 33, hence the
    // tolerance of one.
    EXPECT_NEAR(cell("openCodeTodayCost").width(), cell("openCodeTodaySessions").width(), 1);
}

TEST(OpenCodeUsageViewTexts, PercentAndMoney)
{
    // Only exact zero reads 0%; the rest below one, negatives too, reads <1%, and from there on
    // decimals are cut: 37.9 gives 37%.
    EXPECT_EQ(OpenCodeUsageView::percentText(0), QStringLiteral("0%"));
    EXPECT_EQ(OpenCodeUsageView::percentText(0.4), QStringLiteral("<1%"));
    EXPECT_EQ(OpenCodeUsageView::percentText(-3), QStringLiteral("<1%"));
    EXPECT_EQ(OpenCodeUsageView::percentText(37.9), QStringLiteral("37%"));
    // Money differs from percent for negatives: they read as zero, not as the floor text.
    EXPECT_EQ(OpenCodeUsageView::moneyText(-1), QStringLiteral("$0.00"));
    EXPECT_EQ(OpenCodeUsageView::moneyText(0.004), QStringLiteral("<$0.01"));
    EXPECT_EQ(OpenCodeUsageView::moneyText(12.5), QStringLiteral("$12.50"));
}

} // namespace
} // namespace quillmere::ui
