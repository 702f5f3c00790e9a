#include "ui/kit/ElidedLabel.h"

#include "core/ToolID.h"
#include "ui/kit/TabularDigits.h"

#include <QApplication>
#include <QFont>
#include <QFontMetricsF>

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

} // namespace
} // namespace quillmere::ui::kit
