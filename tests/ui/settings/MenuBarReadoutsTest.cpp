/*
 * Checks how the choice of one or two menu bar columns is changed, stored and previewed for a
 * single tool. ReadoutsFixture feeds a fake reading through a view model into the column state and
 * builds MenuBarReadouts on top; the block tests add the settings widget that drives the same
 * columns with tiles and a swap button. Choices end up in the shared preferences, so values stored
 * before readouts() or block() act as the user's earlier settings. The live preview tests replace
 * the bar's content with segments of their own.
 */
#include "ui/settings/MenuBarReadouts.h"

#include "base/Clock.h"
#include "base/Preferences.h"
#include "core/FakeUsageService.h"
#include "core/MenuBarColumnState.h"
#include "core/ProviderUsageViewModel.h"
#include "model/ProviderMeterColumns.h"
#include "support/TableTest.h"
#include "support/TempHome.h"
#include "support/TestPaths.h"
#include "ui/kit/CrossFade.h"
#include "ui/settings/MenuBarColumnsBlock.h"
#include "ui/settings/SettingsControls.h"
#include "ui/settings/SettingsPickers.h"

#include <QApplication>
#include <QCoroTask>
#include <QPalette>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace quillmere::ui::settings {
namespace {

using core::ToolID;

// The preference keys the columns use for Grok. Tests write them to set up earlier choices and
// read them to see what was saved.
const QString kRight = QStringLiteral("QM.grok.menuBar.right");
const QString kRemembered = QStringLiteral("QM.grok.menuBar.rightRemembered");
const QString kLeft = QStringLiteral("QM.grok.menuBarMeterID");

// A snapshot tool (Grok) with percent meters of the given ids; the first is on the left.
class ReadoutsFixture : public ::testing::Test {
protected:
    ReadoutsFixture()
        : m_preferences(m_home.file(QStringLiteral("preferences.json")))
    {
    }

    // Builds the whole chain for one reading with a meter per id, in order: the view model is
    // refreshed first so that the columns find meters to offer. Preferences meant as earlier
    // choices must be stored before the call. The fixture owns the result, and another call
    // replaces it, which ends the life of the earlier reference.
    MenuBarReadouts& readouts(const QStringList& ids)
    {
        core::ProviderUsageSnapshot snapshot;
        for (const QString& id : ids) {
            core::ProviderMeter meter;
            meter.id = id;
            meter.label = id;
            meter.kind = core::ProviderMeter::Kind::Percent;
            // The 40 comes back as "40%" where a preview shows the tool's own column.
            meter.used = 40;
            snapshot.meters.append(meter);
        }
        m_service->outcomes = {{snapshot, core::ProviderConnectionState::ok(), true}};
        core::ProviderUsageEnvironment environment;
        environment.clock = &m_clock;
        environment.preferences = &m_preferences;
        environment.workSeconds = [](base::Instant, base::Instant) { return std::nullopt; };
        m_model = std::make_unique<core::ProviderUsageViewModel>(
            ToolID::Grok, m_service, std::nullopt, QList<int>{}, environment);
        QCoro::waitFor(m_model->refresh());
        m_state = std::make_unique<core::MenuBarColumnState>(ToolID::Grok, m_preferences);
        m_columns = std::make_unique<menubar::ProviderMeterColumns>(*m_model, *m_state);
        m_readouts = std::make_unique<MenuBarReadouts>(
            MenuBarReadouts::snapshot(*m_columns, *m_model, m_preferences));
        return *m_readouts;
    }

    QString left() const { return m_columns->leftColumn(); }
    QString right() const { return m_state->rightRaw(); }
    std::optional<QString> remembered() const { return m_preferences.string(kRemembered); }

    // The order matters: the preferences file lies in the temporary home, and the model, state,
    // columns and readouts each come after what they are built from, so they are destroyed before
    // it.
    quillmere::testing::TempHome m_home;
    base::ManualClock m_clock;
    base::Preferences m_preferences;
    std::shared_ptr<core::testing_support::FakeUsageService> m_service =
        std::make_shared<core::testing_support::FakeUsageService>();
    std::unique_ptr<core::ProviderUsageViewModel> m_model;
    std::unique_ptr<core::MenuBarColumnState> m_state;
    std::unique_ptr<menubar::ProviderMeterColumns> m_columns;
    std::unique_ptr<MenuBarReadouts> m_readouts;
};

// A row stores the optional values, runs `act` and names the left, right and remembered columns
// expected afterwards. An empty optional leaves its key unwritten. The left is never stored, so it
// starts as the first meter.
struct ReadoutCase {
    const char* name;
    QStringList meters;
    std::optional<QString> storedRight;
    std::optional<QString> storedRemembered;
    std::function<void(MenuBarReadouts&)> act;
    QString left;
    QString right;
    std::optional<QString> remembered;
};

const QStringList kThree{QStringLiteral("session"), QStringLiteral("weekly"),
                         QStringLiteral("monthly")};
const QString kSession = QStringLiteral("session");
const QString kWeekly = QStringLiteral("weekly");
const QString kMonthly = QStringLiteral("monthly");
const QString kOff = QStringLiteral("off");

// With "session" on the left, going to two columns takes the remembered right if there is one,
// unless it is the left itself; then "weekly" is the partner. A partner found this way is not
// remembered, while a right the user picks or gives up is. Choosing a column that the other side
// already shows swaps the two: session and weekly, with session picked on the right, become weekly
// and session. swapMenuBarColumns() also exchanges them but leaves the remembered value alone.
const ReadoutCase kReadoutCases[] = {
    {"TwoColumnsTakeTheUsualPartner", kThree, std::nullopt, std::nullopt,
     [](MenuBarReadouts& r) { r.setMenuBarColumnCount(true); }, kSession, kWeekly, std::nullopt},
    {"TwoColumnsTakeTheRememberedOne", kThree, std::nullopt, kMonthly,
     [](MenuBarReadouts& r) { r.setMenuBarColumnCount(true); }, kSession, kMonthly, kMonthly},
    {"ARememberedLeftIsPassedOver", kThree, std::nullopt, kSession,
     [](MenuBarReadouts& r) { r.setMenuBarColumnCount(true); }, kSession, kWeekly, kSession},
    {"NoLongWindowTakesTheFirstOther",
     {QStringLiteral("session"), QStringLiteral("daily")},
     std::nullopt,
     std::nullopt,
     [](MenuBarReadouts& r) { r.setMenuBarColumnCount(true); },
     kSession,
     QStringLiteral("daily"),
     std::nullopt},
    {"ALongLeftTakesTheOtherLong",
     {QStringLiteral("monthly"), QStringLiteral("session"), QStringLiteral("weekly")},
     std::nullopt,
     std::nullopt,
     [](MenuBarReadouts& r) { r.setMenuBarColumnCount(true); },
     kMonthly,
     kWeekly,
     std::nullopt},
    {"AnotherLeftTakesALongWindowFirst",
     {QStringLiteral("tokens"), QStringLiteral("daily"), QStringLiteral("weekly")},
     std::nullopt,
     std::nullopt,
     [](MenuBarReadouts& r) { r.setMenuBarColumnCount(true); },
     QStringLiteral("tokens"),
     kWeekly,
     std::nullopt},
    {"NothingElseOfferedStaysOne",
     {QStringLiteral("session")},
     std::nullopt,
     std::nullopt,
     [](MenuBarReadouts& r) { r.setMenuBarColumnCount(true); },
     kSession,
     kOff,
     std::nullopt},
    {"OneColumnRemembersTheRight", kThree, kMonthly, std::nullopt,
     [](MenuBarReadouts& r) { r.setMenuBarColumnCount(false); }, kSession, kOff, kMonthly},
    {"OneColumnWhenAlreadyOneWritesNothing", kThree, std::nullopt, kWeekly,
     [](MenuBarReadouts& r) { r.setMenuBarColumnCount(false); }, kSession, kOff, kWeekly},
    {"TwoWhenAlreadyTwoChangesNothing", kThree, kMonthly, std::nullopt,
     [](MenuBarReadouts& r) { r.setMenuBarColumnCount(true); }, kSession, kMonthly, std::nullopt},
    {"RightIsRememberedWhenChosen", kThree, kWeekly, std::nullopt,
     [](MenuBarReadouts& r) { r.setMenuBarRightColumn(kMonthly); }, kSession, kMonthly, kMonthly},
    {"TheSameRightChangesNothing", kThree, kWeekly, kMonthly,
     [](MenuBarReadouts& r) { r.setMenuBarRightColumn(kWeekly); }, kSession, kWeekly, kMonthly},
    {"TheLeftChosenOnTheRightSwaps", kThree, kWeekly, std::nullopt,
     [](MenuBarReadouts& r) { r.setMenuBarRightColumn(kSession); }, kWeekly, kSession, kSession},
    {"OffOnTheRightIsIgnored", kThree, kWeekly, std::nullopt,
     [](MenuBarReadouts& r) { r.setMenuBarRightColumn(kOff); }, kSession, kWeekly, std::nullopt},
    {"TheRightChosenOnTheLeftSwaps", kThree, kWeekly, std::nullopt,
     [](MenuBarReadouts& r) { r.setMenuBarLeftColumn(kWeekly); }, kWeekly, kSession, kSession},
    {"AnotherLeftKeepsTheRight", kThree, kWeekly, std::nullopt,
     [](MenuBarReadouts& r) { r.setMenuBarLeftColumn(kMonthly); }, kMonthly, kWeekly, std::nullopt},
    {"SwapExchanges", kThree, kWeekly, std::nullopt,
     [](MenuBarReadouts& r) { r.swapMenuBarColumns(); }, kWeekly, kSession, std::nullopt},
    {"SwapTwiceRestores", kThree, kWeekly, std::nullopt,
     [](MenuBarReadouts& r) {
         // Session and weekly become weekly and session, and the second call turns them back.
         r.swapMenuBarColumns();
         r.swapMenuBarColumns();
     },
     kSession, kWeekly, std::nullopt},
    {"SwapWithoutARightDoesNothing", kThree, std::nullopt, std::nullopt,
     [](MenuBarReadouts& r) { r.swapMenuBarColumns(); }, kSession, kOff, std::nullopt},
    {"BackToTwoRestoresTheRemembered", kThree, kMonthly, std::nullopt,
     [](MenuBarReadouts& r) {
         // The first call sets the right to "off" and remembers "monthly". The second takes it
         // from there; without that memory the result would be "weekly", as in the first row.
         r.setMenuBarColumnCount(false);
         r.setMenuBarColumnCount(true);
     },
     kSession, kMonthly, kMonthly},
};

class MenuBarReadoutsTest : public ReadoutsFixture,
                            public ::quillmere::testing::TableRow<ReadoutCase> {};

TABLE_TEST_P(MenuBarReadoutsTest, ChangesTheReadoutsTogether)
{
    const ReadoutCase& c = GetParam();
    // Stored before readouts() builds the column state, so the state starts from these values.
    if (c.storedRight) {
        m_preferences.setString(kRight, *c.storedRight);
    }
    if (c.storedRemembered) {
        m_preferences.setString(kRemembered, *c.storedRemembered);
    }
    MenuBarReadouts& r = readouts(c.meters);
    c.act(r);
    EXPECT_EQ(left(), c.left);
    EXPECT_EQ(right(), c.right);
    // A key that was never written counts as "off", so rows that stay at one column pass whether
    // or not something was saved.
    EXPECT_EQ(m_preferences.string(kRight).value_or(kOff), c.right);
    EXPECT_EQ(remembered(), c.remembered);
}

INSTANTIATE_TABLE(Cases, MenuBarReadoutsTest, kReadoutCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The left choice is written under the tool's own meter key. "yearly" is not among the three
// meters, so the call leaves "monthly" in place.
TEST_F(ReadoutsFixture, TheLeftChoiceIsTheToolsOwn)
{
    MenuBarReadouts& r = readouts(kThree);
    r.setMenuBarLeftColumn(kMonthly);
    EXPECT_EQ(m_preferences.string(kLeft), kMonthly);
    // A meter the reading lacks is not taken.
    r.setMenuBarLeftColumn(QStringLiteral("yearly"));
    EXPECT_EQ(left(), kMonthly);
}

class MenuBarColumnsBlockTest : public ReadoutsFixture {
protected:
    // Builds the widget on a fresh chain with three meters. It gets a MenuBarReadouts of its own,
    // not m_readouts, but both work on the same columns and preferences, which is why left() and
    // right() see what a click does.
    MenuBarColumnsBlock& block()
    {
        readouts(kThree);
        m_block = std::make_unique<MenuBarColumnsBlock>(
            ToolID::Grok, *m_columns,
            MenuBarReadouts::snapshot(*m_columns, *m_model, m_preferences), m_preferences);
        m_block->resize(330, m_block->sizeHint().height());
        return *m_block;
    }

    // A member of the derived fixture, so it is destroyed before the columns and the model it
    // refers to.
    std::unique_ptr<MenuBarColumnsBlock> m_block;
};

// The choices build on each other: session alone, then session and weekly, then weekly and session
// after the swap. Going back to one column keeps weekly and remembers session.
TEST_F(MenuBarColumnsBlockTest, TheTilesSetTheColumnCount)
{
    MenuBarColumnsBlock& b = block();
    EXPECT_TRUE(b.tile(1)->isSelected());
    EXPECT_TRUE(b.swapButton()->isHidden());
    EXPECT_EQ(b.previewSegments().size(), 1);
    b.tile(2)->click();
    EXPECT_EQ(right(), kWeekly);
    EXPECT_TRUE(b.tile(2)->isSelected());
    EXPECT_FALSE(b.swapButton()->isHidden());
    EXPECT_EQ(b.previewSegments().size(), 2);
    static_cast<QAbstractButton*>(b.swapButton())->click();
    EXPECT_EQ(left(), kWeekly);
    EXPECT_EQ(right(), kSession);
    b.tile(1)->click();
    EXPECT_EQ(right(), kOff);
    EXPECT_EQ(remembered(), kSession);
}

// On screen a change of the preview blends in; under reduced motion it switches at once.
TEST_F(MenuBarColumnsBlockTest, ThePreviewBlendsOnlyOnScreenWithMotion)
{
    MenuBarColumnsBlock& b = block();
    b.tile(2)->click();
    // The block has not been shown yet, so the change is applied without a blend.
    EXPECT_FALSE(kit::isCrossFading(*b.previewBox()));

    b.show();
    static_cast<QAbstractButton*>(b.swapButton())->click();
    EXPECT_TRUE(kit::isCrossFading(*b.previewBox()));

    QWidget window;
    // The property is set on the window, not on the block, so the block has to be its child for
    // the setting to reach it.
    window.setProperty(kReduceMotionProperty, true);
    MenuBarColumnsBlock& still = block();
    still.setParent(&window);
    window.show();
    still.tile(2)->click();
    EXPECT_FALSE(kit::isCrossFading(*still.previewBox()));
    // The fixture owns the block through m_block. Left as a child, it would be deleted by the
    // window at the end of the test and then a second time by the fixture.
    still.setParent(nullptr);
}

// Makes a bar segment with just the fields the preview tests tell apart: whose it is, what it
// reads and whether it is the pool.
core::MenuBarSegment barSegment(ToolID tool, const char* text, bool isUsagePool = false)
{
    core::MenuBarSegment segment;
    segment.toolID = tool;
    segment.text = QString::fromLatin1(text);
    segment.isUsagePool = isUsagePool;
    return segment;
}

// Reduces segments to their texts in bar order, so a comparison covers both the choice and the
// order.
QStringList segmentTexts(const QList<core::MenuBarSegment>& segments)
{
    QStringList texts;
    for (const core::MenuBarSegment& segment : segments) {
        texts.append(segment.text);
    }
    return texts;
}

// `bar` is what the live menu bar holds, `previewed` the texts the Grok block should show of it.
// `isWholeBar` is false when the bar also holds something the preview leaves out.
struct LiveBarCase {
    const char* name;
    QList<core::MenuBarSegment> bar;
    QStringList previewed;
    bool isWholeBar;
};

class MenuBarLivePreviewTest : public MenuBarColumnsBlockTest,
                               public ::quillmere::testing::TableRow<LiveBarCase> {};

TABLE_TEST_P(MenuBarLivePreviewTest, ThePreviewTakesTheToolsLiveSegments)
{
    const LiveBarCase& c = GetParam();
    MenuBarColumnsBlock& b = block();
    // The lambda ignores its flag and returns the row's bar. No view model is passed, because
    // nothing here waits for a new reading.
    b.followMenuBar([&c](bool) { return c.bar; }, nullptr);
    EXPECT_EQ(segmentTexts(b.previewSegments()), c.previewed);
    EXPECT_EQ(b.isPreviewWholeBar(), c.isWholeBar);
    EXPECT_EQ(b.placeholder(), QString());
}

// Segments are picked by tool and keep their order, so two Grok accounts both appear. The pool
// segment carries Grok's id as well and is left out by its flag, yet it still counts as part of
// the bar: "G" is then not the whole of it.
const LiveBarCase kLiveBarCases[] = {
    {"AloneInTheBar", {barSegment(ToolID::Grok, "G 40%")}, {QStringLiteral("G 40%")}, true},
    {"TwoAccountsInBarOrder",
     {barSegment(ToolID::Grok, "A"), barSegment(ToolID::Grok, "B")},
     {QStringLiteral("A"), QStringLiteral("B")},
     true},
    {"BesideAnotherTool",
     {barSegment(ToolID::Claude, "C"), barSegment(ToolID::Grok, "G")},
     {QStringLiteral("G")},
     false},
    {"ThePoolIsNeverPreviewed",
     {barSegment(ToolID::Grok, "G"), barSegment(ToolID::Grok, "ALL", true)},
     {QStringLiteral("G")},
     false},
    // Left out of the bar (inactive, say): its own column readout stands for the whole bar.
    {"NotInTheBar", {barSegment(ToolID::Claude, "C")}, {QStringLiteral("40%")}, true}};

INSTANTIATE_TABLE(Cases, MenuBarLivePreviewTest, kLiveBarCases,
                  [](const auto& info) { return std::string(info.param.name); });

TEST_F(MenuBarColumnsBlockTest, ThePreviewRedrawsOnANewReading)
{
    MenuBarColumnsBlock& b = block();
    QList<core::MenuBarSegment> bar{barSegment(ToolID::Grok, "G 40%")};
    // `bar` is captured by reference, so the assignment below changes what the block gets the next
    // time it asks, without following again.
    b.followMenuBar([&bar](bool) { return bar; }, m_model.get());
    bar = {barSegment(ToolID::Grok, "G 55%")};

    // Emitted by hand in place of a refresh: the signal alone must make the block fetch the
    // segments again.
    Q_EMIT m_model->lastUpdatedChanged();

    EXPECT_EQ(segmentTexts(b.previewSegments()), QStringList{QStringLiteral("G 55%")});
}

TEST_F(MenuBarColumnsBlockTest, WithoutAReadingThePreviewSaysWhenItWillShow)
{
    // A reading without meters offers no column to fall back on, so with an empty bar too only the
    // placeholder is left. The block is built here because block() would bring in three meters.
    readouts({});
    MenuBarColumnsBlock b(ToolID::Grok, *m_columns,
                          MenuBarReadouts::snapshot(*m_columns, *m_model, m_preferences),
                          m_preferences);
    b.followMenuBar([](bool) { return QList<core::MenuBarSegment>{}; }, nullptr);

    EXPECT_TRUE(b.previewSegments().isEmpty());
    EXPECT_EQ(b.placeholder(), QStringLiteral("Your Grok usage appears here once it loads."));
}

TEST_F(MenuBarColumnsBlockTest, UltraCompactModeSaysColumnsWait)
{
    MenuBarColumnsBlock& b = block();
    EXPECT_EQ(b.note(), QString());
    // Changed after the block was built, so the note has to follow the preference and cannot be
    // fixed at creation.
    m_preferences.setBool(QStringLiteral("QM.menuBarUltraCompact"), true);
    EXPECT_EQ(b.note(), QStringLiteral("Ultra-compact is on, so the tray shows a single "
                                       "indicator. Columns apply to the standard tray."));
}

TEST_F(MenuBarColumnsBlockTest, RendersInBothLooks)
{
    // Stored before block(), so the pictures show two columns and the swap button.
    m_preferences.setString(kRight, kWeekly);
    MenuBarColumnsBlock& b = block();
    for (const bool dark : {false, true}) {
        QWidget window;
        QPalette palette = window.palette();
        if (dark) {
            // Set on the window, since a child widget inherits its parent's palette. The light
            // look keeps the palette as it is.
            palette.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x1e));
            palette.setColor(QPalette::WindowText, QColor(0xf2, 0xf2, 0xf2));
        }
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        b.setParent(&window);
        // 12 points of margin on every side: 336 + 24 gives the width of 360, and the height grows
        // by the same 24.
        window.resize(360, b.sizeHint().height() + 24);
        b.setGeometry(12, 12, 336, b.sizeHint().height());
        window.show();
        QApplication::processEvents();
        const QString file =
            quillmere::testing::renderFile(dark ? QStringLiteral("settings-columns-dark.png")
                                                : QStringLiteral("settings-columns-light.png"));
        EXPECT_TRUE(window.grab().save(file));
        // Detached before the window goes out of scope, which would delete its children, so the
        // same block can be used for the second look.
        b.setParent(nullptr);
    }
}

} // namespace
} // namespace quillmere::ui::settings
