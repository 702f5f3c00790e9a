/*
 * Checks the Claude part of the settings: the readouts an account's limits allow, the section's
 * rows and repair question, the card of an extra account, the connection status and the model
 * counts. The slot tests call static functions with decoded limits and a fixed time, without a
 * window. The others put a Claude view model without credentials behind a settings view, change
 * that model, let pending work settle and read the widgets. m_claude is filled only when the model
 * makes its providers, so model() or section() has to be called before it is used.
 */
#include "ui/settings/providers/ClaudeSection.h"

#include "OfflineClaude.h"
#include "SettingsViewFixture.h"
#include "core/ConnectionDoctorOutcome.h"
#include "providers/claude/ClaudeUsageViewModel.h"
#include "providers/claude/ParseResult.h"
#include "providers/claude/limits/UsageLimits.h"
#include "support/TableTest.h"
#include "support/TestPaths.h"
#include "support/TextInk.h"
#include "system/Symbols.h"
#include "ui/kit/CardStyle.h"
#include "ui/kit/ProgressSpinner.h"
#include "ui/settings/MenuBarReadouts.h"
#include "ui/settings/accounts/ModelBreakdownEditor.h"
#include "ui/settings/providers/ProviderConnectionStatus.h"
#include "ui/settings/providers/ProviderPane.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontInfo>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QScrollArea>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace quillmere::ui::settings {
namespace {

using core::ToolID;
using providers::claude::ClaudeMenuBarSlot;
using Slot = ClaudeMenuBarSlot;

// 2026-03-02T12:00:00Z
const base::Instant kClaudeSectionNow = base::Instant::fromSecondsSince1970(1772452800.0);

// The Claude view model with its deep-repair flag reachable, as the doctor sets it.
class PendingRepairClaude : public providers::claude::ClaudeUsageViewModel {
public:
    using ClaudeUsageViewModel::ClaudeUsageViewModel;
    using ClaudeUsageViewModel::setErrorMessage;
    using ClaudeUsageViewModel::setNeedsSetup;
    using ClaudeUsageViewModel::setPendingDeepRepair;
    using ClaudeUsageViewModel::setSubscriptionType;
    using ClaudeUsageViewModel::setTokenData;
};

// Fills in nothing but the counts for each model; the rest of the result keeps its defaults.
providers::claude::ParseResult claudeSectionCounts(const providers::claude::ModelCounts& counts)
{
    providers::claude::ParseResult data;
    data.modelBreakdown = counts;
    return data;
}

// The tests compare whole lists, so the order here is the order in which the slots must be
// offered. The Sonnet slots belong to the standard set and are there even when no limits are
// loaded, unlike those for Opus and Fable.
const QList<Slot> kStandardSlots{Slot::SessionPercent,
                                 Slot::SessionPercentWithRate,
                                 Slot::SessionTime,
                                 Slot::SessionPercentAndTime,
                                 Slot::SessionPercentAndResetTime,
                                 Slot::WeeklyPercent,
                                 Slot::WeeklyPercentWithRate,
                                 Slot::WeeklyPercentAndTime,
                                 Slot::WeeklyPercentAndResetTime,
                                 Slot::SessionAndWeekly,
                                 Slot::SonnetPercent,
                                 Slot::SonnetPercentWithRate,
                                 Slot::SonnetPercentAndTime,
                                 Slot::SonnetPercentAndResetTime};

// Puts the extra slots last, where the choices are expected to have them.
QList<Slot> standardPlus(const QList<Slot>& more)
{
    return kStandardSlots + more;
}

const QList<Slot> kOpusSlots{Slot::OpusPercent, Slot::OpusPercentWithRate, Slot::OpusPercentAndTime,
                             Slot::OpusPercentAndResetTime};
// Besides the four kinds of readout that Opus has too, Fable brings two pairs, one with the
// session and one with the week.
const QList<Slot> kFableSlots{Slot::FablePercent,        Slot::FablePercentWithRate,
                              Slot::FablePercentAndTime, Slot::FablePercentAndResetTime,
                              Slot::SessionAndFable,     Slot::WeeklyAndFable};

struct SlotCase {
    const char* name;
    const char* limits; // nullptr: none loaded
    QList<Slot> expected;
};

// Read these against kClaudeSectionNow, noon on 2 March. Opus at 3 % with a reset on 1 March
// counts as unused and adds nothing, while 0.1 % with a reset on 5 March adds all four slots.
// Fable is recognised both as a window of its own and as a weekly limit scoped to that model.
// Without a five-hour window the session slots go, and so do the pairs that contain the session.
// The table has to stand below the lists it copies, since globals in one file are initialised from
// top to bottom.
const SlotCase kSlotCases[] = {
    {"NothingLoaded", nullptr, kStandardSlots},
    {"OpusAtZero",
     R"({"five_hour":{"utilization":10},"seven_day":{"utilization":5},"seven_day_opus":{"utilization":0}})",
     kStandardSlots},
    {"OpusResetPassed",
     R"({"five_hour":{"utilization":10},"seven_day":{"utilization":5},
         "seven_day_opus":{"utilization":3,"resets_at":"2026-03-01T00:00:00Z"}})",
     kStandardSlots},
    {"OpusJustAboveZero",
     R"({"five_hour":{"utilization":10},"seven_day":{"utilization":5},
         "seven_day_opus":{"utilization":0.1,"resets_at":"2026-03-05T00:00:00Z"}})",
     standardPlus(kOpusSlots)},
    {"FableAsScopedLimit",
     R"({"five_hour":{"utilization":10},"seven_day":{"utilization":5},
         "limits":[{"kind":"weekly_scoped","percent":4,"scope":{"model":{"display_name":"Fable"}}}]})",
     standardPlus(kFableSlots)},
    {"SessionSameAsWeekly",
     R"({"seven_day":{"utilization":5},"seven_day_fable":{"utilization":2}})",
     {Slot::WeeklyPercent, Slot::WeeklyPercentWithRate, Slot::WeeklyPercentAndTime,
      Slot::WeeklyPercentAndResetTime, Slot::SonnetPercent, Slot::SonnetPercentWithRate,
      Slot::SonnetPercentAndTime, Slot::SonnetPercentAndResetTime, Slot::FablePercent,
      Slot::FablePercentWithRate, Slot::FablePercentAndTime, Slot::FablePercentAndResetTime,
      Slot::WeeklyAndFable}},
};

class ClaudeSlotChoicesTest : public ::quillmere::testing::TableTest<SlotCase> {};

TABLE_TEST_P(ClaudeSlotChoicesTest, OffersTheSlotsTheAccountsWindowsAllow)
{
    // Stays empty for the row without limits, which is a different case from limits that hold no
    // windows.
    std::optional<providers::claude::UsageLimits> limits;
    if (GetParam().limits) {
        limits = providers::claude::UsageLimits::decode(QByteArray(GetParam().limits));
        // If text that can't be decoded got past here, its row would be tested as if no limits
        // were loaded.
        ASSERT_TRUE(limits.has_value());
    }
    EXPECT_EQ(ClaudeSection::slotChoices(limits, kClaudeSectionNow), GetParam().expected);
}

INSTANTIATE_TABLE(Cases, ClaudeSlotChoicesTest, kSlotCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// A slot in use that is no longer offered still has to be in the list, or the current setting
// could not be shown. "Opus %" is missing from the standard slots and goes to the end; "Weekly %"
// is there already, so the list stays as it is, with no duplicate.
TEST(ClaudeSlotOptionsTest, ACurrentSlotOutsideTheChoicesIsAppended)
{
    EXPECT_EQ(ClaudeSection::slotOptions(kStandardSlots, Slot::OpusPercent).last(),
              Slot::OpusPercent);
    EXPECT_EQ(ClaudeSection::slotOptions(kStandardSlots, Slot::WeeklyPercent), kStandardSlots);
}

TEST(ClaudeSlotOptionsTest, AnUnknownTimeFormatShowsTimeLeft)
{
    EXPECT_EQ(ClaudeSection::timeFormatShown(QStringLiteral("clockTime")),
              QStringLiteral("clockTime"));
    // Text that names no known format is shown as the countdown instead of being passed on.
    EXPECT_EQ(ClaudeSection::timeFormatShown(QStringLiteral("sideways")),
              QStringLiteral("countdown"));
    // Time left and reset time are separate readouts, and only the first one counts here.
    EXPECT_TRUE(ClaudeSection::slotShowsTimeLeft(Slot::WeeklyPercentAndTime));
    EXPECT_FALSE(ClaudeSection::slotShowsTimeLeft(Slot::SessionPercentAndResetTime));
}

// A settings view whose Claude tool is a real view model without credentials.
class ClaudeSectionFixture : public testing::SettingsViewFixture {
protected:
    // Only stores the factory, which runs later, when the model makes its tools. Null for the
    // other tools leaves Claude as the only one with a provider. The members declared below are
    // complete by the time this body runs, so the lambda may use them through `this`.
    ClaudeSectionFixture()
    {
        m_makeProvider = [this](ToolID tool) -> std::unique_ptr<core::ToolProvider> {
            if (tool != ToolID::Claude) {
                return nullptr;
            }
            auto claude = std::make_unique<PendingRepairClaude>(m_offlineClaude.environment(false));
            // The plain pointer has to be taken before the return hands the ownership to the
            // caller.
            m_claude = claude.get();
            return claude;
        };
    }

    // Returns a section that the test owns. It refers to the fixture's view and view model, so it
    // must be gone before they are; a local variable in the test sees to that.
    std::unique_ptr<ClaudeSection> section()
    {
        // Called for its effect: it gets m_claude filled, which the next line dereferences.
        model();
        auto made = std::make_unique<ClaudeSection>(view(), *m_claude);
        // Lets posted work finish, so that rows and sizes are in place when the test reads them.
        settle();
        return made;
    }

    // Built from members of the base fixture, which exist before any member of this class is
    // initialised.
    testing::OfflineClaude m_offlineClaude{m_clock, m_preferences, m_home.path(), m_desktop};
    // Not owned here, and null until the factory has been asked for the Claude tool.
    PendingRepairClaude* m_claude = nullptr;
};

struct RememberedRightCase {
    const char* name;
    const char* limits;
    // The slot's stored name, not its title in the menu.
    const char* suggested;
};

// Weekly % on the left, "5h Session % + time left" remembered on the right.
const RememberedRightCase kRememberedRightCases[] = {
    // The session readout is offered as it is: it comes back as stored.
    {"WithASessionWindow", R"({"five_hour":{"utilization":10},"seven_day":{"utilization":5}})",
     "sessionPercentAndTime"},
    // A weekly-only plan offers no session readout, so the usual partner is suggested: the
    // weekly reset time, there being no Fable window.
    {"WeeklyOnly", R"({"seven_day":{"utilization":5}})", "weeklyPercentAndResetTime"},
};

class ClaudeRememberedRightTest : public ClaudeSectionFixture,
                                  public ::quillmere::testing::TableRow<RememberedRightCase> {};

TABLE_TEST_P(ClaudeRememberedRightTest, ComesBackOnlyWhileItIsOffered)
{
    model();
    const std::optional<providers::claude::UsageLimits> limits =
        providers::claude::UsageLimits::decode(QByteArray(GetParam().limits));
    ASSERT_TRUE(limits.has_value());
    // The limits and the left slot go in before the suggestion is asked for, since it depends on
    // what the account offers.
    m_claude->setUsageLimits(limits);
    m_claude->setMenuBarLeftRaw(QStringLiteral("weeklyPercent"));
    // The remembered slot has a key of its own, apart from the one that holds the right slot in
    // use.
    m_preferences.setString(QStringLiteral("QM.claude.menuBar.rightRemembered"),
                            QStringLiteral("sessionPercentAndTime"));
    MenuBarReadouts readouts = MenuBarReadouts::claude(*m_claude, m_preferences);
    // The suggestion and the stored result are compared with the same name, so turning on the
    // second column must take exactly what was suggested.
    EXPECT_EQ(readouts.suggestedMenuBarRightColumn(), QString::fromUtf8(GetParam().suggested));
    // `true` asks for two columns, and that is what writes the right slot.
    readouts.setMenuBarColumnCount(true);
    EXPECT_EQ(m_preferences.string(QStringLiteral("QM.claude.menuBar.right")),
              QString::fromUtf8(GetParam().suggested));
}

INSTANTIATE_TABLE(Cases, ClaudeRememberedRightTest, kRememberedRightCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Compares all titles in their order, so a row that is added, renamed or moved has to be changed
// here as well.
TEST_F(ClaudeSectionFixture, WithoutExtraAccountsTheDisplayOptionsLeadToTheSwitches)
{
    const std::unique_ptr<ClaudeSection> shown = section();
    const QStringList titles = shown->rowTitles();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Decimals in the popover"),
                                   QStringLiteral("Decimals in the tray"),
                                   QStringLiteral("Show token details"),
                                   QStringLiteral("Show Claude limit reset card"),
                                   QStringLiteral("Usage notifications"),
                                   QStringLiteral("Notify when an agent finishes or needs you"),
                                   QStringLiteral("Claude Code sign-in reminder")}));
    EXPECT_FALSE(shown->showsRepairRow()); // no primary folder, no credentials
}

// Closing the question without an answer takes the request back and records no outcome. Cancel, in
// the next test, counts as an answer and does record one.
TEST_F(ClaudeSectionFixture, DismissingTheDeepRepairQuestionClearsThePendingRequest)
{
    const std::unique_ptr<ClaudeSection> shown = section();
    m_claude->setPendingDeepRepair(true);
    // The question is looked for only after pending work is done, so the section may open it later
    // than the change of the flag.
    settle();
    auto* question = qobject_cast<QMessageBox*>(shown->deepRepairQuestion());
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->informativeText(),
              QStringLiteral("Automatic reconnect couldn't fix this. Quillmere can ask the Claude "
                             "Code CLI to refresh your login. This sends one tiny message, which "
                             "starts your 5-hour Claude usage window. Continue?"));
    question->done(QMessageBox::NoButton);
    settle();
    EXPECT_FALSE(m_claude->pendingDeepRepair());
    EXPECT_EQ(m_claude->lastDoctorOutcome(), std::nullopt);
}

// Cancel clears the request just as closing does, but it also leaves NeedsLogin as the outcome,
// because without the repair only a new sign-in is left.
TEST_F(ClaudeSectionFixture, CancelOfTheDeepRepairAsksTheUserToSignInAgain)
{
    const std::unique_ptr<ClaudeSection> shown = section();
    m_claude->setPendingDeepRepair(true);
    settle();
    auto* question = qobject_cast<QMessageBox*>(shown->deepRepairQuestion());
    ASSERT_NE(question, nullptr);
    QAbstractButton* cancel = nullptr;
    for (QAbstractButton* button : question->buttons()) {
        if (button->text() == QLatin1String("Cancel")) {
            cancel = button;
        }
    }
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    settle();
    EXPECT_FALSE(m_claude->pendingDeepRepair());
    EXPECT_EQ(m_claude->lastDoctorOutcome(), core::ConnectionDoctorOutcome::NeedsLogin);
}

// Each refresh of the monitors schedules one pass of the running Claude monitor, so its
// generation counts the refreshes.
TEST_F(ClaudeSectionFixture, TheAgentSwitchRefreshesTheMonitorsOnlyWhenChanged)
{
    model().start(); // the model's own observers are in place, as in the program
    // One refresh is made by hand so that the monitor is running and its count has settled before
    // it is read.
    model().updateAgentActivityMonitors();
    settle();
    ASSERT_TRUE(m_agentActivity.isStarted());
    // Taken before the section exists, so a refresh caused by merely showing the row would be
    // noticed.
    const qint64 before = m_agentActivity.evaluationGeneration();
    const std::unique_ptr<ClaudeSection> shown = section();
    EXPECT_EQ(m_agentActivity.evaluationGeneration(), before); // showing the row refreshes none
    // No value is not the same as a stored `false`: nothing may be written before the first click,
    // and that click then stores `true`.
    EXPECT_FALSE(m_preferences.boolValue(QStringLiteral("QM.claude.agentAlerts")).has_value());
    QWidget* row = anchoredIn(*shown, QStringLiteral("Notify when an agent finishes or needs you"));
    ASSERT_NE(row, nullptr);
    auto* toggle = row->findChild<SettingsSwitch*>();
    ASSERT_NE(toggle, nullptr);
    toggle->click();
    EXPECT_EQ(m_preferences.boolValue(QStringLiteral("QM.claude.agentAlerts")), true);
    // Exactly one more: a click that set off two refreshes would give before + 2 and fail here.
    EXPECT_EQ(m_agentActivity.evaluationGeneration(), before + 1);
    toggle->click();
    EXPECT_EQ(m_preferences.boolValue(QStringLiteral("QM.claude.agentAlerts")), false);
    EXPECT_EQ(m_agentActivity.evaluationGeneration(), before + 2);
}

TEST_F(ClaudeSectionFixture, AnExtraAccountGetsItsCardWithTheStethoscopeButton)
{
    // The extra account is found through its folder in the home, so the file must be written
    // before the accounts are rebuilt.
    m_home.write(QStringLiteral(".claude-work/settings.json"), "{}");
    model().rebuildAccounts();
    ASSERT_EQ(model().secondaryClaudeVMs().size(), 1);
    const std::unique_ptr<ClaudeSection> shown = section();
    auto* count = shown->findChild<QLabel*>(QStringLiteral("accountConnectionsCount"));
    ASSERT_NE(count, nullptr);
    // This count covers the extra accounts only. The header's count includes the primary one and
    // would read "1 of 2 connected" for the same two accounts.
    EXPECT_EQ(count->text(), QStringLiteral("0 of 1 connected"));
    auto* card = shown->findChild<QWidget*>(QStringLiteral("accountConnectionCard"));
    ASSERT_NE(card, nullptr);
    auto* check = card->findChild<system::SymbolButton*>(QStringLiteral("reconnectAccount"));
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->name(), QStringLiteral("stethoscope"));
    EXPECT_EQ(check->text(), QStringLiteral("Reconnect"));
    // The folder's name in a monospaced face, as a path is.
    auto* folder = card->findChild<QLabel*>(QStringLiteral("accountFolder"));
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->text(), QStringLiteral(".claude-work"));
    // QFontInfo describes the font that is really used, so a monospaced face that was asked for
    // but replaced by another kind fails here.
    EXPECT_TRUE(QFontInfo(folder->font()).fixedPitch());
    EXPECT_EQ(check->toolTip(), QStringLiteral("Check and repair this account only. If its saved "
                                               "login is expired, Quillmere opens Claude Code "
                                               "with the correct config directory."));
    // The card is drawn in the text colour (black here): 3.5 % fill, 9 % outline inside the
    // edge. On white: 255 × 0.965 = 246 inside; about 255 × 0.91 = 232 down to 246 × 0.91 = 224
    // on the outline, with the fill's soft edge under it.
    ASSERT_EQ(card->palette().color(QPalette::WindowText), QColor(Qt::black));
    card->resize(400, card->sizeHint().height());
    QImage drawn(card->size(), QImage::Format_ARGB32);
    drawn.fill(Qt::white);
    // By default render() also draws the window background and the children. Empty flags leave out
    // both, so only the card's own painting lies on the white.
    card->render(&drawn, QPoint(), QRegion(), QWidget::RenderFlags()); // the card alone
    EXPECT_NEAR(qGray(drawn.pixel(4, card->height() / 2)), 246, 1);
    // The outline lies between 224 and 232, so the middle, 228, with a tolerance of 5 takes in
    // that range and a little rounding.
    EXPECT_NEAR(qGray(drawn.pixel(0, card->height() / 2)), 228, 5);
    shown->resize(560, shown->sizeHint().height());
    settle();
    EXPECT_TRUE(shown->grab().save(
        quillmere::testing::renderFile(QStringLiteral("settings-claude-account-connection.png"))));
}

struct CheckLookCase {
    const char* name;
    bool dark;
};

const CheckLookCase kCheckLookCases[] = {{"Light", false}, {"Dark", true}};

class AccountCheckButtonTest : public ClaudeSectionFixture,
                               public ::quillmere::testing::TableRow<CheckLookCase> {};

// While the check runs, the button shows the turning indicator alone, and no text.
TABLE_TEST_P(AccountCheckButtonTest, TurnsWhileTheCheckRuns)
{
    m_home.write(QStringLiteral(".claude-work/settings.json"), "{}");
    model().rebuildAccounts();
    ASSERT_EQ(model().secondaryClaudeVMs().size(), 1);
    // A window in the chosen look, as the settings window is.
    QWidget window;
    // The light case uses the application's own palette, so only the dark one replaces it.
    window.setPalette(GetParam().dark ? kit::darkPalette() : QApplication::palette());
    window.setAutoFillBackground(true);
    const std::unique_ptr<ClaudeSection> shown = section();
    // The section now has two owners, the window as its parent and `shown`. It is declared after
    // the window and so destroyed first, and it then takes itself off the window's list of
    // children before the window deletes them.
    shown->setParent(&window);
    window.resize(560, shown->sizeHint().height());
    shown->resize(window.size());
    window.show();
    auto* check = shown->findChild<system::SymbolButton*>(QStringLiteral("reconnectAccount"));
    ASSERT_NE(check, nullptr);
    // Must be set before the click. Each answer then waits for 5 s of the test's clock, which
    // holds the check in its running state while the button is examined.
    m_extraSecrets.delayReads(5);
    check->click();
    settle();
    ASSERT_TRUE(model().secondaryClaudeVMs().first()->isRunningDoctor());
    EXPECT_FALSE(check->isEnabled());
    EXPECT_EQ(check->text(), QString());
    EXPECT_NE(check->findChild<kit::SpinnerIcon*>(), nullptr);
    ASSERT_FALSE(check->icon().isNull());
    // The button is disabled during the check, so the icon is asked for in that mode; this is the
    // picture the user sees.
    const QImage turning = check->icon().pixmap(QSize(12, 12), QIcon::Disabled).toImage();
    // Counts the pixels that aren't fully transparent and keeps the most opaque one. The arc's
    // smoothed edges are fainter than its middle, so only the strongest pixel tells its real
    // opacity.
    int arc = 0;
    QColor strongest(Qt::transparent);
    for (int y = 0; y < turning.height(); ++y) {
        for (int x = 0; x < turning.width(); ++x) {
            const QColor pixel = turning.pixelColor(x, y);
            arc += pixel.alpha() > 0 ? 1 : 0;
            strongest = pixel.alpha() > strongest.alpha() ? pixel : strongest;
        }
    }
    EXPECT_GT(arc, 10); // the indicator's arc, not an empty icon
    // The account's label is drawn in the window's text colour, light or dark.
    settle();
    const QImage look = window.grab().toImage();
    const auto* card = shown->findChild<QWidget*>(QStringLiteral("accountConnectionCard"));
    ASSERT_NE(card, nullptr);
    QLabel* label = nullptr;
    for (QLabel* candidate : card->findChildren<QLabel*>()) {
        // A label that doesn't match keeps the earlier find, so the result stays null only if no
        // label has this text.
        label = candidate->text() == QStringLiteral("CL2") ? candidate : label;
    }
    ASSERT_NE(label, nullptr);
    // The picture shows the whole window, so the label's place has to be converted to the window's
    // coordinates.
    const QRect labelArea(label->mapTo(&window, QPoint(0, 0)), label->size());
    // Taken inside the card, 4 pixels from its left edge at half its height, because the label
    // lies on the card's fill and not on the bare window.
    const QColor ground = look.pixelColor(card->mapTo(&window, QPoint(4, card->height() / 2)));
    EXPECT_GT(quillmere::testing::textInk(look, labelArea, ground,
                                          window.palette().color(QPalette::WindowText)),
              0.85);
    // In the secondary text colour (the text colour at 60 %), not greyed with the button.
    const QColor text = shown->palette().color(QPalette::Active, QPalette::WindowText);
    EXPECT_EQ(strongest.rgb(), text.rgb());
    // 60 % of 255 is 153; the tolerance of 4 leaves room for rounding while the arc is drawn.
    EXPECT_NEAR(strongest.alpha(), 153, 4);
    settle();
    EXPECT_TRUE(window.grab().save(
        quillmere::testing::renderFile(QStringLiteral("settings-claude-account-checking-%1.png")
                                           .arg(QString::fromLatin1(GetParam().name)))));
    // The check reads the keyring a few times over, each read answered 5 s later.
    for (int read = 0; read < 10 && model().secondaryClaudeVMs().first()->isRunningDoctor();
         ++read) {
        // Each round lets the waiting read be answered, and settle() gives the check the chance to
        // ask for the next one. The limit of ten rounds ends the loop even if the check never
        // does, and the assertion below then reports it.
        m_clock.advance(5);
        settle();
    }
    ASSERT_FALSE(model().secondaryClaudeVMs().first()->isRunningDoctor());
    // Without a saved login the check asks the user to sign in, in a terminal for that folder.
    EXPECT_EQ(model().secondaryClaudeVMs().first()->lastDoctorOutcome(),
              core::ConnectionDoctorOutcome::NeedsLogin);
    EXPECT_EQ(m_extraDesktop.terminals.size(), 1);
    // From here on, everything the running check changed must be undone: the button, its text, the
    // spinner and the icon.
    EXPECT_TRUE(check->isEnabled());
    EXPECT_EQ(check->text(), QStringLiteral("Reconnect"));
    EXPECT_EQ(check->findChild<kit::SpinnerIcon*>(), nullptr);
    EXPECT_FALSE(check->icon().isNull());
    EXPECT_EQ(check->name(), QStringLiteral("stethoscope"));
}

INSTANTIATE_TABLE(Cases, AccountCheckButtonTest, kCheckLookCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(ClaudeSectionFixture, ThePrimaryAccountDecidesTheStatusAndTheBadgeNeverHides)
{
    model();
    const QList<accounts::AppAccount>& accounts = model().accountDiscovery().claudeAccounts();
    const bool primary = std::any_of(accounts.cbegin(), accounts.cend(),
                                     [](const auto& account) { return account.isPrimary; });
    ASSERT_TRUE(primary); // the default folder is always the primary account
    EXPECT_EQ(providerConnectionStatus(model(), ToolID::Claude, true),
              (ProviderConnectionStatus{ProviderConnectionStatus::Dot::green,
                                        QStringLiteral("Connected")}));
    // Only this one flag changes between the two checks, so it alone turns the dot from green to
    // red.
    m_claude->setNeedsSetup(true);
    EXPECT_EQ(providerConnectionStatus(model(), ToolID::Claude, true),
              (ProviderConnectionStatus{ProviderConnectionStatus::Dot::red,
                                        QStringLiteral("Not connected")}));
    // Even an empty subscription type gives a badge with a word in it instead of an empty one.
    m_claude->setSubscriptionType(QString());
    EXPECT_EQ(providerPlanBadge(model(), ToolID::Claude), QStringLiteral("Unknown"));
}

TEST_F(ClaudeSectionFixture, TheHeaderCountFollowsAnExtraAccountAsItConnects)
{
    m_home.write(QStringLiteral(".claude-work/settings.json"), "{}");
    model().rebuildAccounts();
    ASSERT_EQ(model().secondaryClaudeVMs().size(), 1);
    // Made before the extra account connects and not made again, so its text has to follow the
    // model by itself.
    ProviderHeaderRow header(ToolID::Claude, model(), m_preferences);
    // The primary account counts as connected from the start, and the extra one has no usage yet.
    EXPECT_EQ(header.statusText(), QStringLiteral("1 of 2 connected"));
    // Mock data gives the account usage without a sign-in or a network.
    model().secondaryClaudeVMs().first()->setUseMockData(true);
    ASSERT_TRUE(model().secondaryClaudeVMs().first()->hasUsage());
    // Once both are connected, the plain word takes the place of "2 of 2". No settling comes
    // before this, so the text must already be right when the change returns.
    EXPECT_EQ(header.statusText(), QStringLiteral("Connected"));
}

TEST_F(ClaudeSectionFixture, AFetchThatFoundNoNetworkIsNeverShownConnected)
{
    model();
    // The message goes on with a sentence about cached data, but the status shows only its first
    // part, and with an orange dot instead of a red one.
    m_claude->setErrorMessage(QStringLiteral("No internet connection. Showing cached data."));
    EXPECT_EQ(providerConnectionStatus(model(), ToolID::Claude, true),
              (ProviderConnectionStatus{ProviderConnectionStatus::Dot::orange,
                                        QStringLiteral("No internet connection")}));
}

TEST_F(ClaudeSectionFixture, TheModelsEditorFollowsTokenDetailsAndTheCounts)
{
    model();
    m_claude->setShowTokenDetails(false);
    // The counts are there before the section is made, so only the token details switch can be the
    // reason for the missing editor.
    m_claude->setTokenData(claudeSectionCounts(
        {{QStringLiteral("claude-sonnet-4-5"), 7}, {QStringLiteral("claude-opus-4-1"), 2}}));
    const std::unique_ptr<ClaudeSection> shown = section();
    EXPECT_EQ(shown->findChild<ModelBreakdownEditor*>(), nullptr);
    m_claude->setShowTokenDetails(true);
    settle();
    auto* editor = shown->findChild<ModelBreakdownEditor*>();
    ASSERT_NE(editor, nullptr);
    // The summary is the number of models, not the sum of their counts: 7 and 2 give "2", not "9".
    EXPECT_EQ(editor->summaryText(), QStringLiteral("2"));
    // New counts redraw the editor and keep it open.
    editor->setExpanded(true);
    m_claude->setTokenData(claudeSectionCounts({{QStringLiteral("claude-sonnet-4-5"), 8},
                                                {QStringLiteral("claude-opus-4-1"), 2},
                                                {QStringLiteral("claude-haiku-4-5"), 1}}));
    settle();
    // Looked up again because a redraw may replace the editor, and the earlier pointer might then
    // be dangling.
    editor = shown->findChild<ModelBreakdownEditor*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->summaryText(), QStringLiteral("3"));
    EXPECT_TRUE(editor->isExpanded());
    // It sits between the display options and the reset-card switch.
    const QStringList titles = shown->rowTitles();
    // The editor adds no title to the list, so the two titles around it must still be next to each
    // other.
    EXPECT_EQ(titles.indexOf(QStringLiteral("Show token details")) + 1,
              titles.indexOf(QStringLiteral("Show Claude limit reset card")));
}

// Token details alone are not enough: the editor appears only with the first model that has a
// count, and then without the section being made again.
TEST_F(ClaudeSectionFixture, WithoutModelsTheEditorTakesNoRow)
{
    model();
    m_claude->setShowTokenDetails(true);
    const std::unique_ptr<ClaudeSection> shown = section();
    EXPECT_EQ(shown->findChild<ModelBreakdownEditor*>(), nullptr);
    m_claude->setTokenData(claudeSectionCounts({{QStringLiteral("claude-sonnet-4-5"), 1}}));
    settle();
    EXPECT_NE(shown->findChild<ModelBreakdownEditor*>(), nullptr);
}

TEST_F(ClaudeSectionFixture, TheBreakdownIsThePrimaryAccountsCountsWithoutExtraAccounts)
{
    model();
    EXPECT_TRUE(ClaudeSection::modelBreakdown(*m_claude, {}).isEmpty()); // no token data yet
    m_claude->setTokenData(claudeSectionCounts(
        {{QStringLiteral("claude-sonnet-4-5"), 3}, {QStringLiteral("claude-opus-4-1"), 4}}));
    // The map sorts by model name, so the order in which the counts were given makes no
    // difference.
    EXPECT_EQ(ClaudeSection::modelBreakdown(*m_claude, {}),
              (QMap<QString, qint64>{{QStringLiteral("claude-opus-4-1"), 4},
                                     {QStringLiteral("claude-sonnet-4-5"), 3}}));
}

TEST_F(ClaudeSectionFixture, RendersThePane)
{
    // A fixed font and size keep the picture from changing with the default font of the machine.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(10.0);
    // The font belongs to the whole application, so it is put back at the end, or later tests in
    // the same process would be laid out with it.
    const QFont saved = QApplication::font();
    QApplication::setFont(font);
    model().setEnabledToolIDs({ToolID::Claude});
    view().setSelectedPane(SettingsPane::provider(ToolID::Claude));
    view().show();
    settle();
    QScrollArea* scroll = view().paneScroll();
    ASSERT_NE(scroll, nullptr);
    QWidget* content = scroll->widget();
    const int width = scroll->viewport()->width();
    // Stretches the content to its full height. heightForWidth() is -1 for a widget whose height
    // doesn't depend on its width, and the larger value is then the size hint's height.
    content->resize(width, std::max(content->heightForWidth(width), content->sizeHint().height()));
    settle();
    // Grabs the content and not the view, so the picture also holds what one would otherwise have
    // to scroll to.
    EXPECT_TRUE(content->grab().save(
        quillmere::testing::renderFile(QStringLiteral("settings-provider-claude.png"))));
    // Hidden first, so that no visible window is laid out again when the font changes back.
    view().hide();
    QApplication::setFont(saved);
}

} // namespace
} // namespace quillmere::ui::settings
