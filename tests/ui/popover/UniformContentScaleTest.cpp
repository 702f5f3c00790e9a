/*
 * Checks that one multiplier set on a root widget resizes the fonts below it. The fixture builds a
 * small widget tree and notes the root's font size before any multiplier is set; the tests then
 * set multipliers and compare each font with its unscaled size times the resulting scale. Widgets
 * that join the tree later must end at the same sizes as those present from the start.
 */
#include "ui/popover/UniformContentScale.h"

#include "support/TableTest.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quillmere::ui::popover {
namespace {

struct ScaleCase {
    const char* name;
    double multiplier;
    double scale;
};

// Results stay within 0.7 to 1.8, and a value very near 1 becomes exactly 1. NaN has its own row
// because comparisons with it are false, so a plain clamp would let it through.
const ScaleCase kScaleCases[] = {
    {"One", 1.0, 1.0},
    {"CloseToOneIsOne", 1.0005, 1.0},
    {"Inside", 1.5, 1.5},
    {"AboveIsClamped", 2.5, 1.8},
    {"BelowIsClamped", 0.5, 0.7},
    {"NotANumberIsOne", std::numeric_limits<double>::quiet_NaN(), 1.0},
};

// A root with an inheriting child and a child that sets its own font.
class ScaleFixture : public ::testing::Test {
protected:
    ScaleFixture()
        : m_scale(new UniformContentScale(m_root))
    {
        auto* layout = new QVBoxLayout(&m_root);
        m_inheriting = new QLabel(QStringLiteral("plain"), &m_root);
        m_own = new QLabel(QStringLiteral("own"), &m_root);
        QFont font = m_own->font();
        font.setPointSizeF(9.0);
        m_own->setFont(font);
        layout->addWidget(m_inheriting);
        layout->addWidget(m_own);
        // Has to be read before a test sets a multiplier, since it is the base for the expected
        // sizes.
        m_rootSize = m_root.font().pointSizeF();
    }

    QWidget m_root;
    UniformContentScale* m_scale = nullptr;
    QLabel* m_inheriting = nullptr;
    QLabel* m_own = nullptr;
    double m_rootSize = 0.0;
};

class ScaleCasesTest : public ScaleFixture, public ::quillmere::testing::TableRow<ScaleCase> {};

TABLE_TEST_P(ScaleCasesTest, ScalesEveryFontFromItsUnscaledSize)
{
    m_scale->setMultiplier(GetParam().multiplier);
    const double s = GetParam().scale;
    EXPECT_DOUBLE_EQ(m_scale->scale(), s);
    EXPECT_NEAR(m_inheriting->font().pointSizeF(), m_rootSize * s, 0.01);
    EXPECT_NEAR(m_own->font().pointSizeF(), 9.0 * s, 0.01);
    EXPECT_EQ(m_scale->scaled(300), static_cast<int>(std::lround(300 * s)));
}

INSTANTIATE_TABLE(Cases, ScaleCasesTest, kScaleCases,
                  [](const auto& c) { return std::string(c.param.name); });

TEST_F(ScaleFixture, ChangingTheScaleAgainNeverCompounds)
{
    // A scale applied to the current font would give 9 * 1.5 * 1.2 = 16.2; the expected 10.8
    // starts again from 9.
    m_scale->setMultiplier(1.5);
    m_scale->setMultiplier(1.2);
    EXPECT_NEAR(m_own->font().pointSizeF(), 9.0 * 1.2, 0.01);
    m_scale->setMultiplier(1.0);
    EXPECT_NEAR(m_own->font().pointSizeF(), 9.0, 0.01);
    EXPECT_NEAR(m_inheriting->font().pointSizeF(), m_rootSize, 0.01);
}

TEST_F(ScaleFixture, WidgetsAddedLaterAreScaledWhenPolished)
{
    m_scale->setMultiplier(1.5);
    auto* later = new QLabel(QStringLiteral("later"), &m_root);
    QFont font = later->font();
    font.setPointSizeF(10.0);
    later->setFont(font);
    // Copied from the already scaled parent, then made bold: its unscaled size is the root's.
    auto* copied = new QLabel(QStringLiteral("copied"), &m_root);
    QFont bold = copied->font();
    bold.setBold(true);
    copied->setFont(bold);
    // Delivers the polish event without showing the widget.
    later->ensurePolished();
    copied->ensurePolished();
    EXPECT_NEAR(later->font().pointSizeF(), 15.0, 0.01);
    EXPECT_NEAR(copied->font().pointSizeF(), m_rootSize * 1.5, 0.01);
    EXPECT_TRUE(copied->font().bold());
}

} // namespace
} // namespace quillmere::ui::popover
