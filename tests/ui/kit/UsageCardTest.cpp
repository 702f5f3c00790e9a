/*
 * Follows a usage card from its content to its texts, colours and bar fills, at first without a
 * widget: usageFigures passes a UsageCardContent and the two display choices to
 * UsageCardFigures::of, and the tests read the result. The tables walk the limits at which a text
 * or colour changes. The later tests build real cards on a Preferences object, which supplies the
 * same two choices, and look at spoken text, header width and rendered pixels. There the
 * preferences are declared before the card, so that they outlive it.
 */
#include "ui/kit/UsageCard.h"

#include "base/Preferences.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "support/TestPaths.h"
#include "support/UnevenDigitsFont.h"
#include "ui/kit/CardStyle.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPalette>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>

namespace quillmere::ui::kit {
namespace {

using core::UsagePace;
using core::UsagePaceOutlook;

// Written out as numbers here, so a shade changed in the card's own code makes the comparisons
// fail.
const QColor kUsageGreen(52, 199, 89);
const QColor kUsageYellow(255, 204, 0);
const QColor kUsageOrange(255, 149, 0);
const QColor kUsageRed(255, 59, 48);
const QColor kUsageGrey(142, 142, 147);
const QColor kUsageBlue(0, 122, 255);

// Leaves the pace, the delta, the danger level and the precise figure unset. A test adds just the
// parts it is about, so what it finds in the result can be traced to them.
UsageCardContent usageContent(double used)
{
    UsageCardContent content;
    content.title = QStringLiteral("Weekly Limit");
    content.icon = QStringLiteral("calendar");
    content.usedPercent = used;
    content.resetText = QStringLiteral("2h 13m at 14:30");
    return content;
}

// 30 % used, 12 points ahead of an even pace.
UsageCardContent pacedContent()
{
    UsageCardContent content = usageContent(30);
    content.rateDeltaText = QStringLiteral("\u25B212%");
    content.rateIndicatorColor = kUsageOrange;
    return content;
}

// Without outlookEnd the projection has to come from used / elapsed * 100. With it, low and high
// equal the end, which makes an outlook without spread.
UsagePace usagePace(double used, double elapsed, std::optional<double> outlookEnd = std::nullopt)
{
    UsagePace pace;
    pace.usedPercent = used;
    pace.elapsedPercent = elapsed;
    if (outlookEnd) {
        UsagePaceOutlook outlook;
        outlook.end = *outlookEnd;
        outlook.low = *outlookEnd;
        outlook.high = *outlookEnd;
        pace.outlook = outlook;
    }
    return pace;
}

// Defaults to showing what is used and to the full reset text, with no stored preferences
// involved.
UsageCardFigures usageFigures(const UsageCardContent& content, bool remaining = false,
                              const QString& mode = QStringLiteral("both"))
{
    return UsageCardFigures::of(content, UsageCardChoices{remaining, mode});
}

// Runs are joined without a separator, so the expected texts also check that the runs bring their
// own spaces.
QString joinedRuns(const QList<UsageCardRun>& runs)
{
    QString text;
    for (const UsageCardRun& run : runs) {
        text += run.text;
    }
    return text;
}

struct ReadoutCase {
    const char* name;
    double used;
    std::optional<double> precise;
    bool idle;
    bool remaining;
    const char* readout;
};

// Whole figures are cut, not rounded: 99.7 reads 99%, and 100% does not appear before it is
// reached. Precise ones are rounded to one decimal: 100 - 12.34 = 87.66 reads 87.7%. What is left
// stops at 0 for 120 used, while use may read 130%. An idle card ignores its 40 and reads 0% or
// 100%.
const ReadoutCase kReadoutCases[] = {
    {"IdleUsed", 40, std::nullopt, true, false, "0%"},
    {"IdleRemaining", 40, std::nullopt, true, true, "100%"},
    {"PreciseOneDecimal", 13, 12.34, false, false, "12.3%"},
    {"UnderOne", 0.4, std::nullopt, false, false, "<1%"},
    {"TruncatesNot99Point7", 99.7, std::nullopt, false, false, "99%"},
    {"Hundred", 100, std::nullopt, false, false, "100%"},
    {"OverHundred", 130, std::nullopt, false, false, "130%"},
    {"RemainingOverLimitIsZero", 120, std::nullopt, false, true, "0%"},
    {"PreciseAtHundredIsWhole", 100, 100.0, false, false, "100%"},
    {"PreciseRemaining", 13, 12.34, false, true, "87.7%"},
};

class UsageCardReadoutTest : public ::quillmere::testing::TableTest<ReadoutCase> {};

TABLE_TEST_P(UsageCardReadoutTest, WritesThePercent)
{
    const ReadoutCase& c = GetParam();
    UsageCardContent content = usageContent(c.used);
    content.precisePercent = c.precise;
    content.isIdle = c.idle;
    EXPECT_EQ(usageFigures(content, c.remaining).percentReadout, QString::fromUtf8(c.readout));
}

INSTANTIATE_TABLE(Cases, UsageCardReadoutTest, kReadoutCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(UsageCardTest, PreciseBelowTheRoundedFigureExplainsTheRounding)
{
    UsageCardContent content = usageContent(13);
    content.precisePercent = 12.34;
    EXPECT_EQ(usageFigures(content).percentHelp,
              QStringLiteral("12.3% of this window's limit is used. Claude rounds usage up to "
                             "13%."));
    EXPECT_EQ(usageFigures(content, true).percentHelp,
              QStringLiteral("87.7% of this window's limit is left. Claude rounds usage up to "
                             "13%."));
}

TEST(UsageCardTest, OverLimitKeepsTheSolidFillFull)
{
    // A fill is a share of the bar and has to stay between 0 and 1: 130 used gives 1.0 and not
    // 1.3, and 120 used leaves 0 and not -0.2.
    const UsageCardFigures f = usageFigures(usageContent(130));
    EXPECT_EQ(f.solidFillFraction, 1.0);
    EXPECT_EQ(usageFigures(usageContent(120), true).solidFillFraction, 0.0);
}

TEST(UsageCardTest, IdleCardIsGreyWithUnknownResetAndStillShowsItsBadge)
{
    UsageCardContent content = usageContent(40);
    content.isIdle = true;
    content.rateDeltaText = QStringLiteral("\u25B23%");
    content.rateIndicatorColor = kUsageOrange;
    content.burnRateETA = QStringLiteral("~2h until limit");
    // Half of the window has passed, which is enough for a forecast on a card in use, so its
    // absence below comes from the idle flag.
    content.pace = usagePace(40, 50);
    const UsageCardFigures f = usageFigures(content);
    EXPECT_EQ(f.barColor, kUsageGrey);
    EXPECT_FALSE(f.hasProjection);
    EXPECT_FALSE(f.evenPaceLine);
    EXPECT_FALSE(f.forecast);
    EXPECT_FALSE(f.detail);
    EXPECT_EQ(joinedRuns(f.resetLine), QStringLiteral("Resets in: Unknown"));
    ASSERT_TRUE(f.badge);
    EXPECT_EQ(f.badge->color, kUsageGrey);
}

struct LineCase {
    const char* name;
    double elapsed;
    bool remaining;
    std::optional<double> line;
};

// The limits are exclusive: at 2 and at 98 no line is drawn, at 2.5 it is. When the card shows
// what is left, the line is mirrored: 100 - 30 = 70.
const LineCase kLineCases[] = {
    {"AtTwoNoLine", 2.0, false, std::nullopt},
    {"JustAboveTwo", 2.5, false, 2.5},
    {"AtNinetyEightNoLine", 98.0, false, std::nullopt},
    {"RemainingMirrors", 30.0, true, 70.0},
};

class UsageCardLineTest : public ::quillmere::testing::TableTest<LineCase> {};

TABLE_TEST_P(UsageCardLineTest, DrawsTheEvenPaceLineStrictlyInside)
{
    const LineCase& c = GetParam();
    UsageCardContent content = usageContent(40);
    content.elapsedPercent = c.elapsed;
    content.rateDeltaText = QStringLiteral("\u25B23%");
    content.rateIndicatorColor = kUsageOrange;
    const UsageCardFigures f = usageFigures(content, c.remaining);
    EXPECT_EQ(f.evenPaceLine, c.line);
    // The delta set above makes sure there is a badge to dereference. Its help and the bar's help
    // must mention the line exactly when it is drawn, or the text would explain something that is
    // not there.
    const bool sentence = f.badge->help.endsWith(QStringLiteral("marks an even pace."));
    EXPECT_EQ(sentence, c.line.has_value());
    EXPECT_EQ(f.barHelp.contains(QStringLiteral("Line:")), c.line.has_value());
}

INSTANTIATE_TABLE(Cases, UsageCardLineTest, kLineCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(UsageCardTest, ForecastWaitsForTenPercentOfTheWindow)
{
    UsageCardContent content = usageContent(5);
    // 9.9 is just short of the 10 that a forecast needs, so the waiting note appears and the bar
    // has no pale part.
    content.pace = usagePace(5, 9.9);
    UsageCardFigures early = usageFigures(content);
    EXPECT_EQ(early.forecastWaiting, QStringLiteral("Forecast starts once 10% through the window"));
    EXPECT_FALSE(early.paleFillFraction);
    EXPECT_EQ(early.barHelp, QStringLiteral("Usage so far in this window."));

    content.pace = usagePace(5, 10);
    const UsageCardFigures due = usageFigures(content);
    EXPECT_FALSE(due.forecastWaiting);
    EXPECT_TRUE(due.hasProjection);
    // 5 % used at 10 % elapsed projects 50 %.
    EXPECT_DOUBLE_EQ(*due.projectedEndPercent, 50.0);
    EXPECT_DOUBLE_EQ(*due.paleFillFraction, 0.5);
    EXPECT_EQ(due.barHelp, QStringLiteral("Solid: used so far. Pale: projected by reset. Line: "
                                          "where even usage would put you now."));
    EXPECT_EQ(due.spokenBar, QStringLiteral("5 percent used, projected 50 percent used by reset"));
}

TEST(UsageCardTest, OutlookProjectionNeverFallsBelowThePacesUse)
{
    UsageCardContent content = usageContent(60);
    // 60 is used and the outlook ends at 40. Use does not shrink before the reset, so the
    // projection is raised to 60.
    content.pace = usagePace(60, 50, 40.0);
    EXPECT_DOUBLE_EQ(*usageFigures(content).projectedEndPercent, 60.0);
}

struct SymbolCase {
    const char* name;
    double used;
    double elapsed;
    const char* symbol;
};

// used / elapsed × 100 gives the projection.
const SymbolCase kSymbolCases[] = {
    {"Below75", 37.45, 50, "arrow.up.forward"},
    {"At75", 37.5, 50, "arrow.forward"},
    {"At100", 50, 50, "exclamationmark.triangle.fill"},
    {"UsedUp", 100, 50, "arrow.forward"},
    {"NoProjection", 5, 5, "arrow.forward"},
};

class UsageCardSymbolTest : public ::quillmere::testing::TableTest<SymbolCase> {};

// 37.45 / 50 * 100 = 74.9 lies under the limit of 75, 37.5 meets it exactly, and 50 gives 100 and
// the warning. With 100 used the sum would be 200, yet the plain arrow is expected, as the limit
// is already reached. At 5 elapsed there is no projection yet, which gives the plain arrow too.
TABLE_TEST_P(UsageCardSymbolTest, PicksTheForecastSymbol)
{
    const SymbolCase& c = GetParam();
    UsageCardContent content = usageContent(c.used);
    content.pace = usagePace(c.used, c.elapsed);
    EXPECT_EQ(usageFigures(content).forecastSymbol, QString::fromLatin1(c.symbol));
}

INSTANTIATE_TABLE(Cases, UsageCardSymbolTest, kSymbolCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(UsageCardTest, RemainingModeSplitsWhatIsLeftNowAndAtReset)
{
    UsageCardContent content = usageContent(30);
    content.pace = usagePace(30, 50);
    const UsageCardFigures f = usageFigures(content, true);
    // 70 % left now, 40 % left at the projected 60 %.
    EXPECT_DOUBLE_EQ(*f.paleFillFraction, 0.7);
    // The two fills overlap: the pale one reaches 0.7 and the solid one covers 0.4 of the bar,
    // which leaves 0.3 visibly pale, the part projected to go.
    EXPECT_DOUBLE_EQ(f.solidFillFraction, 0.4);
    EXPECT_EQ(f.spokenBar,
              QStringLiteral("70 percent remaining, projected 40 percent remaining by reset"));
    EXPECT_TRUE(f.barHelp.startsWith(
        QStringLiteral("Whole fill: left now. Pale: projected to go by reset.")));
}

TEST(UsageCardTest, ForecastWinsOverTheTimeToLimitButNotOverTheDetail)
{
    UsageCardContent content = usageContent(30);
    // At 50 elapsed a forecast is due, and the time to the limit is then left out. An explicit
    // detail text is not: it stands next to the forecast.
    content.pace = usagePace(30, 50);
    content.burnRateETA = QStringLiteral("~2h until limit");
    UsageCardFigures f = usageFigures(content);
    ASSERT_TRUE(f.forecast);
    EXPECT_FALSE(f.detail);
    content.detailText = QStringLiteral("$3.00 of $10.00");
    f = usageFigures(content);
    EXPECT_EQ(f.detail, QStringLiteral("$3.00 of $10.00"));
    EXPECT_TRUE(f.forecast);
}

TEST(UsageCardTest, TimeToLimitTakesTheLevelsColour)
{
    UsageCardContent content = usageContent(30);
    // No pace is set, so no forecast pushes this text aside and it becomes the detail line.
    content.burnRateETA = QStringLiteral("~2h until limit");
    EXPECT_EQ(usageFigures(content).detailColor, kUsageOrange);
    content.burnRateETA = QStringLiteral("Safe for 3d");
    EXPECT_EQ(usageFigures(content).detailColor, kUsageGreen);
    // With a Normal level the estimate is replaced: the card says "On track" in green although the
    // text passed in speaks of a limit.
    content.dangerLevel = core::MenuBarDangerLevel::Normal;
    content.burnRateETA = QStringLiteral("~2h until limit");
    EXPECT_EQ(usageFigures(content).detail, QStringLiteral("On track"));
    EXPECT_EQ(usageFigures(content).detailColor, kUsageGreen);
}

struct ResetCase {
    const char* name;
    const char* text;
    const char* mode;
    bool regenerates;
    const char* line;
};

// The text is a countdown, then "at" or "on", then the point of reset, and the mode picks the
// pieces. A mode that is not known counts as both, and resetPoint falls back to the countdown when
// the text has no point. "1h at 2 at 3" falls into three pieces, so no time is shown and just the
// 1h stays.
const ResetCase kResetCases[] = {
    {"Both", "2h 13m at 14:30", "both", false, "Resets in: 2h 13m at 14:30"},
    {"ResetPoint", "2h 13m at 14:30", "resetPoint", false, "Resets at: 14:30"},
    {"TimeLeft", "2h 13m at 14:30", "timeLeft", false, "Resets in: 2h 13m"},
    {"OnDay", "3d 4h on Sat 2:00 PM", "resetPoint", false, "Resets on: Sat 2:00 PM"},
    {"UnknownModeIsBoth", "2h 13m at 14:30", "sideways", false, "Resets in: 2h 13m at 14:30"},
    {"CountdownOnly", "2h 13m", "resetPoint", false, "Resets in: 2h 13m"},
    {"Regenerates", "2h 13m at 14:30", "timeLeft", true, "Regenerates in: 2h 13m"},
    {"ThreePiecesNoTime", "1h at 2 at 3", "both", false, "Resets in: 1h"},
};

class UsageCardResetTest : public ::quillmere::testing::TableTest<ResetCase> {};

TABLE_TEST_P(UsageCardResetTest, WritesTheResetLine)
{
    const ResetCase& c = GetParam();
    UsageCardContent content = usageContent(10);
    content.resetText = QString::fromUtf8(c.text);
    content.regenerates = c.regenerates;
    EXPECT_EQ(joinedRuns(usageFigures(content, false, QString::fromLatin1(c.mode)).resetLine),
              QString::fromUtf8(c.line));
}

INSTANTIATE_TABLE(Cases, UsageCardResetTest, kResetCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// wide without a value means that no badge may appear; narrow and spoken are then not compared.
struct BadgeCase {
    const char* name;
    const char* delta;
    std::optional<const char*> wide;
    const char* narrow;
    const char* spoken;
};

// A badge needs an arrow, a number and a percent sign; a text that lacks one of them gives none.
// The arrow turns into a plus or minus sign and, in the spoken form, into "over" or "under". Zero
// reads "On pace" in all three forms, in spite of its up arrow.
const BadgeCase kBadgeCases[] = {
    {"Over", "\u25B212%", "+12% pace", "+12%", "12 percent over pace"},
    {"Under", "\u25BC1.5%", "\u22121.5% pace", "\u22121.5%", "1.5 percent under pace"},
    {"ZeroIsOnPace", "\u25B20%", "On pace", "On pace", "On pace"},
    {"NoArrow", "12%", std::nullopt, "", ""},
    {"NoPercent", "\u25B212", std::nullopt, "", ""},
    {"NoNumber", "\u25B2%", std::nullopt, "", ""},
    {"Words", "\u25B2ab%", std::nullopt, "", ""},
};

class UsageCardBadgeTest : public ::quillmere::testing::TableTest<BadgeCase> {};

TABLE_TEST_P(UsageCardBadgeTest, ReadsThePaceDelta)
{
    const BadgeCase& c = GetParam();
    UsageCardContent content = usageContent(40);
    content.rateDeltaText = QString::fromUtf8(c.delta);
    content.rateIndicatorColor = kUsageOrange;
    const UsageCardFigures f = usageFigures(content);
    // Stops the test on a mismatch, since the badge is dereferenced below.
    ASSERT_EQ(f.badge.has_value(), c.wide.has_value());
    if (c.wide) {
        EXPECT_EQ(f.badge->wide, QString::fromUtf8(*c.wide));
        EXPECT_EQ(f.badge->narrow, QString::fromUtf8(c.narrow));
        EXPECT_EQ(f.badge->spoken, QString::fromUtf8(c.spoken));
    }
}

INSTANTIATE_TABLE(Cases, UsageCardBadgeTest, kBadgeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(UsageCardTest, OnPaceBadgeExplainsItself)
{
    UsageCardContent content = usageContent(40);
    content.rateDeltaText = QStringLiteral("\u25B20%");
    content.rateIndicatorColor = kUsageGreen;
    EXPECT_EQ(usageFigures(content).badge->help,
              QStringLiteral("Pace: right on an even pace for this window."));
}

// level is the danger level given from outside, if any; withDelta decides whether the content gets
// a pace delta and with it a badge.
struct ColourCase {
    const char* name;
    double used;
    std::optional<core::MenuBarDangerLevel> level;
    bool withDelta;
    QColor bar;
    QColor percent;
    std::optional<QColor> badge;
};

// Without a level the bar goes by the percent, and 50, 75 and 90 already belong to the higher
// colour. A given level beats that: 95 at Normal is green. With a delta, percent and badge take
// the rate's blue while the bar stays green; at 100 red covers all three.
const ColourCase kColourCases[] = {
    {"Below50Green", 49.9, std::nullopt, false, kUsageGreen, kUsageGreen, std::nullopt},
    {"At50Yellow", 50, std::nullopt, false, kUsageYellow, kUsageYellow, std::nullopt},
    {"At75Orange", 75, std::nullopt, false, kUsageOrange, kUsageOrange, std::nullopt},
    {"At90Red", 90, std::nullopt, false, kUsageRed, kUsageRed, std::nullopt},
    {"LevelWins", 95, core::MenuBarDangerLevel::Normal, true, kUsageGreen, kUsageGreen,
     kUsageGreen},
    {"RateColoursThePercent", 40, std::nullopt, true, kUsageGreen, kUsageBlue, kUsageBlue},
    {"AtLimitRed", 100, std::nullopt, true, kUsageRed, kUsageRed, kUsageRed},
};

class UsageCardColourTest : public ::quillmere::testing::TableTest<ColourCase> {};

TABLE_TEST_P(UsageCardColourTest, ColoursBarPercentAndBadge)
{
    const ColourCase& c = GetParam();
    UsageCardContent content = usageContent(c.used);
    content.dangerLevel = c.level;
    // Set in each case, and in a blue that none of the limits produces. The rows without a delta
    // thereby show that the rate's colour alone does not tint the percent.
    content.rateIndicatorColor = kUsageBlue;
    if (c.withDelta) {
        content.rateDeltaText = QStringLiteral("\u25B23%");
    }
    const UsageCardFigures f = usageFigures(content);
    EXPECT_EQ(f.barColor, c.bar);
    EXPECT_EQ(f.percentColor, c.percent);
    EXPECT_EQ(f.badge ? std::optional<QColor>(f.badge->color) : std::nullopt, c.badge);
}

INSTANTIATE_TABLE(Cases, UsageCardColourTest, kColourCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(UsageCardTest, ProjectedToHitPaintsThePaleAndTheForecastOrange)
{
    UsageCardContent content = usageContent(60);
    // 60 / 50 * 100 = 120 passes the limit and turns both orange; 20 / 50 * 100 = 40 stays under
    // it and the forecast is blue.
    content.pace = usagePace(60, 50);
    const UsageCardFigures f = usageFigures(content);
    EXPECT_EQ(f.paleColor, kUsageOrange);
    EXPECT_EQ(f.forecastColor, kUsageOrange);
    content.pace = usagePace(20, 50);
    EXPECT_EQ(usageFigures(content).forecastColor, kUsageBlue);
}

TEST(UsageCardTest, FollowsTheStoredChoices)
{
    quillmere::testing::TempHome home;
    base::Preferences preferences(home.file(QStringLiteral("preferences.json")));
    // The card is built once, before the choices change. Its figures have to follow the
    // preferences at the time of the call; values kept from the constructor would still read 30%.
    const UsageCard card(usageContent(30), preferences);
    EXPECT_EQ(card.figures().percentReadout, QStringLiteral("30%"));
    preferences.setBool(QStringLiteral("QM.showRemainingPercentage"), true);
    preferences.setString(QStringLiteral("QM.resetDisplayMode"), QStringLiteral("timeLeft"));
    EXPECT_EQ(card.figures().percentReadout, QStringLiteral("70%"));
    EXPECT_EQ(joinedRuns(card.figures().resetLine), QStringLiteral("Resets in: 2h 13m"));
}

// Screen readers hear the title, then the percent, the pace, the bar and the forecast.
TEST(UsageCardTest, SpeaksItsPercentPaceBarAndForecast)
{
    quillmere::testing::TempHome home;
    base::Preferences preferences(home.file(QStringLiteral("preferences.json")));
    UsageCardContent content = pacedContent();
    content.pace = usagePace(30, 50);
    const UsageCard card(content, preferences);
    // The forecast's wording is taken from the figures, so this test fixes the order and joining
    // of the parts without repeating that text.
    const UsageCardFigures figures = card.figures();
    ASSERT_TRUE(figures.forecast.has_value());
    EXPECT_EQ(card.accessibleName(), QStringLiteral("Weekly Limit"));
    EXPECT_EQ(card.accessibleDescription(),
              QStringLiteral("30% used, 12 percent over pace, 30 percent used, projected 60 "
                             "percent used by reset, Forecast: ") +
                  *figures.forecast);
    preferences.setBool(QStringLiteral("QM.showRemainingPercentage"), true);
    EXPECT_TRUE(card.accessibleDescription().startsWith(QStringLiteral("70% left, ")))
        << card.accessibleDescription().toStdString();

    // The choice of what is left still holds here. Without a delta and a pace, those parts drop
    // out together with their commas.
    const UsageCard plain(usageContent(30), preferences);
    EXPECT_EQ(plain.accessibleDescription(), QStringLiteral("70% left, 70 percent remaining"));
}

TEST(UsageCardTest, NarrowCardDropsTheHeaderWords)
{
    quillmere::testing::TempHome home;
    base::Preferences preferences(home.file(QStringLiteral("preferences.json")));
    const UsageCard card(pacedContent(), preferences);
    EXPECT_FALSE(card.headerIsNarrow(320));
    EXPECT_TRUE(card.headerIsNarrow(150));
}

// The wide header: symbol, 5, title, a spacer of at least 4, the percent in semibold caption and
// " used" in the regular caption font; one point less and the header drops " used".
TEST(UsageCardTest, TheWideHeaderWritesUsedInTheCaptionFont)
{
    quillmere::testing::TempHome home;
    base::Preferences preferences(home.file(QStringLiteral("preferences.json")));
    // This content has no delta: a badge would need room that the sum below does not count.
    const UsageCard card(usageContent(30), preferences);
    const QFontMetrics title(captionFont(QFont::Medium));
    const int wide =
        (title.height() - 2) + 5 + title.horizontalAdvance(QStringLiteral("Weekly Limit")) + 5 + 4 +
        QFontMetrics(captionFont(QFont::DemiBold)).horizontalAdvance(QStringLiteral("30%")) +
        QFontMetrics(captionFont()).horizontalAdvance(QStringLiteral(" used"));
    EXPECT_FALSE(card.headerIsNarrow(wide));
    EXPECT_TRUE(card.headerIsNarrow(wide - 1));
}

// The percent and the pace badge set their digits in cells: with a font whose "1" and "8" differ,
// the header needs as much room for 11 % used, 11 % ahead of pace as for 88 % and 88 %, so the
// card does not switch to its narrow header as the figures change.
TEST(UsageCardTest, TheHeadersFiguresKeepTheirWidthAsTheyChange)
{
    const quillmere::testing::UnevenDigitsFont uneven;
    if (!uneven.isAvailable()) {
        // With digits of equal width the comparison below would hold even without cells, so there
        // is nothing to learn when no suitable font is found.
        GTEST_SKIP() << quillmere::testing::kNoUnevenDigitsFont;
    }
    quillmere::testing::TempHome home;
    base::Preferences preferences(home.file(QStringLiteral("preferences.json")));
    const auto narrowestWide = [&preferences](double used, const char* delta) {
        UsageCardContent content = usageContent(used);
        content.rateDeltaText = QString::fromUtf8(delta);
        content.rateIndicatorColor = kUsageOrange;
        const UsageCard card(content, preferences);
        // Tries the widths upwards from 1 and returns the first at which the wide header fits, or
        // 2000 if there was none.
        int width = 1;
        while (width < 2000 && card.headerIsNarrow(width)) {
            ++width;
        }
        return width;
    };
    const int ones = narrowestWide(11, "\u25B211%");
    // Rules out that the search ran into its end: two results of 2000 would be equal and prove
    // nothing.
    EXPECT_LT(ones, 2000);
    EXPECT_EQ(narrowestWide(88, "\u25B288%"), ones);
}

// The pace capsule reaches 1.5 points beyond its text above and below: as tall as the badge
// font's line and 3 more.
TEST(UsageCardTest, ThePaceCapsuleReachesPastItsText)
{
    quillmere::testing::TempHome home;
    base::Preferences preferences(home.file(QStringLiteral("preferences.json")));
    UsageCard card(pacedContent(), preferences);
    QPalette palette = card.palette();
    // Black on white makes ink measurable whatever theme the tests run under.
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    card.setPalette(palette);
    card.setAutoFillBackground(true);
    card.resize(320, card.heightForWidth(320));
    const QImage image = card.grab().toImage();
    // The rows the right half of the header draws on (the percent and the badge), down to the
    // blank line above the bar.
    const auto drawnOn = [&image](int y) {
        // Starts at the middle so that the symbol and the title on the left do not count. 250 lies
        // close to white, so even a pale capsule counts as drawn.
        for (int x = image.width() / 2; x < image.width(); ++x) {
            if (image.pixelColor(x, y).lightness() < 250) {
                return true;
            }
        }
        return false;
    };
    int top = 0;
    while (top < image.height() && !drawnOn(top)) {
        ++top;
    }
    // Stops at the first blank row, which keeps the bar below out of the count.
    int bottom = top;
    while (bottom + 1 < image.height() && drawnOn(bottom + 1)) {
        ++bottom;
    }
    const double expected = QFontMetricsF(caption2Font(QFont::DemiBold)).height() + 3.0;
    // Both end rows belong to the capsule, so rows 4 to 19 make 16, hence the + 1. The tolerance
    // of one row allows for edges that fall between pixels.
    EXPECT_NEAR(bottom - top + 1, expected, 1.0);
}

TEST(UsageCardTest, RendersInLightAndDark)
{
    quillmere::testing::TempHome home;
    base::Preferences preferences(home.file(QStringLiteral("preferences.json")));
    for (const bool dark : {false, true}) {
        QWidget host;
        QPalette palette = host.palette();
        palette.setColor(QPalette::Window, dark ? QColor(30, 30, 30) : QColor(246, 246, 246));
        palette.setColor(QPalette::WindowText, dark ? Qt::white : Qt::black);
        host.setPalette(palette);
        host.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&host);
        UsageCardContent weekly = usageContent(62);
        weekly.precisePercent = 61.8;
        weekly.resetText = QStringLiteral("3d 4h on Sat 2:00 PM");
        weekly.rateDeltaText = QStringLiteral("\u25B28%");
        weekly.rateIndicatorColor = kUsageOrange;
        weekly.burnRateETA = QStringLiteral("~1d 2h until limit");
        // 62 / 54 * 100 is about 115, so this card is drawn as projected to hit its limit, with
        // the forecast in place of the time to the limit.
        weekly.pace = usagePace(62, 54);
        layout->addWidget(new UsageCard(weekly, preferences, &host));
        UsageCardContent session = usageContent(12);
        session.title = QStringLiteral("5-Hour Session");
        session.icon = QStringLiteral("clock");
        session.elapsedPercent = 40;
        session.rateDeltaText = QStringLiteral("\u25BC28%");
        session.rateIndicatorColor = kUsageGreen;
        session.dangerLevel = core::MenuBarDangerLevel::Normal;
        session.burnRateETA = QStringLiteral("On track");
        session.noteText = QStringLiteral("A note that may run over two lines when the card is "
                                          "narrow, as it is here in the popover.");
        layout->addWidget(new UsageCard(session, preferences, &host));
        // The width is fixed before adjustSize, so the note has to wrap within it and the height
        // follows from that.
        host.setFixedWidth(320);
        host.adjustSize();
        const QImage image = host.grab().toImage();
        // A loose bound that just rules out a collapsed layout; how the cards look has to be
        // judged from the saved images.
        EXPECT_GT(image.height(), 100);
        image.save(quillmere::testing::renderFile(dark ? QStringLiteral("usage-card-dark.png")
                                                       : QStringLiteral("usage-card-light.png")));
    }
}

} // namespace
} // namespace quillmere::ui::kit
