/*
 * Feeds fixed sample data to the usage card and checks which tab it selects, what text it shows
 * and what it paints. Free functions make the samples, usual() bundles them by flags, and the
 * fixture's card() turns a bundle into a widget. Table tests cover tab decoding and fallback on
 * static functions, without a widget. In the widget tests the tab stored under UsualCard::kTabKey
 * steers the selection, and cards of one test share it through one preferences object. Children
 * are found by object name, so a renamed child breaks these lookups.
 */
#include "ui/forecast/UsualCard.h"

#include "base/Calendar.h"
#include "base/Preferences.h"
#include "support/TableTest.h"
#include "support/TestPaths.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/ProviderAccent.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quillmere::ui::forecast {
namespace {

namespace model = quillmere::forecast;
using Tab = UsualCard::Tab;

// A Thursday, 15:00 UTC. The samples hard-code hours against this instant: 87 in week() is three
// days and 15 hours after Monday 1 March, and 15 in session() is the hour of the day. Move them
// together.
const base::Instant kUsualCardNow = base::Instant::fromIso8601(u"2027-03-04T15:00:00Z").value();

model::WeeklyUsualComparison week()
{
    model::WeeklyUsualComparison c;
    c.windowStart = base::Calendar::utc().startOfDay(QDate(2027, 3, 1));
    c.nowHours = 87;
    c.currentPercent = 48;
    c.thisWeek = {{0, 0}, {30, 12}, {60, 30}, {87, 48}};
    c.usual.resize(169);
    for (int i = 0; i <= 168; ++i) {
        c.usual[i] = 0.5 * i;
    }
    c.weeksAveraged = 4;
    return c;
}

model::PastWeeksSummary pastWeeks()
{
    model::PastWeeksSummary summary;
    // Counts down so that the oldest week comes first: 70 percent three weeks ago, then 60, then
    // 50. Instant arithmetic is in seconds, hence the 86400.0.
    for (int i = 3; i >= 1; --i) {
        const base::Instant ended = kUsualCardNow - i * 7 * 86400.0;
        summary.weeks.append(model::PastWeek{ended, 40.0 + 10 * i, ended, false, false});
    }
    return summary;
}

model::SessionUsualComparison session(std::optional<double> average)
{
    model::SessionUsualComparison c;
    c.dayStart = base::Calendar::utc().startOfDay(QDate(2027, 3, 4));
    c.nowHours = 15;
    c.currentPercent = 35;
    c.today = {{9, 5}, {12, 20}, {15, 35}};
    // One slot for each hour from 0 to 24. Only 8 to 20 get a value, rising from 3 to 39, so the
    // curve has gaps at both ends of the day.
    c.usual.assign(25, std::nullopt);
    for (int i = 8; i <= 20; ++i) {
        c.usual[i] = 3.0 * (i - 7);
    }
    c.daysAveraged = 10;
    c.averageWindowPercent = average;
    c.windowsAveraged = 14;
    return c;
}

// Parts not asked for stay in their default state, which is how the tests steer the tabs a card
// offers. The 41.5 average is what the tooltip test rounds.
model::UsageVsUsual usual(bool hasWeek, bool hasPast, bool hasSession)
{
    model::UsageVsUsual result;
    if (hasWeek) {
        result.week = week();
    }
    if (hasPast) {
        result.pastWeeks = pastWeeks();
    }
    if (hasSession) {
        result.session = session(41.5);
    }
    return result;
}

UsualCard::Pace pace()
{
    QList<core::UsageSnapshot> samples;
    const QList<double> values = {1, 3, 6, 4, 2, -1, 2, 5};
    for (qsizetype i = 0; i < values.size(); ++i) {
        samples.append({kUsualCardNow - (values.size() - i) * 1800.0, values[i]});
    }
    return {core::UsageHistory::displayOnly(samples, 7 * 86400.0), QStringLiteral("Weekly")};
}

// A tab of nullopt means the raw text must be rejected; the round trip back through toRaw is
// skipped for such rows.
struct RawCase {
    const char* name;
    const char* raw;
    std::optional<Tab> tab;
};

const RawCase kRawCases[] = {
    {"Pace", "pace", Tab::Pace},
    {"Week", "week", Tab::Week},
    {"FiveHour", "fiveHour", Tab::FiveHour},
    {"Empty", "", std::nullopt},
    {"OtherCase", "Week", std::nullopt},
};

class UsualTabRawTest : public ::quillmere::testing::TableTest<RawCase> {};

TABLE_TEST_P(UsualTabRawTest, DecodesOnlyExactRawValues)
{
    EXPECT_EQ(UsualCard::tabFromRaw(QString::fromUtf8(GetParam().raw)), GetParam().tab);
    if (GetParam().tab) {
        EXPECT_EQ(UsualCard::toRaw(*GetParam().tab), QString::fromUtf8(GetParam().raw));
    }
}

INSTANTIATE_TABLE(Cases, UsualTabRawTest, kRawCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct SelectCase {
    const char* name;
    QList<Tab> available;
    std::optional<QString> stored;
    Tab selected;
};

// The order of preference is the stored tab if available, then Week, then the last tab in the
// list. With Pace and FiveHour on offer and "week" stored, the first two steps fail and FiveHour
// results. An empty list still gives Week.
const SelectCase kSelectCases[] = {
    {"NothingStoredGivesWeek", {Tab::Pace, Tab::Week, Tab::FiveHour}, std::nullopt, Tab::Week},
    {"StoredAvailableTab", {Tab::Pace, Tab::Week, Tab::FiveHour}, "fiveHour", Tab::FiveHour},
    {"StoredPaceWithoutPaceGivesWeek", {Tab::Week, Tab::FiveHour}, "pace", Tab::Week},
    {"StoredWeekWithoutWeekGivesLast", {Tab::Pace, Tab::FiveHour}, "week", Tab::FiveHour},
    {"UnknownRawLikeUnavailable", {Tab::Pace, Tab::FiveHour}, "", Tab::FiveHour},
    {"OnlyPace", {Tab::Pace}, "week", Tab::Pace},
    {"NoTabsGivesWeek", {}, "pace", Tab::Week},
};

class UsualTabSelectionTest : public ::quillmere::testing::TableTest<SelectCase> {};

TABLE_TEST_P(UsualTabSelectionTest, FallsBackToWeekThenTheLastTab)
{
    const SelectCase& c = GetParam();
    EXPECT_EQ(UsualCard::selectedTab(c.available, c.stored), c.selected);
}

INSTANTIATE_TABLE(Cases, UsualTabSelectionTest, kSelectCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The Week tab takes its title from what the bundle holds: past weeks without a week comparison
// read "Past Weeks". The average of 41.5 is shown as 42%, and clearing it drops the whole second
// sentence of the tooltip.
TEST(UsualCardTextsTest, TitleAndFiveHourTooltip)
{
    EXPECT_EQ(UsualCard::title(Tab::Week, usual(true, true, false)),
              QStringLiteral("Week vs Usual"));
    EXPECT_EQ(UsualCard::title(Tab::Week, usual(false, true, false)), QStringLiteral("Past Weeks"));
    EXPECT_EQ(UsualCard::title(Tab::FiveHour, usual(false, false, true)),
              QStringLiteral("5hr vs Usual"));
    EXPECT_EQ(UsualCard::tabToolTip(Tab::FiveHour, usual(false, false, true)),
              QStringLiteral("Your 5-hour window by time of day. On average you use 42% of one."));
    model::UsageVsUsual withoutAverage = usual(false, false, true);
    withoutAverage.session->averageWindowPercent.reset();
    EXPECT_EQ(UsualCard::tabToolTip(Tab::FiveHour, withoutAverage),
              QStringLiteral("Your 5-hour window by time of day"));
}

class UsualCardFixture : public ::testing::Test {
protected:
    // The fourth constructor argument is the title prefix, left out here. Cards made in the same
    // test get the same preferences object, so a tab stored by one is seen by the others.
    std::unique_ptr<UsualCard> card(model::UsageVsUsual bundle, bool withPace)
    {
        auto result = std::make_unique<UsualCard>(
            std::move(bundle), withPace ? std::optional<UsualCard::Pace>(pace()) : std::nullopt,
            QColor(52, 199, 89), std::nullopt, preferences, kUsualCardNow);
        result->resize(340, 200);
        return result;
    }

    QLabel* label(const UsualCard& owner, const QString& name)
    {
        return owner.findChild<QLabel*>(name);
    }

    // Must stay declared before preferences, whose initialiser asks it for a path; members are
    // built in declaration order and destroyed in reverse. gtest makes a new fixture for each
    // test, so no stored tab carries over.
    QTemporaryDir dir;
    base::Preferences preferences{dir.filePath(QStringLiteral("preferences.json"))};
};

TEST_F(UsualCardFixture, OneTabShowsTheTitleInsteadOfTabs)
{
    const auto only = card(usual(true, false, false), false);
    ASSERT_NE(label(*only, QStringLiteral("title")), nullptr);
    EXPECT_EQ(label(*only, QStringLiteral("title"))->text(), QStringLiteral("Week vs Usual"));
    EXPECT_EQ(only->findChild<QWidget*>(QStringLiteral("tabControl")), nullptr);
    EXPECT_EQ(label(*only, QStringLiteral("vsUsual")), nullptr);
}

TEST_F(UsualCardFixture, NoTabShowsThePastWeeksHeaderAlone)
{
    const auto empty = card(model::UsageVsUsual{}, false);
    EXPECT_EQ(label(*empty, QStringLiteral("title"))->text(), QStringLiteral("Past Weeks"));
    const auto symbols = empty->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(symbols.begin(), symbols.end(), [](const QLabel* each) {
        return each->property("symbol").toString() == QStringLiteral("arrow.left.arrow.right");
    }));
}

// Two tabs with Week selected show the label, a third tab removes it, and so does selecting Pace
// with only two tabs. The preference is written just before the last card so that the first two
// run on the Week default.
TEST_F(UsualCardFixture, VsUsualOnlyWithTwoTabsOffPace)
{
    EXPECT_NE(label(*card(usual(true, false, true), false), QStringLiteral("vsUsual")), nullptr);
    EXPECT_EQ(label(*card(usual(true, false, true), true), QStringLiteral("vsUsual")), nullptr);
    preferences.setString(UsualCard::kTabKey, QStringLiteral("pace"));
    EXPECT_EQ(label(*card(usual(true, false, false), true), QStringLiteral("vsUsual")), nullptr);
}

TEST_F(UsualCardFixture, ClickingATabStoresItAndEveryCardFollows)
{
    const auto first = card(usual(true, true, true), true);
    // Offers Week and FiveHour but no Pace, unlike the first card. No event loop runs between the
    // click and the checks, so the new selection has to be visible in this card at once.
    const auto second = card(usual(true, false, true), false);
    EXPECT_EQ(first->selectedTab(), Tab::Week);
    auto* fiveHour = first->findChild<QAbstractButton*>(QStringLiteral("tab.fiveHour"));
    ASSERT_NE(fiveHour, nullptr);
    fiveHour->click();
    EXPECT_EQ(preferences.string(UsualCard::kTabKey), QStringLiteral("fiveHour"));
    EXPECT_EQ(first->selectedTab(), Tab::FiveHour);
    EXPECT_EQ(second->selectedTab(), Tab::FiveHour);

    // The second card lacks Pace: it falls back without rewriting the stored tab.
    first->select(Tab::Pace);
    EXPECT_EQ(second->selectedTab(), Tab::Week);
    EXPECT_EQ(preferences.string(UsualCard::kTabKey), QStringLiteral("pace"));
}

// Week is already selected by default while nothing is stored. The click must leave the key
// absent, so that a default does not turn into a stored choice.
TEST_F(UsualCardFixture, ClickingTheSelectedTabWritesNothing)
{
    const auto shown = card(usual(true, false, true), false);
    shown->findChild<QAbstractButton*>(QStringLiteral("tab.week"))->click();
    EXPECT_FALSE(preferences.contains(UsualCard::kTabKey));
}

TEST_F(UsualCardFixture, TheAccountsTagColourTintsTheTabs)
{
    // Declared before the card so that it is destroyed after it. A dying card leaves its parent's
    // child list; in the other order the parent would delete a widget that the unique_ptr still
    // owns.
    QWidget stack;
    const auto shown = card(usual(true, false, true), false);
    shown->setParent(&stack);
    EXPECT_EQ(shown->tabColor(), QColor(52, 199, 89));
    // The enclosing stack shows an account tagged purple (light look: #AF52DE).
    kit::setProviderAccent(stack, accounts::AccountTagColor::Purple);
    EXPECT_EQ(shown->tabColor(), QColor(175, 82, 222));
    // Widgets released with deleteLater stay children until this event is delivered. Without the
    // flush, findChild could return an old tab.week still drawn in green.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the former tabs
    // The selected tab is drawn in it: its text over a faint capsule of the same colour.
    auto* week = shown->findChild<QAbstractButton*>(QStringLiteral("tab.week"));
    ASSERT_NE(week, nullptr);
    const QImage image = week->grab().toImage();
    bool tinted = false;
    for (int y = 0; y < image.height() && !tinted; ++y) {
        for (int x = 0; x < image.width() && !tinted; ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // The bounds bracket the purple (175, 82, 222). The card's own green (52, 199, 89)
            // fails on all three channels, and greys or white cannot have red above 150 with green
            // below 120.
            tinted = pixel.red() > 150 && pixel.blue() > 180 && pixel.green() < 120;
        }
    }
    EXPECT_TRUE(tinted);
    kit::setProviderAccent(stack, std::nullopt);
    EXPECT_EQ(shown->tabColor(), QColor(52, 199, 89));
}

TEST_F(UsualCardFixture, TheTitlePrefixShowsWholeAndGivesWayFirst)
{
    auto shown =
        std::make_unique<UsualCard>(usual(true, false, true), std::nullopt, QColor(52, 199, 89),
                                    QStringLiteral("Gemini Pro"), preferences, kUsualCardNow);
    shown->resize(440, shown->sizeHint().height());
    shown->show();
    auto* prefix = shown->findChild<kit::ElidedLabel*>(QStringLiteral("titlePrefix"));
    ASSERT_NE(prefix, nullptr);
    EXPECT_TRUE(prefix->isVisible());
    EXPECT_EQ(prefix->shownText(), QStringLiteral("Gemini Pro"));
    EXPECT_TRUE(shown->grab().save(
        quillmere::testing::renderFile(QStringLiteral("usual-card-prefix.png"))));

    // Too narrow for everything: the prefix is cut at its tail, the tabs keep their width.
    auto* tabs = shown->findChild<QWidget*>(QStringLiteral("tabControl"));
    ASSERT_NE(tabs, nullptr);
    const int tabsWidth = tabs->sizeHint().width();
    // Built from live font metrics, so the prefix has room for only part of "Gemini Pro" whatever
    // font is installed. The tabs' hinted width is read before the resize because it is also the
    // expected width afterwards.
    shown->resize(prefix->x() + prefix->fontMetrics().horizontalAdvance(QStringLiteral("Gem")) + 5 +
                      tabsWidth + 5 + 40 + 90,
                  shown->height());
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(prefix->shownText().endsWith(QChar(0x2026))) << prefix->shownText().toStdString();
    EXPECT_EQ(tabs->width(), tabsWidth);
}

TEST_F(UsualCardFixture, TabsReadOutAsButtonsWithTheChosenOneSelected)
{
    const auto shown = card(usual(true, false, true), false);
    for (const auto& [name, selected] :
         {std::pair{"tab.week", true}, std::pair{"tab.fiveHour", false}}) {
        auto* tab = shown->findChild<QAbstractButton*>(QString::fromLatin1(name));
        ASSERT_NE(tab, nullptr);
        QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(tab);
        ASSERT_NE(spoken, nullptr);
        EXPECT_EQ(spoken->role(), QAccessible::Button) << name;
        EXPECT_EQ(bool(spoken->state().selected), selected) << name;
        EXPECT_FALSE(spoken->state().checkable) << name;
    }
    auto* fiveHour = shown->findChild<QAbstractButton*>(QStringLiteral("tab.fiveHour"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(fiveHour)->text(QAccessible::Name),
              QStringLiteral("5 hour window"));
}

// The tabs start 2 points down and the capsule's edge lies at 0.5 point, which leaves the one and
// a half points of the name. The 0.5-point outline around that edge covers 0.25 to 0.75 point, so
// at 4 device pixels a point it fills rows 1 and 2.
TEST_F(UsualCardFixture, TheTabCapsuleShowsOneAndAHalfPointsAroundTheTabs)
{
    const auto shown = card(usual(true, false, true), false);
    shown->show();
    auto* tabs = shown->findChild<QWidget*>(QStringLiteral("tabControl"));
    ASSERT_NE(tabs, nullptr);
    auto* week = tabs->findChild<QAbstractButton*>(QStringLiteral("tab.week"));
    // The tabs are 14 high with 2 points of track above them.
    EXPECT_EQ(week->height(), 14);
    EXPECT_EQ(week->y(), 2);
    // Drawn at 4 device pixels a point, the capsule's edge (its 0.5-point outline centred on it)
    // starts a quarter point down: device row 0 stays clear, row 2 is painted.
    QImage image(tabs->size() * 4, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(4);
    // A new QImage has undefined pixels, so the checks for zero alpha need this fill.
    image.fill(Qt::transparent);
    // Empty render flags leave out the window background and the child widgets, so the alpha read
    // below comes from the control's own painting.
    tabs->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    // The middle column keeps clear of the rounded ends. The bottom rows mirror the top ones:
    // height - 1 answers to row 0 and height - 3 to row 2.
    const int column = image.width() / 2;
    EXPECT_EQ(image.pixelColor(column, 0).alpha(), 0);
    EXPECT_GT(image.pixelColor(column, 2).alpha(), 0);
    EXPECT_EQ(image.pixelColor(column, image.height() - 1).alpha(), 0);
    EXPECT_GT(image.pixelColor(column, image.height() - 3).alpha(), 0);
}

TEST_F(UsualCardFixture, RendersEachTab)
{
    for (const QString& tab :
         {QStringLiteral("pace"), QStringLiteral("week"), QStringLiteral("fiveHour")}) {
        // Stored before the card is built so that it opens on this tab. The same name goes into
        // the image file, which keeps the three renderings apart.
        preferences.setString(UsualCard::kTabKey, tab);
        const auto shown = card(usual(true, true, true), true);
        shown->adjustSize();
        shown->resize(340, shown->sizeHint().height());
        const QImage image = shown->grab().toImage();
        EXPECT_GT(image.height(), 60);
        EXPECT_TRUE(image.save(
            quillmere::testing::renderFile(QStringLiteral("usual-card-%1.png").arg(tab))));
    }
}

} // namespace
} // namespace quillmere::ui::forecast
