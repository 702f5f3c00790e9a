#include "ui/kit/BalancedLabel.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QResizeEvent>
#include <QStringList>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace quillmere::ui::kit {
namespace {

// The lines `text` breaks into at `width`, as the label's own wrapping breaks it.
QStringList linesAt(const QString& text, const QFont& font, int width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

const QString kTagline = QStringLiteral("Every AI coding limit, live in your tray. Know where "
                                        "you stand before you hit the wall.");

class BalancedLabelTest : public ::testing::Test {
protected:
    BalancedLabelTest()
        : m_font(QStringLiteral("DejaVu Sans"))
    {
        m_font.setPixelSize(13);
    }

    // The width at which the tagline's last word sits alone on its line.
    int widthLeavingAWordAlone() const
    {
        const QFontMetrics metrics(m_font);
        return metrics.horizontalAdvance(
                   QString(kTagline).chopped(QStringLiteral(" wall.").size())) +
               2;
    }

    QFont m_font;
};

TEST_F(BalancedLabelTest, NoLastWordStandsAlone)
{
    BalancedLabel label(kTagline);
    label.setFont(m_font);
    const int width = widthLeavingAWordAlone();
    const QStringList plain = linesAt(kTagline, m_font, width);
    ASSERT_EQ(plain.size(), 2);
    ASSERT_EQ(plain.last(), QStringLiteral("wall."));

    const QStringList balanced = linesAt(kTagline, m_font, label.wrapWidth(width));
    ASSERT_EQ(balanced.size(), 2);
    EXPECT_GE(balanced.last().split(u' ').size(), 6) << balanced.join(u'|').toStdString();
    // Two lines either way: the label is no taller than a plain one.
    const QRect plainBounds = QFontMetrics(m_font).boundingRect(
        QRect(0, 0, width, 1000), Qt::TextWordWrap | Qt::AlignHCenter, kTagline);
    EXPECT_EQ(label.heightForWidth(width), plainBounds.height());
}

TEST_F(BalancedLabelTest, ALongWordKeepsItsWidth)
{
    const QString word = QStringLiteral("Quillmere");
    BalancedLabel label(word);
    label.setFont(m_font);
    const int wordWidth = QFontMetrics(m_font).horizontalAdvance(word);
    EXPECT_EQ(label.wrapWidth(wordWidth / 2), wordWidth / 2);
    EXPECT_GE(label.wrapWidth(wordWidth * 3), wordWidth);
}

// The centring margins of a wide moment never become the label's minimum.
TEST_F(BalancedLabelTest, AWidenedLabelCanShrinkAgain)
{
    BalancedLabel label(kTagline);
    label.setFont(m_font);
    const QSize before = label.minimumSizeHint();
    label.resize(900, 40);
    label.show();
    QResizeEvent wide(QSize(900, 40), QSize(0, 0));
    QCoreApplication::sendEvent(&label, &wide);
    EXPECT_EQ(label.minimumSizeHint(), before);
}

// A label whose text changed draws just as one made with that text: its wrap follows the new
// text, not the old one's.
TEST_F(BalancedLabelTest, ANewTextIsBalancedAfresh)
{
    const QString later = QStringLiteral("3 tools need one more step each. You can also do them "
                                         "later in Settings.");
    const auto drawn = [this](BalancedLabel& label) {
        label.setFont(m_font);
        label.resize(420, 40);
        label.show();
        QCoreApplication::processEvents();
        return label.grab().toImage();
    };
    BalancedLabel changed(QStringLiteral("Pick every one you use."));
    drawn(changed);
    changed.setText(later);
    BalancedLabel fresh(later);
    EXPECT_EQ(drawn(changed), drawn(fresh));
}

// A label asked again after its font changed answers as one made with that font.
TEST_F(BalancedLabelTest, ANewFontIsBalancedAfresh)
{
    const int width = widthLeavingAWordAlone();
    BalancedLabel changed(kTagline);
    changed.setFont(m_font);
    changed.wrapWidth(width);
    const int smallHeight = changed.heightForWidth(width);
    QFont larger = m_font;
    larger.setPixelSize(20);
    changed.setFont(larger);
    BalancedLabel fresh(kTagline);
    fresh.setFont(larger);
    EXPECT_EQ(changed.wrapWidth(width), fresh.wrapWidth(width));
    EXPECT_EQ(changed.heightForWidth(width), fresh.heightForWidth(width));
    EXPECT_GT(changed.heightForWidth(width), smallHeight);
}

} // namespace
} // namespace quillmere::ui::kit
