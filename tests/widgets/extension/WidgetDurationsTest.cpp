#include "base/Clock.h"
#include "support/TableTest.h"
#include "widgets/extension/DrawnTexts.h"
#include "widgets/extension/ExtensionFixtures.h"

#include <QJsonObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <string>

namespace quillmere::widgets::extension {
namespace {

// Codex with its five-hour window resetting `in` seconds after kNow and its week in four days,
// alone.
WidgetPayload codexSessionResettingIn(double in)
{
    WidgetPayload payload = codexResettingIn(in, 4 * 86400.0);
    payload.tools.removeLast();
    payload.enabledToolIDs.removeLast();
    return payload;
}

struct BoardDurationCase {
    const char* name;
    double seconds;
    const char* text; // the boards', focus card's and insight's form; empty for none
};

// The account rows, limit rows, focus card and insights write the time to a reset as whole
// minutes rounded, a half up, never below 1m, a zero second unit left out.
const BoardDurationCase kBoardDurationCases[] = {
    {"ZeroSecondsHasNoReset", 0, ""},
    {"FivePointSevenSeconds", 5.7, "1m"},
    {"TwentyPointSevenSeconds", 20.7, "1m"},
    {"TwentyNinePointNineSeconds", 29.9, "1m"},
    {"ThirtySeconds", 30, "1m"},
    {"FiftyNinePointFiveSeconds", 59.5, "1m"},
    {"EightyNinePointNineSeconds", 89.9, "1m"},
    {"NinetySeconds", 90, "2m"},
    {"HalfAMinuteShortOfAnHourLessATenth", 3569.9, "59m"},
    {"HalfAMinuteShortOfAnHour", 3570, "1h"},
    {"SecondShortOfAnHour", 3599, "1h"},
    {"Hour", 3600, "1h"},
    {"SecondShortOfAnHourAndForty", 5999, "1h 40m"},
    {"DayAnd59MinutesAnd29Seconds", 86400 + 3569, "1d"},
    {"DayAnd59MinutesAnd30Seconds", 86400 + 3570, "1d 1h"},
    {"TwoDays", 2 * 86400, "2d"},
    {"TwentySecondsShortOfThreeDays", 3 * 86400 - 20, "3d"},
};

class BoardDurationTest : public ::quillmere::testing::TableTest<BoardDurationCase> {};

TABLE_TEST_P(BoardDurationTest, EveryBoardWritesTheCompactForm)
{
    const BoardDurationCase& c = GetParam();
    const QString text = QString::fromLatin1(c.text);
    const WidgetPayload payload = codexSessionResettingIn(c.seconds);
    const QStringList accounts = drawnTexts(WidgetKind::Accounts, WidgetFamily::Large, payload);
    const QStringList limits = drawnTexts(WidgetKind::AccountsLimit, WidgetFamily::Medium, payload,
                                          {{QStringLiteral("limit"), QStringLiteral("fiveHour")}});
    const QStringList card = drawnTexts(WidgetKind::Focus, WidgetFamily::Small, payload,
                                        {{QStringLiteral("tool"), QStringLiteral("codex")},
                                         {QStringLiteral("style"), QStringLiteral("enhanced")}});
    const QString insight = QStringLiteral("Next reset: Codex 5h in ") + text;
    if (text.isEmpty()) {
        for (const QStringList& texts : {accounts, limits, card}) {
            EXPECT_FALSE(texts.contains(QStringLiteral("1m")) ||
                         texts.contains(QStringLiteral("0m")))
                << texts.join(u'|').toStdString();
        }
        // The next reset is then the week's.
        EXPECT_TRUE(accounts.contains(QStringLiteral("Next reset: Codex Week in 4d")))
            << accounts.join(u'|').toStdString();
        return;
    }
    EXPECT_TRUE(accounts.contains(text)) << accounts.join(u'|').toStdString();
    EXPECT_TRUE(accounts.contains(insight)) << accounts.join(u'|').toStdString();
    EXPECT_TRUE(limits.contains(text)) << limits.join(u'|').toStdString();
    EXPECT_TRUE(card.contains(text)) << card.join(u'|').toStdString();
}

INSTANTIATE_TABLE(Cases, BoardDurationTest, kBoardDurationCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct RingDurationCase {
    const char* name;
    double seconds; // after the wall clock: the ring counts down against it
    const char* line;
};

// The classic ring writes hours, a colon and two-digit minutes, the seconds rounded before the
// minutes are cut, and "now" below a minute. Each time stands well clear of a minute's edge, so
// the moment between making the record and drawing it changes nothing.
const RingDurationCase kRingDurationCases[] = {
    {"FivePointSevenSeconds", 5.7, "resets now"},
    {"TwentyPointSevenSeconds", 20.7, "resets now"},
    {"AnHourAndTwentySeconds", 3620, "resets 1:00"},
    {"TenSecondsShortOfAnHourAndForty", 5990, "resets 1:39"},
    {"TwoDaysAndTwentySeconds", 2 * 86400 + 20, "resets 48:00"},
};

class RingDurationTest : public ::quillmere::testing::TableTest<RingDurationCase> {};

TABLE_TEST_P(RingDurationTest, TheClassicRingWritesHoursAndMinutes)
{
    const RingDurationCase& c = GetParam();
    WidgetToolSnapshot codex = record(QStringLiteral("codex"), std::nullopt, 37);
    codex.dangerLevel = 1;
    codex.resetAt = base::Clock::system().now() + c.seconds;
    const QStringList texts = drawnTexts(WidgetKind::Focus, WidgetFamily::Small, payloadOf({codex}),
                                         {{QStringLiteral("tool"), QStringLiteral("codex")}});
    EXPECT_TRUE(texts.contains(QString::fromLatin1(c.line))) << texts.join(u'|').toStdString();
}

INSTANTIATE_TABLE(Cases, RingDurationTest, kRingDurationCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The dashboard's card writes the application's own reset text after "Resets in: ", whatever its
// form: the payload carries it ready-made.
TEST(DashboardDurationTest, TheCardShowsThePublishedResetText)
{
    WidgetToolSnapshot claude = record(QStringLiteral("claude"), std::nullopt, 40);
    WidgetPayload payload = payloadOf({claude});
    WidgetDashboard dashboard;
    WidgetUsageCard card;
    card.title = QStringLiteral("Weekly Limit");
    card.icon = QStringLiteral("calendar");
    card.usedPercent = 40;
    card.resetText = QStringLiteral("2d 0h on Thu 3:40 PM");
    card.resetAt = kNow + 2 * 86400;
    dashboard.cards.append(card);
    payload.dashboards.insert(QStringLiteral("claude"), dashboard);
    const QStringList texts = drawnTexts(WidgetKind::Dashboard, WidgetFamily::Large, payload,
                                         {{QStringLiteral("tool"), QStringLiteral("claude")}});
    const qsizetype label = texts.indexOf(QStringLiteral("Resets in: "));
    ASSERT_GE(label, 0) << texts.join(u'|').toStdString();
    EXPECT_EQ(texts.value(label + 1), QStringLiteral("2d 0h on Thu 3:40 PM"));
}

} // namespace
} // namespace quillmere::widgets::extension
