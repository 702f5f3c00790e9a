/*
 * Checks the Gemini pane from canned server replies and session files through to the widgets it
 * builds. The tests on the fixture set the replies, call refresh() to bring them into the model
 * and then build a view, which they search by object name. shoot() also saves pictures in a light
 * and a dark palette for looking at, without comparing them. Other tests call the pane's text,
 * colour and content functions directly, with no widget.
 */
#include "ui/popover/GeminiUsageView.h"

#include "providers/gemini/GeminiViewModelFixture.h"
#include "support/Looks.h"
#include "support/TableTest.h"
#include "support/TestPaths.h"
#include "ui/popover/PopoverCardStack.h"

#include <QApplication>
#include <QDir>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QPalette>

#include <gtest/gtest.h>

#include <memory>

namespace quillmere::ui {
namespace {

using providers::GeminiModelQuota;
using providers::gemini::GeminiSessionData;
using providers::gemini::GeminiUsageViewModelTest;
using providers::gemini::kGeminiQuotaPath;

class GeminiViewTest : public GeminiUsageViewModelTest {
protected:
    // Builds a new view from the model and preferences as they stand, so answers, refresh() and
    // preferences come first. It is 340 wide and as high as it asks to be; the caller owns it.
    std::unique_ptr<GeminiUsageView> view()
    {
        auto shown =
            std::make_unique<GeminiUsageView>(model(), preferences, popover::CardStackPlace());
        shown->resize(340, shown->sizeHint().height());
        return shown;
    }
    // Gives the ids in the order shown. With no card stack the list is empty, the same as for a
    // stack with nothing visible, so a test that cares looks for the stack itself.
    static QStringList geminiShownCards(const GeminiUsageView& widget)
    {
        QStringList ids;
        if (const auto* stack = widget.findChild<popover::PopoverCardStack*>()) {
            for (const core::PopoverCard& card : stack->visibleCards()) {
                ids.append(card.id);
            }
        }
        return ids;
    }
    // A missing label reads as an empty string, so only a non-empty expected text proves that the
    // label is there.
    static QString geminiText(const QWidget& widget, const QString& name)
    {
        const auto* label = widget.findChild<QLabel*>(name);
        return label ? label->text() : QString();
    }
    // A standard-tier account with two quota rows, the flash row's reset already past.
    void answerTwoQuotaRows()
    {
        host.answer("/v1internal:loadCodeAssist",
                    quillmere::testing::replies::json(
                        R"({"cloudaicompanionProject":"p","currentTier":{"id":"standard-tier"}})"));
        // The fractions are what is left: 0.575 and 0.95 mean 42.5 % and 5 % used. The two resets
        // lie exactly one day apart, on either side of the fixture's time.
        host.answer(kGeminiQuotaPath,
                    quillmere::testing::replies::json(
                        R"({"buckets":[{"modelId":"gemini-2.5-pro","remainingFraction":0.575,)"
                        R"("resetTime":"2027-02-01T04:30:00Z"},)"
                        R"({"modelId":"gemini-2.5-flash-preview","remainingFraction":0.95,)"
                        R"("resetTime":"2027-01-31T04:30:00Z"}]})"));
    }
    // Draws a fresh view in the light or dark palette: colours are taken as cards are built.
    void shoot(const char* name, bool dark = false)
    {
        // The application palette is shared by the whole test process, so it is kept here and put
        // back at the end.
        const QPalette saved = QApplication::palette();
        QPalette palette = saved;
        if (dark) {
            palette.setColor(QPalette::Window, QColor(30, 30, 32));
            palette.setColor(QPalette::WindowText, QColor(235, 235, 240));
            palette.setColor(QPalette::Base, QColor(40, 40, 44));
            palette.setColor(QPalette::Text, QColor(235, 235, 240));
        }
        // Set before view() is called, and restored only after the inner block has destroyed the
        // widget, so the picture is drawn in one palette from start to finish.
        QApplication::setPalette(palette);
        {
            const std::unique_ptr<GeminiUsageView> widget = view();
            widget->setAutoFillBackground(true);
            widget->resize(340, widget->sizeHint().height());
            const QImage image = widget->grab().toImage();
            EXPECT_GT(image.height(), 60);
            image.save(quillmere::testing::renderFile(
                QStringLiteral("gemini-view-%1%2.png")
                    .arg(QString::fromLatin1(name), dark ? QStringLiteral("-dark") : QString())));
        }
        QApplication::setPalette(saved);
    }
};

TEST_F(GeminiViewTest, WithoutGeminiCliItSaysItIsNotInstalled)
{
    // Taking the folder away makes the client count as not installed. The pane then shows its own
    // state and the retirement notice in place of a card stack, not an empty stack.
    QDir(home.file(QStringLiteral(".gemini"))).removeRecursively();
    const auto shown = view();
    EXPECT_NE(shown->findChild<QWidget*>(QStringLiteral("notInstalledState")), nullptr);
    EXPECT_NE(shown->findChild<QWidget*>(QStringLiteral("retirementNotice")), nullptr);
    EXPECT_EQ(shown->findChild<popover::PopoverCardStack*>(), nullptr);
    shoot("not-installed");
    shoot("not-installed", true);
}

TEST_F(GeminiViewTest, IdleStateShowsTheQuotaErrorInRed)
{
    // A session of today with no Gemini reply yet: in use, but nothing to count.
    writeSession(QStringLiteral("session-today.json"),
                 R"({"startTime":"2027-02-01T00:20:00Z","messages":[{"type":"user"}]})");
    host.answer(kGeminiQuotaPath, quillmere::testing::replies::serverError());
    refresh();
    const auto shown = view();
    EXPECT_NE(shown->findChild<QWidget*>(QStringLiteral("idleState")), nullptr);
    EXPECT_EQ(geminiText(*shown, QStringLiteral("errorMessage")),
              QStringLiteral("Couldn't load Gemini usage (HTTP 500)."));
    shoot("idle");
    shoot("idle", true);
}

TEST_F(GeminiViewTest, OneQuotaRowShowsQuotaTodayDailyAndTokens)
{
    // No answers are set here, so the fixture's own replies and session are used: they give one
    // quota row and one session.
    refresh();
    const auto shown = view();
    EXPECT_EQ(geminiShownCards(*shown),
              (QStringList{"modelQuota", "dailyUsage", "today", "tokenUsage"}));
    EXPECT_EQ(geminiText(*shown, QStringLiteral("sessions")), QStringLiteral("1 session"));
    shoot("one-row");
    shoot("one-row", true);
}

TEST_F(GeminiViewTest, TwoRowsAddModelUsageWithTheTier)
{
    answerTwoQuotaRows();
    refresh();
    preferences.setBool(QStringLiteral("QM.showRemainingPercentage"), true);
    const auto shown = view();
    EXPECT_EQ(geminiShownCards(*shown),
              (QStringList{"modelQuota", "dailyUsage", "today", "modelUsage", "tokenUsage"}));
    EXPECT_EQ(geminiText(*shown, QStringLiteral("tier")), QStringLiteral("Pro"));
    const QList<QLabel*> percents = shown->findChildren<QLabel*>(QStringLiteral("percent"));
    // An ASSERT, as the indexing below needs two entries. They come in the order of the buckets in
    // the reply.
    ASSERT_EQ(percents.size(), 2);
    EXPECT_EQ(percents[0]->text(), QStringLiteral("57% left"));
    EXPECT_EQ(percents[1]->text(), QStringLiteral("95% left"));
    // The flash row's reset has passed: no reset text on its line.
    EXPECT_EQ(shown->findChildren<QLabel*>(QStringLiteral("reset")).size(), 1);
    shoot("two-rows");
    shoot("two-rows", true);
}

// One label and the size it must have; `object` is the Qt object name to search for.
struct GeminiTextSizeCase {
    const char* name;
    const char* object;
    double points;
};

const GeminiTextSizeCase kGeminiTextSizeCases[] = {
    {"TierBadge", "tier", 9},
    {"QuotaPercent", "percent", 10},
    {"QuotaReset", "reset", 9},
    {"QuotaModel", "quotaModel", 10},
    {"TodayValueIsACaption", "value", 10},
    {"TodayLabel", "todayLabel", 9},
};

class GeminiTextSizeTest : public GeminiViewTest,
                           public ::quillmere::testing::TableRow<GeminiTextSizeCase> {};

// The pane's fixed sizes are points, drawn as the rest of the popover draws points: 9 points
// are 12 pixels at 96 dots an inch.
TABLE_TEST_P(GeminiTextSizeTest, FixedSizesAreDrawnAtTheirPoints)
{
    answerTwoQuotaRows();
    refresh();
    const auto shown = view();
    const auto* label = shown->findChild<QLabel*>(QString::fromLatin1(GetParam().object));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(QFontInfo(label->font()).pixelSize(),
              quillmere::testing::screenPixels(GetParam().points));
}

INSTANTIATE_TABLE(Cases, GeminiTextSizeTest, kGeminiTextSizeCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The tier sits on a capsule: its corners round over half its height.
TEST_F(GeminiViewTest, TheTierBadgeIsACapsule)
{
    answerTwoQuotaRows();
    refresh();
    const auto shown = view();
    // The view is shown and its events run, so that style and layout are settled before the label
    // is measured. The division below is on whole numbers: a label 17 high wants a radius of 8.
    shown->show();
    QCoreApplication::processEvents();
    const auto* tier = shown->findChild<QLabel*>(QStringLiteral("tier"));
    ASSERT_NE(tier, nullptr);
    EXPECT_TRUE(tier->styleSheet().contains(
        QStringLiteral("border-radius: %1px").arg(tier->sizeHint().height() / 2)))
        << tier->styleSheet().toStdString() << " " << tier->sizeHint().height();
}

TEST_F(GeminiViewTest, TokensWithoutQuotaLeaveOutTheQuotaCards)
{
    // The quota fails as in the idle test, but here the fixture's session has tokens to count. The
    // cards for those tokens are shown and the error message is left out.
    host.answer(kGeminiQuotaPath, quillmere::testing::replies::serverError());
    refresh();
    const auto shown = view();
    EXPECT_EQ(geminiShownCards(*shown), (QStringList{"today", "tokenUsage"}));
    EXPECT_EQ(shown->findChild<QLabel*>(QStringLiteral("errorMessage")), nullptr);
}

TEST_F(GeminiViewTest, QuotaCardNamesTheShortModelAndFollowsTheForecastSwitch)
{
    refresh();
    kit::UsageCardContent content = GeminiUsageView::quotaCardContent(model(), true);
    EXPECT_EQ(content.title, QStringLiteral("Model Quota (2.5-pro)"));
    EXPECT_EQ(content.usedPercent, 75.0);
    EXPECT_EQ(content.resetText, QStringLiteral("4h 0m"));
    EXPECT_TRUE(content.pace.has_value());
    content = GeminiUsageView::quotaCardContent(model(), false);
    EXPECT_FALSE(content.pace.has_value());
    // Four hours of a day-long window are left: five sixths are gone.
    ASSERT_TRUE(content.elapsedPercent.has_value());
    EXPECT_NEAR(*content.elapsedPercent, 500.0 / 6.0, 1e-9);
}

struct GeminiPercentCase {
    const char* name;
    double value;
    const char* text;
};

// Zero is printed plainly, while the tiny and the negative value share the floor text. Small
// values keep one decimal and larger ones are cut, not rounded: 42.9 gives 42%. 0.25 is exact in
// binary, so it is a true tie and goes to the even digit, 0.2. 1e300 is past the range of the
// integer types, so it has to be printed as a floating-point number.
const GeminiPercentCase kGeminiPercents[] = {
    {"Zero", 0.0, "0%"},         {"Tiny", 0.05, "<0.1%"},
    {"Negative", -3.0, "<0.1%"}, {"Half", 0.5, "0.5%"},
    {"Truncated", 42.9, "42%"},  {"Whole", 100.0, "100%"},
    {"Huge", 1e300, "1e+300%"},  {"QuarterGoesToEvenTenth", 0.25, "0.2%"},
};

class GeminiPercentTextTest : public ::quillmere::testing::TableTest<GeminiPercentCase> {};

TABLE_TEST_P(GeminiPercentTextTest, ReadsAsThePaneShowsIt)
{
    EXPECT_EQ(GeminiUsageView::quotaPercentText(GetParam().value),
              QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TABLE(Cases, GeminiPercentTextTest, kGeminiPercents,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(GeminiViewDecisionsTest, ColoursNamesAndCounts)
{
    // Each bound belongs to the band above it: 49.9 is still green, 50.0 already yellow, and 75
    // and 90 start orange and red.
    EXPECT_EQ(GeminiUsageView::quotaColor(49.9), QColor(52, 199, 89));
    EXPECT_EQ(GeminiUsageView::quotaColor(50.0), QColor(255, 204, 0));
    EXPECT_EQ(GeminiUsageView::quotaColor(75.0), QColor(255, 149, 0));
    EXPECT_EQ(GeminiUsageView::quotaColor(90.0), QColor(255, 59, 48));
    EXPECT_EQ(providers::shortModelName(QStringLiteral("gemini-2.5-flash-preview")),
              QStringLiteral("2.5-flash"));
    GeminiModelQuota labelled;
    labelled.modelId = QStringLiteral("gemini-3-pro-preview");
    // With a null label the name comes from the model id, cut to 3-pro; a label that is set wins
    // over it.
    labelled.displayLabel = QString();
    EXPECT_EQ(providers::shortModelName(labelled), QStringLiteral("3-pro"));
    labelled.displayLabel = QStringLiteral("Pro");
    EXPECT_EQ(providers::shortModelName(labelled), QStringLiteral("Pro"));
    EXPECT_EQ(GeminiUsageView::sessionCountText(0), QStringLiteral("0 sessions"));
    EXPECT_EQ(GeminiUsageView::sessionCountText(1), QStringLiteral("1 session"));
    EXPECT_EQ(GeminiUsageView::sessionCountText(3), QStringLiteral("3 sessions"));
}

TEST(GeminiViewDecisionsTest, TodayColumnsNameTheModelOnlyWhenKnown)
{
    GeminiSessionData data;
    // No primary model yet, so there are two columns. 12345 is shortened to 12.3k, and a cost that
    // is above zero but under a cent gets the floor text.
    data.todayTokens.total = 12345;
    data.todayCost = 0.004;
    EXPECT_EQ(GeminiUsageView::todayColumns(data),
              (QList<GeminiTodayColumn>{{QStringLiteral("12.3k"), QStringLiteral("Tokens")},
                                        {QStringLiteral("<$0.01"), QStringLiteral("Cost")}}));
    data.primaryModel = QStringLiteral("gemini-2.5-pro");
    EXPECT_EQ(GeminiUsageView::todayColumns(data).last(),
              (GeminiTodayColumn{QStringLiteral("2.5-pro"), QStringLiteral("Model")}));
}

TEST(GeminiViewDecisionsTest, TokenCardCountsThoughtsAsOutput)
{
    GeminiSessionData data;
    // The thoughts are the fourth number: 20 output and 5 thoughts become 25 in the card. The cost
    // comes from todayCost, 1.5, not from the 0.0 that ends this list.
    data.todayTokens = {100, 20, 30, 5, 0, 155, 0.0};
    data.todayCost = 1.5;
    const popover::TokenDetail detail = GeminiUsageView::tokenDetail(data);
    EXPECT_EQ(detail.today, (popover::TokenPeriod{100, 25, 30, 1.5}));
    EXPECT_EQ(detail.thirdColumnTitle, QStringLiteral("Cache"));
    EXPECT_TRUE(detail.last7.has_value());
}

} // namespace
} // namespace quillmere::ui
