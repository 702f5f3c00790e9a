/*
 * Checks the card of top sessions in three layers: the functions that write its texts, the ranking
 * that chooses and orders sessions, and the widget drawn from both. Sessions are made relative to
 * one fixed moment in UTC and gathered in a Content, which the functions take as an argument and
 * the card takes in its constructor. The widget tests find the card's parts by object name, click
 * its buttons and read the result from the widgets, the preferences or a picture. A click or a
 * change of tint can leave replaced widgets waiting for deletion, so those tests deliver the
 * deferred deletes before looking again. The last part covers lists published ready-made, which
 * take the place of the ranking.
 */
#include "ui/popover/TopSessionsCard.h"

#include "base/Calendar.h"
#include "base/Clock.h"
#include "base/Preferences.h"
#include "core/ModelNames.h"
#include "support/Looks.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "support/TestPaths.h"
#include "system/Symbols.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/ProviderAccent.h"

#include <QFontInfo>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

namespace quillmere::ui::popover {
namespace {

using Period = TopSessionsCard::Period;
using Scope = TopSessionsCard::Scope;

// Thursday 2027-01-14 15:00 UTC.
const base::Instant kNow = *base::Instant::fromIso8601(u"2027-01-14T15:00:00Z");
// Days are cut in UTC, so the results do not change with the time zone of the machine.
const base::Calendar kUtc = base::Calendar::utc();

insights::SessionModelUsage usage(double cost, qint64 input = 1000)
{
    // Sets the input tokens and the cost alone; the other counts keep their defaults.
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
    // Starts at 01:00 on the first day and ends at 14:50 today. With two costs, 1 - days is -1, so
    // the session starts yesterday.
    result.start = kUtc.addDays(today, 1 - days) + 3600.0;
    result.end = kNow - 600.0;
    for (int i = 0; i < days; ++i) {
        // The last cost always falls on today: for {5.0, 1.0}, i = 0 gives the offset -1 and i = 1
        // gives 0. Each day holds one model.
        result.days[kUtc.addDays(today, i + 1 - days)][QStringLiteral("claude-opus-4-1")] =
            usage(costs.at(i));
    }
    return result;
}

// ---- Texts --------------------------------------------------------------------------------

struct DurationCase {
    const char* name;
    double seconds;
    // Empty when the time is too short for a text, which differs from an empty string.
    std::optional<QString> expected;
};

class TopSessionsDurationTest : public ::testing::TestWithParam<DurationCase> {};

TEST_P(TopSessionsDurationTest, WritesWholeMinutesAndHours)
{
    // Parts that would be zero are left out: 3600 seconds is "1 h" without minutes, 3660 is "1 h 1
    // min", and 59.9 has no whole minute, so there is no text at all.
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
    // The number of decimals is chosen before rounding: 9.96 is below ten, keeps one decimal and
    // becomes "10.0x", while 10.0 itself gives "10x". The value 12.5 rounds up to 13, where
    // rounding to even would give 12.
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
    // Empty when the raw name is no model to show, such as a marker in angle brackets or blank
    // text; callers then have to do without a name.
    std::optional<QString> expected;
};

class ModelNameTest : public ::testing::TestWithParam<ModelNameCase> {};

TEST_P(ModelNameTest, ShortensOrRefuses)
{
    // For "claude-opus-4-1-20250805" the maker's prefix and the date stamp go, and the two single
    // digits join into "4.1". In "anthropic/claude-sonnet-4-5" both prefixes go, one after the
    // other.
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
    // {90, 50, 90, 75} is sorted to 50, 75, 90, 90, and the second 90 is dropped. The order is by
    // number, so -5 comes before 5, and an empty list gives an empty text.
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
    // A whole session is counted beyond the period, so this title does not mention the week.
    EXPECT_EQ(TopSessionsCard::scopeTitle(Scope::Whole, Period::Week), u"Whole session");
}

TEST(TopSessionsTextTest, AnotherMachinesSessionOffersNoResume)
{
    insights::SessionUsage local = topSessionsSession(QStringLiteral("abc"), {1.0});
    local.project = QStringLiteral("quillmere");
    TopSessionsCard::Content content;
    // The command is stored without a session; rowHelp adds the id after it, here " abc".
    content.resumeCommand = QStringLiteral("claude --resume");
    const QString help = TopSessionsCard::rowHelp(local, 2.5, content);
    EXPECT_TRUE(help.contains(u"Project: quillmere"));
    EXPECT_TRUE(help.contains(u"Models: Opus 4.1"));
    EXPECT_TRUE(help.contains(u"2.5x a usual session"));
    // Checked with endsWith, so the resume line must also be the last one.
    EXPECT_TRUE(help.endsWith(u"Resume: claude --resume abc"));

    // A copy that differs in nothing but its device, so the changes in the text below come from
    // that field.
    insights::SessionUsage remote = local;
    remote.device = QStringLiteral("Studio");
    // The content still holds a resume command: it is the session's device that takes the line
    // away.
    const QString remoteHelp = TopSessionsCard::rowHelp(remote, std::nullopt, content);
    EXPECT_TRUE(remoteHelp.contains(u"Ran on Studio"));
    EXPECT_FALSE(remoteHelp.contains(u"Resume:"));
}

TEST(TopSessionsTextTest, DatesOfOneDayAndOfSeveral)
{
    insights::SessionUsage sameDay;
    // 2700 seconds are 45 minutes. Just the end of the text is compared, because the start time
    // before it can be written in different ways.
    sameDay.start = kNow - 2700.0;
    sameDay.end = kNow;
    EXPECT_TRUE(TopSessionsCard::dateText(sameDay, kNow, kUtc).endsWith(u" \u00B7 45 min"));

    insights::SessionUsage overnight;
    // Two hours before midnight is 22:00 yesterday, so the session crosses into today and is
    // written with the day it began.
    overnight.start = kUtc.startOfDay(kNow) - 7200.0;
    overnight.end = kNow;
    EXPECT_TRUE(TopSessionsCard::dateText(overnight, kNow, kUtc).startsWith(u"since Yesterday "));

    insights::SessionUsage old;
    old.start = *base::Instant::fromIso8601(u"2026-03-02T10:00:00Z");
    old.end = *base::Instant::fromIso8601(u"2026-03-03T10:00:00Z");
    const QString text = TopSessionsCard::dateText(old, kNow, kUtc);
    EXPECT_TRUE(text.contains(u" to ")) << text.toStdString();
    // Neither date lies in the current year, 2027, so both must carry their year even though they
    // share it.
    EXPECT_EQ(text.count(QStringLiteral("2026")), 2) << text.toStdString();
}

struct DayMonthCase {
    const char* name;
    const char* locale;
    const char* instant;
    // The year appears only when it differs from the year of now, in the place where the locale
    // puts it.
    const char* expected;
};

// Now is 14 January 2027.
const DayMonthCase kDayMonthCases[] = {
    {"MonthFirstThisYear", "en_US", "2027-01-03T10:00:00Z", "Jan 3"},
    {"MonthFirstOtherYear", "en_US", "2026-03-02T10:00:00Z", "Mar 2, 2026"},
    {"DayFirstThisYear", "en_GB", "2027-01-03T10:00:00Z", "3 Jan"},
    {"DayFirstOtherYear", "en_GB", "2026-03-02T10:00:00Z", "2 Mar 2026"},
};

class TopSessionsDayMonthTest : public ::quillmere::testing::TableTest<DayMonthCase> {
protected:
    // The default locale belongs to the whole process, so without this the last case's locale
    // would reach the tests that run afterwards.
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

TABLE_TEST_P(TopSessionsDayMonthTest, FollowsTheLocalesOrder)
{
    const DayMonthCase& c = GetParam();
    // Has to come before dayMonthText, which takes no locale as an argument and so depends on the
    // default one.
    QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
    const base::Instant instant = *base::Instant::fromIso8601(QString::fromLatin1(c.instant));
    EXPECT_EQ(TopSessionsCard::dayMonthText(instant, kNow, kUtc), QString::fromLatin1(c.expected));
}

INSTANTIATE_TABLE(Cases, TopSessionsDayMonthTest, kDayMonthCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// ---- Ranking by tokens --------------------------------------------------------------------

// Pro reads 3,000 in and writes 1,500; Flash reads 4,000; nothing has a price.
insights::SessionUsage estimatedSession()
{
    // The single cost gives the session exactly one day, whose models are replaced below.
    insights::SessionUsage session = topSessionsSession(QStringLiteral("agy"), {0.0});
    session.project = QStringLiteral("Editor");
    session.title = QStringLiteral("Fix the build");
    // A reference into the session, not a copy; clearing it removes the model that the helper put
    // there.
    insights::SessionModelMap& models = session.days.begin()->second;
    models.clear();
    insights::SessionModelUsage pro;
    pro.inputTokens = 3000;
    pro.outputTokens = 1500;
    models[QStringLiteral("gemini-2.5-pro")] = pro;
    insights::SessionModelUsage flash;
    flash.inputTokens = 4000;
    // Pro now holds 4,500 tokens and Flash 4,000, which makes 8,500 together, with Pro leading by
    // 500.
    models[QStringLiteral("gemini-2.5-flash")] = flash;
    return session;
}

struct ByTokensCase {
    const char* name;
    // Chooses between the two ways of reading the same session; both rows of the table use
    // estimatedSession().
    bool ranksByTokens;
    const char* value;
    std::optional<QString> trailing;
    const char* help;
};

// Input is 3,000 + 4,000 = 7.0k and output is 1.5k in both rows. By tokens the project is called a
// source, and the figures are said to be estimates.
const ByTokensCase kByTokensCases[] = {
    {"TokensAndTheLeadingModel", true, "8.5k", QStringLiteral("Gemini 2.5 Pro"),
     "Fix the build\nSource: Editor\nAbout 7.0k input \u00B7 1.5k output and thinking, "
     "estimated from the conversation's text\nModels: Gemini 2.5 Pro, Gemini 2.5 Flash"},
    {"CostAndTokenTotal", false, "$0.00", QStringLiteral("8.5k tokens"),
     "Fix the build\nProject: Editor\nInput 7.0k \u00B7 Output 1.5k \u00B7 Cache 0"},
};

class TopSessionsByTokensTest : public ::quillmere::testing::TableTest<ByTokensCase> {};

TABLE_TEST_P(TopSessionsByTokensTest, ShowsTokensInsteadOfCost)
{
    const ByTokensCase& c = GetParam();
    const insights::SessionUsage session = estimatedSession();
    TopSessionsCard::Content content;
    content.ranksByTokens = c.ranksByTokens;
    EXPECT_EQ(TopSessionsCard::valueText(session, c.ranksByTokens), QString::fromUtf8(c.value));
    // The detail at the end complements the value: the leading model beside a token count, or the
    // token total beside a cost.
    EXPECT_EQ(TopSessionsCard::trailingDetail(session, c.ranksByTokens), c.trailing);
    if (c.ranksByTokens) {
        // Models without a price have no order of their own: the token order gives one.
        EXPECT_EQ(TopSessionsCard::rowHelp(session, std::nullopt, content),
                  QString::fromUtf8(c.help));
    } else {
        // By cost just the beginning is compared. Both models cost nothing, so their order in the
        // rest of the text is not fixed by price.
        EXPECT_TRUE(TopSessionsCard::rowHelp(session, std::nullopt, content)
                        .startsWith(QString::fromUtf8(c.help)));
    }
}

INSTANTIATE_TABLE(Cases, TopSessionsByTokensTest, kByTokensCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(TopSessionsByTokensTextTest, DominantModelIsTheLargestThenTheFirstName)
{
    insights::SessionUsage session = estimatedSession();
    // Measured in input and output together: by input alone Flash would lead with 4,000 against
    // 3,000.
    EXPECT_EQ(TopSessionsCard::dominantModel(session)->first, QStringLiteral("gemini-2.5-pro"));
    // A tie at 4,500 tokens: the name that sorts first.
    session.days.begin()->second[QStringLiteral("gemini-2.5-flash")].inputTokens = 4500;
    // Both models hold 4,500 now, and "gemini-2.5-flash" sorts before "gemini-2.5-pro".
    EXPECT_EQ(TopSessionsCard::dominantModel(session)->first, QStringLiteral("gemini-2.5-flash"));
    // A session without days has no models, and the result is empty rather than a made-up name.
    EXPECT_FALSE(TopSessionsCard::dominantModel(insights::SessionUsage{}));
    // A model with no display name leaves the trailing detail empty.
    insights::SessionUsage marker = topSessionsSession(QStringLiteral("m"), {1.0});
    marker.days.begin()->second.clear();
    // The marker is the only model and therefore the dominant one, but prettyModelName refuses it,
    // so there is nothing to show.
    marker.days.begin()->second[QStringLiteral("<synthetic>")] = usage(1.0);
    EXPECT_EQ(TopSessionsCard::trailingDetail(marker, true), std::nullopt);
}

TEST(TopSessionsByTokensTextTest, TooltipsSpeakOfTokens)
{
    // The flag changes more than the wording: by tokens the tip speaks of the logs on this
    // computer, by cost of sessions kept after their logs are deleted.
    EXPECT_EQ(TopSessionsCard::periodTip(Period::All, true),
              u"The largest sessions in the logs on this computer.");
    EXPECT_EQ(TopSessionsCard::periodTip(Period::All, false),
              u"The costliest sessions Quillmere has seen, kept even after their logs are "
              u"deleted.");
    EXPECT_EQ(TopSessionsCard::scopeExplanation(Period::Today, Scope::Whole, true),
              u"Estimated tokens, counting each session in full, for sessions active today.");
    EXPECT_EQ(TopSessionsCard::scopeExplanation(Period::Week, Scope::Period, true),
              u"Estimated tokens, counting only what each session used in the last 7 days.");
    // The usual cost is explained in the version by cost alone, because ranking by tokens has no
    // usual value.
    EXPECT_EQ(TopSessionsCard::scopeExplanation(Period::Week, Scope::Whole, false),
              u"Costs count each session in full, for sessions active in the last 7 days. Usual "
              u"is the median whole session over 30 days; 2x or more is flagged.");
}

TEST(TopSessionsByTokensTextTest, NoUsualCostWhenRankingByTokens)
{
    TopSessionsCard::Content content;
    for (int i = 0; i < 5; ++i) {
        // Each session costs 1.0, so their median is 1.0 as well.
        content.sessions.append(
            topSessionsSession(QStringLiteral("s") + QString::number(i), {1.0}));
    }
    EXPECT_EQ(TopSessionsCard::usualCost(content, kNow), 1.0);
    content.ranksByTokens = true;
    // The sessions still have their costs; the flag alone takes the usual value away.
    EXPECT_EQ(TopSessionsCard::usualCost(content, kNow), std::nullopt);
}

// ---- Ranking ------------------------------------------------------------------------------

struct RankCase {
    const char* name;
    Period period;
    Scope scope;
    // In ranked order, the highest cost first.
    QStringList expectedIDs;
    // The cost each session is ranked by, which under Scope::Period leaves out its days outside
    // the period.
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
    // Start, end and days are all moved by the same 30 days so that the session stays consistent.
    // In UTC a day always has 86,400 seconds, so the moved keys are still starts of days.
    archived.start = archived.start - 30 * 86400.0;
    archived.end = archived.end - 30 * 86400.0;
    // The keys of a map cannot be changed in place, so the days are copied under their new keys
    // and put back as a whole.
    insights::SessionDays moved;
    for (const auto& [day, models] : archived.days) {
        moved[day - 30 * 86400.0] = models;
    }
    archived.days = moved;
    // Placed in the archive and not among the sessions, so it can appear under Period::All and
    // must stay out of the shorter periods.
    content.allTimeSessions = {archived};
    QStringList ids;
    QList<double> costs;
    for (const insights::SessionUsage& each :
         TopSessionsCard::rankedSessions(content, c.period, c.scope, kNow, kUtc)) {
        ids.append(each.id);
        // The ranked sessions hold just the days that count. For today "long" is returned with 1.0
        // of its 6.0 and falls behind "today" with 2.0; counted whole it leads again.
        costs.append(each.totalCost());
    }
    EXPECT_EQ(ids, c.expectedIDs);
    EXPECT_EQ(costs, c.expectedCosts);
}

INSTANTIATE_TABLE(Cases, TopSessionsRankTest, kRankCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// ---- The card -----------------------------------------------------------------------------

// Four sessions of $1 and one of $5, five times the usual session: flagged, and one more than
// the collapsed card shows.
TopSessionsCard::Content flaggedContent()
{
    TopSessionsCard::Content content;
    for (int i = 0; i < 4; ++i) {
        content.sessions.append(
            topSessionsSession(QStringLiteral("s") + QString::number(i), {1.0}));
    }
    // The median of 1, 1, 1, 1 and 5 is 1, so this session costs 5 times the usual, well above the
    // 2x at which a flag appears.
    content.sessions.append(topSessionsSession(QStringLiteral("big"), {5.0}));
    return content;
}

// Gives each card its own preferences file and a clock standing at kNow, so an expanded state or a
// chosen period does not carry over to another test.
class TopSessionsCardTest : public ::testing::Test {
protected:
    std::unique_ptr<TopSessionsCard> makeCard(qsizetype count)
    {
        TopSessionsCard::Content content;
        for (qsizetype i = 0; i < count; ++i) {
            // The costs rise from 1.0 in steps of 1.0, so no two sessions tie and the ranking is
            // definite.
            content.sessions.append(
                topSessionsSession(QStringLiteral("s") + QString::number(i), {1.0 + double(i)}));
        }
        content.accentColor = QColor(52, 199, 89);
        content.resumeCommand = QStringLiteral("claude --resume");
        return std::make_unique<TopSessionsCard>(content, preferences, clock, kUtc);
    }
    qsizetype rows(const TopSessionsCard& card) const
    {
        // Rows that were replaced remain children of the card until their deferred delete is
        // delivered. Without this line they would be counted together with the new ones.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return card.findChildren<QWidget*>(QStringLiteral("sessionRow")).size();
    }

    // The path for the preferences comes from home, so home is declared before them. The cards are
    // locals of the tests and are gone before these members are destroyed.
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
    // Five sessions less the three shown leave two, the number on the button.
    EXPECT_TRUE(expand->text().startsWith(u"+2"));
    expand->click();
    // The click stores the state under this key, where a card built later from the same
    // preferences can find it.
    EXPECT_EQ(preferences.boolValue(QStringLiteral("QM.topSessions.expanded")), true);
    EXPECT_EQ(rows(*card), 5);
    // Looked up again because the click rebuilt the rows and rows() has since carried out the
    // deferred deletes, so the earlier pointer may no longer be valid.
    expand = card->findChild<QToolButton*>(QStringLiteral("expand"));
    ASSERT_NE(expand, nullptr);
    EXPECT_EQ(expand->toolTip(), u"Show the top 3 sessions");
}

// A row's value, flag and detail line and the footer's usual cost set their digits in cells, so
// the figures line up from row to row whatever the font; the title is set as the font sets it.
TEST_F(TopSessionsCardTest, ItsFiguresSetTheirDigitsInCells)
{
    // Uses the flagged content, as without a session far above the usual there would be no label
    // named "flag" to inspect.
    TopSessionsCard card(flaggedContent(), preferences, clock, kUtc);
    QList<const QLabel*> figures;
    for (const char* name : {"flag", "sessionValue", "sessionDetail", "sessionTrailing"}) {
        const QList<QLabel*> found = card.findChildren<QLabel*>(QString::fromLatin1(name));
        // An empty result is reported here; otherwise the loop below would have nothing to check
        // for that name and would pass.
        EXPECT_FALSE(found.isEmpty()) << name;
        figures.append(QList<const QLabel*>(found.cbegin(), found.cend()));
    }
    for (const QLabel* label : figures) {
        // Gives null for a plain QLabel, so a figure set in the wrong kind of label fails the
        // check as well.
        const auto* elided = dynamic_cast<const kit::ElidedLabel*>(label);
        EXPECT_TRUE(elided && elided->hasMonospacedDigits())
            << label->objectName().toStdString() << " " << label->text().toStdString();
    }
    // The usual cost is a RunsLabel, a different class from the labels above, and is therefore
    // looked up on its own.
    const auto* usual = card.findChild<kit::RunsLabel*>(QStringLiteral("usual"));
    ASSERT_NE(usual, nullptr);
    EXPECT_TRUE(usual->hasMonospacedDigits());
    const auto* title = card.findChild<kit::ElidedLabel*>(QStringLiteral("sessionTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_FALSE(title->hasMonospacedDigits());
}

// Titles are whole first prompts; they must not push the figures out of a 300-point card.
TEST_F(TopSessionsCardTest, ALongTitleGivesWayToTheFigures)
{
    // 26 characters repeated 20 times make 520, far more than a card 300 wide can show.
    const QString prompt = QStringLiteral("Refactor the whole parser ").repeated(20);
    TopSessionsCard::Content content;
    insights::SessionUsage pasted = topSessionsSession(QStringLiteral("long"), {12345.67});
    pasted.title = prompt;
    content.sessions = {pasted};
    TopSessionsCard card(content, preferences, clock, kUtc);
    // If the title counted towards the minimum width, the card could not be made 300 wide at all.
    EXPECT_LT(card.minimumSizeHint().width(), 300);
    card.resize(300, card.sizeHint().height());
    card.show();
    // Positions and cut texts are settled once the card is shown and its events are handled, so
    // they are read after this.
    QCoreApplication::processEvents();

    const auto* title = card.findChild<kit::ElidedLabel*>(QStringLiteral("sessionTitle"));
    const auto* value = card.findChild<QLabel*>(QStringLiteral("sessionValue"));
    ASSERT_NE(title, nullptr);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(title->text(), prompt);
    // text() keeps the whole prompt, as checked above, while shownText() is what is drawn, ending
    // in an ellipsis.
    EXPECT_TRUE(title->shownText().endsWith(QChar(0x2026)));
    // The label's own coordinates start at its parent, so the corner is mapped to the card before
    // it is compared with the card's width.
    const QRect shownValue(value->mapTo(&card, QPoint(0, 0)), value->size());
    EXPECT_LE(shownValue.right(), card.width());
    // Being inside the card is not enough: the figure must also have the full width it asks for,
    // so the title alone gives up space.
    EXPECT_GE(value->width(), value->sizeHint().width());
}

TEST_F(TopSessionsCardTest, TheHeaderCarriesItsSymbolAndThePickersSitOnCapsules)
{
    const auto card = makeCard(2);
    const auto* symbol = card->findChild<system::SymbolView*>(QStringLiteral("topSessionsSymbol"));
    ASSERT_NE(symbol, nullptr);
    EXPECT_EQ(symbol->name(), QStringLiteral("list.number"));
    const auto* periods = card->findChild<QFrame*>(QStringLiteral("periodPicker"));
    const auto* scopes = card->findChild<QFrame*>(QStringLiteral("scopePicker"));
    ASSERT_NE(periods, nullptr);
    ASSERT_NE(scopes, nullptr);
    EXPECT_EQ(periods->findChildren<QToolButton*>().size(), 3);
    EXPECT_EQ(scopes->findChildren<QToolButton*>().size(), 2);
    // Nothing is stored in the preferences yet, so the card starts with today and the use within
    // the period.
    EXPECT_EQ(scopes->toolTip(),
              u"Costs count only what each session used today. Usual is the median whole "
              u"session over 30 days; 2x or more is flagged.");
    // The current scope is written in the primary colour, medium weight, on a faint fill.
    const auto* current = scopes->findChild<QToolButton*>(QStringLiteral("scope.period"));
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->font().weight(), QFont::Medium);
    const QColor primary = card->palette().color(QPalette::WindowText);
    // The fill is the text colour itself, made nearly transparent, so it suits a light and a dark
    // palette alike.
    QColor fill = primary;
    fill.setAlphaF(0.09f);
    // HexArgb writes the alpha into the name, so a fill of the right colour but the wrong strength
    // does not match.
    EXPECT_TRUE(current->styleSheet().contains(fill.name(QColor::HexArgb)))
        << current->styleSheet().toStdString();
    EXPECT_TRUE(current->styleSheet().contains(primary.name(QColor::HexArgb)));
}

TEST_F(TopSessionsCardTest, TheDividerAboveTheFooterIsFaint)
{
    const auto card = makeCard(2);
    // The palette is fixed to a light one, so the limit on lightness below does not depend on the
    // theme of the machine.
    QPalette light = card->palette();
    light.setColor(QPalette::Window, QColor(246, 246, 246));
    light.setColor(QPalette::WindowText, Qt::black);
    card->setPalette(light);
    card->resize(300, card->sizeHint().height());
    card->show();
    QCoreApplication::processEvents();
    const auto* divider = card->findChild<QFrame*>(QStringLiteral("divider"));
    ASSERT_NE(divider, nullptr);
    const QImage image = card->grab().toImage();
    // The picture shows the whole card, so the middle of the divider is mapped from its own
    // coordinates to the card's.
    const QPoint middle = divider->mapTo(card.get(), divider->rect().center());
    // A hairline a shade darker than the card, not a black rule.
    EXPECT_GT(image.pixelColor(middle).lightness(), 180);
}

TEST_F(TopSessionsCardTest, RankingByTokensShowsTokensAndNoUsual)
{
    TopSessionsCard::Content content;
    for (int i = 0; i < 5; ++i) {
        content.sessions.append(estimatedSession());
        // The five sessions are copies, so each is given an id of its own.
        content.sessions.last().id = QStringLiteral("agy") + QString::number(i);
        // With a price on every session a usual cost could be worked out. That it is missing below
        // is then due to ranksByTokens and not to missing costs.
        content.sessions.last().days.begin()->second[QStringLiteral("gemini-2.5-pro")].cost = 1.0;
    }
    content.ranksByTokens = true;
    TopSessionsCard card(content, preferences, clock, kUtc);
    const auto* value = card.findChild<QLabel*>(QStringLiteral("sessionValue"));
    const auto* trailing = card.findChild<QLabel*>(QStringLiteral("sessionTrailing"));
    ASSERT_NE(value, nullptr);
    ASSERT_NE(trailing, nullptr);
    EXPECT_EQ(value->text(), u"8.5k");
    EXPECT_EQ(trailing->text(), u"Gemini 2.5 Pro");
    // The labels are not merely empty: by tokens neither the usual cost nor a flag is created.
    EXPECT_EQ(card.findChild<QWidget*>(QStringLiteral("usual")), nullptr);
    EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("flag")), nullptr);
    EXPECT_EQ(card.findChild<QToolButton*>(QStringLiteral("period.all"))->toolTip(),
              u"The largest sessions in the logs on this computer.");
}

TEST_F(TopSessionsCardTest, ThreeSessionsNeedNoExpandButton)
{
    // The collapsed state is stored outright, so the missing button cannot be explained by a card
    // that is already expanded.
    preferences.setBool(QStringLiteral("QM.topSessions.expanded"), false);
    const auto card = makeCard(3);
    EXPECT_EQ(rows(*card), 3);
    // Three is exactly what the collapsed card shows; nothing is hidden, so there is nothing to
    // expand.
    EXPECT_EQ(card->findChild<QToolButton*>(QStringLiteral("expand")), nullptr);
}

TEST_F(TopSessionsCardTest, UnknownStoredPeriodReadsAsTodayAndStaysStored)
{
    // A text that none of the periods is stored as. The card must cope with it and leave it in
    // place.
    preferences.setString(QStringLiteral("QM.topSessions.period"), QStringLiteral("fortnight"));
    const auto card = makeCard(0);
    EXPECT_EQ(card->period(), Period::Today);
    const auto* empty = card->findChild<QLabel*>(QStringLiteral("emptyText"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->text(), u"No sessions yet today.");
    // Today is already the period in force, so this click changes nothing and must not write
    // either; the stored text below is still the unknown one.
    card->findChild<QToolButton*>(QStringLiteral("period.today"))->click();
    EXPECT_EQ(preferences.string(QStringLiteral("QM.topSessions.period")), u"fortnight");
}

TEST_F(TopSessionsCardTest, PeriodAllDropsTheScopePicker)
{
    const auto card = makeCard(2);
    // Present at first, since the card starts with today; this shows that the click below is what
    // removes it.
    EXPECT_NE(card->findChild<QToolButton*>(QStringLiteral("scope.whole")), nullptr);
    card->findChild<QToolButton*>(QStringLiteral("period.all"))->click();
    EXPECT_EQ(preferences.string(QStringLiteral("QM.topSessions.period")), u"all");
    // The old picker is still a child of the card until its deferred delete is delivered, and
    // would be found by the search below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(card->findChild<QToolButton*>(QStringLiteral("scope.whole")), nullptr);
}

// ---- The account's tint, the detail line and the small texts ---------------------------

struct TintCase {
    const char* name;
    // Empty for an account without a tag; the card then keeps the accent colour that makeCard puts
    // in its content.
    std::optional<accounts::AccountTagColor> tag;
    // Tells whether the tag is set on the host before the card is placed in it or afterwards. The
    // second order requires the card to follow a change in its surroundings.
    bool setAfterPlacing;
    QColor expected;
};

const TintCase kTintCases[] = {
    {"NoTagKeepsTheAccent", std::nullopt, false, QColor(52, 199, 89)},
    {"RedTagTakesItsPlace", accounts::AccountTagColor::Red, false, QColor(0xFF, 0x3B, 0x30)},
    {"IndigoTagTakesItsPlace", accounts::AccountTagColor::Indigo, false, QColor(0x58, 0x56, 0xD6)},
    {"TagSetOnceTheCardIsPlaced", accounts::AccountTagColor::Red, true, QColor(0xFF, 0x3B, 0x30)},
};

// Takes makeCard and the preferences from the card's fixture, and the case from TableRow.
class TopSessionsTintTest : public TopSessionsCardTest,
                            public ::quillmere::testing::TableRow<TintCase> {};

TABLE_TEST_P(TopSessionsTintTest, TheChosenPeriodTakesTheAccountsTagColour)
{
    const TintCase& c = GetParam();
    QWidget host;
    quillmere::testing::setLook(host, false);
    if (c.tag && !c.setAfterPlacing) {
        kit::setProviderAccent(host, c.tag);
    }
    const auto card = makeCard(2);
    // The card is made without a parent and learns the host's tag here. It is also held by a
    // unique_ptr declared after the host, so it is destroyed first and the host does not delete it
    // again.
    card->setParent(&host);
    if (c.tag && c.setAfterPlacing) {
        kit::setProviderAccent(host, c.tag);
    }
    // Clears away the buttons replaced by the change of parent or tag, so the search below finds
    // the current one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto* today = card->findChild<QToolButton*>(QStringLiteral("period.today"));
    ASSERT_NE(today, nullptr);
    QColor fill = c.expected;
    // The text has the full colour and the capsule the same colour at 16 %; both are looked for in
    // the style sheet.
    fill.setAlphaF(0.16f);
    EXPECT_TRUE(
        today->styleSheet().contains(QStringLiteral("color: ") + c.expected.name(QColor::HexArgb)))
        << today->styleSheet().toStdString();
    EXPECT_TRUE(today->styleSheet().contains(fill.name(QColor::HexArgb)))
        << today->styleSheet().toStdString();
}

INSTANTIATE_TABLE(Cases, TopSessionsTintTest, kTintCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// At 300 points a long project and computer give way in their middle; " · " and the date after
// them stay whole.
TEST_F(TopSessionsCardTest, ALongPlaceGivesWayInItsMiddleAndTheDateStaysWhole)
{
    insights::SessionUsage session = topSessionsSession(QStringLiteral("far"), {2.0});
    session.title = QStringLiteral("Tidy the parser");
    session.project = QStringLiteral("quillmere-desktop-application-for-linux");
    session.device = QStringLiteral("workstation-in-the-north-office");
    TopSessionsCard::Content content;
    content.sessions = {session};
    TopSessionsCard card(content, preferences, clock, kUtc);
    card.resize(300, card.sizeHint().height());
    card.show();
    QCoreApplication::processEvents();

    // The place and the date are separate labels, which is what allows one to be cut while the
    // other is left whole.
    const auto* place = card.findChild<kit::ElidedLabel*>(QStringLiteral("sessionPlace"));
    const auto* when = card.findChild<kit::ElidedLabel*>(QStringLiteral("sessionDetail"));
    ASSERT_NE(place, nullptr);
    ASSERT_NE(when, nullptr);
    EXPECT_EQ(place->text(),
              u"quillmere-desktop-application-for-linux \u00B7 workstation-in-the-north-office");
    // From 01:00 to 14:50 today: the start time and 13 h 50 min.
    EXPECT_TRUE(when->text().startsWith(u" \u00B7 ")) << when->text().toStdString();
    EXPECT_TRUE(when->text().endsWith(u" \u00B7 13 h 50 min")) << when->text().toStdString();
    // What is drawn equals the full text, so nothing of the date was cut.
    EXPECT_EQ(when->shownText(), when->text());
    const QString shownPlace = place->shownText();
    // Both ends of the place are still readable, the start of the project and the end of "office",
    // with the ellipsis between them.
    EXPECT_TRUE(shownPlace.startsWith(u"quill")) << shownPlace.toStdString();
    EXPECT_TRUE(shownPlace.endsWith(u"ice")) << shownPlace.toStdString();
    EXPECT_TRUE(shownPlace.contains(QChar(0x2026))) << shownPlace.toStdString();
    // The date follows the place directly and stays inside the card.
    EXPECT_EQ(place->mapTo(&card, QPoint(place->width(), 0)).x(),
              when->mapTo(&card, QPoint(0, 0)).x());
    // The right edge of the date, mapped to the card, must not pass the card's own.
    EXPECT_LE(when->mapTo(&card, QPoint(when->width(), 0)).x(), card.width());
}

// Hovering anywhere on a row, its title included, shows the row's details.
TEST_F(TopSessionsCardTest, TheRowsTooltipShowsOverItsTitleAndPlace)
{
    insights::SessionUsage session = topSessionsSession(QStringLiteral("s"), {2.0});
    session.title = QStringLiteral("Tidy the parser");
    session.project = QStringLiteral("quillmere");
    TopSessionsCard::Content content;
    content.sessions = {session};
    TopSessionsCard card(content, preferences, clock, kUtc);
    for (const char* name : {"sessionTitle", "sessionPlace", "sessionDetail"}) {
        const auto* label = card.findChild<QLabel*>(QString::fromLatin1(name));
        ASSERT_NE(label, nullptr) << name;
        // Qt passes the request for a tooltip on to the parent when a widget has none of its own.
        // An empty text on the labels is therefore what lets the row's details appear over them.
        EXPECT_TRUE(label->toolTip().isEmpty()) << name;
    }
    EXPECT_TRUE(card.findChild<QWidget*>(QStringLiteral("sessionRow"))
                    ->toolTip()
                    .startsWith(u"Tidy the parser\nProject: quillmere"));
}

struct TextSizeCase {
    const char* name;
    // The object name by which the widget is found in the card.
    const char* object;
    double points;
};

// The flag and the expand button exist only because flaggedContent() has one costly session and
// five in all.
const TextSizeCase kTextSizeCases[] = {
    {"PeriodSegment", "period.today", 9},
    {"ScopeSegment", "scope.period", 9},
    {"Flag", "flag", 9},
    {"ExpandButton", "expand", 8},
};

class TopSessionsTextSizeTest : public TopSessionsCardTest,
                                public ::quillmere::testing::TableRow<TextSizeCase> {};

// A size given in points is drawn at that many points of the screen, as the rest of the
// popover's text is: 9 points are 12 pixels at 96 dots an inch.
TABLE_TEST_P(TopSessionsTextSizeTest, SmallTextsAreDrawnAtTheirPoints)
{
    const TopSessionsCard::Content content = flaggedContent();
    TopSessionsCard card(content, preferences, clock, kUtc);
    const auto* widget = card.findChild<QWidget*>(QString::fromLatin1(GetParam().object));
    ASSERT_NE(widget, nullptr);
    // QFontInfo tells the size of the font really used, not the one asked for, and tells it in
    // pixels, so the points are converted before comparing.
    EXPECT_EQ(QFontInfo(widget->font()).pixelSize(),
              quillmere::testing::screenPixels(GetParam().points));
}

INSTANTIATE_TABLE(Cases, TopSessionsTextSizeTest, kTextSizeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The flag sits on a capsule: its corners round over half its height.
TEST_F(TopSessionsCardTest, TheFlagIsACapsule)
{
    const TopSessionsCard::Content content = flaggedContent();
    TopSessionsCard card(content, preferences, clock, kUtc);
    card.resize(320, card.sizeHint().height());
    card.show();
    // The height of the flag is final only after the card has been laid out, and the radius is
    // compared with that height.
    QCoreApplication::processEvents();
    const auto* flag = card.findChild<QLabel*>(QStringLiteral("flag"));
    ASSERT_NE(flag, nullptr);
    // The halves are whole numbers: a flag 15 high must have a radius of 7.
    EXPECT_TRUE(
        flag->styleSheet().contains(QStringLiteral("border-radius: %1px").arg(flag->height() / 2)))
        << flag->styleSheet().toStdString() << " " << flag->height();
}

// The usual cost shrinks with its label before either is cut.
TEST_F(TopSessionsCardTest, TheUsualCostShrinksBeforeItIsCut)
{
    TopSessionsCard::Content content;
    for (int i = 0; i < 5; ++i) {
        // All five cost the same, so the median is 1234, written as $1.2k.
        content.sessions.append(
            topSessionsSession(QStringLiteral("s") + QString::number(i), {1234.0}));
    }
    TopSessionsCard card(content, preferences, clock, kUtc);
    auto* usual = card.findChild<kit::RunsLabel*>(QStringLiteral("usual"));
    ASSERT_NE(usual, nullptr);
    EXPECT_EQ(usual->text(), u"Usual $1.2k");
    // A tenth less than the label asks for, which smaller text can make up for, since the size may
    // fall to 80 %.
    usual->resize(static_cast<int>(usual->sizeHint().width() * 0.9), usual->sizeHint().height());
    // Still the whole text, so the room was gained by the smaller size checked next and not by
    // cutting.
    EXPECT_EQ(usual->shownText(), usual->text());
    EXPECT_LT(usual->shownPointSize(), usual->font().pointSizeF());
    EXPECT_GE(usual->shownPointSize(), usual->font().pointSizeF() * 0.8);
    // The figure is never cut: the least the card gives it is its width at 80 %.
    usual->resize(usual->minimumSizeHint());
    // Even at the least width the card may give it, the label shows the figure in full.
    EXPECT_EQ(usual->shownText(), usual->text());
    EXPECT_LT(usual->minimumSizeHint().width(), usual->sizeHint().width());
}

// Drawn under a red tag in both looks: the chosen period's capsule is red, not the accent's
// green. The pictures are kept for a look by eye.
TEST_F(TopSessionsCardTest, UnderARedTagTheChosenPeriodIsDrawnRed)
{
    TopSessionsCard::Content content;
    for (int i = 0; i < 4; ++i) {
        insights::SessionUsage session =
            topSessionsSession(QStringLiteral("s") + QString::number(i), {1.0});
        session.title = QStringLiteral("Session number %1").arg(i + 1);
        content.sessions.append(session);
    }
    insights::SessionUsage big = topSessionsSession(QStringLiteral("big"), {5.0});
    big.title = QStringLiteral("Refactor the parser and its cache");
    big.project = QStringLiteral("quillmere-desktop-application-for-linux");
    big.device = QStringLiteral("workstation-in-the-north-office");
    content.sessions.append(big);
    content.accentColor = QColor(52, 199, 89);
    // A new host and card are made for each look, so no colour from the light pass remains in the
    // dark one.
    for (const bool dark : {false, true}) {
        QWidget host;
        quillmere::testing::setLook(host, dark);
        kit::setProviderAccent(host, accounts::AccountTagColor::Red);
        // The host owns this card and deletes it at the end of each pass, hence the plain pointer.
        auto* card = new TopSessionsCard(content, preferences, clock, kUtc, &host);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Normally 300 wide, but never narrower than the card's own minimum, so the picture shows
        // nothing squeezed.
        host.resize(std::max(300, card->minimumSizeHint().width()), card->sizeHint().height());
        // The host has no layout, so the card is stretched over it by hand.
        card->setGeometry(host.rect());
        host.show();
        QCoreApplication::processEvents();
        const QImage image = host.grab().toImage();
        image.save(
            quillmere::testing::renderFile(dark ? QStringLiteral("top-sessions-red-tag-dark.png")
                                                : QStringLiteral("top-sessions-red-tag.png")));
        const auto* today = card->findChild<QToolButton*>(QStringLiteral("period.today"));
        ASSERT_NE(today, nullptr);
        // Two pixels in from the left edge at half height, where the capsule's fill shows and the
        // text has not begun.
        const QColor fill = image.pixelColor(today->mapTo(&host, QPoint(2, today->height() / 2)));
        // The capsule is just a faint tint over the background, so red needs to lead by more than
        // 8 and not by much. A grey would have equal parts, and the green accent would fail.
        EXPECT_GT(fill.red(), fill.green() + 8) << fill.name().toStdString();
        EXPECT_GT(fill.red(), fill.blue() + 8) << fill.name().toStdString();
    }
}

// ---- Published lists ------------------------------------------------------------------

widgets::WidgetSessionRow publishedRow(const char* title, double cost, double start)
{
    // Makes a row lasting 600 seconds with 1,234 tokens. A row carries a single token total, with
    // no split into input and output.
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
    // The title of the first row expected. Each list has a different one, so it tells which list
    // was picked.
    const char* first;
};

// The last case asks for whole sessions, yet Period::All has one list that serves both scopes.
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
    // The second row costs more but must not move to the front: published lists are shown in the
    // order given.
    lists.today = {publishedRow("today", 1.0, 1e9), publishedRow("cheap first?", 9.0, 1e9)};
    lists.todayWhole = {publishedRow("todayWhole", 1.0, 1e9)};
    lists.week = {publishedRow("week", 1.0, 1e9)};
    lists.weekWhole = {publishedRow("weekWhole", 1.0, 1e9)};
    lists.all = {publishedRow("all", 1.0, 1e9)};
    TopSessionsCard::Content content;
    // Sessions of this computer do not count once lists are published.
    content.sessions = {topSessionsSession(QStringLiteral("local"), {50.0})};
    // From here the lists take precedence, although the session of this computer costs 50.0 and
    // would lead any ranking.
    content.published = lists;
    const QList<insights::SessionUsage> ranked =
        TopSessionsCard::rankedSessions(content, GetParam().period, GetParam().scope, kNow, kUtc);
    // first() may not be called on an empty list, so the test stops here if no list was picked.
    ASSERT_FALSE(ranked.isEmpty());
    EXPECT_EQ(ranked.first().title, QString::fromLatin1(GetParam().first));
}

INSTANTIATE_TABLE(Lists, TopSessionsPublishedTest, kPublishedCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(TopSessionsPublishedRowTest, APublishedRowKeepsItsCostAndTokensUnsorted)
{
    widgets::WidgetTopSessions lists;
    // The start has a fraction, to show how it enters the id, and the cheaper row comes first, to
    // show that nothing is sorted.
    lists.today = {publishedRow("a", 1.0, 1'700'000'000.9), publishedRow("b", 9.0, 1.0)};
    lists.usual = 0.75;
    TopSessionsCard::Content content;
    content.published = lists;
    const QList<insights::SessionUsage> ranked =
        TopSessionsCard::rankedSessions(content, Period::Today, Scope::Period, kNow, kUtc);
    ASSERT_EQ(ranked.size(), 2);
    // The id is made of the row's position and the start in whole seconds. The fraction .9 is
    // dropped; rounding would give a number ending in 1.
    EXPECT_EQ(ranked[0].id, QStringLiteral("published-0-1700000000"));
    EXPECT_EQ(ranked[0].totalCost(), 1.0);
    EXPECT_EQ(ranked[0].totalTokens(), 1234);
    EXPECT_EQ(ranked[1].title, QStringLiteral("b"));
    // Taken from the published lists: the median of the two costs shown would be 5.0.
    EXPECT_EQ(TopSessionsCard::usualCost(content, kNow), 0.75);
}

TEST(TopSessionsPublishedRowTest, APublishedRowsTooltipCountsItsTokensWhole)
{
    widgets::WidgetTopSessions lists;
    lists.today = {publishedRow("a", 1.0, 1'700'000'000.9)};
    TopSessionsCard::Content content;
    content.published = lists;
    // Converts one row directly, with its position in the list as the first argument.
    const insights::SessionUsage session = TopSessionsCard::publishedSession(0, lists.today[0]);
    // The 1,234 tokens are written as one total, and the lines for project, models and resuming
    // are left out, since the row has nothing to fill them with.
    EXPECT_EQ(TopSessionsCard::rowHelp(session, std::nullopt, content), u"a\n1.2k tokens");
}

} // namespace
} // namespace quillmere::ui::popover
