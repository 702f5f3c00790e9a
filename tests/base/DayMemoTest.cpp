#include "base/DayMemo.h"

#include "base/Calendar.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace quillmere::base {
namespace {

Instant at(const char* utc)
{
    return Instant::fromDateTime(QDateTime::fromString(QString::fromLatin1(utc), Qt::ISODate));
}

// Instants every 97 minutes across `from` to `to`, in a fixed shuffled order.
std::vector<Instant> shuffledInstants(const char* from, const char* to)
{
    std::vector<Instant> instants;
    for (Instant instant = at(from); instant < at(to);
         instant = Instant::fromSecondsSince2001(instant.secondsSince2001() + 97 * 60)) {
        instants.push_back(instant);
    }
    std::mt19937 shuffle(85);
    std::shuffle(instants.begin(), instants.end(), shuffle);
    return instants;
}

// Days remembered out of order are each day's start in the zone, across days of 23 and 25 hours
// and a day the zone skipped whole, and again when asked a second time.
TEST(DayMemosTest, GivesEachInstantTheStartOfItsDayInAnyOrder)
{
    const std::pair<const char*, std::pair<const char*, const char*>> cases[] = {
        {"Europe/Berlin", {"2024-03-29T00:00:00Z", "2024-04-02T00:00:00Z"}},
        {"Europe/Berlin", {"2024-10-25T00:00:00Z", "2024-10-29T00:00:00Z"}},
        {"Pacific/Apia", {"2011-12-28T00:00:00Z", "2012-01-02T00:00:00Z"}},
        {"Asia/Kolkata", {"2026-11-01T00:00:00Z", "2026-11-05T00:00:00Z"}},
    };
    for (const auto& [zone, range] : cases) {
        const Calendar calendar{QTimeZone(QByteArray(zone))};
        ASSERT_TRUE(calendar.timeZone().isValid()) << zone;
        const std::vector<Instant> instants = shuffledInstants(range.first, range.second);
        DayMemos memos;
        for (int round = 0; round < 2; ++round) {
            for (const Instant instant : instants) {
                EXPECT_EQ(memos.dayOf(instant, calendar), calendar.startOfDay(instant))
                    << zone << ' ' << instant.secondsSince2001();
            }
        }
    }
}

// Memos of runs of instants that share the days they met, each run out of order with the others,
// give each instant the start of its day, as one memo alone does.
TEST(DayMemosTest, RunsSharingTheirDaysGiveEachInstantItsDay)
{
    const Calendar calendar{QTimeZone(QByteArray("Europe/Berlin"))};
    ASSERT_TRUE(calendar.timeZone().isValid());
    const std::vector<Instant> instants =
        shuffledInstants("2024-10-25T00:00:00Z", "2024-10-29T00:00:00Z");
    DayMemos known;
    for (std::size_t start = 0; start < instants.size(); start += 7) {
        DayMemo run;
        const std::size_t end = std::min(instants.size(), start + 7);
        std::vector<Instant> sorted(instants.begin() + static_cast<std::ptrdiff_t>(start),
                                    instants.begin() + static_cast<std::ptrdiff_t>(end));
        std::sort(sorted.begin(), sorted.end());
        for (const Instant instant : sorted) {
            EXPECT_EQ(run.dayOf(instant, calendar, known), calendar.startOfDay(instant))
                << instant.secondsSince2001();
        }
    }
}

} // namespace
} // namespace quillmere::base
