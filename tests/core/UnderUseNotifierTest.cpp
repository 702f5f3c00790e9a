/*
 * Checks the notice that tells a user late in a usage window that much of it will go unused.
 * evaluate takes the pace, the reset time, the tool's name and an on switch, and returns a notice
 * or nothing. Once a notice is delivered, markNotified records the window by its reset time, and
 * evaluate then stays silent for that window.
 */
#include "core/UnderUseNotifier.h"

#include "base/Preferences.h"
#include "core/UsagePace.h"
#include "support/TableTest.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace quillmere::insights {
namespace {

using core::UsagePace;
using core::UsagePaceOutlook;

struct PaceCase {
    const char* name;
    double used;
    double elapsed;
    std::optional<double> outlookEnd;
    const char* body; // nullptr: no notice
};

// A notice needs 66 to 95 percent of the window elapsed and a projected end of at most 60, bounds
// included. Without an outlook the end is used / elapsed * 100: 30 at 66 gives 45.45, shown as 45
// with 55 unused, while 57.1 at 95 gives 60.1 and is too high. An outlook replaces that figure but
// never falls below what is already used, so 40 with 55 used counts as 55. Both numbers are
// rounded on their own, so 43 and 58 can add up to 101.
const PaceCase kPaceCases[] = {
    {"TooEarlyInTheWindow", 30, 65.9, {}, nullptr},
    {"BandStart",
     30,
     66,
     {},
     "You're pacing to finish this window around 45%, leaving about 55% unused."},
    {"CeilingExactly",
     57,
     95,
     {},
     "You're pacing to finish this window around 60%, leaving about 40% unused."},
    {"AboveCeiling", 57.1, 95, {}, nullptr},
    {"PastTheBand", 10, 95.1, {}, nullptr},
    {"NothingUsed",
     0,
     80,
     {},
     "You're pacing to finish this window around 0%, leaving about 100% unused."},
    {"OutlookBelowUse", 55, 80, 40.0,
     "You're pacing to finish this window around 55%, leaving about 45% unused."},
    {"OutlookAboveCeiling", 20, 80, 70.0, nullptr},
    {"HalvesRoundAway", 42.5, 80, 42.5,
     "You're pacing to finish this window around 43%, leaving about 58% unused."},
    // A reading that is not a number says nothing, whichever field carries it.
    {"UsedNotANumber", std::nan(""), 80, {}, nullptr},
    {"OutlookNotANumber", 20, 80, std::nan(""), nullptr},
};

class UnderUseNotifierTest : public ::testing::Test {
protected:
    // Comes first because defaults needs its path and the notifier needs defaults. Each test gets
    // a new folder, so no window counts as announced from an earlier test.
    QTemporaryDir dir;
    base::Preferences defaults{dir.filePath(QStringLiteral("preferences.json"))};
    UnderUseNotifier notifier{QStringLiteral("QM.claude"), defaults};
    const base::Instant resetAt{1'700'000'000.0};
};

class UnderUsePaceTest : public UnderUseNotifierTest,
                         public ::quillmere::testing::TableRow<PaceCase> {};

TABLE_TEST_P(UnderUsePaceTest, AnnouncesRoomToSpareLateInTheWindow)
{
    const PaceCase& c = GetParam();
    UsagePace pace{c.used, c.elapsed, std::nullopt, std::nullopt};
    // The outlook stays unset when the row has none, which leaves evaluate to project from use and
    // elapsed time.
    if (c.outlookEnd) {
        pace.outlook = UsagePaceOutlook{};
        pace.outlook->end = *c.outlookEnd;
    }
    const auto notice = notifier.evaluate(pace, resetAt, QStringLiteral("Claude"), true);
    if (!c.body) {
        EXPECT_FALSE(notice);
        return;
    }
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title, QStringLiteral("Claude: you have room to spare"));
    EXPECT_EQ(notice->body, QString::fromUtf8(c.body));
}

INSTANTIATE_TABLE(Cases, UnderUsePaceTest, kPaceCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(UnderUseNotifierTest, NamesTheTimeLeft)
{
    // The third field is the seconds left, 190800 here, written as "2d 5h". The projection is 30 /
    // 70 * 100 = 42.9, shown as 43.
    const UsagePace pace{30, 70, 2 * 86400.0 + 5 * 3600.0, std::nullopt};
    const auto notice = notifier.evaluate(pace, resetAt, QStringLiteral("Codex"), true);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->body, QStringLiteral("2d 5h left this window and you're pacing to finish "
                                           "around 43%, leaving about 57% unused."));
}

TEST_F(UnderUseNotifierTest, OffOrWithoutAResetTimeSaysNothing)
{
    // This pace would earn a notice by itself, so the silence below comes from the switch and from
    // the missing reset time.
    const UsagePace pace{30, 70, std::nullopt, std::nullopt};
    EXPECT_FALSE(notifier.evaluate(pace, resetAt, QStringLiteral("Claude"), false));
    EXPECT_FALSE(notifier.evaluate(pace, std::nullopt, QStringLiteral("Claude"), true));
}

TEST_F(UnderUseNotifierTest, AnnouncesOncePerWindowAndOnlyAfterDelivery)
{
    const UsagePace pace{30, 70, std::nullopt, std::nullopt};
    // A failed delivery must not use up the window's one notice, so the next evaluate still
    // returns it.
    notifier.markNotified(false, resetAt);
    EXPECT_TRUE(notifier.evaluate(pace, resetAt, QStringLiteral("Claude"), true));
    notifier.markNotified(true, resetAt);
    // A reset time that has moved by less than 600 s still means the same window; from 600 s on it
    // is a new one and may be announced again.
    EXPECT_FALSE(notifier.evaluate(pace, resetAt + 599, QStringLiteral("Claude"), true));
    EXPECT_TRUE(notifier.evaluate(pace, resetAt + 600, QStringLiteral("Claude"), true));
}

} // namespace
} // namespace quillmere::insights
