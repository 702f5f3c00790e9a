/*
 * Exercises the Antigravity popover view from outside. The view tests put agy replies and
 * conversation logs into a test home, refresh the model they share with the view, and read back
 * the ids of the cards shown and the labels, which they find by object name. Some views are also
 * painted into picture files, light or dark. Two tables cover the counting of turns by local day
 * and the wording of shares; the last tests call the naming, colour and token-summing helpers
 * directly, with no view.
 */
#include "ui/popover/AntigravityUsageView.h"

#include "providers/antigravity/AgyViewModelFixture.h"
#include "support/LocalTimeZone.h"
#include "support/TableTest.h"
#include "support/TestPaths.h"
#include "system/Symbols.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/popover/AntigravityActivityCards.h"
#include "ui/popover/PopoverCardStack.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QRegularExpression>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>

namespace quillmere::ui {
namespace {

using providers::antigravity::AgyViewModelTest;
using providers::antigravity::AntigravityActivitySummary;

// Adds to the model fixture what a view test needs: building a view, reading its cards and
// message, and painting it. The model and files stay in the base, so one test can build several
// views over the same data.
class AgyViewTest : public AgyViewModelTest {
protected:
    std::unique_ptr<AntigravityUsageView> view()
    {
        auto shown =
            std::make_unique<AntigravityUsageView>(model(), preferences, popover::CardStackPlace());
        shown->resize(340, shown->sizeHint().height());
        return shown;
    }
    // Asks the card stack what it shows now, in its order. A view without a stack gives an empty
    // list, which the comparison reports as a mismatch.
    static QStringList shownCards(const AntigravityUsageView& widget)
    {
        QStringList ids;
        if (const auto* stack = widget.findChild<popover::PopoverCardStack*>()) {
            for (const core::PopoverCard& card : stack->visibleCards()) {
                ids.append(card.id);
            }
        }
        return ids;
    }
    // Three IDE conversations and one on the command line, 3 estimated tokens each, all
    // yesterday.
    void threeIdeConversationsAndOneOnTheCommandLine()
    {
        addTurns(3);
        // The antigravity-cli folder is what makes this conversation the command line's; the other
        // logs written out in this file lie under antigravity.
        home.write(QStringLiteral(
                       ".gemini/antigravity-cli/brain/c/.system_generated/logs/transcript.jsonl"),
                   providers::antigravity::kAgyVMTurn);
        refresh();
    }
    static QString message(const AntigravityUsageView& widget)
    {
        const auto* label = widget.findChild<QLabel*>(QStringLiteral("message"));
        return label ? label->text() : QString();
    }
    // Paints the view into a picture file and checks only that the result is more than 60 pixels
    // high. The palette and size it sets stay on the widget, so call it after checks that depend
    // on them.
    void shoot(AntigravityUsageView& widget, const char* name, bool dark = false)
    {
        // Starts from the application's palette and not the widget's, so a light call after a dark
        // one does not keep the dark colours.
        QPalette palette = QApplication::palette();
        if (dark) {
            palette.setColor(QPalette::Window, QColor(30, 30, 32));
            palette.setColor(QPalette::WindowText, QColor(235, 235, 240));
            palette.setColor(QPalette::Base, QColor(40, 40, 44));
            palette.setColor(QPalette::Text, QColor(235, 235, 240));
        }
        widget.setPalette(palette);
        widget.setAutoFillBackground(true);
        widget.resize(340, widget.sizeHint().height());
        const QImage image = widget.grab().toImage();
        EXPECT_GT(image.height(), 60);
        image.save(quillmere::testing::renderFile(
            QStringLiteral("antigravity-view-%1%2.png")
                .arg(QString::fromLatin1(name), dark ? QStringLiteral("-dark") : QString())));
    }
};

TEST_F(AgyViewTest, WithoutAgyOrDataItSaysHowToInstall)
{
    const auto shown = view();
    EXPECT_NE(shown->findChild<QWidget*>(QStringLiteral("notDetectedState")), nullptr);
    EXPECT_EQ(message(*shown), QStringLiteral("Install agy to see the quota."));
    shoot(*shown, "not-detected");
}

TEST_F(AgyViewTest, WithAgyButNoDataItWaits)
{
    installAgy();
    model(); // agy is looked for when the model is made
    const auto shown = view();
    EXPECT_NE(shown->findChild<QWidget*>(QStringLiteral("waitingState")), nullptr);
    EXPECT_EQ(message(*shown), QStringLiteral("Run agy to refresh the quota."));
    // An unreadable reply is a different case from no reply, so the message turns from running agy
    // to its sign-in. The same view is asked again: it has to follow the model without being
    // rebuilt by the test.
    home.write(QStringLiteral("reply.json"), "not json");
    refresh();
    EXPECT_EQ(message(*shown), QStringLiteral("agy gave no quota. Check that agy is signed in."));
    shoot(*shown, "waiting");
}

TEST_F(AgyViewTest, TurnsWithoutQuotaShowTheLiveLimitsRowAndActivity)
{
    installAgy();
    home.write(QStringLiteral("reply.json"), "not json");
    addTurns(3);
    refresh();
    const auto shown = view();
    EXPECT_EQ(shownCards(*shown),
              (QStringList{"modelQuota", "tokenUsage", "topSessions", "today", "recentActivity"}));
    const auto* button = shown->findChild<QWidget*>(QStringLiteral("refresh"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->toolTip(), QStringLiteral("Refresh Antigravity limits"));
    const auto* turns = shown->findChild<QLabel*>(QStringLiteral("turns"));
    ASSERT_NE(turns, nullptr);
    // The turns were yesterday's: today has none yet.
    EXPECT_EQ(turns->text(), QStringLiteral("0 turns"));
    // One turn today (3 estimated tokens) counts, the three of yesterday do not.
    home.write(QStringLiteral(".gemini/antigravity/brain/today/.system_generated/logs/"
                              "transcript.jsonl"),
               R"({"type":"USER_INPUT","created_at":"2027-06-16T00:00:00Z","content":"abcd"})"
               "\n"
               R"({"type":"PLANNER_RESPONSE","created_at":"2027-06-16T00:00:00Z",)"
               R"("content":"abcdefgh"})"
               "\n");
    refresh();
    // Looked up again and not read through `turns`, so the test still holds if a refresh replaces
    // the labels.
    const auto* todayTurns = shown->findChild<QLabel*>(QStringLiteral("turns"));
    ASSERT_NE(todayTurns, nullptr);
    // A user input and its reply make one turn, and one takes the singular. Their 4 and 8
    // characters fit the 3 estimated tokens at four characters each.
    EXPECT_EQ(todayTurns->text(), QStringLiteral("1 turn"));
    shoot(*shown, "activity");
    shoot(*shown, "activity", true);
}

struct AgyTodayCase {
    const char* name;
    const char* zone; // the computer's
    const char* now;
    const char* turnAt;
    const char* turns; // the Today card's count
};

// Today is the computer's day: each turn shares a UTC day with `now` but not necessarily a
// local one.
const AgyTodayCase kAgyTodayCases[] = {
    {"NewYorkMorningIsToday", "America/New_York", "2027-06-16T00:00:00Z", "2027-06-15T10:00:00Z",
     "1 turn"},
    {"HonoluluMidnightIsToday", "Pacific/Honolulu", "2027-06-16T00:00:00Z", "2027-06-15T10:00:00Z",
     "1 turn"},
    {"KolkataAfternoonWasYesterday", "Asia/Kolkata", "2027-06-16T00:00:00Z", "2027-06-15T10:00:00Z",
     "0 turns"},
    {"AucklandEveningWasYesterday", "Pacific/Auckland", "2027-06-16T00:00:00Z",
     "2027-06-15T10:00:00Z", "0 turns"},
    // 00:30 on 1 July; the turn was at 23:30 on 30 June.
    {"AucklandNewMonth", "Pacific/Auckland", "2027-06-30T12:30:00Z", "2027-06-30T11:30:00Z",
     "0 turns"},
    // 08:00 EDT; the turn was at 23:30 EST the evening before the clocks moved.
    {"NewYorkSpringForward", "America/New_York", "2027-03-14T12:00:00Z", "2027-03-14T04:30:00Z",
     "0 turns"},
};

// AgyViewTest already is a Google Test fixture, so the table row is mixed in as a second base; the
// table without a fixture derives from TableTest instead.
class AgyTodayTest : public AgyViewTest, public ::quillmere::testing::TableRow<AgyTodayCase> {};

// The first four rows share one pair of times. In New York it is 20:00 and 06:00 on 15 June, one
// day; in Honolulu the turn falls exactly on midnight, the first moment of that day, and still
// counts. In Kolkata it is 05:30 on the 16th and 15:30 on the 15th, so the turn is yesterday's.
TABLE_TEST_P(AgyTodayTest, CountsTheComputersDay)
{
    const AgyTodayCase& c = GetParam();
    // The object needs a name: it then lives to the end of the test body and covers the refresh
    // and the view, where an unnamed one would end on this line.
    const quillmere::testing::LocalTimeZone zone(c.zone);
    clock.setNow(*base::Instant::fromIso8601(QString::fromLatin1(c.now)));
    const QByteArray at = QByteArray(c.turnAt);
    home.write(
        QStringLiteral(".gemini/antigravity/brain/c/.system_generated/logs/transcript.jsonl"),
        R"({"type":"USER_INPUT","created_at":")" + at +
            R"(","content":"abcd"})"
            "\n"
            R"({"type":"PLANNER_RESPONSE","created_at":")" +
            at +
            R"(","content":"abcdefgh"})"
            "\n");
    refresh();
    const auto shown = view();
    const auto* turns = shown->findChild<QLabel*>(QStringLiteral("turns"));
    ASSERT_NE(turns, nullptr);
    EXPECT_EQ(turns->text(), QString::fromLatin1(c.turns));
}

INSTANTIATE_TABLE(Cases, AgyTodayTest, kAgyTodayCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(AgyViewTest, ASessionAndAWeekOfOneGroupGetTheirOwnCards)
{
    installAgy();
    // The fractions are what is left: 0.4 of the five hours means 60 % used and 0.7 of the week 30
    // %, which makes the session the most used row.
    answer({{"Gemini", "5h", 0.4, 9000.0}, {"Gemini", "Weekly", 0.7, 302400.0}});
    refresh();
    const auto shown = view();
    // The most used row (60 % of five hours) sits on its window card; the week's reading
    // already gives the daily history its first day.
    EXPECT_EQ(shownCards(*shown),
              (QStringList{"quotaType.gemini", "quotaWeekly.gemini", "quotaDaily.gemini"}));
    // A minus before an id in this preference hides that card. It is set before the last view() of
    // the test, so the picture is taken without the session card.
    preferences.setString(QStringLiteral("QM.popoverCards.antigravity"),
                          QStringLiteral("-quotaType.gemini"));
    // The hidden card stays in the list, so cardIDs names more than what is visible. With the
    // session card hidden, no visible window card carries the most used row, and modelQuota comes
    // in for it.
    EXPECT_EQ(
        AntigravityUsageView::cardIDs(model(), {QStringLiteral("quotaType.gemini")}),
        (QStringList{"modelQuota", "quotaType.gemini", "quotaWeekly.gemini", "quotaDaily.gemini"}));
    shoot(*view(), "groups");
}

TEST_F(AgyViewTest, ModelUsageAppearsForRowsNoVisibleCardShows)
{
    installAgy();
    home.write(QStringLiteral("reply.json"),
               R"({"groups":[{"name":"Gemini","buckets":[{"remaining_fraction":0.2,)"
               R"("window":"5h"}]},{"name":"Claude","buckets":[{"remaining_fraction":0.9,)"
               R"("window":"5h"}]}]})");
    refresh();
    // Two families, each on its window card: every row is shown.
    EXPECT_FALSE(AntigravityUsageView::cardIDs(model(), {}).contains(QStringLiteral("modelUsage")));
    // Gemini has 0.2 left and is 80 % used, Claude 0.9 left and 10 % used. Hiding Claude's card
    // leaves its row on no visible card, and modelUsage is what brings that row back.
    const QStringList hidden =
        AntigravityUsageView::cardIDs(model(), {QStringLiteral("quotaType.claude")});
    EXPECT_TRUE(hidden.contains(QStringLiteral("modelUsage")));
    preferences.setString(QStringLiteral("QM.popoverCards.antigravity"),
                          QStringLiteral("-quotaType.claude"));
    const auto shown = view();
    EXPECT_TRUE(shownCards(*shown).contains(QStringLiteral("modelUsage")));
    shoot(*shown, "model-usage");
    // The switch is turned on the model after the view was built, so this very view has to drop
    // the card.
    model().setShowModelDetails(false);
    EXPECT_FALSE(shownCards(*shown).contains(QStringLiteral("modelUsage")));
}

// Three IDE conversations and one on the command line, 3 estimated tokens each, all yesterday.
TEST_F(AgyViewTest, UsageBySourceSharesTheWeeksTokensInFixedColumns)
{
    threeIdeConversationsAndOneOnTheCommandLine();
    const auto shown = view();
    ASSERT_TRUE(shownCards(*shown).contains(QStringLiteral("usageBySource")));
    // A card's object name is its id. Labels are then searched inside the card, because a name
    // such as headerTitle occurs in other cards too.
    const QWidget* card = shown->findChild<QWidget*>(QStringLiteral("usageBySource"));
    ASSERT_NE(card, nullptr);
    const QList<QLabel*> shares = card->findChildren<QLabel*>(QStringLiteral("share"));
    const QList<QLabel*> tokens = card->findChildren<QLabel*>(QStringLiteral("tokens"));
    ASSERT_EQ(shares.size(), 2);
    ASSERT_EQ(tokens.size(), 2);
    // The two sources hold 9 and 3 of 12 tokens, hence 75 % and 25 %, with the IDE's row expected
    // first.
    EXPECT_EQ(shares[0]->text(), QStringLiteral("75%"));
    EXPECT_EQ(shares[1]->text(), QStringLiteral("25%"));
    EXPECT_EQ(tokens[0]->text(), QStringLiteral("9"));
    EXPECT_EQ(tokens[1]->text(), QStringLiteral("3"));
    for (const QLabel* share : shares) {
        EXPECT_EQ(share->minimumWidth(), 38);
        EXPECT_EQ(share->maximumWidth(), 38);
        EXPECT_TRUE(share->alignment() & Qt::AlignRight);
    }
    for (const QLabel* count : tokens) {
        EXPECT_EQ(count->minimumWidth(), 40);
        EXPECT_EQ(count->maximumWidth(), 40);
        EXPECT_EQ(count->palette().color(QPalette::WindowText), kit::tertiaryText(card->palette()));
    }
    // The header reads small, as a caption beside the share rows; Today's title is a heading.
    const QLabel* title = card->findChild<QLabel*>(QStringLiteral("headerTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Usage by Source"));
    EXPECT_EQ(title->font(), kit::caption2Font(QFont::Medium));
    const QWidget* today = shown->findChild<QWidget*>(QStringLiteral("today"));
    ASSERT_NE(today, nullptr);
    const QLabel* todayTitle = today->findChild<QLabel*>(QStringLiteral("headerTitle"));
    ASSERT_NE(todayTitle, nullptr);
    EXPECT_EQ(todayTitle->font(), kit::captionFont(QFont::DemiBold));
    shoot(*shown, "usage-by-source");
    shoot(*shown, "usage-by-source", true);
}

// The activity cards' small texts are drawn at their points, as every other card's are: the
// 9-point label at 9 points, not five sixths of it.
TEST_F(AgyViewTest, TheActivityCardsSetTheirTextsAtTheirPoints)
{
    threeIdeConversationsAndOneOnTheCommandLine();
    const auto shown = view();
    // Takes the first label in the whole view with exactly this text. ASSERT macros cannot be used
    // in a function that returns a value, so a missing text is reported by ADD_FAILURE, and the
    // 0.0 fails the comparison as well.
    const auto pointsOf = [&shown](const QString& text) {
        for (const QLabel* label : shown->findChildren<QLabel*>()) {
            if (label->text() == text) {
                // Qt gives -1 here for a font sized in pixels, so a label set that way fails too.
                return label->font().pointSizeF();
            }
        }
        ADD_FAILURE() << "no text " << text.toStdString();
        return 0.0;
    };
    EXPECT_DOUBLE_EQ(
        pointsOf(QStringLiteral("Share of estimated tokens, from the conversation logs")), 9.0);
    EXPECT_DOUBLE_EQ(pointsOf(QStringLiteral("Est. Tokens")), 9.0);
    EXPECT_DOUBLE_EQ(pointsOf(QStringLiteral("Latest")), 9.0);
    const QWidget* recent = shown->findChild<QWidget*>(QStringLiteral("recentActivity"));
    ASSERT_NE(recent, nullptr);
    const QLabel* model = recent->findChild<QLabel*>(QStringLiteral("model"));
    ASSERT_NE(model, nullptr);
    EXPECT_DOUBLE_EQ(model->font().pointSizeF(), 10.0);
    // The statistics' values are at the caption size.
    const QWidget* today = shown->findChild<QWidget*>(QStringLiteral("today"));
    ASSERT_NE(today, nullptr);
    // The value is looked for by its text: the model name found in the recent activity must also
    // stand in the Today card, at the caption size. One such label is enough.
    bool valueAtCaption = false;
    for (const QLabel* label : today->findChildren<QLabel*>()) {
        valueAtCaption |= label->text() == model->text() &&
                          label->font().pointSizeF() == kit::captionFont().pointSizeF();
    }
    EXPECT_TRUE(valueAtCaption);
}

// The shares, the token counts and the recent turns set their digits in cells, so the figures
// of the rows line up in their columns whatever the font.
TEST_F(AgyViewTest, TheSharesAndCountsSetTheirDigitsInCells)
{
    threeIdeConversationsAndOneOnTheCommandLine();
    const auto shown = view();
    const QWidget* sources = shown->findChild<QWidget*>(QStringLiteral("usageBySource"));
    const QWidget* recent = shown->findChild<QWidget*>(QStringLiteral("recentActivity"));
    ASSERT_NE(sources, nullptr);
    ASSERT_NE(recent, nullptr);
    QList<const QLabel*> figures;
    for (const char* name : {"share", "tokens"}) {
        for (const QLabel* label : sources->findChildren<QLabel*>(QString::fromLatin1(name))) {
            figures.append(label);
        }
    }
    // Picks counts by their look: 3, 1,200, 1.5K and 2x match, while a model name or a time such
    // as 10:30 does not.
    static const QRegularExpression count(QStringLiteral("^[0-9.,]+[KM]?x?$"));
    for (const QLabel* label : recent->findChildren<QLabel*>()) {
        if (count.match(label->text()).hasMatch()) {
            figures.append(label);
        }
    }
    ASSERT_GE(figures.size(), 6); // two shares, two counts, and a row's turns and tokens
    for (const QLabel* label : figures) {
        // The cast gives null for a plain QLabel, and that counts as a failure too. The label's
        // text is printed to show which figure it was.
        const auto* elided = dynamic_cast<const kit::ElidedLabel*>(label);
        EXPECT_TRUE(elided && elided->hasMonospacedDigits()) << label->text().toStdString();
    }
}

struct AgyShareCase {
    const char* name;
    double percent;
    const char* text;
};

// The wording keeps the ends of the scale exact: 0.04 reads <0.1% so that it is not taken for
// nothing, and 99.9 is cut to 99% and not rounded up, which leaves 100% to the whole. Small shares
// such as 0.5 keep a decimal.
const AgyShareCase kAgyShareCases[] = {
    {"Zero", 0.0, "0%"},        {"Tiny", 0.04, "<0.1%"}, {"Half", 0.5, "0.5%"},
    {"AlmostAll", 99.9, "99%"}, {"All", 100.0, "100%"},  {"Quarter", 25.0, "25%"},
};

class AgyShareTextTest : public ::quillmere::testing::TableTest<AgyShareCase> {};

TABLE_TEST_P(AgyShareTextTest, Text)
{
    EXPECT_EQ(AntigravityUsageView::shareText(GetParam().percent),
              QString::fromLatin1(GetParam().text));
}

INSTANTIATE_TABLE(Cases, AgyShareTextTest, kAgyShareCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// shortName drops a trailing "Models" but keeps the word when it is the whole name, which would
// otherwise end up empty. The colours change at 50, 80 and 90, and each bound belongs to the
// higher step: 49.9 is still green, 50.0 already yellow.
TEST(AgyViewNamesTest, ShortNamesAndUsageColours)
{
    EXPECT_EQ(
        providers::antigravity::AntigravityQuotaTypes::shortName(QStringLiteral("Gemini Models")),
        QStringLiteral("Gemini"));
    EXPECT_EQ(providers::antigravity::AntigravityQuotaTypes::shortName(
                  QStringLiteral("Claude and GPT Models")),
              QStringLiteral("Claude and GPT"));
    EXPECT_EQ(providers::antigravity::AntigravityQuotaTypes::shortName(QStringLiteral("Models")),
              QStringLiteral("Models"));
    EXPECT_EQ(antigravity::usageColor(49.9), QColor(52, 199, 89));
    EXPECT_EQ(antigravity::usageColor(50.0), QColor(255, 204, 0));
    EXPECT_EQ(antigravity::usageColor(80.0), QColor(255, 149, 0));
    EXPECT_EQ(antigravity::usageColor(90.0), QColor(255, 59, 48));
    for (const char* symbol :
         {"arrow.down.circle", "moon.zzz", "gauge.with.dots.needle.33percent"}) {
        EXPECT_TRUE(system::symbolFile(QString::fromLatin1(symbol)).has_value()) << symbol;
    }
}

// The first amounts are powers of ten, so a sum tells which days went into it. From 16 June, seven
// days reach back to the 10th (1 + 10 = 11), the month to the 1st (111), and thirty days take in
// 31 May as well (1111).
TEST(AgyTokenDetailTest, PeriodsFollowTheCalendar)
{
    const base::Calendar utc(QTimeZone::utc());
    // 2027-06-16T12:00:00Z.
    const base::Instant now = base::Instant::fromSecondsSince1970(1813147200.0);
    const base::Instant today = utc.startOfDay(now);
    AntigravityActivitySummary summary;
    summary.days[today][QStringLiteral("m")] = {1, 2, 3};
    // Steps of 86400 seconds land on the start of a day because UTC has no clock changes; a zone
    // with them could miss it.
    summary.days[today - 6 * 86400.0][QStringLiteral("m")] = {10, 0, 0};
    summary.days[today - 15 * 86400.0][QStringLiteral("n")] = {100, 0, 0}; // 1 June
    summary.days[today - 16 * 86400.0][QStringLiteral("n")] = {1000, 0, 0};
    const popover::TokenDetail detail = antigravity::tokenDetail(summary, now, utc);
    EXPECT_EQ(detail.today, (popover::TokenPeriod{1, 2, 3, 0.0}));
    EXPECT_EQ(detail.last7, (popover::TokenPeriod{11, 2, 3, 0.0}));
    EXPECT_EQ(detail.month, (popover::TokenPeriod{111, 2, 3, 0.0}));
    EXPECT_EQ(detail.last30, (popover::TokenPeriod{1111, 2, 3, 0.0}));
    // Model n has 100 on 1 June and 1000 on 31 May, so the breakdown leaves out May, as the month
    // does and the thirty days do not.
    EXPECT_EQ(detail.modelBreakdown.value(QStringLiteral("n")), 100);
    EXPECT_EQ(detail.thirdColumnTitle, QStringLiteral("Thinking"));
    EXPECT_FALSE(detail.showsCost);
}

} // namespace
} // namespace quillmere::ui
