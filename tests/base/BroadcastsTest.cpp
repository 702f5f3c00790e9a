/*
 * Checks how the process-wide `Broadcasts` object turns posted names into signals: a general one
 * for each name, one with keys, and separate ones for known system events. Posts are queued, so
 * each test has to let events run before it looks at the results. The receivers are locals used as
 * connection context, which drops their connections at the end of a test although the singleton
 * lives on.
 */
#include "base/Broadcasts.h"

#include "support/Patience.h"

#include <QCoreApplication>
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
    // Ends the wait if the wake signal does not come, so the test fails at the expectations
    // instead of hanging.
    QTimer::singleShot(quillmere::testing::kPatienceMs, &loop, &QEventLoop::quit);
    loop.exec();
    // The thread has to finish before its `QThread` is destroyed.
    worker->wait();

    EXPECT_TRUE(wokeOnMainThread);
    // The wake event arrives under its name as well as by its own signal, and the posting order is
    // kept.
    EXPECT_EQ(names, (QStringList{QStringLiteral("QM.other"), QString(kSystemDidWake)}));
}

TEST(BroadcastsTest, KeyedPostCarriesItsKeysAndNamesTheSettingsSync)
{
    Broadcasts& broadcasts = Broadcasts::instance();
    QObject receiver;
    QList<QPair<QString, QSet<QString>>> keyed;
    QList<QSet<QString>> settings;
    QObject::connect(&broadcasts, &Broadcasts::postedWithKeys, &receiver,
                     [&](const QString& name, const QSet<QString>& keys) {
                         keyed.append({name, keys});
                     });
    QObject::connect(&broadcasts, &Broadcasts::settingsDidChange, &receiver,
                     [&](const QSet<QString>& keys) { settings.append(keys); });
    const QSet<QString> keys{QStringLiteral("QM.enabledTools"), QStringLiteral("QM.toolOrder")};
    broadcasts.post(QStringLiteral("QM.other"), {QStringLiteral("a")});
    broadcasts.post(QString(kSettingsDidChange), keys);
    // Delivers the queued posts without an event loop; before this both lists are still empty.
    QCoreApplication::sendPostedEvents();

    ASSERT_EQ(keyed.size(), 2);
    EXPECT_EQ(keyed[0].second, QSet<QString>{QStringLiteral("a")});
    EXPECT_EQ(keyed[1].first, QString(kSettingsDidChange));
    // Just one entry: the keys of "QM.other" must not reach the settings signal.
    EXPECT_EQ(settings, QList<QSet<QString>>{keys});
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
    // `post` has returned and no loop has run yet, so a direct call of the handler would show
    // here.
    EXPECT_FALSE(delivered);
    QTimer::singleShot(quillmere::testing::kPatienceMs, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(delivered);
}

} // namespace
} // namespace quillmere::base
