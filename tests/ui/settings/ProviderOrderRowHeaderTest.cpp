/*
 * Shows a provider row header at chosen widths and checks how the name, the account count and the
 * trailing controls share the room. The table test first lays the header out at 560 pixels,
 * measures its parts there, then derives the narrow widths from those measurements, so the first
 * layout pass has to finish before the second resize. The last test keeps the roomy width and runs
 * through the supported tools instead.
 */
#include "ui/settings/accounts/ProviderOrderRowHeader.h"

#include "core/ToolID.h"
#include "support/TableTest.h"
#include "ui/kit/ElidedLabel.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <string>

namespace quillmere::ui::settings {
namespace {

// The narrow widths are summed from these three, so a header laid out with another margin or
// spacing can put a case on the wrong side of its 4-pixel slack.
constexpr int kTrailingWidth = 150;
constexpr int kMargin = 12;
constexpr int kSpacing = 8;

enum class Room {
    Ample,          // the whole name and the count
    BesideTheCount, // a little more than a cut name and the count need
    BelowTheCount,  // a little less
};

struct HeaderWidthCase {
    const char* name;
    Room room;
    bool countShown;
};

const HeaderWidthCase kHeaderWidthCases[] = {
    {"AWideRowShowsTheWholeNameAndTheCount", Room::Ample, true},
    {"ANarrowRowCutsTheNameBeforeTheCount", Room::BesideTheCount, true},
    {"ARowTooNarrowForBothDropsTheCountBeforeItsSwitches", Room::BelowTheCount, false},
};

class ProviderOrderRowHeaderTest : public ::quillmere::testing::TableTest<HeaderWidthCase> {};

TABLE_TEST_P(ProviderOrderRowHeaderTest, KeepsItsControlsInsideTheRow)
{
    auto* trailing = new QWidget;
    trailing->setFixedSize(kTrailingWidth, 22);
    ProviderOrderRowHeader header(
        {QStringLiteral("CLA"), QStringLiteral("Claude"), std::nullopt, std::nullopt, 2, false},
        trailing);
    header.resize(560, 42);
    header.show();
    QApplication::processEvents();
    auto* name = header.findChild<kit::ElidedLabel*>(QStringLiteral("name"));
    const auto* count = header.findChild<QWidget*>(QStringLiteral("accountBadge"));
    ASSERT_NE(name, nullptr);
    ASSERT_NE(count, nullptr);

    // The title's room at a width: what the handle, the pill and the trailing controls leave.
    const int titleLeft = name->mapTo(&header, QPoint(0, 0)).x();
    // The least room that holds both: the name at its minimum width, one gap and the whole count.
    const int tight = name->minimumSizeHint().width() + kSpacing + count->sizeHint().width();
    int width = 560;
    if (GetParam().room != Room::Ample) {
        const int room = tight + (GetParam().room == Room::BesideTheCount ? 4 : -4);
        // Works back from the title's room to the row's width: BesideTheCount gives titleLeft +
        // tight + 4 + 8 + 150 + 12, and BelowTheCount is 8 pixels narrower.
        width = titleLeft + room + kSpacing + kTrailingWidth + kMargin;
    }
    header.resize(width, 42);
    QApplication::processEvents();

    EXPECT_EQ(count->isVisible(), GetParam().countShown);
    EXPECT_LE(trailing->geometry().right(), width - kMargin);
    // The name is mapped into header coordinates to be comparable with the trailing widget's
    // geometry, which is relative to its parent.
    const QRect nameBox(name->mapTo(&header, QPoint(0, 0)), name->size());
    EXPECT_LT(nameBox.right(), trailing->geometry().left());
    EXPECT_EQ(name->toolTip(), QStringLiteral("Claude"));
    if (GetParam().room == Room::Ample) {
        EXPECT_EQ(name->shownText(), QStringLiteral("Claude"));
    }
    if (GetParam().room == Room::BesideTheCount) {
        // U+2026 is the ellipsis, which shows that the name was really cut.
        EXPECT_TRUE(name->shownText().endsWith(QChar(0x2026)));
    }
    // A hidden count has no meaningful place in the row, so its box is compared only when shown.
    if (GetParam().countShown) {
        const QRect countBox(count->mapTo(&header, QPoint(0, 0)), count->size());
        EXPECT_LT(nameBox.right(), countBox.left());
        EXPECT_LT(countBox.right(), trailing->geometry().left());
    }
}

INSTANTIATE_TABLE(Cases, ProviderOrderRowHeaderTest, kHeaderWidthCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// With room to spare every tool's name is shown whole, in its own font and size: the room the
// row gives it is the name's width uncut, not that width rounded down.
TEST(ProviderOrderRowHeaderNameTest, EveryToolsNameFitsARoomyRow)
{
    for (const core::ToolID tool : core::supportedToolIDs()) {
        const QString name = core::displayName(tool);
        auto* trailing = new QWidget;
        trailing->setFixedSize(kTrailingWidth, 22);
        ProviderOrderRowHeader header(
            {core::shortCode(tool), name, std::nullopt, std::nullopt, 0, false}, trailing);
        header.resize(560, 42);
        header.show();
        QApplication::processEvents();
        const auto* shown = header.findChild<kit::ElidedLabel*>(QStringLiteral("name"));
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->shownText().toStdString(), name.toStdString());
        // A name shrunk to fit would still pass the text check, so the font size is compared too.
        EXPECT_EQ(shown->shownFont().pointSizeF(), shown->font().pointSizeF())
            << name.toStdString();
    }
}

} // namespace
} // namespace quillmere::ui::settings
