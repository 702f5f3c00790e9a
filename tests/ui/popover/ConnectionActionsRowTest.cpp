/*
 * Checks the row of reconnect, disconnect and sign-in buttons together with the line that reports
 * what the connection doctor found. Tables drive the fixed mapping from outcome to message, symbol
 * and colour, and the rules for which parts show in which state. The tests build a row from
 * coroutine actions, push a state in with setState and then read the child widgets by object name,
 * so those names are part of what is tested. The fade tests depend on the order of setState calls,
 * because the row compares the new state with the one before.
 */
#include "ui/popover/ConnectionActionsRow.h"

#include "support/TableTest.h"
#include "system/Symbols.h"

#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>

#include <gtest/gtest.h>

#include <string>

namespace quillmere::ui::popover {
namespace {

// One outcome and what the row must say about it; good picks both the expected symbol and the
// expected colour.
struct OutcomeCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only characters
    // GoogleTest accepts there.
    const char* name;
    core::ConnectionDoctorOutcome outcome;
    const char* message;
    bool good;
};

// Both tests of DoctorOutcomeTest run over these rows: one asks the free functions, the other the
// labels of a real row.
const OutcomeCase kOutcomeCases[] = {
    {"Healthy", core::ConnectionDoctorOutcome::Healthy, "Connection healthy, nothing to fix", true},
    {"Repaired", core::ConnectionDoctorOutcome::Repaired, "Reconnected", true},
    {"NeedsLogin", core::ConnectionDoctorOutcome::NeedsLogin,
     "Couldn't fix automatically. Please sign in again", false},
    {"RateLimited", core::ConnectionDoctorOutcome::RateLimited,
     "Rate-limited right now. Try again shortly", false},
    {"CoolingDown", core::ConnectionDoctorOutcome::CoolingDown, "Just checked. Give it a moment",
     false},
    {"Offline", core::ConnectionDoctorOutcome::Offline,
     "No internet connection. Check your network", false},
};

class DoctorOutcomeTest : public ::quillmere::testing::TableTest<OutcomeCase> {};

TABLE_TEST_P(DoctorOutcomeTest, HasItsMessageAndColour)
{
    const OutcomeCase& c = GetParam();
    EXPECT_EQ(message(c.outcome), QString::fromUtf8(c.message));
    EXPECT_EQ(isGood(c.outcome), c.good);
    EXPECT_EQ(symbolName(c.outcome), c.good ? QStringLiteral("checkmark.circle.fill")
                                            : QStringLiteral("exclamationmark.triangle.fill"));
}

INSTANTIATE_TABLE(Cases, DoctorOutcomeTest, kOutcomeCases,
                  [](const auto& c) { return std::string(c.param.name); });

// The co_return makes this a coroutine although it has nothing to wait for, so it fits where the
// row expects an action that returns a task.
QCoro::Task<> nothing()
{
    co_return;
}

struct RowCase {
    const char* name;
    bool running;
    std::optional<core::ConnectionDoctorOutcome> outcome;
    // Whether the row is given a sign-in action at all; without one the button stays hidden even
    // for NeedsLogin.
    bool withSignIn;
    bool outcomeShown;
    bool signInShown;
};

// Sign-in shows only when three things hold together: nothing runs, the outcome is NeedsLogin and
// an action was given. The last three rows each change one part of that.
const RowCase kRowCases[] = {
    {"Idle", false, std::nullopt, true, false, false},
    {"RunningHidesTheOutcome", true, core::ConnectionDoctorOutcome::Repaired, true, false, false},
    {"NeedsLoginOffersSignIn", false, core::ConnectionDoctorOutcome::NeedsLogin, true, true, true},
    {"NeedsLoginWithoutSignIn", false, core::ConnectionDoctorOutcome::NeedsLogin, false, true,
     false},
    {"OfflineNoSignIn", false, core::ConnectionDoctorOutcome::Offline, true, true, false},
};

class ConnectionActionsRowTest : public ::quillmere::testing::TableTest<RowCase> {};

TABLE_TEST_P(ConnectionActionsRowTest, ShowsWhatItsInputsSay)
{
    const RowCase& c = GetParam();
    // The cast gives both branches of the conditional one type; a null action tells the row that
    // it has no sign-in to offer.
    ConnectionActionsRow row(nothing, nothing,
                             c.withSignIn ? ConnectionActionsRow::Action(nothing) : nullptr);
    row.setState(c.running, c.outcome);
    auto* reconnect = row.findChild<QPushButton*>(QStringLiteral("reconnect"));
    EXPECT_EQ(reconnect->isEnabled(), !c.running);
    EXPECT_EQ(reconnect->text(),
              c.running ? QStringLiteral("Checking\u2026") : QStringLiteral("Reconnect"));
    // The row is never shown on screen, so isVisible() would be false for its children in any
    // case. isVisibleTo asks whether the child would show if the row did.
    EXPECT_EQ(row.findChild<QWidget*>(QStringLiteral("outcome"))->isVisibleTo(&row),
              c.outcomeShown);
    EXPECT_EQ(row.findChild<QPushButton*>(QStringLiteral("signIn"))->isVisibleTo(&row),
              c.signInShown);
}

INSTANTIATE_TABLE(Cases, ConnectionActionsRowTest, kRowCases,
                  [](const auto& c) { return std::string(c.param.name); });

// The outcome line: the outcome's symbol and its message in 11 points, both in its colour.
TABLE_TEST_P(DoctorOutcomeTest, TheLineDrawsItsSymbolAndMessage)
{
    const OutcomeCase& c = GetParam();
    ConnectionActionsRow row(nothing, nothing, nullptr);
    row.setState(false, c.outcome);
    const auto* symbol = row.findChild<system::SymbolView*>(QStringLiteral("symbol"));
    ASSERT_NE(symbol, nullptr);
    // Green for a good outcome, orange for the others. The symbol and the text are both compared
    // with this one value.
    const QColor colour = c.good ? QColor(52, 199, 89) : QColor(255, 149, 0);
    EXPECT_EQ(symbol->name(), c.good ? QStringLiteral("checkmark.circle.fill")
                                     : QStringLiteral("exclamationmark.triangle.fill"));
    EXPECT_EQ(symbol->color(), colour);
    const auto* text = row.findChild<QLabel*>(QStringLiteral("message"));
    EXPECT_EQ(text->text(), QString::fromUtf8(c.message));
    EXPECT_EQ(text->palette().color(QPalette::WindowText), colour);
    EXPECT_EQ(text->font().pointSizeF(), 11.0);
    EXPECT_TRUE(text->wordWrap());
}

TEST(ConnectionActionsRowLookTest, ButtonsCarryTheirSymbolAndThirteenPointText)
{
    ConnectionActionsRow row(nothing, nothing, nullptr);
    auto* reconnect = row.findChild<QPushButton*>(QStringLiteral("reconnect"));
    auto* disconnect = row.findChild<QPushButton*>(QStringLiteral("disconnect"));
    EXPECT_FALSE(reconnect->icon().isNull()); // the stethoscope
    for (const QPushButton* button : {reconnect, disconnect}) {
        EXPECT_EQ(button->font().pointSizeF(), 13.0);
        EXPECT_EQ(button->font().weight(), QFont::Medium);
    }
    // The accent comes from the row's own palette, so the check holds under any desktop theme.
    // HexArgb writes the alpha too, as #AARRGGBB, and the style sheet must use the same form.
    const QColor accent = row.palette().color(QPalette::Highlight);
    EXPECT_TRUE(
        reconnect->styleSheet().contains(QStringLiteral("color: ") + accent.name(QColor::HexArgb)));
}

// When the doctor ends with an outcome, the line fades in over 0.2 s; an outcome that arrives
// while nothing runs shows at once.
TEST(ConnectionActionsRowFadeTest, TheLineFadesOnlyAsTheDoctorStartsOrEnds)
{
    ConnectionActionsRow row(nothing, nothing, nullptr);
    QWidget* line = row.findChild<QWidget*>(QStringLiteral("outcome"));
    // The outcome is already set while the doctor runs, which keeps the line hidden; the next call
    // changes only the running flag and so starts the fade.
    row.setState(true, core::ConnectionDoctorOutcome::Repaired);
    row.setState(false, core::ConnectionDoctorOutcome::Repaired);
    EXPECT_TRUE(line->isVisibleTo(&row));
    // No event loop has run since the fade began, so it still stands at its first value. Setting
    // the animation's time by hand below reaches the end without waiting.
    EXPECT_EQ(row.outcomeOpacity(), 0.0);
    EXPECT_EQ(row.outcomeFade().state(), QAbstractAnimation::Running);
    EXPECT_EQ(row.outcomeFade().duration(), 200);
    EXPECT_EQ(row.outcomeFade().easingCurve().type(), QEasingCurve::InOutQuad);
    row.outcomeFade().setCurrentTime(200);
    EXPECT_EQ(row.outcomeOpacity(), 1.0);

    // Starting again: the line fades out and then leaves.
    row.setState(true, core::ConnectionDoctorOutcome::Repaired);
    // The line has to stay visible during the fade out; hiding it at once would leave nothing to
    // fade.
    EXPECT_TRUE(line->isVisibleTo(&row));
    row.outcomeFade().setCurrentTime(200);
    EXPECT_FALSE(line->isVisibleTo(&row));

    // Ends the run without an outcome first, so that CoolingDown arrives while nothing runs and
    // takes the path without a fade.
    row.setState(false, std::nullopt);
    row.setState(false, core::ConnectionDoctorOutcome::CoolingDown);
    EXPECT_TRUE(line->isVisibleTo(&row));
    EXPECT_EQ(row.outcomeOpacity(), 1.0);
    EXPECT_NE(row.outcomeFade().state(), QAbstractAnimation::Running);
}

TEST(ConnectionActionsRowPressTest, DisconnectRunsWhileTheDoctorRuns)
{
    bool signedOut = false;
    ConnectionActionsRow row(
        nothing,
        [&signedOut]() -> QCoro::Task<> {
            signedOut = true;
            co_return;
        },
        nullptr);
    // click() does nothing on a disabled button, so the flag can only be set if disconnect stays
    // enabled during a run.
    row.setState(true, std::nullopt);
    row.findChild<QPushButton*>(QStringLiteral("disconnect"))->click();
    EXPECT_TRUE(signedOut);
}

} // namespace
} // namespace quillmere::ui::popover
