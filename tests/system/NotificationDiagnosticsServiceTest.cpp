/*
 * Drives a NotificationDiagnosticsService with its surroundings under the test's control: a probe
 * coroutine answers from a flag, a manual clock decides when a delayed answer arrives, and a
 * recording center keeps the requests that are added. The tests start the service's coroutines,
 * move the clock while a look is asleep, then wait for the tasks and compare status, generation,
 * last result or console lines. The service has read the flag once by the time a test body begins,
 * so the bodies start from an authorized status and have to refresh after changing the flag.
 */
#include "system/NotificationDiagnosticsService.h"

#include "base/Clock.h"
#include "platform/LogCapture.h"
#include "system/NotificationRequest.h"
#include "system/RecordingNotificationCenter.h"

#include <QCoroTask>

#include <gtest/gtest.h>

#include <memory>

namespace quillmere::system {
namespace {

using Status = NotificationDiagnosticsService::AuthorizationStatus;
using Kind = NotificationDiagnosticsService::LastResult::Kind;

// A notification service that is running or not, answering each look after `delay` seconds
// of the test's clock (0: at once), and counting the looks.
class NotificationDiagnosticsServiceTest : public ::testing::Test {
protected:
    NotificationDiagnosticsServiceTest()
    {
        // The probe reads the fixture's members on each call, so a test changes later answers by
        // assigning `running` or `delay`. Default member initializers run before this body, so
        // even a look made during construction finds `running` true and `delay` 0.
        service = std::make_unique<NotificationDiagnosticsService>([this]() -> QCoro::Task<bool> {
            ++looks;
            // The answer is fixed before the sleep: a look reports the state at its start, however
            // long it takes. The test of an older read needs this to hold a false answer while
            // `running` is already true again.
            const bool answer = running;
            if (delay > 0) {
                co_await clock.sleep(delay);
            }
            co_return answer;
        });
        service->setClock(&clock);
        service->setNotificationCenter(&center);
    }

    system::NotificationRequest notice(const QString& identifier) const
    {
        // The last value is the delivery date, left empty here; the scheduler's tests put a clock
        // time in the same place.
        return {identifier, QStringLiteral("Codex"), {}, QStringLiteral("Done"), {}, std::nullopt};
    }

    base::ManualClock clock;
    // Built from `clock`, so it has to be declared after it.
    system::RecordingNotificationCenter center{clock};
    bool running = true;
    double delay = 0;
    int looks = 0;
    // Declared last and so destroyed first, while the clock and center it was given pointers to
    // still exist.
    std::unique_ptr<NotificationDiagnosticsService> service;
};

TEST_F(NotificationDiagnosticsServiceTest, ARunningServiceReadsAsAuthorized)
{
    EXPECT_EQ(service->authorizationStatus(), Status::authorized);
    running = false;
    // Changing the flag does not reach the service by itself. The refresh makes it look again, and
    // a service that is not running reads as notDetermined, not as denied.
    QCoro::waitFor(service->refreshAuthorizationStatus(false));
    EXPECT_EQ(service->authorizationStatus(), Status::notDetermined);
}

TEST_F(NotificationDiagnosticsServiceTest, ARecordedAnswerIsKeptWithItsTime)
{
    QCoro::waitFor(service->requestAuthorization(7, true));
    EXPECT_EQ(service->lastResult().kind, Kind::authGranted);
    EXPECT_EQ(service->lastEventAt(), clock.now());

    running = false;
    // Had this answer been recorded, the kind would turn to authDenied, since `running` is now
    // false. The same state with true as second argument does so just below.
    QCoro::waitFor(service->requestAuthorization(6, false));
    EXPECT_EQ(service->lastResult().kind, Kind::authGranted); // not recorded
    QCoro::waitFor(service->requestAuthorization(7, true));
    EXPECT_EQ(service->lastResult().kind, Kind::authDenied);
}

TEST_F(NotificationDiagnosticsServiceTest, ARefreshWritesALineOnlyWhenWhatItReadChanged)
{
    // The first read, at creation, wrote its line already.
    const platform::LogCapture console("quillmere.console");
    QCoro::waitFor(service->refreshAuthorizationStatus(false));
    QCoro::waitFor(service->refreshAuthorizationStatus(false));
    running = false;
    QCoro::waitFor(service->refreshAuthorizationStatus(false));
    QCoro::waitFor(service->refreshAuthorizationStatus(false));
    running = true;
    QCoro::waitFor(service->refreshAuthorizationStatus(false));
    // The five refreshes read true, true, false, false, true. Only the third and the fifth differ
    // from the read before them, so two lines are expected.
    EXPECT_EQ(console.messages(),
              QStringList({QStringLiteral("🔔 [Notifications] Status refresh: Not determined "
                                          "(never asked) | alertSetting=0 soundSetting=0"),
                           QStringLiteral("🔔 [Notifications] Status refresh: Authorized | "
                                          "alertSetting=2 soundSetting=2")}));
}

TEST_F(NotificationDiagnosticsServiceTest, AGrantRaisesTheGenerationAndDropsAnOlderRead)
{
    // The grant has to change the status to raise the generation, so the test first brings it down
    // to notDetermined.
    running = false;
    QCoro::waitFor(service->refreshAuthorizationStatus(false));
    ASSERT_EQ(service->authorizationStatus(), Status::notDetermined);

    delay = 5;
    // A QCoro task runs at once up to its first suspension, so this look has already taken its
    // false answer and now sleeps for 5 seconds of the manual clock.
    QCoro::Task<> staleRead = service->refreshAuthorizationStatus(false); // reads "not running"
    running = true;
    // The grant makes its own look. With the delay still at 5 it would sleep on a clock that
    // nobody moves, and the wait below would not return.
    delay = 0;
    QCoro::Task<> grant = service->requestAuthorization(7, true);
    QCoro::waitFor(grant);
    EXPECT_EQ(service->answerGeneration(), 1);
    EXPECT_EQ(service->authorizationStatus(), Status::authorized);

    // Only now does the older read wake, carrying false. If it were applied, the status would fall
    // back to notDetermined although the grant came later.
    clock.advance(5);
    QCoro::waitFor(staleRead);
    EXPECT_EQ(service->authorizationStatus(), Status::authorized);
}

TEST_F(NotificationDiagnosticsServiceTest, AGrantOnAnAuthorizedStatusLeavesTheGeneration)
{
    ASSERT_EQ(service->authorizationStatus(), Status::authorized);
    // The status is already authorized, so this grant changes nothing and the generation stays at
    // 0, against 1 in the test above.
    QCoro::waitFor(service->requestAuthorization(7, true));
    EXPECT_EQ(service->answerGeneration(), 0);
}

TEST_F(NotificationDiagnosticsServiceTest, AlertsWaitingOnOneQuestionAskOnce)
{
    running = false;
    QCoro::waitFor(service->refreshAuthorizationStatus(false));
    delay = 2;
    // Drops the looks made by the fixture and the refresh, so that the counts below belong to the
    // posts alone.
    looks = 0;
    QCoro::Task<> first = service->post(notice(QStringLiteral("a")));
    QCoro::Task<> second = service->post(notice(QStringLiteral("b")));
    EXPECT_EQ(looks, 1); // the second post joined the first one's question
    // The refresh begins its own 2-second look after the question is answered, hence two steps of
    // the clock.
    clock.advance(2);    // the one question
    clock.advance(2);    // its refresh
    QCoro::waitFor(first);
    QCoro::waitFor(second);
    // One look for the shared question and one for the refresh after it, for both posts together.
    EXPECT_EQ(looks, 2);
    ASSERT_EQ(center.added().size(), 2);
    EXPECT_EQ(center.added().at(0).identifier, QStringLiteral("a"));
}

TEST_F(NotificationDiagnosticsServiceTest, WhileOnboardingAsksFirstAlertsAreAddedWithoutAsking)
{
    running = false;
    QCoro::waitFor(service->refreshAuthorizationStatus(false));
    service->onboardingAsksFirst = [] { return true; };
    looks = 0;
    // Left empty until the completion runs, which tells a completion that was not called from one
    // called with a failure.
    std::optional<bool> succeeded;
    QCoro::waitFor(
        service->post(notice(QStringLiteral("a")), [&succeeded](const base::Status& status) {
            succeeded = static_cast<bool>(status);
        }));
    // The status is notDetermined here, the state in which the posts of the test above did ask.
    EXPECT_EQ(looks, 0);
    EXPECT_EQ(center.added().size(), 1);
    EXPECT_EQ(succeeded, true);
}

TEST_F(NotificationDiagnosticsServiceTest, AnAddingErrorGoesToTheCompletion)
{
    // The status is authorized from the start, so the post gets as far as the center, and the
    // center's own words must reach the completion unchanged.
    center.failWith(QStringLiteral("The desktop shows no notices."));
    QString message;
    QCoro::waitFor(
        service->post(notice(QStringLiteral("a")),
                      [&message](const base::Status& status) { message = status.message(); }));
    EXPECT_EQ(message, QStringLiteral("The desktop shows no notices."));
}

TEST(NotificationDiagnosticsStatusTextTest, NamesEveryStatus)
{
    // The function takes a plain number, so one without a name must still give a text: 9 yields
    // "Unknown".
    EXPECT_EQ(NotificationDiagnosticsService::statusText(0),
              QStringLiteral("Not determined (never asked)"));
    EXPECT_EQ(NotificationDiagnosticsService::statusText(2), QStringLiteral("Authorized"));
    EXPECT_EQ(NotificationDiagnosticsService::statusText(4), QStringLiteral("Ephemeral"));
    EXPECT_EQ(NotificationDiagnosticsService::statusText(9), QStringLiteral("Unknown"));
}

} // namespace
} // namespace quillmere::system
