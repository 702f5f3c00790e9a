#include "ui/menubar/TrayIcon.h"

#include "core/MenuBarSegment.h"
#include "support/TableTest.h"
#include "support/TestPaths.h"
#include "ui/menubar/MenuBarPalette.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

// The tray icon drawn at the sizes panels ask for: which readings it holds, and whether their
// figures can be read on a light and on a dark panel.

namespace quillmere::ui::menubar {
namespace {

const QColor kLightPanel(0xf2, 0xf2, 0xf2);
const QColor kDarkPanel(0x2b, 0x2b, 0x2b);

const char* const kTools[] = {"Claude", "Codex", "Cursor", "Gemini", "Z.ai", "Kimi"};
const char* const kFigures[] = {"42", "37", "61", "75", "100", "8"};

TrayIconContent content(int tools, bool darkPanel)
{
    TrayIconContent result;
    result.foreground = darkPanel ? QColor(Qt::white) : QColor(Qt::black);
    for (int i = 0; i < tools; ++i) {
        result.readings.append(TrayReading{QString::fromUtf8(kTools[i]),
                                           QString::fromUtf8(kFigures[i]), 0.1 * (i + 1),
                                           QColor(0x34, 0xc7, 0x59), std::nullopt});
    }
    return result;
}

// WCAG's relative luminance and contrast ratio.
double luminance(const QColor& color)
{
    const auto channel = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
           0.0722 * channel(color.blueF());
}

double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The icon laid on a panel of `panel`, in device pixels.
QImage onPanel(const QImage& icon, const QColor& panel)
{
    QImage image(icon.size(), QImage::Format_ARGB32);
    image.fill(panel);
    QPainter painter(&image);
    painter.drawImage(QPoint(0, 0), icon.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    return image;
}

// The strongest contrast any pixel of `rect` (device pixels) makes with the panel.
double strongestContrast(const QImage& image, const QRect& rect, const QColor& panel)
{
    double best = 1.0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            best = std::max(best, contrast(image.pixelColor(x, y), panel));
        }
    }
    return best;
}

// The part of row `index` that holds the figure, in device pixels.
QRect figureRect(int index, int rows, double side, double scale)
{
    const QRectF row = trayRowRect(index, rows, side);
    const double bar = std::max(2.0, row.height() / 6.0);
    return QRectF(row.left() * scale, row.top() * scale, row.width() * scale,
                  (row.height() - bar - 1) * scale)
        .toAlignedRect()
        .intersected(QRect(0, 0, static_cast<int>(side * scale), static_cast<int>(side * scale)));
}

struct SizeCase {
    const char* name;
    int side;
    bool darkPanel;
    int tools;
    int shown;
};

// One reading per 10 points of height: 16 px holds one, 22 and 24 px two.
const SizeCase kSizeCases[] = {
    {"Side16Light1", 16, false, 1, 1}, {"Side16Dark3", 16, true, 3, 1},
    {"Side16Light6", 16, false, 6, 1}, {"Side22Light1", 22, false, 1, 1},
    {"Side22Dark2", 22, true, 2, 2},   {"Side22Light5", 22, false, 5, 2},
    {"Side24Dark1", 24, true, 1, 1},   {"Side24Light2", 24, false, 2, 2},
    {"Side24Dark4", 24, true, 4, 2},   {"Side24Light6", 24, false, 6, 2},
    {"Side32Dark6", 32, true, 6, 3},
};

class TrayIconSizeTest : public ::quillmere::testing::TableTest<SizeCase> {};

TABLE_TEST_P(TrayIconSizeTest, EveryFigureShownReadsOnEitherPanel)
{
    const SizeCase& c = GetParam();
    const TrayIconContent drawn = content(c.tools, c.darkPanel);
    const QImage icon = drawTrayIcon(drawn, c.side, 1.0);
    ASSERT_EQ(icon.size(), QSize(c.side, c.side));
    onPanel(icon, c.darkPanel ? kDarkPanel : kLightPanel)
        .save(quillmere::testing::renderFile(QStringLiteral("tray-icon-") +
                                             QString::fromUtf8(c.name) + QStringLiteral(".png")));
    ASSERT_EQ(std::min(c.tools, trayCapacity(c.side)), c.shown);
    for (int i = 0; i < c.shown; ++i) {
        const QRect figure = figureRect(i, c.shown, c.side, 1.0);
        // On the panel it was drawn for, and on the other one (the desktop may not say which).
        for (const QColor& panel : {kLightPanel, kDarkPanel}) {
            EXPECT_GE(strongestContrast(onPanel(icon, panel), figure, panel), 4.5)
                << "reading " << i << " on " << panel.name().toStdString();
        }
        // The figure is drawn there: another figure changes those pixels.
        TrayIconContent other = drawn;
        other.readings[i].figure = QStringLiteral("17");
        EXPECT_NE(drawTrayIcon(other, c.side, 1.0).copy(figure), icon.copy(figure))
            << "reading " << i;
    }
    // The rest is named in the tool tip.
    QStringList leftOut;
    for (int i = c.shown; i < c.tools; ++i) {
        leftOut.append(QString::fromUtf8(kTools[i]));
    }
    EXPECT_EQ(trayLeftOut(drawn, c.side), leftOut);
}

INSTANTIATE_TABLE(Cases, TrayIconSizeTest, kSizeCases,
                  [](const auto& c) { return std::string(c.param.name); });

struct CapacityCase {
    const char* name;
    double side;
    int capacity;
};

const CapacityCase kCapacityCases[] = {
    {"Side16", 16, 1}, {"Side19", 19, 1}, {"Side20", 20, 2}, {"Side24", 24, 2},
    {"Side30", 30, 3}, {"Side48", 48, 4}, {"Side64", 64, 4},
};

class TrayCapacityTest : public ::quillmere::testing::TableTest<CapacityCase> {};

TABLE_TEST_P(TrayCapacityTest, OneReadingPerTenPoints)
{
    EXPECT_EQ(trayCapacity(GetParam().side), GetParam().capacity);
}

INSTANTIATE_TABLE(Cases, TrayCapacityTest, kCapacityCases,
                  [](const auto& c) { return std::string(c.param.name); });

// Five tools as a tester's panel had them: Z.ai leads the status line (it is heading for its
// limit); the others rank by level, then by use.
TrayIconContent fiveTools()
{
    const struct {
        const char* name;
        const char* figure;
        core::MenuBarDangerLevel level;
        double used;
        bool leads;
    } kReadings[] = {
        {"Claude", "42", core::MenuBarDangerLevel::Normal, 42, false},
        {"Codex", "37", core::MenuBarDangerLevel::Normal, 37, false},
        {"Cursor", "61", core::MenuBarDangerLevel::Normal, 61.5, false},
        {"Gemini", "61", core::MenuBarDangerLevel::Normal, 61, false},
        {"Z.ai", "61", core::MenuBarDangerLevel::Normal, 61, true},
    };
    TrayIconContent result;
    for (const auto& r : kReadings) {
        TrayReading reading{QString::fromUtf8(r.name), QString::fromUtf8(r.figure), r.used / 100,
                            QColor(0x34, 0xc7, 0x59), std::nullopt};
        reading.level = r.level;
        reading.usedPercent = r.used;
        reading.leads = r.leads;
        result.readings.append(reading);
    }
    return result;
}

struct RankCase {
    const char* name;
    int side;
    // Which of the five readings the lead flag and the levels are changed on.
    int caution; // -1: none
    bool noLead;
    QStringList shown;   // top to bottom: in the tray's order
    QStringList leftOut; // the tool tip's list
};

const RankCase kRankCases[] = {
    {"OneFigureIsTheLead", 16, -1, false, {"Z.ai"}, {"Claude", "Codex", "Cursor", "Gemini"}},
    {"TwoFiguresAddTheFullest", 22, -1, false, {"Cursor", "Z.ai"}, {"Claude", "Codex", "Gemini"}},
    {"ThreeFigures", 32, -1, false, {"Cursor", "Gemini", "Z.ai"}, {"Claude", "Codex"}},
    {"FourFigures", 48, -1, false, {"Claude", "Cursor", "Gemini", "Z.ai"}, {"Codex"}},
    {"ALevelOutranksUse", 22, 1, false, {"Codex", "Z.ai"}, {"Claude", "Cursor", "Gemini"}},
    {"WithoutALeadTheFullest", 16, -1, true, {"Cursor"}, {"Claude", "Codex", "Gemini", "Z.ai"}},
};

class TrayIconRankTest : public ::quillmere::testing::TableTest<RankCase> {};

// When the icon holds fewer figures than there are tools, it shows the ones that matter: the
// tool the status line leads with, then the most pressing; in the tray's order.
TABLE_TEST_P(TrayIconRankTest, ShowsTheToolsThatMatter)
{
    const RankCase& c = GetParam();
    TrayIconContent drawn = fiveTools();
    if (c.caution >= 0) {
        drawn.readings[c.caution].level = core::MenuBarDangerLevel::Caution;
    }
    if (c.noLead) {
        drawn.readings.last().leads = false;
    }
    QStringList shown;
    for (const TrayReading& reading : trayShown(drawn, c.side)) {
        shown.append(reading.name);
    }
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(trayLeftOut(drawn, c.side), c.leftOut);
}

INSTANTIATE_TABLE(Cases, TrayIconRankTest, kRankCases,
                  [](const auto& c) { return std::string(c.param.name); });

// The figure drawn in a row is the shown reading's, and a click on it opens that reading.
TEST(TrayIconTest, TheLeadIsDrawnAndClickedWhereItIsShown)
{
    TrayIconContent drawn = fiveTools();
    for (qsizetype i = 0; i < drawn.readings.size(); ++i) {
        drawn.readings[i].section =
            MenuBarSection{core::ToolID::Claude, drawn.readings[i].name, false, 0, 0};
    }
    const QRectF icon(0, 0, 16, 16);
    const std::optional<MenuBarSection> section = traySectionAt(drawn, QPointF(8, 8), icon);
    ASSERT_TRUE(section);
    EXPECT_EQ(section->accountSelectionID, QStringLiteral("Z.ai"));
    TrayIconContent leadOnly = drawn;
    leadOnly.readings = {drawn.readings.last()};
    EXPECT_EQ(drawTrayIcon(drawn, 16, 1.0), drawTrayIcon(leadOnly, 16, 1.0));
}

struct SegmentLeadCase {
    const char* name;
    std::optional<core::ToolID> lead;
    QList<bool> leads; // per reading
};

// The lead tool's first segment speaks for it; an added account of that tool does not lead.
const SegmentLeadCase kSegmentLeadCases[] = {
    {"NoLead", std::nullopt, {false, false, false}},
    {"FirstOfTheTool", core::ToolID::Claude, {true, false, false}},
    {"AnotherTool", core::ToolID::Codex, {false, false, true}},
};

class TraySegmentLeadTest : public ::quillmere::testing::TableTest<SegmentLeadCase> {};

TABLE_TEST_P(TraySegmentLeadTest, MarksTheLeadsFirstSegment)
{
    const SegmentLeadCase& c = GetParam();
    core::MenuBarSegment claude;
    claude.toolID = core::ToolID::Claude;
    claude.text = QStringLiteral("42%");
    claude.usagePercent = 42;
    claude.dangerLevel = core::MenuBarDangerLevel::Caution;
    core::MenuBarSegment work = claude;
    work.accountSelectionID = QStringLiteral("/home/u/.claude-work");
    work.accountLabel = QStringLiteral("Work");
    core::MenuBarSegment codex = claude;
    codex.toolID = core::ToolID::Codex;
    codex.text = QStringLiteral("37%");
    codex.usagePercent = 37;
    codex.dangerLevel = core::MenuBarDangerLevel::Normal;
    const QList<TrayReading> readings = trayReadings(
        {claude, work, codex}, MenuBarPalette(false, false), false, c.lead,
        [](const core::MenuBarSegment& s) { return s.accountLabel.value_or(QString()); });
    ASSERT_EQ(readings.size(), 3);
    QList<bool> leads;
    for (const TrayReading& reading : readings) {
        leads.append(reading.leads);
    }
    EXPECT_EQ(leads, c.leads);
    EXPECT_EQ(readings[2].level, core::MenuBarDangerLevel::Normal);
    EXPECT_EQ(readings[2].usedPercent, 37);
}

INSTANTIATE_TABLE(Cases, TraySegmentLeadTest, kSegmentLeadCases,
                  [](const auto& c) { return std::string(c.param.name); });

TEST(TrayIconTest, AClickFindsTheSectionOfTheFigureUnderIt)
{
    TrayIconContent drawn = content(3, false);
    for (qsizetype i = 0; i < drawn.readings.size(); ++i) {
        drawn.readings[i].section =
            MenuBarSection{core::ToolID::Claude, QString::fromUtf8(kTools[i]), false, 0, 0};
    }
    // 24 points hold two figures of 12 points; the third is in the tool tip only.
    const QRectF icon(1000, 2, 24, 28); // the square is centred: rows at 4...16 and 16...28
    const auto at = [&](double y) {
        const std::optional<MenuBarSection> section = traySectionAt(drawn, QPointF(1010, y), icon);
        return section && section->accountSelectionID ? *section->accountSelectionID : QString();
    };
    EXPECT_EQ(at(5), QStringLiteral("Claude"));
    EXPECT_EQ(at(15.9), QStringLiteral("Claude"));
    // The line between two figures belongs to the upper one: a click on the centre of the icon
    // opens the first tool, not the second.
    EXPECT_EQ(at(16), QStringLiteral("Claude"));
    EXPECT_EQ(at(16.1), QStringLiteral("Codex"));
    EXPECT_EQ(at(29), QStringLiteral("Codex"));
    EXPECT_EQ(at(2.5), QStringLiteral("Claude"));               // above the square, still the icon
    EXPECT_FALSE(traySectionAt(drawn, QPointF(990, 10), icon)); // beside it
    TrayIconContent glyph = drawn;
    glyph.glyph = QImage(10, 10, QImage::Format_ARGB32_Premultiplied);
    EXPECT_FALSE(traySectionAt(glyph, QPointF(1010, 10), icon));
}

TEST(TrayIconTest, ScaledScreensGetSharpPixels)
{
    const TrayIconContent drawn = content(2, false);
    const QImage icon = drawTrayIcon(drawn, 22, 2.0);
    EXPECT_EQ(icon.size(), QSize(44, 44));
    EXPECT_DOUBLE_EQ(icon.devicePixelRatio(), 2.0);
}

TEST(TrayIconTest, EngineDrawsAtTheSizeAsked)
{
    const TrayIconContent drawn = content(3, true);
    const QIcon icon(new TrayIconEngine(drawn));
    for (const int side : {16, 22, 24, 32}) {
        const QImage asked = icon.pixmap(QSize(side, side), 1.0).toImage();
        EXPECT_EQ(asked.size(), QSize(side, side));
        // Drawn at that size, not scaled from another one.
        EXPECT_EQ(
            asked.convertToFormat(QImage::Format_ARGB32_Premultiplied),
            drawTrayIcon(drawn, side, 1.0).convertToFormat(QImage::Format_ARGB32_Premultiplied))
            << side;
    }
    EXPECT_EQ(icon.availableSizes(),
              (QList<QSize>{QSize(16, 16), QSize(22, 22), QSize(24, 24), QSize(32, 32)}));
}

TEST(TrayIconTest, WithoutReadingsTheMarkReadsOnEitherPanel)
{
    TrayIconContent empty;
    empty.foreground = Qt::black;
    const QImage icon = drawTrayIcon(empty, 16, 1.0);
    for (const QColor& panel : {kLightPanel, kDarkPanel}) {
        EXPECT_GE(strongestContrast(onPanel(icon, panel), icon.rect(), panel), 4.5);
    }
    EXPECT_TRUE(trayLeftOut(empty, 16).isEmpty());
}

TEST(TrayIconTest, GlyphIsDrawnWholeAndLeavesNothingOut)
{
    TrayIconContent glyph = content(5, false);
    QImage row(40, 20, QImage::Format_ARGB32_Premultiplied);
    row.fill(Qt::red);
    glyph.glyph = row;
    const QImage icon = drawTrayIcon(glyph, 20, 1.0);
    // Fitted by its width: 20 × 10, centred.
    EXPECT_EQ(icon.pixelColor(10, 10), QColor(Qt::red));
    EXPECT_EQ(icon.pixelColor(10, 2).alpha(), 0);
    EXPECT_TRUE(trayLeftOut(glyph, 20).isEmpty());
}

} // namespace
} // namespace quillmere::ui::menubar
