/*
 * Follows one sign-in through the button row, from idle to waiting and back. The action given to
 * the control is a coroutine that stays suspended until the test renames an object, so the waiting
 * state lasts exactly as long as the test wants. The widgets are looked up once, and the same
 * pointers are checked in each of the three states.
 */
#include "ui/popover/CursorSignInButton.h"

#include "base/Clock.h"
#include "base/NextSignal.h"
#include "providers/cursor/CursorSignInService.h"
#include "support/TestPaths.h"
#include "ui/kit/ProgressSpinner.h"

#include <QCoreApplication>
#include <QImage>
#include <QObject>
#include <QPushButton>

#include <gtest/gtest.h>

#include <optional>

namespace quillmere::ui::popover {
namespace {

// While a sign-in runs the row shows the sign-in button, disabled, a small turning spinner and
// Cancel; Copy link waits until the sign-in has ended.
TEST(CursorSignInButtonTest, ASpinnerAndCancelStandInTheRowWhileItWaits)
{
    base::ManualClock clock;
    providers::cursor::CursorSignInService service{clock};
    // Declared before the control because the action captures it by reference and may still be
    // waiting on it.
    QObject gate; // the sign-in ends when its name changes
    CursorSignInButton control(
        QStringLiteral("Sign in again"), QStringLiteral("Opens cursor.com."), true,
        [&gate](bool) -> QCoro::Task<std::optional<QString>> {
            co_await base::nextSignal(&gate, &QObject::objectNameChanged);
            co_return std::nullopt;
        },
        service);
    // isVisible() is true only for a child of a shown window, so the checks below need this.
    control.show();
    const auto* spinner = control.findChild<kit::ProgressSpinner*>();
    ASSERT_NE(spinner, nullptr);
    const auto* signIn = control.findChild<QPushButton*>(QStringLiteral("signIn"));
    const auto* copy = control.findChild<QPushButton*>(QStringLiteral("copyLink"));
    const auto* cancel = control.findChild<QPushButton*>(QStringLiteral("cancel"));
    ASSERT_TRUE(signIn && copy && cancel);
    EXPECT_FALSE(spinner->isVisible());
    EXPECT_FALSE(cancel->isVisible());
    EXPECT_TRUE(copy->isVisible());

    // The row must already be in its waiting state when start returns; no events are processed
    // before the checks.
    control.start(false);
    EXPECT_TRUE(control.isWaiting());
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_TRUE(spinner->isTurning());
    EXPECT_LE(spinner->width(), 16);
    EXPECT_TRUE(cancel->isVisible());
    EXPECT_FALSE(copy->isVisible());
    EXPECT_FALSE(signIn->isEnabled());
    control.resize(360, control.heightForWidth(360));
    control.grab().toImage().save(
        quillmere::testing::renderFile(QStringLiteral("cursor-sign-in-waiting.png")));

    // The signal is sent only when the name really changes, here from empty. Processing events
    // afterwards lets any queued part of the sign-in's end run before the checks.
    gate.setObjectName(QStringLiteral("signed in"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(control.isWaiting());
    EXPECT_FALSE(spinner->isVisible());
    EXPECT_FALSE(spinner->isTurning());
    EXPECT_FALSE(cancel->isVisible());
    EXPECT_TRUE(copy->isVisible());
    EXPECT_TRUE(signIn->isEnabled());
}

} // namespace
} // namespace quillmere::ui::popover
