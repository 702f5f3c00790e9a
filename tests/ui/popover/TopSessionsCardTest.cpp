#include "ui/popover/TopSessionsCard.h"

#include "base/Calendar.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "core/ModelNames.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "ui/kit/ElidedLabel.h"

#include <QLabel>
#include <QToolButton>

#include <gtest/gtest.h>

namespace quillmere::ui::popover {
namespace {

using Period = TopSessionsCard::Period;
using Scope = TopSessionsCard::Scope;

// Thursday 2027-01-14 15:00 UTC.
const base::Instant kNow = *base::Instant::fromIso8601(u"2027-01-14T15:00:00Z");
const base::Calendar kUtc = base::Calendar::utc();

insights::SessionModelUsage usage(double cost, qint64 input = 1000)
{
    insights::SessionModelUsage result;
    result.inputTokens = input;
    result.cost = cost;
    return result;
}

// A session with `costs` spent on consecutive days ending today.
insights::SessionUsage topSessionsSession(const QString& id, const QList<double>& costs)
{
    insights::SessionUsage result;
    result.id = id;
    const base::Instant today = kUtc.startOfDay(kNow);
    const auto days = static_cast<int>(costs.size());
    result.start = kUtc.addDays(today, 1 - days) + 3600.0;
    result.end = kNow - 600.0;
    for (int i = 0; i < days; ++i) {
        result.days[kUtc.addDays(today, i + 1 - days)][QStringLiteral("claude-opus-4-1")] =
            usage(costs.at(i));
    }
    return result;
}

// ---- Texts --------------------------------------------------------------------------------

struct DurationCase {
    const char* name;
    double seconds;
    std::optional<QString> expected;
};

class TopSessionsDurationTest : public ::testing::TestWithParam<DurationCase> {};

TEST_P(TopSessionsDurationTest, WritesWholeMinutesAndHours)
{
    EXPECT_EQ(TopSessionsCard::durationText(GetParam().seconds), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TopSessionsDurationTest,
    ::testing::Values(DurationCase{"UnderAMinute", 59.9, std::nullopt},
                      DurationCase{"OneMinute", 60, QStringLiteral("1 min")},
                      DurationCase{"FiftyNineMinutes", 3540, QStringLiteral("59 min")},
                      DurationCase{"OneHour", 3600, QStringLiteral("1 h")},
                      DurationCase{"HourAndMinute", 3660, QStringLiteral("1 h 1 min")}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

struct MultipleCase {
    const char* name;
    double multiple;
    const char* expected;
};

class TopSessionsMultipleTest : public ::testing::TestWithParam<MultipleCase> {};

TEST_P(TopSessionsMultipleTest, OneDecimalBelowTen)
{
    EXPECT_EQ(TopSessionsCard::multipleText(GetParam().multiple),
              QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, TopSessionsMultipleTest,
                         ::testing::Values(MultipleCase{"Double", 2.0, "2.0x"},
                                           MultipleCase{"AlmostTen", 9.96, "10.0x"},
                                           MultipleCase{"Ten", 10.0, "10x"},
                                           MultipleCase{"HalfUp", 12.5, "13x"}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

struct ModelNameCase {
    const char* name;
    const char* raw;
    std::optional<QString> expected;
};

class ModelNameTest : public ::testing::TestWithParam<ModelNameCase> {};

TEST_P(ModelNameTest, ShortensOrRefuses)
{
    EXPECT_EQ(core::prettyModelName(QString::fromUtf8(GetParam().raw)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ModelNameTest,
    ::testing::Values(
        ModelNameCase{"DateStampDropped", "claude-opus-4-1-20250805", QStringLiteral("Opus 4.1")},
        ModelNameCase{"TwoPrefixes", "anthropic/claude-sonnet-4-5", QStringLiteral("Sonnet 4.5")},
        ModelNameCase{"UpperHead", "openai/gpt-4.1-mini", QStringLiteral("GPT 4.1 Mini")},
        ModelNameCase{"Words", "gpt-5-codex", QStringLiteral("GPT 5 Codex")},
        ModelNameCase{"Marker", "<synthetic>", std::nullopt},
        ModelNameCase{"Blank", "  \t", std::nullopt}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

struct LevelsCase {
    const char* name;
    QList<int> levels;
    const char* text;
};

class NotificationLevelsTextTest : public ::testing::TestWithParam<LevelsCase> {};

TEST_P(NotificationLevelsTextTest, SortsDropsRepeatsAndJoins)
{
    EXPECT_EQ(core::notificationLevelsText(GetParam().levels),
              QString::fromLatin1(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NotificationLevelsTextTest,
    ::testing::Values(LevelsCase{"RepeatsAndOrder", {90, 50, 90, 75}, "50,75,90"},
                      LevelsCase{"Empty", {}, ""}, LevelsCase{"One", {100}, "100"},
                      LevelsCase{"Negative", {5, -5}, "-5,5"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(TopSessionsTextTest, ScopeTitleFollowsThePeriod)
{
    EXPECT_EQ(TopSessionsCard::scopeTitle(Scope::Period, Period::Today), u"Today's use");
    EXPECT_EQ(TopSessionsCard::scopeTitle(Scope::Period, Period::Week), u"7-day use");
    EXPECT_EQ(TopSessionsCard::scopeTitle(Scope::Whole, Period::Week), u"Whole session");
}

TEST(TopSessionsTextTest, AnotherMachinesSessionOffersNoResume)
{
    insights::SessionUsage local = topSessionsSession(QStringLiteral("abc"), {1.0});
    local.project = QStringLiteral("quillmere");
    const QString help = TopSessionsCard::rowHelp(local, 2.5, QStringLiteral("claude --resume"));
    EXPECT_TRUE(help.contains(u"Project: quillmere"));
    EXPECT_TRUE(help.contains(u"Models: Opus 4.1"));
    EXPECT_TRUE(help.contains(u"2.5x a usual session"));
    EXPECT_TRUE(help.endsWith(u"Resume: claude --resume abc"));

    insights::SessionUsage remote = local;
    remote.device = QStringLiteral("Studio");
    const QString remoteHelp =
        TopSessionsCard::rowHelp(remote, std::nullopt, QStringLiteral("claude --resume"));
    EXPECT_TRUE(remoteHelp.contains(u"Ran on Studio"));
    EXPECT_FALSE(remoteHelp.contains(u"Resume:"));
}

TEST(TopSessionsTextTest, DatesOfOneDayAndOfSeveral)
{
    insights::SessionUsage sameDay;
    sameDay.start = kNow - 2700.0;
    sameDay.end = kNow;
    EXPECT_TRUE(TopSessionsCard::dateText(sameDay, kNow, kUtc).endsWith(u" \u00B7 45 min"));

    insights::SessionUsage overnight;
    overnight.start = kUtc.startOfDay(kNow) - 7200.0;
    overnight.end = kNow;
    EXPECT_TRUE(TopSessionsCard::dateText(overnight, kNow, kUtc).startsWith(u"since Yesterday "));

    insights::SessionUsage old;
    old.start = *base::Instant::fromIso8601(u"2026-03-02T10:00:00Z");
    old.end = *base::Instant::fromIso8601(u"2026-03-03T10:00:00Z");
    const QString text = TopSessionsCard::dateText(old, kNow, kUtc);
    EXPECT_TRUE(text.contains(u" to ")) << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("2026")), 2) << text.toStdString();
}

// ---- Ranking ------------------------------------------------------------------------------

struct RankCase {
    const char* name;
    Period period;
    Scope scope;
    QStringList expectedIDs;
    QList<double> expectedCosts;
};

// "long" ran yesterday (5) and today (1); "today" only today (2); "archived" is only kept.
const RankCase kRankCases[] = {
    {"TodayCountsOnlyTodaysUse", Period::Today, Scope::Period, {"today", "long"}, {2.0, 1.0}},
    {"TodayWholeCountsAllDays", Period::Today, Scope::Whole, {"long", "today"}, {6.0, 2.0}},
    {"WeekPeriod", Period::Week, Scope::Period, {"long", "today"}, {6.0, 2.0}},
    {"AllAddsTheArchive",
     Period::All,
     Scope::Period,
     {"archived", "long", "today"},
     {9.0, 6.0, 2.0}},
};

class TopSessionsRankTest : public ::quillmere::testing::TableTest<RankCase> {};

TABLE_TEST_P(TopSessionsRankTest, RanksByCostWithinThePeriod)
{
    const RankCase& c = GetParam();
    TopSessionsCard::Content content;
    content.sessions = {topSessionsSession(QStringLiteral("long"), {5.0, 1.0}),
                        topSessionsSession(QStringLiteral("today"), {2.0})};
    insights::SessionUsage archived = topSessionsSession(QStringLiteral("archived"), {9.0});
    archived.start = archived.start - 30 * 86400.0;
    archived.end = archived.end - 30 * 86400.0;
    insights::SessionDays moved;
    for (const auto& [day, models] : archived.days) {
        moved[day - 30 * 86400.0] = models;
    }
    archived.days = moved;
    content.allTimeSessions = {archived};
    QStringList ids;
    QList<double> costs;
    for (const insights::SessionUsage& each :
         TopSessionsCard::rankedSessions(content, c.period, c.scope, kNow, kUtc)) {
        ids.append(each.id);
        costs.append(each.totalCost());
    }
    EXPECT_EQ(ids, c.expectedIDs);
    EXPECT_EQ(costs, c.expectedCosts);
}

INSTANTIATE_TABLE(Cases, TopSessionsRankTest, kRankCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// ---- The card -----------------------------------------------------------------------------

class TopSessionsCardTest : public ::testing::Test {
protected:
    std::unique_ptr<TopSessionsCard> makeCard(qsizetype count)
    {
        TopSessionsCard::Content content;
        for (qsizetype i = 0; i < count; ++i) {
            content.sessions.append(
                topSessionsSession(QStringLiteral("s") + QString::number(i), {1.0 + double(i)}));
        }
        content.accentColor = QColor(52, 199, 89);
        content.resumeCommand = QStringLiteral("claude --resume");
        return std::make_unique<TopSessionsCard>(content, preferences, clock, kUtc);
    }
    qsizetype rows(const TopSessionsCard& card) const
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return card.findChildren<QWidget*>(QStringLiteral("sessionRow")).size();
    }

    quillmere::testing::TempHome home;
    base::Preferences preferences{home.file(QStringLiteral("preferences.json"))};
    base::ManualClock clock{kNow};
};

TEST_F(TopSessionsCardTest, ThreeRowsUntilExpanded)
{
    const auto card = makeCard(5);
    EXPECT_EQ(rows(*card), 3);
    auto* expand = card->findChild<QToolButton*>(QStringLiteral("expand"));
    ASSERT_NE(expand, nullptr);
    EXPECT_TRUE(expand->text().startsWith(u"+2"));
    expand->click();
    EXPECT_EQ(preferences.boolValue(QStringLiteral("QM.topSessions.expanded")), true);
    EXPECT_EQ(rows(*card), 5);
    expand = card->findChild<QToolButton*>(QStringLiteral("expand"));
    ASSERT_NE(expand, nullptr);
    EXPECT_EQ(expand->toolTip(), u"Show the top 3 sessions");
}

// Titles are whole first prompts; they must not push the figures out of a 300-point card.
TEST_F(TopSessionsCardTest, ALongTitleGivesWayToTheFigures)
{
    const QString prompt = QStringLiteral("Refactor the whole parser ").repeated(20);
    TopSessionsCard::Content content;
    insights::SessionUsage pasted = topSessionsSession(QStringLiteral("long"), {12345.67});
    pasted.title = prompt;
    content.sessions = {pasted};
    TopSessionsCard card(content, preferences, clock, kUtc);
    EXPECT_LT(card.minimumSizeHint().width(), 300);
    card.resize(300, card.sizeHint().height());
    card.show();
    QCoreApplication::processEvents();

    const auto* title = card.findChild<kit::ElidedLabel*>(QStringLiteral("sessionTitle"));
    const auto* value = card.findChild<QLabel*>(QStringLiteral("sessionValue"));
    ASSERT_NE(title, nullptr);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(title->text(), prompt);
    EXPECT_TRUE(title->shownText().endsWith(QChar(0x2026)));
    const QRect shownValue(value->mapTo(&card, QPoint(0, 0)), value->size());
    EXPECT_LE(shownValue.right(), card.width());
    EXPECT_GE(value->width(), value->sizeHint().width());
}

TEST_F(TopSessionsCardTest, ThreeSessionsNeedNoExpandButton)
{
    preferences.setBool(QStringLiteral("QM.topSessions.expanded"), false);
    const auto card = makeCard(3);
    EXPECT_EQ(rows(*card), 3);
    EXPECT_EQ(card->findChild<QToolButton*>(QStringLiteral("expand")), nullptr);
}

TEST_F(TopSessionsCardTest, UnknownStoredPeriodReadsAsTodayAndStaysStored)
{
    preferences.setString(QStringLiteral("QM.topSessions.period"), QStringLiteral("fortnight"));
    const auto card = makeCard(0);
    EXPECT_EQ(card->period(), Period::Today);
    const auto* empty = card->findChild<QLabel*>(QStringLiteral("emptyText"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->text(), u"No sessions yet today.");
    card->findChild<QToolButton*>(QStringLiteral("period.today"))->click();
    EXPECT_EQ(preferences.string(QStringLiteral("QM.topSessions.period")), u"fortnight");
}

TEST_F(TopSessionsCardTest, PeriodAllDropsTheScopePicker)
{
    const auto card = makeCard(2);
    EXPECT_NE(card->findChild<QToolButton*>(QStringLiteral("scope.whole")), nullptr);
    card->findChild<QToolButton*>(QStringLiteral("period.all"))->click();
    EXPECT_EQ(preferences.string(QStringLiteral("QM.topSessions.period")), u"all");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(card->findChild<QToolButton*>(QStringLiteral("scope.whole")), nullptr);
}

// ---- Published lists ------------------------------------------------------------------

widgets::WidgetSessionRow publishedRow(const char* title, double cost, double start)
{
    widgets::WidgetSessionRow row;
    row.title = QString::fromLatin1(title);
    row.start = base::Instant::fromSecondsSince1970(start);
    row.end = row.start + 600;
    row.cost = cost;
    row.tokens = 1234;
    return row;
}

struct PublishedCase {
    const char* name;
    Period period;
    Scope scope;
    const char* first;
};

const PublishedCase kPublishedCases[] = {
    {"TodayPeriod", Period::Today, Scope::Period, "today"},
    {"TodayWhole", Period::Today, Scope::Whole, "todayWhole"},
    {"WeekPeriod", Period::Week, Scope::Period, "week"},
    {"WeekWhole", Period::Week, Scope::Whole, "weekWhole"},
    {"AllIgnoresTheScope", Period::All, Scope::Whole, "all"},
};

class TopSessionsPublishedTest : public ::quillmere::testing::TableTest<PublishedCase> {};

TABLE_TEST_P(TopSessionsPublishedTest, PicksTheListOfThePeriodAndScopeAsGiven)
{
    widgets::WidgetTopSessions lists;
    lists.today = {publishedRow("today", 1.0, 1e9), publishedRow("cheap first?", 9.0, 1e9)};
    lists.todayWhole = {publishedRow("todayWhole", 1.0, 1e9)};
    lists.week = {publishedRow("week", 1.0, 1e9)};
    lists.weekWhole = {publishedRow("weekWhole", 1.0, 1e9)};
    lists.all = {publishedRow("all", 1.0, 1e9)};
    TopSessionsCard::Content content;
    // Sessions of this computer do not count once lists are published.
    content.sessions = {topSessionsSession(QStringLiteral("local"), {50.0})};
    content.published = lists;
    const QList<insights::SessionUsage> ranked =
        TopSessionsCard::rankedSessions(content, GetParam().period, GetParam().scope, kNow, kUtc);
    ASSERT_FALSE(ranked.isEmpty());
    EXPECT_EQ(ranked.first().title, QString::fromLatin1(GetParam().first));
}

INSTANTIATE_TABLE(Lists, TopSessionsPublishedTest, kPublishedCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(TopSessionsPublishedRowTest, APublishedRowKeepsItsCostAndTokensUnsorted)
{
    widgets::WidgetTopSessions lists;
    lists.today = {publishedRow("a", 1.0, 1'700'000'000.9), publishedRow("b", 9.0, 1.0)};
    lists.usual = 0.75;
    TopSessionsCard::Content content;
    content.published = lists;
    const QList<insights::SessionUsage> ranked =
        TopSessionsCard::rankedSessions(content, Period::Today, Scope::Period, kNow, kUtc);
    ASSERT_EQ(ranked.size(), 2);
    EXPECT_EQ(ranked[0].id, QStringLiteral("published-0-1700000000"));
    EXPECT_EQ(ranked[0].totalCost(), 1.0);
    EXPECT_EQ(ranked[0].totalTokens(), 1234);
    EXPECT_EQ(ranked[1].title, QStringLiteral("b"));
    EXPECT_EQ(TopSessionsCard::usualCost(content, kNow), 0.75);
}

} // namespace
} // namespace quillmere::ui::popover
