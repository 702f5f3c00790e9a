#include "ui/kit/ElidedLabel.h"

#include "core/ToolID.h"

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

} // namespace
} // namespace quillmere::ui::kit
