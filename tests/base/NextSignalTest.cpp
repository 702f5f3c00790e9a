#include "base/NextSignal.h"

#include "base/Detached.h"
#include "support/Patience.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

namespace quillmere::base {
namespace {

class NextSignalSource : public QObject {
    Q_OBJECT

Q_SIGNALS:
    void fired();
};

void drainNextSignalEvents()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
}

TEST(NextSignalTest, TwoEmissionsBeforeTheLoopResumeTheWaiterOnce)
{
    NextSignalSource source;
    auto resumes = std::make_shared<int>(0);
    startDetached([&source, resumes]() -> QCoro::Task<> {
        co_await nextSignal(&source, &NextSignalSource::fired);
        ++*resumes;
    });
    Q_EMIT source.fired();
    Q_EMIT source.fired();
    // The waiter resumes from the event loop, not inside the emission.
    EXPECT_EQ(*resumes, 0);
    drainNextSignalEvents();
    EXPECT_EQ(*resumes, 1);
    // Done waiting: later emissions find nobody.
    Q_EMIT source.fired();
    drainNextSignalEvents();
    EXPECT_EQ(*resumes, 1);
}

// Qt's own signals carry a private tag and arguments; the queued call must not touch them.
TEST(NextSignalTest, ASignalWithArgumentsAndAPrivateTagResumesTheWaiter)
{
    QObject source;
    auto resumes = std::make_shared<int>(0);
    startDetached([&source, resumes]() -> QCoro::Task<> {
        co_await nextSignal(&source, &QObject::objectNameChanged);
        ++*resumes;
    });
    source.setObjectName(QStringLiteral("renamed"));
    drainNextSignalEvents();
    EXPECT_EQ(*resumes, 1);
}

TEST(NextSignalTest, AGoneObjectIsNotWaitedFor)
{
    auto resumes = std::make_shared<int>(0);
    NextSignalSource* gone = nullptr;
    startDetached([gone, resumes]() -> QCoro::Task<> {
        co_await nextSignal(gone, &NextSignalSource::fired);
        ++*resumes;
    });
    EXPECT_EQ(*resumes, 1);
}

// What each resume of a timed wait said: true for the signal, false for the time-out.
using Outcomes = std::shared_ptr<std::vector<bool>>;

void waitTimed(NextSignalSource* source, std::chrono::milliseconds timeout,
               const Outcomes& outcomes)
{
    startDetached([source, timeout, outcomes]() -> QCoro::Task<> {
        const bool fired = co_await nextSignal(source, &NextSignalSource::fired, timeout);
        outcomes->push_back(fired);
    });
}

// Runs the loop until `outcomes` holds a resume, then a few turns more for any second one.
void drainUntilResumed(const Outcomes& outcomes)
{
    QElapsedTimer patience;
    patience.start();
    while (outcomes->empty() && patience.elapsed() < quillmere::testing::kPatienceMs) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    drainNextSignalEvents();
}

TEST(NextSignalTest, TwoEmissionsBeforeTheLoopResumeATimedWaiterOnce)
{
    NextSignalSource source;
    const auto outcomes = std::make_shared<std::vector<bool>>();
    waitTimed(&source, std::chrono::hours(1), outcomes);
    Q_EMIT source.fired();
    Q_EMIT source.fired();
    EXPECT_TRUE(outcomes->empty());
    drainNextSignalEvents();
    EXPECT_EQ(*outcomes, std::vector<bool>{true});
}

TEST(NextSignalTest, ATimedWaitWithoutTheSignalEndsAtItsTimeOut)
{
    NextSignalSource source;
    const auto outcomes = std::make_shared<std::vector<bool>>();
    waitTimed(&source, std::chrono::milliseconds(0), outcomes);
    drainUntilResumed(outcomes);
    EXPECT_EQ(*outcomes, std::vector<bool>{false});
    // Done waiting: a late emission finds nobody.
    Q_EMIT source.fired();
    drainNextSignalEvents();
    EXPECT_EQ(*outcomes, std::vector<bool>{false});
}

// The emission's queued call and the due time-out meet in one turn of the loop: whichever runs
// first resumes the waiter, and the other finds it resumed.
TEST(NextSignalTest, AnEmissionAndATimeOutTogetherResumeTheWaiterOnce)
{
    NextSignalSource source;
    const auto outcomes = std::make_shared<std::vector<bool>>();
    waitTimed(&source, std::chrono::milliseconds(0), outcomes);
    Q_EMIT source.fired();
    Q_EMIT source.fired();
    drainUntilResumed(outcomes);
    EXPECT_EQ(outcomes->size(), 1U);
}

TEST(NextSignalTest, ATimedWaitOutlivesItsObjectUntilTheTimeOut)
{
    auto source = std::make_unique<NextSignalSource>();
    const auto outcomes = std::make_shared<std::vector<bool>>();
    waitTimed(source.get(), std::chrono::milliseconds(0), outcomes);
    source.reset();
    drainUntilResumed(outcomes);
    EXPECT_EQ(*outcomes, std::vector<bool>{false});
}

TEST(NextSignalTest, AGoneObjectEndsATimedWaitAtOnce)
{
    const auto outcomes = std::make_shared<std::vector<bool>>();
    waitTimed(nullptr, std::chrono::hours(1), outcomes);
    EXPECT_EQ(*outcomes, std::vector<bool>{false});
}

} // namespace
} // namespace quillmere::base

#include "NextSignalTest.moc"
