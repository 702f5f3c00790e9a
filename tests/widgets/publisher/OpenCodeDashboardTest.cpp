/*
 * Checks the dashboard made from OpenCode's spending windows. Each row of the table is written to
 * the summary cache, loaded into a real view model and converted, so the path from the cached JSON
 * to the cards is covered as well. The cards are flattened to one text line each and compared as a
 * whole, which also checks their number and order.
 */
#include "widgets/publisher/OpenCodeDashboard.h"

#include "base/Clock.h"
#include "base/Preferences.h"
#include "core/UsageCacheFiles.h"
#include "providers/opencode/OpenCodeUsageViewModel.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "widgets/publisher/DashboardTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace quillmere::widgets::publisher {
namespace {

using providers::opencode::OpenCodeGoWindow;
using providers::opencode::OpenCodePlan;
using OpenCodeBoardKind = OpenCodeGoWindow::Kind;

// A fixed instant on which the clock, the resets and the last activity all rest, so the texts do
// not depend on the day of the run.
const base::Instant kOpenCodeBoardNow = base::Instant::fromSecondsSince1970(1774008000);

struct OpenCodeBoardCase {
    const char* name;
    OpenCodePlan plan;
    // Decides the plan in the Auto row; a chosen Go or Go Plus gives cards with it false.
    bool detectedGo;
    // Spend and reset (seconds from now, or none) of each window, in stored order.
    QList<OpenCodeGoWindow> windows;
    const char* subscription;
    // Title, icon, percent, reset text and idle flag of each card.
    QStringList cards;
};

// Takes the reset as an offset from the fixed instant; a negative one lies in the past, and none
// leaves the window without a reset.
OpenCodeGoWindow openCodeBoardWindow(OpenCodeBoardKind kind, double spend,
                                     std::optional<double> resetIn)
{
    OpenCodeGoWindow window{kind, spend, std::nullopt};
    if (resetIn) {
        window.resetAt = kOpenCodeBoardNow + *resetIn;
    }
    return window;
}

// Percent is spend over the window's limit, $12 for five hours, $30 for a week and $60 for a
// month: 6 of 12 is 50, and 0.9 of 60 is 1.5. Go names its cards by that limit, Go Plus by the
// kind of window. Times are cut to the largest whole unit, so 2550 s, or 42.5 minutes, reads 42m.
// A reset that is missing or past gives an empty text.
const OpenCodeBoardCase kOpenCodeBoardCases[] = {
    {"PayAsYouGoHasNoCards",
     OpenCodePlan::PayAsYouGo,
     false,
     {openCodeBoardWindow(OpenCodeBoardKind::Weekly, 7.5, 172800.0)},
     "Pay-as-you-go",
     {}},
    // $7.50 of the $30 week.
    {"GoWeeklyWindow",
     OpenCodePlan::Go,
     false,
     {openCodeBoardWindow(OpenCodeBoardKind::Weekly, 7.5, 172800.0)},
     "Go",
     {"$30 window|calendar|25|resets in 2d|false"}},
    // $0.12 of $12 is 1 %, idle; $61 of $60 stops at 100 %; 2 h 59 m reads as 2 h.
    {"GoPlusNamesTheKinds",
     OpenCodePlan::GoPlus,
     false,
     {openCodeBoardWindow(OpenCodeBoardKind::FiveHour, 0.12, 2550.0),
      openCodeBoardWindow(OpenCodeBoardKind::Weekly, 7.5, std::nullopt),
      openCodeBoardWindow(OpenCodeBoardKind::Monthly, 61.0, 10790.0)},
     "Go Plus",
     {"5-hour window|clock|1|resets in 42m|true", "Weekly window|calendar|25||false",
      "Monthly window|calendar|100|resets in 2h|false"}},
    {"AutomaticPlanFollowsTheDetectedGo",
     OpenCodePlan::Auto,
     true,
     {openCodeBoardWindow(OpenCodeBoardKind::FiveHour, 6.0, 14400.0),
      openCodeBoardWindow(OpenCodeBoardKind::Monthly, 0.9, -60.0)},
     "Go",
     {"$12 window|clock|50|resets in 4h|false", "$60 window|calendar|1.5||true"}},
    {"GoWithoutWindowsIsPayAsYouGo", OpenCodePlan::Go, false, {}, "Pay-as-you-go", {}},
};

// The OpenCode view model restored from its summary cache in a temporary home.
class OpenCodeDashboardTest : public ::quillmere::testing::TableTest<OpenCodeBoardCase> {
protected:
    OpenCodeDashboardTest()
        : m_model(std::make_unique<providers::opencode::OpenCodeUsageViewModel>(
              testing::openCodeOfflineEnvironment(m_clock, m_preferences)))
    {
    }

    void restore(const OpenCodeBoardCase& row)
    {
        providers::opencode::OpenCodeUsageSummary summary;
        summary.totalMessages = 1;
        summary.lastActivityAt = kOpenCodeBoardNow - 60;
        summary.detectedGo = row.detectedGo;
        summary.goWindows = row.windows;
        // The file has to be written before loadCaches(), which is how the summary reaches the
        // model; the plan is set separately afterwards.
        core::cache::writeCacheFile(summary.toJson(), QStringLiteral("opencode-summary"));
        m_model->loadCaches();
        m_model->setPlan(row.plan);
    }

    // The order matters: the preferences take their path from the home, and the model is built on
    // the clock and the preferences, so it comes last and is destroyed first.
    quillmere::testing::TempHome m_home;
    base::Preferences m_preferences{m_home.file(QStringLiteral("preferences.json"))};
    base::ManualClock m_clock{kOpenCodeBoardNow};
    std::unique_ptr<providers::opencode::OpenCodeUsageViewModel> m_model;
};

TABLE_TEST_P(OpenCodeDashboardTest, GoWindowsMakeTheCards)
{
    restore(GetParam());
    ASSERT_TRUE(m_model->hasUsableReading());
    const WidgetDashboard board = openCodeDashboard(*m_model, m_clock.now());
    EXPECT_EQ(board.subscriptionType, QString::fromUtf8(GetParam().subscription));
    QStringList lines;
    for (const WidgetUsageCard& card : board.cards) {
        // QString::number writes no trailing zeros, so 25.0 becomes "25" while 1.5 stays "1.5".
        lines.append(QStringList{card.title, card.icon, QString::number(card.usedPercent),
                                 card.resetText,
                                 card.isIdle ? QStringLiteral("true") : QStringLiteral("false")}
                         .join(u'|'));
        EXPECT_EQ(card.rateDeltaText, std::nullopt);
        EXPECT_FALSE(card.overRate);
        EXPECT_EQ(card.burnRateETA, std::nullopt);
        EXPECT_EQ(card.dangerLevel, -1);
        // The reset reaches the card as text alone, even where the window has an instant.
        EXPECT_EQ(card.resetAt, std::nullopt);
    }
    // Compared as std::string so that a failure prints readable text; a row without cards compares
    // two empty strings.
    EXPECT_EQ(lines.join(u'\n').toStdString(), GetParam().cards.join(u'\n').toStdString());
    EXPECT_TRUE(board.daily.isEmpty());
    // Taken from the summary's last activity, a minute before the clock, and not from the time of
    // the conversion.
    EXPECT_EQ(board.lastUpdated, kOpenCodeBoardNow - 60);
    EXPECT_EQ(board.lastActivityAt, std::nullopt);
}

INSTANTIATE_TABLE(Rows, OpenCodeDashboardTest, kOpenCodeBoardCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::widgets::publisher
