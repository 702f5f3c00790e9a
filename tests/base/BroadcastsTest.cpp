#include "base/Broadcasts.h"

#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace quillmere::base {
namespace {

TEST(BroadcastsTest, PostFromAWorkerThreadArrivesOnTheMainThread)
{
    Broadcasts& broadcasts = Broadcasts::instance();
    QStringList names;
    bool wokeOnMainThread = false;
    QEventLoop loop;
    QObject::connect(&broadcasts, &Broadcasts::posted, &loop,
                     [&](const QString& name) { names.append(name); });
    QObject::connect(&broadcasts, &Broadcasts::systemDidWake, &loop, [&] {
        wokeOnMainThread = QThread::currentThread() == loop.thread();
        loop.quit();
    });

    const std::unique_ptr<QThread> worker(QThread::create([&broadcasts] {
        broadcasts.post(QStringLiteral("QM.other"));
        broadcasts.post(kSystemDidWake);
    }));
    worker->start();
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    worker->wait();

    EXPECT_TRUE(wokeOnMainThread);
    EXPECT_EQ(names, (QStringList{QStringLiteral("QM.other"), QString(kSystemDidWake)}));
}

TEST(BroadcastsTest, PostIsDeliveredLaterNotDuringTheCall)
{
    bool delivered = false;
    QEventLoop loop;
    QObject::connect(&Broadcasts::instance(), &Broadcasts::networkDidBecomeAvailable, &loop, [&] {
        delivered = true;
        loop.quit();
    });
    Broadcasts::instance().post(kNetworkDidBecomeAvailable);
    EXPECT_FALSE(delivered);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(delivered);
}

} // namespace
} // namespace quillmere::base
