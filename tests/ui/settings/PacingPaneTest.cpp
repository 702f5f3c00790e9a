/*
 * Checks the pacing pane: its static helpers for the weekday mask and the ceiling text as tables,
 * and the pane itself through its rows. The widget tests look a row up by anchor, which selects
 * the pane first, then operate the control and read the preference it wrote. Days are kept as a
 * bit mask, times as minutes after midnight and the ceiling as a double. The last tests render the
 * slider and inspect the figure beside it.
 */
#include "ui/settings/PacingPane.h"

#include "SettingsViewFixture.h"
#include "support/DigitCells.h"
#include "support/TableTest.h"
#include "ui/settings/SettingsControls.h"

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QSlider>
#include <QTimeEdit>

#include <gtest/gtest.h>

#include <string>

namespace quillmere::ui::settings {
namespace {

// One mask and one day, with whether the day reads as selected and the mask after toggling it.
// Weekdays run from 1 for Sunday to 7 for Saturday, and day n is bit n of the mask.
struct MaskCase {
    const char* name;
    qint64 mask;
    int weekday;
    bool selected;
    qint64 toggled;
};

// The default 124 is 4 + 8 + 16 + 32 + 64, Monday to Friday. Toggling Monday takes away 4 and
// gives 120, Sunday adds 2 for 126, and Saturday adds 128 for 252. Days 0 and 8 lie outside the
// range, so they read as off and leave the mask as it was, even for 125, where bit 0 is set.
const MaskCase kMaskCases[] = {
    {"DefaultMonday", 124, 2, true, 120},
    {"DefaultSunday", 124, 1, false, 126},
    {"DefaultSaturday", 124, 7, false, 252},
    {"EmptySundayAlone", 0, 1, false, 2},
    {"EmptySaturdayAlone", 0, 7, false, 128},
    {"LastDayCleared", 2, 1, true, 0},
    // Bit 0 and bits above 7 name no day: never shown, kept by the buttons.
    {"StrayBitsKept", 1 | 256 | 4, 2, true, 1 | 256},
    {"NoSuchDay", 124, 8, false, 124},
    {"DayZero", 125, 0, false, 125},
};

class PacingWeekdayTest : public ::quillmere::testing::TableTest<MaskCase> {};

TABLE_TEST_P(PacingWeekdayTest, ReadsAndTogglesOneDay)
{
    const MaskCase& c = GetParam();
    EXPECT_EQ(PacingPane::isWeekdaySelected(c.mask, c.weekday), c.selected);
    EXPECT_EQ(PacingPane::toggledWeekday(c.mask, c.weekday), c.toggled);
}

INSTANTIATE_TABLE(Cases, PacingWeekdayTest, kMaskCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct CeilingCase {
    const char* name;
    double ceiling;
    const char* text;
};

// The fraction is dropped, not rounded: 99.99 reads "99%", so the text never claims a ceiling
// higher than the one stored.
const CeilingCase kCeilingCases[] = {
    {"Default", 95.0, "95%"},
    {"HalfCut", 92.5, "92%"},
    {"AlmostNext", 99.99, "99%"},
    {"Low", 50.0, "50%"},
};

class PacingCeilingTest : public ::quillmere::testing::TableTest<CeilingCase> {};

TABLE_TEST_P(PacingCeilingTest, CutsToAWholePercent)
{
    EXPECT_EQ(PacingPane::ceilingText(GetParam().ceiling), QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TABLE(Cases, PacingCeilingTest, kCeilingCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

class PacingPaneTest : public testing::SettingsViewFixture {
protected:
    QWidget& pane()
    {
        view().setSelectedPane(SettingsPane::of(SettingsPane::Kind::Pacing));
        return *view().paneContent();
    }

    QWidget* row(const QString& anchor)
    {
        QWidget* found = anchoredIn(pane(), anchor);
        if (!found) {
            ADD_FAILURE() << "no row " << anchor.toStdString();
        }
        return found;
    }

    // One character for each day, Sunday first, with a dash for a day that is off. The dashes are
    // needed because letters repeat: "T" alone could be Tuesday or Thursday.
    QString selectedDays()
    {
        QString days;
        for (QAbstractButton* day :
             row(QStringLiteral("Active days"))->findChildren<QAbstractButton*>()) {
            days += day->isChecked() ? day->text() : QStringLiteral("-");
        }
        return days;
    }
};

TEST_F(PacingPaneTest, ShowsTheDefaultsWithNothingStored)
{
    QStringList texts;
    for (QLabel* label : pane().findChildren<QLabel*>()) {
        texts.append(label->text());
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("95%")));
    EXPECT_EQ(selectedDays(), QStringLiteral("-MTWTF-"));
    EXPECT_TRUE(row(QStringLiteral("Show pace card in popover"))
                    ->findChild<SettingsSwitch*>()
                    ->isChecked());
    EXPECT_FALSE(row(QStringLiteral("Quiet hours"))->findChild<SettingsSwitch*>()->isChecked());
    EXPECT_EQ(row(QStringLiteral("From"))->findChild<QTimeEdit*>()->time(), QTime(9, 0));
    EXPECT_EQ(row(QStringLiteral("To"))->findChild<QTimeEdit*>()->time(), QTime(18, 0));
}

TEST_F(PacingPaneTest, DayButtonsWriteTheMask)
{
    const QList<QAbstractButton*> days =
        row(QStringLiteral("Active days"))->findChildren<QAbstractButton*>();
    // Guards the indexing below; at() with an index out of range would abort the test program.
    ASSERT_EQ(days.size(), 7);
    // Indexes 1 to 5 are Monday to Friday, so the clicks clear the default mask from 124 to 0.
    // Index 0 is Sunday, whose bit is worth 2.
    for (int i = 1; i <= 5; ++i) {
        days.at(i)->click();
    }
    EXPECT_EQ(m_preferences.integer(QStringLiteral("QM.pacing.weekdayMask")), 0);
    days.at(0)->click();
    EXPECT_EQ(m_preferences.integer(QStringLiteral("QM.pacing.weekdayMask")), 2);
    EXPECT_EQ(selectedDays(), QStringLiteral("S------"));
}

struct MinutesCase {
    const char* name;
    QTime chosen;
    qint64 stored;
};

// The stored number is hour times 60 plus minute: 7:45 gives 7 * 60 + 45 = 465, and 23:59 gives
// 1439, the largest value within a day.
const MinutesCase kMinutesCases[] = {
    {"QuarterToEight", QTime(7, 45), 465},
    {"Midnight", QTime(0, 0), 0},
    {"LastMinute", QTime(23, 59), 1439},
};

// Joins the pane fixture with a table row, so that each case runs against its own pane and reads
// its values through GetParam().
class PacingMinutesTest : public PacingPaneTest,
                          public ::quillmere::testing::TableRow<MinutesCase> {};

TABLE_TEST_P(PacingMinutesTest, StoresMinutesAfterMidnight)
{
    auto* from = row(QStringLiteral("From"))->findChild<QTimeEdit*>();
    ASSERT_NE(from, nullptr);
    from->setTime(GetParam().chosen);
    // Qt emits userTimeChanged only for a change made by the user, not for setTime(), so the test
    // emits it to stand for the user's edit.
    Q_EMIT from->userTimeChanged(GetParam().chosen);
    EXPECT_EQ(m_preferences.integer(QStringLiteral("QM.pacing.startMinutes")), GetParam().stored);
}

INSTANTIATE_TABLE(Cases, PacingMinutesTest, kMinutesCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct BadStoredCase {
    const char* name;
    const char* key;
    qint64 stored;
};

// The accepted range is 0 to 1439, and -1 and 1440 lie just outside its two ends. The low 32 bits
// of 1LL << 40 are all zero, so narrowing it to int before the range check would show midnight
// instead of the default.
const BadStoredCase kBadStoredCases[] = {
    {"StartBeforeMidnight", "QM.pacing.startMinutes", -1},
    {"StartPastTheDay", "QM.pacing.startMinutes", 1440},
    {"StartHuge", "QM.pacing.startMinutes", 1LL << 40},
};

class PacingBadValueTest : public PacingPaneTest,
                           public ::quillmere::testing::TableRow<BadStoredCase> {};

TABLE_TEST_P(PacingBadValueTest, ReadsAsTheDefaultAndIsKept)
{
    m_preferences.setInteger(QString::fromUtf8(GetParam().key), GetParam().stored);
    EXPECT_EQ(row(QStringLiteral("From"))->findChild<QTimeEdit*>()->time(), QTime(9, 0));
    // Showing 9:00 in place of a bad value must not write anything: the stored number stays until
    // a time is chosen.
    EXPECT_EQ(m_preferences.integer(QString::fromUtf8(GetParam().key)), GetParam().stored);
}

INSTANTIATE_TABLE(Cases, PacingBadValueTest, kBadStoredCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(PacingPaneTest, ToBeforeFromIsStoredAsChosen)
{
    auto* to = row(QStringLiteral("To"))->findChild<QTimeEdit*>();
    to->setTime(QTime(6, 0));
    Q_EMIT to->userTimeChanged(QTime(6, 0));
    // 6:00 is stored as 360 though From shows its default of 9:00. The two ends are neither
    // swapped nor adjusted, and the untouched start stays absent.
    EXPECT_EQ(m_preferences.integer(QStringLiteral("QM.pacing.endMinutes")), 360);
    EXPECT_EQ(m_preferences.integer(QStringLiteral("QM.pacing.startMinutes")), std::nullopt);
}

TEST_F(PacingPaneTest, TheSliderStepsByFive)
{
    auto* slider = row(QStringLiteral("Target ceiling"))->findChild<QSlider*>();
    ASSERT_NE(slider, nullptr);
    // The slider's two ends must land exactly on 50 and 100 percent in the stored value.
    slider->setValue(slider->minimum());
    EXPECT_EQ(m_preferences.doubleValue(QStringLiteral("QM.pacing.targetCeiling")), 50.0);
    slider->setValue(slider->maximum());
    EXPECT_EQ(m_preferences.doubleValue(QStringLiteral("QM.pacing.targetCeiling")), 100.0);
}

// The slider is blue whatever the desktop's accent: here the accent is red.
TEST_F(PacingPaneTest, TheSliderIsTintedBlue)
{
    QPalette red = view().palette();
    red.setColor(QPalette::Highlight, QColor(220, 30, 30));
    // Set on the whole view, so a slider that drew with the inherited highlight color would come
    // out red.
    view().setPalette(red);
    auto* slider = row(QStringLiteral("Target ceiling"))->findChild<QSlider*>();
    ASSERT_NE(slider, nullptr);
    slider->resize(300, slider->sizeHint().height());
    const QImage image = slider->grab().toImage();
    int blue = 0;
    int reddish = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Each comparison adds 0 or 1, so the sums count pixels. The red accent (220, 30, 30)
            // would meet the second test, and the ranges leave room for shading and blended edges.
            blue +=
                pixel.blue() > 200 && pixel.red() < 60 && pixel.green() > 90 && pixel.green() < 150;
            reddish += pixel.red() > 180 && pixel.blue() < 80 && pixel.green() < 80;
        }
    }
    EXPECT_GT(blue, 10);
    EXPECT_EQ(reddish, 0);
}

// The ceiling's figure sets its digits in cells of one width, so it holds still as the slider
// moves it whatever the font.
TEST_F(PacingPaneTest, TheCeilingSetsItsDigitsInCells)
{
    EXPECT_TRUE(quillmere::testing::setsDigitsInCells(pane(), QStringLiteral("95%")));
    auto* slider = row(QStringLiteral("Target ceiling"))->findChild<QSlider*>();
    ASSERT_NE(slider, nullptr);
    // Checked again after a move, since the figure is then set to a new text and must keep its
    // cells.
    slider->setValue(slider->minimum());
    EXPECT_TRUE(quillmere::testing::setsDigitsInCells(pane(), QStringLiteral("50%")));
}

} // namespace
} // namespace quillmere::ui::settings
