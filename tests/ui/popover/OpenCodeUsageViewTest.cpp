#include "ui/popover/OpenCodeUsageView.h"

#include "base/Clock.h"
#include "base/Preferences.h"
#include "core/UsageCacheFiles.h"
#include "core/UsagePace.h"
#include "providers/opencode/OpenCodeUsageViewModel.h"
#include "support/TempHome.h"
#include "support/TestPaths.h"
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

const base::Instant kOpenCodeViewNow = base::Instant::fromSecondsSince1970(1774008000);

class OpenCodeUsageViewTest : public ::testing::Test {
protected:
    OpenCodeUsageViewTest()
    {
        qputenv("OPENCODE_DATA_DIR", home.file(QStringLiteral("oc")).toUtf8());
        OpenCodeUsageViewModel::Environment environment;
        environment.clock = &clock;
        environment.preferences = &preferences;
        model = std::make_unique<OpenCodeUsageViewModel>(environment);
    }
    ~OpenCodeUsageViewTest() override { qunsetenv("OPENCODE_DATA_DIR"); }

    QString text(const QWidget& view, const char* name) const
    {
        const auto* label = view.findChild<QLabel*>(QString::fromUtf8(name));
        return label ? label->text() : QStringLiteral("<missing>");
    }
    std::unique_ptr<OpenCodeUsageView> view()
    {
        return std::make_unique<OpenCodeUsageView>(*model, preferences,
                                                   [this] { return clock.now(); });
    }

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
    summary.goWindows = {
        OpenCodeGoWindow{OpenCodeGoWindow::Kind::FiveHour, 5.4, kOpenCodeViewNow + 9000},
        OpenCodeGoWindow{OpenCodeGoWindow::Kind::Weekly, 9, kOpenCodeViewNow + 300000},
        OpenCodeGoWindow{OpenCodeGoWindow::Kind::Monthly, 0.005, std::nullopt}};
    summary.models = {OpenCodeUsageSummary::ModelUsage{
                          QStringLiteral("opencode-go"), QStringLiteral("kimi-k2"), 30, 1'000'000,
                          200'000, 0, 900'000, 0, 14.0, kOpenCodeViewNow - 60},
                      OpenCodeUsageSummary::ModelUsage{
                          QStringLiteral("anthropic"), QStringLiteral("claude-sonnet-4"), 10,
                          200'000, 100'000, 0, 0, 0, 4.5, kOpenCodeViewNow - 3600}};
    core::cache::writeCacheFile(summary.toJson(), QStringLiteral("opencode-summary"));
    model->loadCaches();
    auto shown = view();
    EXPECT_EQ(text(*shown, "openCodePlan"), QStringLiteral("OpenCode Go"));
    EXPECT_EQ(text(*shown, "openCodeBadges"), QStringLiteral("Zen Go"));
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

// The shown account's tag colour stands in for OpenCode's orange.
TEST_F(OpenCodeUsageViewTest, AccentsTakeTheAccountsTagColour)
{
    core::cache::writeCacheFile(goSummary().toJson(), QStringLiteral("opencode-summary"));
    model->loadCaches();
    const auto badgeColour = [](const QWidget& shown) {
        const auto* badges = shown.findChild<QLabel*>(QStringLiteral("openCodeBadges"));
        return badges ? badges->palette().color(QPalette::WindowText) : QColor();
    };
    EXPECT_EQ(badgeColour(*view()), QColor::fromRgbF(1.0f, 138.0f / 255.0f, 76.0f / 255.0f));
    const QColor tag(175, 82, 222);
    const OpenCodeUsageView tinted(
        *model, preferences, [this] { return clock.now(); }, {}, tag);
    EXPECT_EQ(badgeColour(tinted), tag);
}

TEST_F(OpenCodeUsageViewTest, CardsFollowTheStoredLayout)
{
    core::cache::writeCacheFile(goSummary().toJson(), QStringLiteral("opencode-summary"));
    model->loadCaches();
    EXPECT_EQ(OpenCodeUsageView::cardIDs(*model, clock.now()),
              (QStringList{QStringLiteral("goUsage"), QStringLiteral("goLimits"),
                           QStringLiteral("today"), QStringLiteral("models")}));
    EXPECT_EQ(stackIDs(*view()), OpenCodeUsageView::cardIDs(*model, clock.now()));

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
    summary.detectedGo = true;
    core::cache::writeCacheFile(summary.toJson(), QStringLiteral("opencode-summary"));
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
    EXPECT_EQ(text(*shown, "openCodeAccountReset"), QStringLiteral("resets in 50m"));
    const QList<QLabel*> messages =
        shown->findChildren<QLabel*>(QStringLiteral("openCodeAccountMessage"));
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0]->text(),
              QStringLiteral("Key not accepted. Replace it in Settings → OpenCode."));
    EXPECT_EQ(messages[1]->text(), QStringLiteral("Waiting for OpenCode to report usage."));
    EXPECT_EQ(shown->findChildren<QFrame*>(QStringLiteral("openCodeAccountDivider")).size(), 2);
    EXPECT_EQ(shown->findChild<QWidget*>(QStringLiteral("goLimits")), nullptr);
    shown->resize(340, shown->sizeHint().height());
    const QImage image = shown->grab().toImage();
    image.save(quillmere::testing::renderFile(QStringLiteral("opencode-accounts.png")));
    EXPECT_FALSE(image.isNull());
}

TEST(OpenCodeUsageViewTexts, PercentAndMoney)
{
    EXPECT_EQ(OpenCodeUsageView::percentText(0), QStringLiteral("0%"));
    EXPECT_EQ(OpenCodeUsageView::percentText(0.4), QStringLiteral("<1%"));
    EXPECT_EQ(OpenCodeUsageView::percentText(-3), QStringLiteral("<1%"));
    EXPECT_EQ(OpenCodeUsageView::percentText(37.9), QStringLiteral("37%"));
    EXPECT_EQ(OpenCodeUsageView::moneyText(-1), QStringLiteral("$0.00"));
    EXPECT_EQ(OpenCodeUsageView::moneyText(0.004), QStringLiteral("<$0.01"));
    EXPECT_EQ(OpenCodeUsageView::moneyText(12.5), QStringLiteral("$12.50"));
}

} // namespace
} // namespace quillmere::ui
