#include "base/Preferences.h"
#include "core/MeterPace.h"
#include "core/ProviderMeter.h"
#include "core/UsagePace.h"
#include "providers/claude/limits/UsageWindow.h"
#include "providers/codex/CodexRateLimitWindow.h"
#include "providers/common/ProviderWindowPace.h"
#include "providers/cursor/CursorUsageSummary.h"
#include "providers/opencode/OpenCodeGoWindow.h"
#include "support/LocalTimeZone.h"
#include "support/TableTest.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quillmere::providers {
namespace {

// Wednesday noon in a week-long window from Monday 00:00 to the next Monday 00:00, UTC.
const base::Instant kReadersNow = *base::Instant::fromIso8601(u"2027-01-13T12:00:00Z");
const base::Instant kReadersWeekStart = *base::Instant::fromIso8601(u"2027-01-11T00:00:00Z");
const base::Instant kReadersWeekEnd = *base::Instant::fromIso8601(u"2027-01-18T00:00:00Z");
// 60 of the window's 168 hours have gone by.
constexpr double kReadersPlainShare = 60.0 / 168.0 * 100.0;

struct ReadersCase {
    const char* name;
    bool enabled;
    qint64 startMinutes;
    qint64 endMinutes;
    double elapsedPercent;
};

const ReadersCase kReadersCases[] = {
    // Monday to Friday 09:00 to 17:00: 19 of the week's 40 working hours have gone by.
    {"DaySchedule", true, 540, 1020, 47.5},
    {"SwitchedOff", false, 540, 1020, kReadersPlainShare},
    // No working time at all: every reader paces by the clock instead.
    {"EndBeforeTheStart", true, 1320, 360, kReadersPlainShare},
    {"EndAtTheStart", true, 600, 600, kReadersPlainShare},
    {"EndPastTheDay", true, 540, 1500, kReadersPlainShare},
    {"StartBeforeTheDay", true, -60, 1080, kReadersPlainShare},
};

// Every pace reading of a long window reads the stored schedule: the tray's and the home
// overview's meter pace, the popover's and the widgets' Claude weekly, Codex, Cursor and
// OpenCode paces. The schedule goes into the program's preferences, which some of them read.
class WorkHoursReadersTest : public ::quillmere::testing::TableTest<ReadersCase> {
protected:
    void SetUp() override
    {
        const ReadersCase& c = GetParam();
        m_preferences.setBool(QStringLiteral("QM.pacing.workHoursEnabled"), c.enabled);
        m_preferences.setInteger(QStringLiteral("QM.pacing.weekdayMask"), 124);
        m_preferences.setInteger(QStringLiteral("QM.pacing.startMinutes"), c.startMinutes);
        m_preferences.setInteger(QStringLiteral("QM.pacing.endMinutes"), c.endMinutes);
    }
    void TearDown() override
    {
        for (const char* key : {"QM.pacing.workHoursEnabled", "QM.pacing.weekdayMask",
                                "QM.pacing.startMinutes", "QM.pacing.endMinutes"}) {
            m_preferences.remove(QString::fromLatin1(key));
        }
    }

    base::Preferences& m_preferences = base::Preferences::shared();
    // The readers count working time in the computer's own zone.
    const quillmere::testing::LocalTimeZone m_utc{"UTC"};
};

TABLE_TEST_P(WorkHoursReadersTest, EveryReaderPacesAlike)
{
    const double expected = GetParam().elapsedPercent;

    core::ProviderMeter meter;
    meter.used = 10;
    meter.windowSeconds = kReadersWeekEnd - kReadersWeekStart;
    meter.resetAt = kReadersWeekEnd;
    const std::optional<core::MeterPace> meterPace =
        core::pace::meterPace(meter, kReadersNow, core::pace::storedWorkSeconds(m_preferences));
    ASSERT_TRUE(meterPace.has_value());
    EXPECT_NEAR(meterPace->elapsedPercent, expected, 1e-9) << "meter";

    const claude::UsageWindow claudeWeek(10, std::nullopt, QStringLiteral("2027-01-18T00:00:00Z"));
    EXPECT_NEAR(claudeWeek.weeklyPace(kReadersNow).elapsedPercent, expected, 1e-9) << "Claude";

    const codex::CodexRateLimitWindow codexWeek{10, 7 * 24 * 60, kReadersWeekEnd};
    EXPECT_NEAR(codexWeek.pace(kReadersNow).elapsedPercent, expected, 1e-9) << "Codex";

    const PaceContext context = paceContext(m_preferences, kReadersNow);
    cursor::CursorUsageSummary cycle;
    cycle.billingCycleStart = kReadersWeekStart;
    cycle.billingCycleEnd = kReadersWeekEnd;
    EXPECT_NEAR(pace(cycle, context).elapsedPercent, expected, 1e-9) << "Cursor";

    opencode::OpenCodeGoWindow goWeek;
    goWeek.kind = opencode::OpenCodeGoWindow::Kind::Weekly;
    goWeek.resetAt = kReadersWeekEnd;
    const std::optional<core::UsagePace> goPace = pace(goWeek, context);
    ASSERT_TRUE(goPace.has_value());
    EXPECT_NEAR(goPace->elapsedPercent, expected, 1e-9) << "OpenCode";
}

INSTANTIATE_TABLE(Cases, WorkHoursReadersTest, kReadersCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::providers
