#include "ui/kit/ElidedLabel.h"

#include "core/ToolID.h"
#include "ui/kit/TabularDigits.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QList>

#include <gtest/gtest.h>

#include <cmath>

namespace quillmere::ui::kit {
namespace {

// A label allowed to shrink its font to 85 % shows a name whole in any room from 87 % of the
// name's width up: the shrunk font that fits is the font the name is then drawn and cut in.
TEST(ElidedLabelTest, ANameThatFitsOnceShrunkIsNotCut)
{
    QFont font = QApplication::font();
    font.setPointSizeF(9.0);
    font.setWeight(QFont::Medium);
    for (const core::ToolID tool : core::supportedToolIDs()) {
        const QString name = core::displayName(tool);
        ElidedLabel label(name, Qt::ElideRight);
        label.setFont(font);
        label.setMinimumScale(0.85);
        const double whole = QFontMetricsF(font).horizontalAdvance(name);
        for (int room = static_cast<int>(std::ceil(whole * 0.87)); room <= whole + 1; ++room) {
            label.resize(room, 20);
            EXPECT_EQ(label.shownText().toStdString(), name.toStdString()) << "in " << room;
        }
    }
}

// With monospaced digits the label asks for the width of its text set in digit cells, and a
// text too long for its room is cut at its tail in those cells.
TEST(ElidedLabelTest, MonospacedDigitsAreMeasuredAndCutInTheirCells)
{
    QFont font = QApplication::font();
    font.setPointSizeF(9.0);
    const QString text = QStringLiteral("3/13: 20% \u00b7 4 sessions");
    ElidedLabel label(text, Qt::ElideRight);
    label.setFont(font);
    label.setMonospacedDigits(true);
    const double whole = tabularWidth(font, text);
    EXPECT_EQ(label.sizeHint().width(), static_cast<int>(std::ceil(whole)));
    label.resize(static_cast<int>(whole / 2), 20);
    EXPECT_EQ(label.shownText(), tabularElided(font, text, label.contentsRect().width()));
    EXPECT_TRUE(label.shownText().endsWith(QChar(0x2026)));
}

// A middle cut keeps both ends of a name whose digits stand in cells.
TEST(ElidedLabelTest, MonospacedDigitsAreCutWhereTheModeSays)
{
    QFont font = QApplication::font();
    font.setPointSizeF(9.0);
    const QString text = QStringLiteral("project-2027 \u00b7 build-host-42");
    ElidedLabel label(text, Qt::ElideMiddle);
    label.setFont(font);
    label.setMonospacedDigits(true);
    label.resize(static_cast<int>(tabularWidth(font, text) / 2), 20);
    const QString shown = label.shownText();
    EXPECT_TRUE(shown.startsWith(u"proj")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(u"42")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
}

QList<TextRun> headlineRuns()
{
    return {{QStringLiteral("Automation used about "), QFont::Normal, QColor(128, 128, 128)},
            {QStringLiteral("10%"), QFont::DemiBold, QColor(0, 0, 0)},
            {QStringLiteral(" of your weekly limit"), QFont::Normal, QColor(128, 128, 128)}};
}

struct RunsRoomCase {
    const char* name;
    double room; // of the line's whole width
    bool shrunk;
    bool cut;
};

const RunsRoomCase kRunsRoomCases[] = {
    {"RoomToSpare", 1.2, false, false},
    {"JustRoom", 1.0, false, false},
    {"ShrinksToFit", 0.9, true, false},
    {"ShrinksToTheFloorThenCuts", 0.6, true, true},
};

class RunsLabelRoomTest : public ::testing::TestWithParam<RunsRoomCase> {};

// The line shrinks as a whole down to 85 % before its tail is cut.
TEST_P(RunsLabelRoomTest, ShrinksBeforeItCuts)
{
    const RunsRoomCase& c = GetParam();
    QFont font = QApplication::font();
    font.setPointSizeF(9.0);
    RunsLabel label(headlineRuns(), font);
    label.setMinimumScale(0.85);
    EXPECT_EQ(label.text(), u"Automation used about 10% of your weekly limit");
    const QSize whole = label.sizeHint();
    label.resize(static_cast<int>(whole.width() * c.room), whole.height());
    const QString shown = label.shownText();
    if (c.shrunk) {
        EXPECT_LT(label.shownPointSize(), 9.0);
        EXPECT_GE(label.shownPointSize(), 9.0 * 0.85 - 1e-9);
    } else {
        EXPECT_DOUBLE_EQ(label.shownPointSize(), 9.0);
    }
    if (c.cut) {
        EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
        EXPECT_TRUE(label.text().startsWith(shown.chopped(1))) << shown.toStdString();
        EXPECT_DOUBLE_EQ(label.shownPointSize(), 9.0 * 0.85);
    } else {
        EXPECT_EQ(shown, label.text());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RunsLabelRoomTest, ::testing::ValuesIn(kRunsRoomCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// Each run is drawn in its own colour and weight: the figure's black ink lies between the grey.
TEST(RunsLabelTest, DrawsEachRunInItsColour)
{
    QFont font = QApplication::font();
    font.setPointSizeF(9.0);
    RunsLabel label(headlineRuns(), font);
    label.resize(label.sizeHint());
    QImage image(label.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    label.render(&image);
    const double leadWidth =
        QFontMetricsF(font).horizontalAdvance(QStringLiteral("Automation used about "));
    int firstBlack = -1;
    int lastBlack = -1;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.lightness() < 40) {
                firstBlack = firstBlack < 0 ? x : firstBlack;
                lastBlack = x;
            }
        }
    }
    ASSERT_GE(firstBlack, 0);
    EXPECT_GE(firstBlack, static_cast<int>(leadWidth) - 1);
    QFont bold = font;
    bold.setWeight(QFont::DemiBold);
    EXPECT_LE(lastBlack,
              std::ceil(leadWidth + QFontMetricsF(bold).horizontalAdvance(QStringLiteral("10%"))) +
                  1);
}

} // namespace
} // namespace quillmere::ui::kit
