/*
 * Tests the Copilot pane against a local reply host instead of the real service. The fixture wires
 * a CopilotUsageViewModel to a temporary home, a fixed clock and that host; signIn() writes a
 * token file, read() sets the answers and refreshes the model, and view() builds a pane from the
 * state reached by then. The order therefore matters: credentials, then answers, then refresh,
 * then view. The tests look at guides, cards and texts in the widget tree, and at the static
 * functions that compute a card's content from the model alone.
 */
#include "ui/popover/CopilotUsageView.h"

#include "base/Clock.h"
#include "base/Preferences.h"
#include "providers/ReplyTable.h"
#include "providers/copilot/CopilotUsageViewModel.h"
#include "support/DigitCells.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "support/TestPaths.h"
#include "ui/popover/PopoverCardStack.h"

#include <QCoroTask>
#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QJsonDocument>
#include <QLabel>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace quillmere::ui {
namespace {

namespace replies = quillmere::testing::replies;
using providers::copilot::CopilotUsageViewModel;

// The two paths the host answers. The billing path carries the user name that signIn() writes, so
// the two have to change together.
const std::string kCopilotViewQuota = "/copilot_internal/user";
const std::string kCopilotViewBilling = "/users/octocat/settings/billing/premium_request/usage";

class CopilotUsageViewTest : public ::testing::Test {
protected:
    // Points each source of credentials into the temporary home or at a program that finds
    // nothing, so a gh login on the machine running the tests cannot leak in. The billing report
    // is empty until a test sets another.
    CopilotUsageViewTest()
    {
        QDir().mkpath(home.file(QStringLiteral("bin")));
        CopilotUsageViewModel::Environment environment;
        environment.clock = &clock;
        environment.preferences = &preferences;
        environment.service.baseURL = host.base();
        environment.service.home = home.path();
        environment.service.ghCandidates = {home.file(QStringLiteral("bin/gh"))};
        environment.service.whichProgram = QStringLiteral("/bin/false"); // finds no gh
        environment.service.hostsFile = home.file(QStringLiteral(".config/gh/hosts.yml"));
        model = std::make_unique<CopilotUsageViewModel>(environment);
        host.answer(kCopilotViewBilling, replies::json(R"({"usageItems":[]})"));
    }

    // Writes the hosts file the environment names. The model reads it at a refresh, so this has to
    // come before the refresh that should be signed in.
    void signIn()
    {
        home.write(QStringLiteral(".config/gh/hosts.yml"),
                   "github.com:\n  oauth_token: gho_1\n  user: octocat\n");
    }
    // Replaces both answers and then blocks until the refresh is done, so the model holds the new
    // reading on return. Calling it without billing resets the report to an empty one.
    void read(const std::string& quota, const std::string& billing = R"({"usageItems":[]})")
    {
        host.answer(kCopilotViewQuota, replies::json(quota));
        host.answer(kCopilotViewBilling, replies::json(billing));
        QCoro::waitFor(model->refresh());
    }
    // Needs the model to be in its final state for checks made right after construction. The view
    // refers to the model and the preferences, so it must not outlive the fixture.
    std::unique_ptr<CopilotUsageView> view()
    {
        auto shown = std::make_unique<CopilotUsageView>(*model, preferences,
                                                        popover::CardStackPlace(), true);
        shown->resize(340, shown->sizeHint().height());
        return shown;
    }
    // Ids of the cards on show, in the order of the stack. A pane without a stack, such as a guide
    // or the placeholder, gives an empty list rather than a failure.
    static QStringList shownCards(const CopilotUsageView& widget)
    {
        QStringList ids;
        if (const auto* stack = widget.findChild<popover::PopoverCardStack*>()) {
            for (const core::PopoverCard& card : stack->visibleCards()) {
                ids.append(card.id);
            }
        }
        return ids;
    }
    void shoot(CopilotUsageView& widget, const char* name)
    {
        // heightForWidth returns -1 for a widget whose height does not depend on its width; the
        // size hint is used then.
        widget.resize(340, widget.heightForWidth(340) > 0 ? widget.heightForWidth(340)
                                                          : widget.sizeHint().height());
        const QImage image = widget.grab().toImage();
        // A rough guard against an empty or collapsed pane; the saved picture itself is for
        // looking at and is not compared.
        EXPECT_GT(image.height(), 60);
        image.save(quillmere::testing::renderFile(
            QStringLiteral("copilot-view-%1.png").arg(QString::fromLatin1(name))));
    }

    // Order matters here: preferences needs home for its path, and the model is declared last so
    // that it is destroyed first, while the clock, preferences and host it uses still exist.
    quillmere::testing::TempHome home;
    quillmere::testing::ReplyHost host;
    base::Preferences preferences{home.file(QStringLiteral("preferences.json"))};
    // 15 of June's 30 days have passed.
    base::ManualClock clock{*base::Instant::fromIso8601(u"2027-06-16T00:00:00Z")};
    std::unique_ptr<CopilotUsageViewModel> model;
};

// Fifty requests over the limit: 300 allowed and -50 remaining make 350 used. The reset on 1 July
// places the fixture's clock halfway through the cycle.
const char* const kCopilotViewQuotaBody =
    R"({"copilot_plan":"business","quota_reset_date_utc":"2027-07-01T00:00:00Z",)"
    R"("quota_snapshots":{"premium_interactions":{"entitlement":300,"remaining":-50}}})";

// No refresh has happened, which the pane must tell apart from a refresh that found no
// credentials.
TEST_F(CopilotUsageViewTest, BeforeAnythingThePlaceholder)
{
    const auto widget = view();
    EXPECT_NE(widget->findChild<QWidget*>(QStringLiteral("emptyState")), nullptr);
    EXPECT_TRUE(shownCards(*widget).isEmpty());
    shoot(*widget, "placeholder");
}

TEST_F(CopilotUsageViewTest, WithoutCredentialsTheGitHubCliGuide)
{
    // There is no hosts file and no gh to run, so this refresh ends without credentials and leads
    // to the setup guide.
    QCoro::waitFor(model->refresh());
    const auto widget = view();
    QWidget* guide = widget->findChild<QWidget*>(QStringLiteral("setupGuide"));
    ASSERT_NE(guide, nullptr);
    EXPECT_EQ(guide->findChild<QLabel*>(QStringLiteral("title"))->text(),
              QStringLiteral("GitHub CLI Required"));
    EXPECT_NE(widget->findChild<QWidget*>(QStringLiteral("install")), nullptr);
    shoot(*widget, "setup");
}

TEST_F(CopilotUsageViewTest, RefusedTokenTheScopeGuide)
{
    signIn();
    // The first read succeeds and the second is refused with the same token. The pane must then
    // turn to the scope guide although it still has a reading.
    read(kCopilotViewQuotaBody);
    host.answer(kCopilotViewQuota, replies::unauthorized());
    QCoro::waitFor(model->refresh());
    const auto widget = view();
    QWidget* guide = widget->findChild<QWidget*>(QStringLiteral("scopeGuide"));
    ASSERT_NE(guide, nullptr);
    EXPECT_EQ(guide->findChild<QLabel*>(QStringLiteral("command"))->text(),
              QStringLiteral("gh auth refresh -s user"));
    shoot(*widget, "scope");
}

// The text a label draws, in the coordinates of `within`: left-aligned from its contents' edge.
QRect drawnText(const QLabel& label, const QWidget& within)
{
    const QRect contents = label.contentsRect();
    const int width = QFontMetrics(label.font()).horizontalAdvance(label.text());
    return QRect(label.mapTo(&within, contents.topLeft()), QSize(width, contents.height()));
}

// Returns the first label with exactly this text, or null. Callers assert on the result before
// they use it.
QLabel* labelReading(const QWidget& within, const QString& text)
{
    for (QLabel* label : within.findChildren<QLabel*>()) {
        if (label->text() == text) {
            return label;
        }
    }
    return nullptr;
}

TEST_F(CopilotUsageViewTest, TheGuidesStepsAndCommandStandCentredAndLeadingAligned)
{
    QCoro::waitFor(model->refresh());
    {
        const auto widget = view();
        // Showing the widget makes its layout place the children; positions read before that would
        // not be the final ones.
        widget->show();
        QWidget* guide = widget->findChild<QWidget*>(QStringLiteral("setupGuide"));
        ASSERT_NE(guide, nullptr);
        const QLabel* first = labelReading(*guide, QStringLiteral("1"));
        const QLabel* step = labelReading(*guide, QStringLiteral("Run: gh auth refresh -s user"));
        const QLabel* shorter = labelReading(*guide, QStringLiteral("Install GitHub CLI"));
        ASSERT_TRUE(first && step && shorter);
        const int left = first->mapTo(guide, QPoint()).x();
        // QRect::right() is the last column inside the rectangle, hence the extra 1. In a guide
        // 340 wide, text ending at column 299 leaves 340 - 299 - 1 = 40 free.
        const int right = guide->width() - drawnText(*step, *guide).right() - 1;
        // An odd amount of free space cannot be split evenly, so the two margins may differ by one
        // pixel.
        EXPECT_LE(std::abs(left - right), 1) << left << " " << right;
        // The shorter step starts where the longer one does.
        EXPECT_EQ(drawnText(*shorter, *guide).left(), drawnText(*step, *guide).left());
    }
    signIn();
    read(kCopilotViewQuotaBody);
    host.answer(kCopilotViewQuota, replies::unauthorized());
    QCoro::waitFor(model->refresh());
    const auto widget = view();
    widget->show();
    QWidget* guide = widget->findChild<QWidget*>(QStringLiteral("scopeGuide"));
    ASSERT_NE(guide, nullptr);
    const QLabel* lead = labelReading(*guide, QStringLiteral("Run in a terminal:"));
    const QLabel* command = guide->findChild<QLabel*>(QStringLiteral("command"));
    ASSERT_TRUE(lead && command);
    const QRect leadText = drawnText(*lead, *guide);
    // The command is measured by its whole widget, not by its text, because its box is what lines
    // up with the lead above.
    const QRect box(command->mapTo(guide, QPoint()), command->size());
    EXPECT_EQ(box.top() - lead->mapTo(guide, QPoint(0, lead->height())).y(), 4);
    EXPECT_EQ(leadText.left(), box.left());
    // The lead and the command box are centred as one block, so the wider of the two decides the
    // block's right edge.
    const int right = std::max(leadText.right(), box.right());
    EXPECT_LE(std::abs(box.left() - (guide->width() - 1 - right)), 1)
        << box.left() << " " << guide->width() - 1 - right;
}

TEST_F(CopilotUsageViewTest, OverTheLimitTheCardsSayHowFar)
{
    signIn();
    // The billing report supplies the models and their costs, while the used and remaining figures
    // come from the quota: 350 used, although the models' 200 and 150 happen to add up to the
    // same.
    read(kCopilotViewQuotaBody,
         R"({"usageItems":[{"model":"gpt-5","grossQuantity":200,"netAmount":1.5},)"
         R"({"model":"claude-sonnet-4","grossQuantity":150,"netAmount":0}]})");
    const auto widget = view();
    // One reading: no pace history worth a chart yet; the day has its entry.
    EXPECT_EQ(shownCards(*widget),
              (QStringList{"premiumRequests", "dailyUsage", "stats", "modelBreakdown"}));
    // The quota reading carries no cost (only a billing-report reading does): no overage row.
    const QList<CopilotDetailRow> rows = CopilotUsageView::detailRows(*model);
    // Remaining stops at 0 where the quota says -50; the excess is seen only in 350 against 300.
    EXPECT_EQ(rows,
              (QList<CopilotDetailRow>{
                  {QStringLiteral("Premium used"), QStringLiteral("350"), QStringLiteral("/ 300")},
                  {QStringLiteral("Remaining"), QStringLiteral("0"), std::nullopt},
                  {QStringLiteral("Cycle"), QStringLiteral("15d elapsed"), QStringLiteral("/ 30d")},
                  {QStringLiteral("Plan"), QStringLiteral("Business"), std::nullopt},
              }));
    const kit::UsageCardContent premium = CopilotUsageView::premiumCardContent(*model, true);
    // 350 of 300 would be about 117 %, but the bar ends at 100. The delta follows the capped
    // figure: 100 used less 50 elapsed gives 50.
    EXPECT_EQ(premium.usedPercent, 100.0);
    EXPECT_EQ(premium.resetText, QStringLiteral("15d 0h"));
    EXPECT_EQ(premium.rateDeltaText, QStringLiteral("▲50%"));
    EXPECT_EQ(premium.elapsedPercent, 50.0);
    EXPECT_TRUE(premium.pace);
    QStringList models;
    for (const QLabel* label : widget->findChildren<QLabel*>(QStringLiteral("model"))) {
        models.append(label->text());
    }
    EXPECT_EQ(models, (QStringList{"GPT-5", "Claude sonnet-4"}));
    // The details' values and limits, the models' requests and costs set their digits in cells.
    for (const char* figure : {"350", "/ 300", "200 reqs", "150 reqs", "$1.50"}) {
        EXPECT_TRUE(quillmere::testing::setsDigitsInCells(*widget, QString::fromLatin1(figure)));
    }
    shoot(*widget, "cards");
}

// A model's cost reads as printf writes "$%.2f": half a cent goes to the even cent.
struct CopilotViewCostCase {
    const char* name;
    // Kept as text and spliced into the JSON unchanged. Both values are exact in binary, so they
    // are true ties and not rounding noise: 12.5 cents becomes 12 and 37.5 becomes 38.
    const char* netAmount;
    const char* shown;
};

const CopilotViewCostCase kCopilotViewCostCases[] = {
    {"HalfCentGoesDownToEven", "0.125", "$0.12"},
    {"HalfCentGoesUpToEven", "0.375", "$0.38"},
};

// The fixture comes from the first base and the table row from the second, so a case has both the
// model and GetParam().
class CopilotViewCostTest : public CopilotUsageViewTest,
                            public ::quillmere::testing::TableRow<CopilotViewCostCase> {};

TABLE_TEST_P(CopilotViewCostTest, TheModelsCardShowsTheCostInCents)
{
    const CopilotViewCostCase& c = GetParam();
    signIn();
    read(kCopilotViewQuotaBody,
         std::string(R"({"usageItems":[{"model":"gpt-5","grossQuantity":2,"netAmount":)") +
             c.netAmount + "}]}");
    const auto widget = view();
    const auto* models = widget->findChild<QWidget*>(QStringLiteral("modelBreakdown"));
    ASSERT_NE(models, nullptr);
    QStringList texts;
    for (const QLabel* label : models->findChildren<QLabel*>()) {
        texts.append(label->text());
    }
    EXPECT_TRUE(texts.contains(QString::fromUtf8(c.shown))) << qPrintable(texts.join(u'|'));
}

INSTANTIATE_TABLE(Cases, CopilotViewCostTest, kCopilotViewCostCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(CopilotUsageViewTest, ModelsCardFollowsItsSwitch)
{
    signIn();
    read(kCopilotViewQuotaBody, R"({"usageItems":[{"model":"gpt-5","grossQuantity":2}]})");
    // Switched off before the view is built, so the card is left out of the visible ones from the
    // start.
    model->setShowModelDetails(false);
    const auto widget = view();
    EXPECT_FALSE(shownCards(*widget).contains(QStringLiteral("modelBreakdown")));
    const auto* stack = widget->findChild<popover::PopoverCardStack*>();
    ASSERT_NE(stack, nullptr);
    // cards() still lists the hidden card, which is how its switch can be reached. Should the id
    // be absent, the loop does nothing and the check after it fails, since the setting is still
    // off.
    for (const core::PopoverCard& card : stack->cards()) {
        if (card.id == u"modelBreakdown") {
            ASSERT_TRUE(card.ownSwitch);
            card.ownSwitch->set(true);
        }
    }
    // The switch must reach the model and be stored, not merely change the card.
    EXPECT_TRUE(model->showModelDetails());
    EXPECT_EQ(preferences.boolValue(QStringLiteral("QM.copilot.showModelDetails")), true);
}

TEST_F(CopilotUsageViewTest, WithoutUsableReadingNoPaceButTheSummaryTexts)
{
    signIn();
    // A limit of 0 with -30 remaining means 30 used of nothing, a share that cannot be computed by
    // division.
    read(R"({"quota_reset_date_utc":"2027-07-01T00:00:00Z","quota_snapshots":)"
         R"({"premium_interactions":{"entitlement":0,"remaining":-30}}})");
    // The token is refused afterwards: the reading stays, no longer usable.
    host.answer(kCopilotViewQuota, replies::unauthorized());
    QCoro::waitFor(model->refresh());
    ASSERT_FALSE(model->hasUsableReading());
    const kit::UsageCardContent premium = CopilotUsageView::premiumCardContent(*model, true);
    // No limit: 0 % whatever was used.
    EXPECT_EQ(premium.usedPercent, 0.0);
    EXPECT_EQ(premium.rateDeltaText, std::nullopt);
    EXPECT_EQ(premium.rateIndicatorColor, std::nullopt);
    EXPECT_EQ(premium.pace, std::nullopt);
    EXPECT_EQ(premium.elapsedPercent, std::nullopt);
    EXPECT_EQ(premium.burnRateETA, QStringLiteral("Safe at current pace"));
    // The reset time still comes from the reading that was kept: 16 June to 1 July is 15 days.
    EXPECT_EQ(premium.resetText, QStringLiteral("15d 0h"));
}

TEST(CopilotModelLabelTest, NamesOfTheMakers)
{
    EXPECT_EQ(CopilotUsageView::modelLabel(QStringLiteral("gpt-5")), QStringLiteral("GPT-5"));
    EXPECT_EQ(CopilotUsageView::modelLabel(QStringLiteral("claude-sonnet-4")),
              QStringLiteral("Claude sonnet-4"));
    // The match is case-sensitive: a name that starts with "Gpt" is passed through unchanged.
    EXPECT_EQ(CopilotUsageView::modelLabel(QStringLiteral("Gpt-4o")), QStringLiteral("Gpt-4o"));
}

} // namespace
} // namespace quillmere::ui
