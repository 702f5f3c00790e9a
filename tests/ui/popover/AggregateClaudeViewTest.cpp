#include "ui/popover/AggregateClaudeView.h"

#include "base/Clock.h"
#include "base/Preferences.h"
#include "providers/claude/ParseResult.h"
#include "providers/claude/pool/ClaudePoolAccount.h"
#include "support/TempHome.h"
#include "ui/kit/MeterBar.h"

#include <QApplication>
#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

namespace quillmere::ui::popover {
namespace {

using providers::claude::ClaudePoolAccount;
namespace ClaudePool = providers::claude::ClaudePool;

class AggregateClaudeViewTest : public ::testing::Test {
protected:
    AggregateClaudeViewTest()
    {
        m_accounts = {account("Work", 60, 30), account("Home", 20, 50)};
        m_accounts[0].member.sonnet = ClaudePool::Window{12.0, m_clock.now() + 200000};
        providers::claude::ClaudeLimitResetGroup group;
        group.id = QStringLiteral("weekly");
        group.title = QStringLiteral("Weekly reset");
        group.count = 2;
        m_accounts[1].resetGroups = {group};
        m_accounts[0].days = {{QStringLiteral("2027-01-13"), 30.0}};
        m_accounts[1].days = {{QStringLiteral("2027-01-13"), 10.0}};
    }

    ClaudePoolAccount account(const char* name, double session, double week) const
    {
        ClaudePoolAccount result;
        result.member.name = QString::fromLatin1(name);
        result.member.plan = QStringLiteral("pro");
        result.member.session = ClaudePool::Window{session, m_clock.now() + 7200};
        result.member.week = ClaudePool::Window{week, m_clock.now() + 259200};
        return result;
    }

    std::unique_ptr<AggregateClaudeView> view()
    {
        AggregateClaudeSource source;
        source.accounts = [this](base::Instant, const app::AppViewModel::RemoteDays&) {
            return m_accounts;
        };
        auto widget =
            std::make_unique<AggregateClaudeView>(source, m_clock, m_preferences, CardStackPlace{});
        widget->setFixedWidth(360);
        widget->adjustSize();
        return widget;
    }

    QStringList shownCards(const AggregateClaudeView& widget) const
    {
        QStringList ids;
        for (const PopoverCard& card : widget.stack()->visibleCards()) {
            ids.append(card.id);
        }
        return ids;
    }

    quillmere::testing::TempHome m_home;
    base::Preferences m_preferences{m_home.file(QStringLiteral("preferences.json"))};
    base::ManualClock m_clock{base::Instant::fromSecondsSince1970(1'800'000'000)};
    QList<ClaudePoolAccount> m_accounts;
};

TEST_F(AggregateClaudeViewTest, DrawsThePooledCardsOfTwoAccounts)
{
    const std::unique_ptr<AggregateClaudeView> widget = view();
    EXPECT_EQ(shownCards(*widget), (QStringList{"fiveHourSession", "weeklyLimit", "weeklySonnet",
                                                "limitReset", "dailyUsage"}));
    // Two pro plans weigh the same: the pooled session is the mean of 60 and 20.
    const QList<kit::MeterBar*> bars = widget->findChildren<kit::MeterBar*>();
    ASSERT_FALSE(bars.isEmpty());
    EXPECT_EQ(bars.first()->content().title, QStringLiteral("5-Hour Session"));
    EXPECT_EQ(bars.first()->content().valueText, QStringLiteral("40.0%"));

    const QImage image = widget->grab().toImage();
    EXPECT_GT(image.height(), 200);
    image.save(QDir::temp().filePath(QStringLiteral("aggregate-claude-view.png")));
}

TEST_F(AggregateClaudeViewTest, SwitchingACardOffWritesItsSetting)
{
    const std::unique_ptr<AggregateClaudeView> widget = view();
    for (const PopoverCard& card : widget->stack()->cards()) {
        if (card.id == u"weeklySonnet") {
            ASSERT_TRUE(card.ownSwitch);
            card.ownSwitch->set(false);
        }
    }
    EXPECT_EQ(m_preferences.boolValue(QStringLiteral("QM.claude.showSonnetWeekly")), false);
    QApplication::processEvents();
    EXPECT_FALSE(shownCards(*widget).contains(QStringLiteral("weeklySonnet")));
}

} // namespace
} // namespace quillmere::ui::popover
