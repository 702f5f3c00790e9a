/*
 * Draws whole widgets into images and looks for exact pixel colours, so that the two close sets of
 * green, orange and red cannot be swapped unnoticed. Each row of the first table pairs a payload
 * builder with one colour that must appear and its near twin that must not. The test calls the
 * builder, makes an entry at the fixed time kNow, renders it in the light and the dark look and
 * counts matching pixels. The second table needs no image: it asks a WidgetStyle for a colour and
 * compares the result, opacity included.
 */
#include "support/TableTest.h"
#include "support/TestPaths.h"
#include "widgets/extension/DrawnTexts.h"
#include "widgets/extension/ExtensionFixtures.h"
#include "widgets/extension/WidgetPaint.h"
#include "widgets/extension/WidgetViews.h"

#include <QColor>
#include <QImage>
#include <QJsonObject>
#include <QList>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quillmere::widgets::extension {
namespace {

// The standard palette's stand-ins, worked out from the system colours they stand for.
const QColor kStandardGreen(52, 199, 89);
const QColor kStandardOrange(255, 149, 0);
const QColor kStandardRed(255, 59, 48);
// The level colours of the account views: 0.24/0.72/0.43, 0.98/0.62/0.16 and 0.94/0.33/0.31.
const QColor kLevelGreen(61, 184, 110);
const QColor kLevelOrange(250, 158, 41);
const QColor kLevelRed(240, 84, 79);

// The level and the use are set independently, so a case can hold one still and vary the other.
// The rate fields keep their defaults; cardOverRate fills them in afterwards.
WidgetUsageCard limitCard(qint64 dangerLevel, double used)
{
    WidgetUsageCard made;
    made.title = QStringLiteral("Session");
    made.icon = QStringLiteral("clock");
    made.usedPercent = used;
    made.resetText = QStringLiteral("1h 30m at 3:40 PM");
    made.dangerLevel = dangerLevel;
    return made;
}

// Claude with a dashboard of `cards`, `daily` usage and `tokens`, read a minute ago.
WidgetPayload claudeDashboardOf(QList<WidgetUsageCard> cards, QList<double> daily = {},
                                bool rateLimited = false, bool tokens = false)
{
    WidgetToolSnapshot claude = record(QStringLiteral("claude"), std::nullopt, 40);
    claude.compactLabel = QStringLiteral("Claude");
    WidgetPayload payload = payloadOf({claude});
    WidgetDashboard dashboard;
    dashboard.cards = std::move(cards);
    // Days count up from 2027-01-01, padded to two digits, one for each value. The month never
    // rolls over, so a list must stay within 31 values. An empty list leaves the dashboard without
    // daily entries.
    for (qsizetype i = 0; i < daily.size(); ++i) {
        dashboard.daily.append(
            WidgetDailyEntry{QStringLiteral("2027-01-%1").arg(i + 1, 2, 10, QLatin1Char('0')),
                             daily.at(i), 1, daily.at(i)});
    }
    dashboard.isRateLimited = rateLimited;
    dashboard.lastUpdated = kNow - 60;
    // Without the flag the token summary stays unset, so the other payloads bring no token figures
    // that could add a colour of their own.
    if (tokens) {
        dashboard.tokens = WidgetTokenSummary{1200, 800, 0, 0.5, 9000, 7000, 0, 4.2, {}, {}};
    }
    payload.dashboards.insert(QStringLiteral("claude"), dashboard);
    return payload;
}

// This and the next two builders keep the use at 40 and change the level alone, so a change from
// green to orange to red can come only from the level.
WidgetPayload cardAtLevelOne()
{
    return claudeDashboardOf({limitCard(1, 40)});
}

WidgetPayload cardAtLevelTwo()
{
    return claudeDashboardOf({limitCard(2, 40)});
}

WidgetPayload cardAtLevelThree()
{
    return claudeDashboardOf({limitCard(3, 40)});
}

// Green by its use, its rate change orange as it runs over rate.
WidgetPayload cardOverRate()
{
    // Two rows share this payload: one looks for the green of the card, the other for the orange
    // of its rate change, both in the same picture.
    WidgetUsageCard over = limitCard(-1, 30);
    // The escape takes exactly four hex digits, so it ends at 25B2, an upward triangle, and the
    // 12% after it is plain text.
    over.rateDeltaText = QStringLiteral("\u25B212%");
    over.overRate = true;
    return claudeDashboardOf({over});
}

// Idle cards are grey; the colour looked for comes from the panels alone.
WidgetPayload dailyBarsOf30()
{
    return claudeDashboardOf({limitCard(0, 10)}, {30, 30, 30});
}

// The three bar payloads use 30, 120 and 200, one value inside each band that the case names give,
// with the bands parting at 50 and 150.
WidgetPayload dailyBarsOf120()
{
    return claudeDashboardOf({limitCard(0, 10)}, {120, 120, 120});
}

WidgetPayload dailyBarsOf200()
{
    return claudeDashboardOf({limitCard(0, 10)}, {200, 200, 200});
}

// The daily list is empty and the card is at level 0, so no orange bar can stand in for the line
// the case looks for.
WidgetPayload rateLimited()
{
    return claudeDashboardOf({limitCard(0, 10)}, {}, true);
}

WidgetPayload tokenTable()
{
    return claudeDashboardOf({limitCard(0, 10)}, {}, false, true);
}

// The level stays at 1 for both paces and only isUnderRate changes, so the pill's orange has to
// come from the pace.
WidgetPayload sparklinePace(bool under)
{
    WidgetToolSnapshot claude = record(QStringLiteral("claude"), std::nullopt, 40);
    claude.dangerLevel = 1;
    claude.isUnderRate = under;
    WidgetPayload payload = payloadOf({claude});
    payload.sparklines.insert(QStringLiteral("claude"),
                              {SparklinePoint{kNow - 600, 1}, SparklinePoint{kNow - 60, 2}});
    return payload;
}

// ColourCase holds a plain pointer to a function without arguments, so each pace needs a wrapper
// that fixes the flag.
WidgetPayload sparklineOnPace()
{
    return sparklinePace(true);
}

WidgetPayload sparklineOverPace()
{
    return sparklinePace(false);
}

// Codex at 30 % of its week, Claude at 100 % of its five hours, read ten minutes ago.
WidgetPayload boardsTenMinutesOld()
{
    // One payload serves three rows, which look for orange, red and green on the boards. In
    // seconds, 86400 is a day, 604800 a week and 18000 five hours.
    WidgetPayload payload =
        payloadOf({withWindows(record(QStringLiteral("codex"), std::nullopt, 30),
                               {window(QStringLiteral("Week"), 30, 3 * 86400.0, 604800)}),
                   withWindows(record(QStringLiteral("claude"), std::nullopt, 100),
                               {window(QStringLiteral("5h"), 100, 3600.0, 18000),
                                window(QStringLiteral("Week"), 20, 4 * 86400.0, 604800)})},
                  std::nullopt, 600);
    return payload;
}

struct ColourCase {
    const char* name;
    WidgetKind kind;
    WidgetFamily family;
    // Called in the test body, once for each look, so the table holds no payloads and the two
    // renders share none.
    WidgetPayload (*payload)();
    QColor drawn;    // found in the image
    QColor notDrawn; // found nowhere in it
};

const QJsonObject kColoursClaudeChoice{{QStringLiteral("tool"), QStringLiteral("claude")}};

// The dashboard's cards, daily bars, panel symbols and rate-limited line and the sparkline's
// pace pill take the standard palette; the boards keep the level colours of their own.
const ColourCase kColourCases[] = {
    {"CardAtLevelOneIsGreen", WidgetKind::Dashboard, WidgetFamily::Large, cardAtLevelOne,
     kStandardGreen, kLevelGreen},
    {"CardAtLevelTwoIsOrange", WidgetKind::Dashboard, WidgetFamily::Large, cardAtLevelTwo,
     kStandardOrange, kLevelOrange},
    {"CardAtLevelThreeIsRed", WidgetKind::Dashboard, WidgetFamily::Large, cardAtLevelThree,
     kStandardRed, kLevelRed},
    {"CardByItsUseIsGreen", WidgetKind::Dashboard, WidgetFamily::Large, cardOverRate,
     kStandardGreen, kLevelGreen},
    {"CardOverRateHasAnOrangeRate", WidgetKind::Dashboard, WidgetFamily::Large, cardOverRate,
     kStandardOrange, kLevelOrange},
    {"DailyBarsBelowFiftyAndTheirSymbolAreGreen", WidgetKind::Dashboard, WidgetFamily::Large,
     dailyBarsOf30, kStandardGreen, kLevelGreen},
    {"DailyBarsBelowOneHundredFiftyAreOrange", WidgetKind::Dashboard, WidgetFamily::Large,
     dailyBarsOf120, kStandardOrange, kLevelOrange},
    {"DailyBarsFromOneHundredFiftyAreRed", WidgetKind::Dashboard, WidgetFamily::Large,
     dailyBarsOf200, kStandardRed, kLevelRed},
    {"RateLimitedLineIsOrange", WidgetKind::Dashboard, WidgetFamily::Large, rateLimited,
     kStandardOrange, kLevelOrange},
    {"TokenTableSymbolIsGreen", WidgetKind::Dashboard, WidgetFamily::ExtraLarge, tokenTable,
     kStandardGreen, kLevelGreen},
    {"SparklineOnPacePillIsGreen", WidgetKind::Sparkline, WidgetFamily::Medium, sparklineOnPace,
     kStandardGreen, kLevelGreen},
    {"SparklineOverPacePillIsOrange", WidgetKind::Sparkline, WidgetFamily::Medium,
     sparklineOverPace, kStandardOrange, kLevelOrange},
    {"AccountsBoardKeepsTheLevelOrangeOfItsFreshness", WidgetKind::Accounts, WidgetFamily::Large,
     boardsTenMinutesOld, kLevelOrange, kStandardOrange},
    {"AccountsBoardKeepsTheLevelRedOfAFullWindow", WidgetKind::Accounts, WidgetFamily::Large,
     boardsTenMinutesOld, kLevelRed, kStandardRed},
    {"LimitBoardKeepsTheLevelGreenOfItsMostRoom", WidgetKind::AccountsLimit, WidgetFamily::Large,
     boardsTenMinutesOld, kLevelGreen, kStandardGreen},
};

// The opaque pixels of exactly `colour`.
int pixelsOfColour(const QImage& image, const QColor& colour)
{
    // QRgb is a 32-bit value with alpha that is not premultiplied, which is this format's layout.
    // The cast of each scan line below and the comparison with rgba() both depend on the
    // conversion.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb wanted = colour.rgba();
    int count = 0;
    for (int y = 0; y < argb.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            count += line[x] == wanted ? 1 : 0;
        }
    }
    return count;
}

class WidgetColoursTest : public ::quillmere::testing::TableTest<ColourCase> {};

TABLE_TEST_P(WidgetColoursTest, DrawsThePartsColour)
{
    const ColourCase& c = GetParam();
    // The dashboard and the sparkline are told to show Claude, the one tool in their payloads; the
    // boards get an empty configuration.
    const QJsonObject configuration =
        c.kind == WidgetKind::Dashboard || c.kind == WidgetKind::Sparkline ? kColoursClaudeChoice
                                                                           : QJsonObject();
    for (const bool dark : {false, true}) {
        const WidgetEntry entry = WidgetEntry::make(
            c.kind, configuration, std::make_shared<const WidgetPayload>(c.payload()),
            WidgetStore::ReadStatus::Ok, kNow);
        // An entry that carries a message in place of its content ends the test here, with the
        // message's title, before pixels are counted in the wrong picture.
        ASSERT_FALSE(entryMessage(entry)) << entryMessage(entry)->title.toStdString();
        const QImage image = renderWidget(entry, c.family, WidgetStyle{palette(dark), 1.0});
        // At least five pixels must match, so a few stray ones do not pass for a drawn part. Edge
        // pixels blended with the background do not count, as the match is exact.
        EXPECT_GT(pixelsOfColour(image, c.drawn), 4) << (dark ? "dark" : "light");
        EXPECT_EQ(pixelsOfColour(image, c.notDrawn), 0) << (dark ? "dark" : "light");
        // A failed EXPECT does not end the test, so the picture is still written when a colour is
        // wrong. The case name and the look make up the file name, which keeps the renders apart.
        image.save(quillmere::testing::renderFile(
            QStringLiteral("Colours") + QString::fromLatin1(c.name) +
            (dark ? QStringLiteral("Dark.png") : QStringLiteral("Light.png"))));
    }
}

INSTANTIATE_TABLE(Cases, WidgetColoursTest, kColourCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct StyleColourCase {
    const char* name;
    bool dark;
    // The lambdas in the table capture nothing, which is what lets them convert to this plain
    // pointer.
    QColor (*colour)(const WidgetStyle& style);
    QColor expected;
};

// The dividers of the insights (at 0.5) and of the token table's model row (at 0.3) take the
// tray's divider colour, black at 22 of 255 in the light look and white at 28 in the dark; the
// daily chart's badge is the secondary colour (the text at 0.6) at 0.1.
const StyleColourCase kStyleColourCases[] = {
    {"InsightsDividerLight", false, [](const WidgetStyle& s) { return s.divider(0.5); },
     QColor(0, 0, 0, 11)},
    {"InsightsDividerDark", true, [](const WidgetStyle& s) { return s.divider(0.5); },
     QColor(255, 255, 255, 14)},
    {"ModelRowDividerLight", false, [](const WidgetStyle& s) { return s.divider(0.3); },
     QColor(0, 0, 0, 7)},
    {"DailyBadgeLight", false, [](const WidgetStyle& s) { return s.secondary(0.1); },
     QColor(0, 0, 0, 15)},
    {"DailyBadgeDark", true, [](const WidgetStyle& s) { return s.secondary(0.1); },
     QColor(255, 255, 255, 15)},
};

class WidgetStyleColourTest : public ::quillmere::testing::TableTest<StyleColourCase> {};

// The expected alphas are products rounded to whole steps: 22 at 0.5 is 11, 28 at 0.5 is 14, 22 at
// 0.3 is 6.6 and so 7, and 255 at 0.6 and then 0.1 is 15.3 and so 15.
TABLE_TEST_P(WidgetStyleColourTest, IsThePartsOpacityOfItsColour)
{
    const StyleColourCase& c = GetParam();
    // QColor keeps 16 bits a channel, so comparing the objects could fail on fractions too small
    // to see; rgba() reduces both sides to 8 bits first.
    EXPECT_EQ(c.colour(WidgetStyle{palette(c.dark), 1.0}).rgba(), c.expected.rgba());
}

INSTANTIATE_TABLE(Cases, WidgetStyleColourTest, kStyleColourCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::widgets::extension
