/*
 * Checks which mute entry a tool is offered in a given state, and the timer that signals when a
 * reset is reached. The row cases are a table judged against one fixed present moment; the timer
 * cases move a manual clock, so nothing waits in real time.
 */
#include "ui/menubar/MenuBarMute.h"

#include "base/Clock.h"
#include "support/TableTest.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <string>

namespace quillmere::ui::menubar {
namespace {

using Kind = MenuBarMuteRow::Kind;

// The later and earlier instants lie 3600 seconds either side of this one.
const base::Instant kMuteNow = base::Instant::fromSecondsSince1970(1'800'000'000);
const base::Instant kLater = base::Instant::fromSecondsSince1970(1'800'003'600);
const base::Instant kEarlier = base::Instant::fromSecondsSince1970(1'799'996'400);

struct RowCase {
    const char* name;
    bool inMenuBar;
    bool hasViewModel;
    bool isMuted;
    std::optional<base::Instant> maxedResetAt;
    // No value means no row at all, while a default MenuBarMuteRow is a row that offers nothing.
    std::optional<MenuBarMuteRow> expected;
};

// Being muted wins over a passed reset, and a reset exactly at the present moment counts as
// passed.
const RowCase kRowCases[] = {
    {"NotInMenuBarHasNoRow", false, true, false, kLater, std::nullopt},
    {"NoViewModelHasNoRow", true, false, true, kLater, std::nullopt},
    {"MutedShowsAgain", true, true, true, std::nullopt, MenuBarMuteRow{Kind::ShowAgain, {}}},
    {"MutedPastResetStillShowsAgain", true, true, true, kEarlier,
     MenuBarMuteRow{Kind::ShowAgain, {}}},
    {"AtLimitHidesUntilReset", true, true, false, kLater, MenuBarMuteRow{Kind::Hide, kLater}},
    {"NotAtLimitOffersNothing", true, true, false, std::nullopt, MenuBarMuteRow{}},
    {"ResetNowOffersNothing", true, true, false, kMuteNow, MenuBarMuteRow{}},
    {"ResetPassedOffersNothing", true, true, false, kEarlier, MenuBarMuteRow{}},
};

class MenuBarMuteRowTest : public ::quillmere::testing::TableTest<RowCase> {};

TABLE_TEST_P(MenuBarMuteRowTest, OffersTheEntryForTheToolsState)
{
    const RowCase& c = GetParam();
    EXPECT_EQ(MenuBarMuteRow::row(c.inMenuBar, c.hasViewModel, c.isMuted, c.maxedResetAt, kMuteNow),
              c.expected);
}

INSTANTIATE_TABLE(Cases, MenuBarMuteRowTest, kRowCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

class MenuBarMuteExpiryTest : public ::testing::Test {
protected:
    // Declaration order matters: the expiry is built on the clock, and the spy on the expiry.
    base::ManualClock m_clock{kMuteNow};
    MenuBarMuteExpiry m_expiry{m_clock};
    QSignalSpy m_due{&m_expiry, &MenuBarMuteExpiry::due};
};

TEST_F(MenuBarMuteExpiryTest, FiresAtTheResetAndNotBefore)
{
    m_expiry.schedule(kLater);
    m_clock.advance(3599);
    EXPECT_TRUE(m_due.isEmpty());
    m_clock.advance(1);
    ASSERT_EQ(m_due.size(), 1);
    EXPECT_EQ(m_due.first().first().value<base::Instant>(), kLater);
    EXPECT_FALSE(m_expiry.isWaiting());
}

TEST_F(MenuBarMuteExpiryTest, ARescheduleReplacesTheEarlierWait)
{
    m_expiry.schedule(base::Instant::fromSecondsSince1970(kMuteNow.secondsSince1970 + 60));
    m_expiry.schedule(kLater);
    // Passes the replaced wait at 60 seconds but not the new one at 3600.
    m_clock.advance(120);
    EXPECT_TRUE(m_due.isEmpty());
    m_clock.advance(3600);
    EXPECT_EQ(m_due.size(), 1);
}

TEST_F(MenuBarMuteExpiryTest, NoResetCancelsTheWait)
{
    m_expiry.schedule(kLater);
    m_expiry.schedule(std::nullopt);
    m_clock.advance(7200);
    EXPECT_TRUE(m_due.isEmpty());
    EXPECT_FALSE(m_expiry.isWaiting());
}

TEST_F(MenuBarMuteExpiryTest, APassedResetFiresAtOnce)
{
    m_expiry.schedule(kEarlier);
    // Advancing by zero shows that no time has to pass before the signal arrives.
    m_clock.advance(0);
    EXPECT_EQ(m_due.size(), 1);
}

} // namespace
} // namespace quillmere::ui::menubar
