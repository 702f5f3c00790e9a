#include "ui/settings/accounts/ProviderOrderRowHeader.h"

#include "support/TableTest.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <string>

namespace quillmere::ui::settings {
namespace {

struct HeaderWidthCase {
    const char* name;
    int width;
    bool countShown;
};

// The trailing controls take 150 of the row whatever its width.
const HeaderWidthCase kHeaderWidthCases[] = {
    {"AWideRowShowsTheCountAfterTheName", 560, true},
    {"ANarrowRowDropsTheCountBeforeItsSwitches", 300, false},
};

class ProviderOrderRowHeaderTest : public ::quillmere::testing::TableTest<HeaderWidthCase> {};

TABLE_TEST_P(ProviderOrderRowHeaderTest, KeepsItsControlsInsideTheRow)
{
    auto* trailing = new QWidget;
    trailing->setFixedSize(150, 22);
    ProviderOrderRowHeader header(
        {QStringLiteral("CLA"), QStringLiteral("Claude"), std::nullopt, std::nullopt, 2, false},
        trailing);
    header.resize(GetParam().width, 42);
    header.show();
    QApplication::processEvents();

    const auto* count = header.findChild<QWidget*>(QStringLiteral("accountBadge"));
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->isVisible(), GetParam().countShown);
    EXPECT_LE(trailing->geometry().right(), GetParam().width - 12);
    const auto* name = header.findChild<QWidget*>(QStringLiteral("name"));
    ASSERT_NE(name, nullptr);
    const QRect nameBox(name->mapTo(&header, QPoint(0, 0)), name->size());
    EXPECT_LT(nameBox.right(), trailing->geometry().left());
    if (GetParam().countShown) {
        const QRect countBox(count->mapTo(&header, QPoint(0, 0)), count->size());
        EXPECT_LT(nameBox.right(), countBox.left());
        EXPECT_LT(countBox.right(), trailing->geometry().left());
    }
}

INSTANTIATE_TABLE(Cases, ProviderOrderRowHeaderTest, kHeaderWidthCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::ui::settings
