/*
 * Builds usage snapshots by hand, hands them to TypeSafeUsageView and checks what the widget
 * shows: which cards exist, the text of its labels, fonts, tones, tooltips and digit alignment.
 * The helpers form a chain: one makes a meter, one gathers meters and days into a snapshot, and
 * two read a finished view, as label texts or as a saved picture. Child widgets are found by
 * object name, so those names are part of what the tests pin down. The static helpers for recent
 * days, tooltips, bar heights and the accent are also called directly, without building a view.
 */
#include "ui/popover/TypeSafeUsageView.h"

#include "core/ProviderMeter.h"
#include "support/DigitCells.h"
#include "support/TableTest.h"
#include "support/TestPaths.h"
#include "support/UnevenDigitsFont.h"
#include "ui/kit/ElidedLabel.h"

#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QToolTip>

#include <gtest/gtest.h>

namespace quillmere::ui {
namespace {

// The id doubles as the label until a caller replaces it. Leaving digits out keeps fractionDigits
// empty, as the count meters do; the money meters pass 4 or 6.
core::ProviderMeter typeSafeViewMeter(const char* id, core::ProviderMeter::Kind kind, double used,
                                      std::optional<qint64> digits = std::nullopt)
{
    core::ProviderMeter meter;
    meter.id = QString::fromLatin1(id);
    meter.label = QString::fromLatin1(id);
    meter.kind = kind;
    meter.used = used;
    meter.fractionDigits = digits;
    return meter;
}

// The figures are picked for their edges: 0.042 with 4 digits needs a padded zero, $0.0420, and
// 0.0000004 with 6 digits is below the smallest step, so it must read <$0.000001 and not zero.
core::ProviderUsageSnapshot typeSafeViewSnapshot(int days, int keys)
{
    using MeterKind = core::ProviderMeter::Kind;
    core::ProviderUsageSnapshot snapshot;
    snapshot.meters = {typeSafeViewMeter("spend.7d", MeterKind::DollarValue, 0.042, 4),
                       typeSafeViewMeter("tokens.7d", MeterKind::Count, 1000500),
                       typeSafeViewMeter("requests.7d", MeterKind::Count, 3),
                       typeSafeViewMeter("input.7d", MeterKind::Count, 1000000),
                       typeSafeViewMeter("output.7d", MeterKind::Count, 500),
                       typeSafeViewMeter("averageCost.7d", MeterKind::DollarValue, 0.0000004, 6)};
    // Adding the index keeps the ids distinct (key.A.k0, key.A.k1), and the amounts rise by a
    // cent: 0.01, 0.02.
    for (int key = 0; key < keys; ++key) {
        core::ProviderMeter meter =
            typeSafeViewMeter("key.A.k", MeterKind::DollarValue, 0.01 * (key + 1), 4);
        meter.id += QString::number(key);
        meter.label = QStringLiteral("Work · key %1").arg(key);
        meter.text = QStringLiteral("12,345 tokens · 7 requests");
        snapshot.meters.append(meter);
    }
    QList<core::ProviderDailyUsagePoint> points;
    // Dates start at the 10th so that day + 10 has two digits without padding; the date stays a
    // real one up to 22 days. Spend grows with the index, so day 3 is 2026-03-13 with 0.003 and a
    // tooltip can be traced back to one day. The first day spends 0.
    for (int day = 0; day < days; ++day) {
        points.append(core::ProviderDailyUsagePoint{QStringLiteral("2026-03-%1").arg(day + 10), 1,
                                                    1000, 10, 0.001 * day});
    }
    snapshot.dailyUsage = points;
    return snapshot;
}

// The search goes through all descendants, so labels nested in cards are found too. Callers match
// whole label texts, not parts of them.
QStringList typeSafeViewTexts(const QWidget& view)
{
    QStringList texts;
    for (const QLabel* label : view.findChildren<QLabel*>()) {
        texts.append(label->text());
    }
    return texts;
}

// Leaves a picture for a person to look at; nothing is compared with it. The resize stays in force
// afterwards, so later checks see the view 340 wide.
void typeSafeViewRender(QWidget& view, const char* name)
{
    view.resize(340, view.sizeHint().height());
    QImage image(view.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    view.render(&image);
    image.save(quillmere::testing::renderFile(QStringLiteral("typesafe-view-") +
                                              QString::fromLatin1(name) + QStringLiteral(".png")));
}

// The name serves both as the test's suffix and in the picture's file name, so it must be unique
// and hold only letters and digits. The two flags say whether the daily chart and the key card are
// expected.
struct TypeSafeViewCase {
    const char* name;
    int days;
    int keys;
    bool chart;
    bool keyCard;
};

// One day and two days stand on either side of the chart's threshold: a single day draws no chart.
// Ten days exceed the seven that are kept.
const TypeSafeViewCase kTypeSafeViewCases[] = {
    {"NoDays", 0, 0, false, false},
    {"OneDay", 1, 0, false, false},
    {"TwoDays", 2, 2, true, true},
    {"TenDays", 10, 2, true, true},
};

class TypeSafeViewTest : public ::quillmere::testing::TableTest<TypeSafeViewCase> {};

TABLE_TEST_P(TypeSafeViewTest, ShowsTheCardsTheSnapshotHolds)
{
    const TypeSafeViewCase& c = GetParam();
    const core::ProviderUsageSnapshot snapshot = typeSafeViewSnapshot(c.days, c.keys);
    TypeSafeUsageView view(snapshot, std::nullopt, nullptr, {});
    typeSafeViewRender(view, c.name);
    EXPECT_NE(view.findChild<QWidget*>(QStringLiteral("jevUsage")), nullptr);
    EXPECT_NE(view.findChild<QWidget*>(QStringLiteral("totals")), nullptr);
    // Comparing presence with the flag also fails when a card appears that should be absent, such
    // as an empty key card for zero keys.
    EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("apiKeys")) != nullptr, c.keyCard);
    EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("dailySpend")) != nullptr, c.chart);
    const QStringList texts = typeSafeViewTexts(view);
    EXPECT_TRUE(texts.contains(QStringLiteral("$0.0420")));
    EXPECT_TRUE(texts.contains(QStringLiteral("<$0.000001")));
    // Fewer than seven days are all kept, so two give 2, while ten are cut to 7.
    EXPECT_EQ(TypeSafeUsageView::recentDays(snapshot).size(), std::min(c.days, 7));
}

INSTANTIATE_TABLE(Cases, TypeSafeViewTest, kTypeSafeViewCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(TypeSafeUsageViewTest, MissingMetersShowPlaceholders)
{
    core::ProviderUsageSnapshot snapshot;
    // Only a key meter is given, so the spend and the other totals have no source. The spend then
    // falls back to a zero amount, while three other labels show a dash.
    snapshot.meters = {typeSafeViewMeter("key.A.x", core::ProviderMeter::Kind::DollarValue, 1, 4)};
    TypeSafeUsageView view(snapshot, QColor(Qt::red), nullptr, {});
    typeSafeViewRender(view, "tinted");
    const QStringList texts = typeSafeViewTexts(view);
    EXPECT_TRUE(texts.contains(QStringLiteral("$0.0000")));
    EXPECT_EQ(texts.count(QStringLiteral("—")), 3);
    EXPECT_TRUE(texts.contains(QStringLiteral("1")));
}

// Each day's column tells its own figures; the last seven of ten days are drawn.
TEST(TypeSafeUsageViewTest, EachBarColumnTellsItsDay)
{
    TypeSafeUsageView view(typeSafeViewSnapshot(10, 0), std::nullopt, nullptr, {});
    view.resize(340, view.sizeHint().height());
    // Showing the view runs its layout, which gives the bars their real width; the positions below
    // depend on it.
    view.show();
    QWidget* bars = view.findChild<QWidget*>(QStringLiteral("dailySpend"));
    ASSERT_NE(bars, nullptr);
    // The event is delivered at once, so the tooltip text can be read right after it. That text is
    // global to the application, which is why it is hidden again at the end of the test.
    const auto tipAt = [bars](int x) {
        QHelpEvent help(QEvent::ToolTip, QPoint(x, bars->height() / 2),
                        bars->mapToGlobal(QPoint(x, bars->height() / 2)));
        QApplication::sendEvent(bars, &help);
        return QToolTip::text();
    };
    // Seven columns share the width with 6-point gaps: the first begins at 0, the last ends
    // at the right edge.
    EXPECT_EQ(tipAt(2), QStringLiteral("2026-03-13: $0.0030, 1 requests"));
    // Ten days run from the 10th to the 19th; the last seven start at the 13th, with 0.003, and
    // end at the 19th, with 0.009.
    EXPECT_EQ(tipAt(bars->width() - 2), QStringLiteral("2026-03-19: $0.0090, 1 requests"));
    QToolTip::hideText();
}

// A day's spend in the column's help has four decimals, a tie going to the even digit as every
// money text's does (1/32 of a dollar lies half way between $0.0312 and $0.0313).
struct TypeSafeDayTipCase {
    const char* name;
    double spend;
    const char* tip;
};

// The ties are 1/32 and 3/32, which a double holds exactly, so rounding really meets a half:
// 0.03125 goes down to 0.0312 and 0.09375 up to 0.0938. A decimal such as 0.00305 would not be an
// exact tie.
const TypeSafeDayTipCase kTypeSafeDayTipCases[] = {
    {"TieGoesDownToEven", 0.03125, "2026-03-13: $0.0312, 1 requests"},
    {"TieGoesUpToEven", 0.09375, "2026-03-13: $0.0938, 1 requests"},
    {"FourDecimals", 0.003, "2026-03-13: $0.0030, 1 requests"},
};

class TypeSafeDayTipTest : public ::quillmere::testing::TableTest<TypeSafeDayTipCase> {};

TABLE_TEST_P(TypeSafeDayTipTest, TellsTheDaysSpendInDollars)
{
    const TypeSafeDayTipCase& c = GetParam();
    EXPECT_EQ(TypeSafeUsageView::dayTip({QStringLiteral("2026-03-13"), 1, 0, 0, c.spend}),
              QString::fromUtf8(c.tip));
}

INSTANTIATE_TABLE(Cases, TypeSafeDayTipTest, kTypeSafeDayTipCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The large amount and the footnote have their own sizes and tones.
TEST(TypeSafeUsageViewTest, TheSpendReadsLargeAndTheFootnoteFaint)
{
    TypeSafeUsageView view(typeSafeViewSnapshot(2, 0), std::nullopt, nullptr, {});
    const QLabel* amount = view.findChild<QLabel*>(QStringLiteral("jevSpend"));
    const QLabel* footnote = view.findChild<QLabel*>(QStringLiteral("jevFootnote"));
    ASSERT_NE(amount, nullptr);
    ASSERT_NE(footnote, nullptr);
    EXPECT_EQ(amount->font().pointSizeF(), 25);
    EXPECT_EQ(amount->font().weight(), QFont::DemiBold);
    EXPECT_EQ(footnote->font().pointSizeF(), 10);
    const QColor text = view.palette().color(QPalette::WindowText);
    const QColor faint = footnote->palette().color(QPalette::WindowText);
    // rgb() leaves out the alpha, so this compares the hue alone and the next line checks the
    // fading.
    EXPECT_EQ(faint.rgb(), text.rgb());
    EXPECT_FLOAT_EQ(faint.alphaF(), 0.4F); // the tertiary style
}

// The amounts and counts set their digits in cells of one width, so the cards' figures line up
// and hold still whatever the font.
TEST(TypeSafeUsageViewTest, ItsFiguresSetTheirDigitsInCells)
{
    TypeSafeUsageView view(typeSafeViewSnapshot(2, 1), std::nullopt, nullptr, {});
    // The expected counts are formatted with the default locale, so the test holds whatever its
    // group separator is.
    const QString tokens = QLocale().toString(1000500) + QStringLiteral(" tokens");
    for (const QString& figure : {QStringLiteral("$0.0420"), tokens, QLocale().toString(1000000),
                                  QStringLiteral("<$0.000001"), QStringLiteral("$0.0100")}) {
        EXPECT_TRUE(quillmere::testing::setsDigitsInCells(view, figure));
    }
    // These values are short plain numbers, so they are found by object name. The cast gives null
    // both for a missing label and for one of another class, and either fails the test.
    for (const char* name : {"requests.7d", "output.7d"}) {
        const auto* value = dynamic_cast<const kit::ElidedLabel*>(
            view.findChild<QLabel*>(QString::fromLatin1(name)));
        ASSERT_NE(value, nullptr) << name;
        EXPECT_TRUE(value->hasMonospacedDigits()) << name;
    }
}

// Under the bars the days' numbers set their digits in cells: with a font whose "1" and "8"
// differ, the "1" of the 11th stands in its column where the "1" of the 18th stands in its own.
TEST(TypeSafeUsageViewTest, TheDaysUnderTheBarsSetTheirDigitsInCells)
{
    // Declared before the view so that it outlives it.
    const quillmere::testing::UnevenDigitsFont uneven;
    if (!uneven.isAvailable()) {
        GTEST_SKIP() << quillmere::testing::kNoUnevenDigitsFont;
    }
    core::ProviderUsageSnapshot snapshot = typeSafeViewSnapshot(0, 0);
    // Both days spend the same, so their bars are equally high and cannot cause a difference
    // between the two columns.
    snapshot.dailyUsage =
        QList<core::ProviderDailyUsagePoint>{{QStringLiteral("2026-03-11"), 1, 1000, 10, 0.002},
                                             {QStringLiteral("2026-03-18"), 1, 1000, 10, 0.002}};
    TypeSafeUsageView view(snapshot, std::nullopt, nullptr, {});
    QWidget* bars = view.findChild<QWidget*>(QStringLiteral("dailySpend"));
    ASSERT_NE(bars, nullptr);
    // Two columns 100 points wide, 6 apart: the second begins at 106.
    bars->setFixedWidth(206);
    const QImage image = bars->grab().toImage();
    const int labelTop = image.height() / 2;
    // The left half of the first column's lower part takes in the first digit and leaves out the
    // second, which differs between 11 and 18. Moving it by 106 (100 wide plus the gap of 6) lands
    // on the same spot in the second column. The rectangle counts image pixels, which equal points
    // at a pixel ratio of 1.
    const QRect firstDigit(0, labelTop, 50, image.height() - labelTop);
    EXPECT_EQ(image.copy(firstDigit), image.copy(firstDigit.translated(106, 0)));
}

TEST(TypeSafeUsageViewTest, BarHeights)
{
    EXPECT_EQ(TypeSafeUsageView::barHeight(0.5, 0.5), 34.0);
    EXPECT_EQ(TypeSafeUsageView::barHeight(0.005, 0.5), 3.0);
    EXPECT_EQ(TypeSafeUsageView::barHeight(0.25, 0.5), 17.0);
    EXPECT_EQ(TypeSafeUsageView::barHeight(0.0, 0.0), 3.0);
    EXPECT_EQ(TypeSafeUsageView::defaultAccent(), QColor(88, 119, 232));
}

} // namespace
} // namespace quillmere::ui
