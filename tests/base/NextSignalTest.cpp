#include "base/NextSignal.h"

#include "base/Detached.h"

#include <QCoreApplication>
#include <QCoroTask>

#include <gtest/gtest.h>

#include <memory>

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

} // namespace
} // namespace quillmere::base

#include "NextSignalTest.moc"
