// The publisher asks a tool for its own rules through the provider interface: a fake tool
// answers them here, and its record, series and account key follow what it answered.
#include "PublisherFixture.h"
#include "core/MenuBarSegment.h"
#include "core/WidgetFacts.h"
#include "widgets/contract/WidgetToolSnapshot.h"
#include "widgets/publisher/AccountKeys.h"
#include "widgets/publisher/PublishContext.h"
#include "widgets/publisher/Sparklines.h"
#include "widgets/publisher/ToolRecords.h"

#include <gtest/gtest.h>

#include <optional>

namespace quillmere::widgets::publisher::testing {
namespace {

using core::ToolID;

// Widget facts that differ from every generic answer of the fake they belong to.
class FixedWidgetFacts final : public core::WidgetFacts {
public:
    double headlinePercent() const override { return 42.0; }
    std::optional<base::Instant> headlineResetAt(base::Instant now) const override
    {
        return now + 3600.0;
    }
    std::optional<QString> forecastLabel(base::Instant, bool showRemaining) const override
    {
        return showRemaining ? QStringLiteral("\u219220%") : QStringLiteral("\u219280%");
    }
    std::optional<QList<WidgetUsageWindow>> usageWindows(base::Instant now) const override
    {
        return QList<WidgetUsageWindow>{
            {QStringLiteral("weekly"), QStringLiteral("Week"), 30.0, now + 7200.0, 604800.0}};
    }
    bool hasQuotaHeadline() const override { return false; }
    std::optional<core::MenuBarSegment> menuBarSegment(const base::Preferences&) const override
    {
        core::MenuBarSegment segment;
        segment.text = QStringLiteral("7/10");
        segment.delta = QStringLiteral("+3");
        return segment;
    }
};

// A fake tool that answers the queries of a tool with rules of its own; `answers` off keeps every
// default.
class FactsToolProvider final : public app::testing::FakeToolProvider {
public:
    FactsToolProvider(ToolID tool, bool answers)
        : FakeToolProvider(tool)
        , m_answers(answers)
    {
    }

    const core::WidgetFacts* widgetFacts() const override { return m_answers ? &m_facts : nullptr; }
    const core::UsageHistory* trendHistory() const override
    {
        return m_answers ? &m_history : nullptr;
    }
    std::optional<QString> accountKey() const override
    {
        return m_answers ? std::optional<QString>(QStringLiteral("mistral:team-1")) : std::nullopt;
    }

private:
    const bool m_answers;
    const FixedWidgetFacts m_facts;
    // Two points a minute apart, the newest ten minutes old: fresh for a five-hour history.
    const core::UsageHistory m_history =
        core::UsageHistory::displayOnly({{kStart - 660.0, 12.0}, {kStart - 600.0, 18.0}}, 18000.0);
};

class ToolFactsTest : public PublisherFixture {
protected:
    ToolFactsTest()
    {
        // Mistral answers the queries; Venice, a fake with the defaults, stands beside it.
        m_makeProvider = [](ToolID tool) -> std::unique_ptr<core::ToolProvider> {
            if (tool != ToolID::Mistral && tool != ToolID::Venice) {
                return nullptr;
            }
            return std::make_unique<FactsToolProvider>(tool, tool == ToolID::Mistral);
        };
    }

    PublishContext context() { return PublishContext{model(), kStart}; }

    std::optional<WidgetToolSnapshot> record(const QString& id)
    {
        for (const WidgetToolSnapshot& snapshot : toolSnapshots(context())) {
            if (snapshot.id() == id) {
                return snapshot;
            }
        }
        return std::nullopt;
    }

    void setReading(ToolID tool)
    {
        auto& provider = static_cast<FactsToolProvider&>(*model().provider(tool));
        provider.percent = 10.0;
        provider.text = QStringLiteral("10%");
        provider.delta = QStringLiteral("-1");
    }
};

TEST_F(ToolFactsTest, AToolsWidgetFactsShapeItsMainRecord)
{
    setReading(ToolID::Mistral);
    const std::optional<WidgetToolSnapshot> mistral = record(QStringLiteral("mistral"));
    ASSERT_TRUE(mistral);
    EXPECT_EQ(mistral->usagePercent, 42.0);
    EXPECT_EQ(mistral->resetAt, kStart + 3600.0);
    EXPECT_EQ(mistral->forecastLabel, QStringLiteral("\u219280%"));
    EXPECT_EQ(mistral->menuBarText, QStringLiteral("7/10"));
    EXPECT_EQ(mistral->menuBarDelta, QStringLiteral("+3"));
    EXPECT_EQ(mistral->hasQuotaHeadline, false);
    // 30 lies more than 2.5 points from the headline's 42, so the window keeps its own figure.
    const QList<WidgetUsageWindow> windows{
        {QStringLiteral("weekly"), QStringLiteral("Week"), 30.0, kStart + 7200.0, 604800.0}};
    EXPECT_EQ(mistral->windows, windows);
    // The rank stays the provider's own usage percent.
    EXPECT_EQ(mistral->rankPercent, 10.0);
}

TEST_F(ToolFactsTest, TheForecastFollowsTheRemainingChoice)
{
    m_preferences.setBool(QStringLiteral("QM.showRemainingPercentage"), true);
    const std::optional<WidgetToolSnapshot> mistral = record(QStringLiteral("mistral"));
    ASSERT_TRUE(mistral);
    EXPECT_EQ(mistral->forecastLabel, QStringLiteral("\u219220%"));
}

TEST_F(ToolFactsTest, AToolWithoutFactsKeepsTheGenericAnswers)
{
    setReading(ToolID::Venice);
    const std::optional<WidgetToolSnapshot> venice = record(QStringLiteral("venice"));
    ASSERT_TRUE(venice);
    EXPECT_EQ(venice->usagePercent, 10.0);
    EXPECT_EQ(venice->resetAt, std::nullopt);
    EXPECT_EQ(venice->forecastLabel, std::nullopt);
    EXPECT_EQ(venice->menuBarText, QStringLiteral("10%"));
    EXPECT_EQ(venice->menuBarDelta, QStringLiteral("-1"));
    EXPECT_EQ(venice->hasQuotaHeadline, true);
    EXPECT_EQ(venice->windows, std::nullopt);
}

TEST_F(ToolFactsTest, ATrendHistoryGivesTheToolASeries)
{
    const Sparklines series = sparklines(context());
    const QList<SparklinePoint> points{{kStart - 660.0, 12.0}, {kStart - 600.0, 18.0}};
    EXPECT_EQ(series.value(QStringLiteral("mistral")), points);
    EXPECT_FALSE(series.contains(QStringLiteral("venice")));
}

TEST_F(ToolFactsTest, AnAccountKeyNamesTheToolsMainRecord)
{
    const QMap<QString, QString> keys = accountKeys(context(), *m_tokenSyncService);
    EXPECT_EQ(keys.value(QStringLiteral("mistral")), QStringLiteral("mistral:team-1"));
    EXPECT_FALSE(keys.contains(QStringLiteral("venice")));
}

} // namespace
} // namespace quillmere::widgets::publisher::testing
