/*
 * Checks that copies of a cancellation token share one state and that callbacks reach their
 * context through the event loop: once, on the context's thread, and not after the context is
 * destroyed. The callback tests register with a context object and call processEvents() to deliver
 * what was queued.
 */
#include "base/CancellationToken.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace quillmere::base {
namespace {

TEST(CancellationTokenTest, CopiesShareOneState)
{
    const CancellationToken token;
    const CancellationToken copy = token;
    EXPECT_FALSE(token.isCancelled());
    copy.cancel();
    EXPECT_TRUE(token.isCancelled());
    // A fresh token has a state of its own; one shared by all tokens would already be cancelled
    // here.
    EXPECT_FALSE(CancellationToken().isCancelled());
}

TEST(CancellationTokenTest, CallsBackOnceThroughTheEventLoop)
{
    const CancellationToken token;
    QObject context;
    int calls = 0;
    token.onCancelled(&context, [&calls] { ++calls; });
    token.cancel();
    token.cancel();
    EXPECT_EQ(calls, 0); // never from inside cancel()
    QCoreApplication::processEvents();
    // The second pass would deliver a callback that the repeated cancel() had queued late.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
}

TEST(CancellationTokenTest, CallsBackWhenAlreadyCancelled)
{
    CancellationToken token;
    token.cancel();
    // Registered after cancel(), so the registration itself has to queue the call.
    QObject context;
    bool called = false;
    token.onCancelled(&context, [&called] { called = true; });
    QCoreApplication::processEvents();
    EXPECT_TRUE(called);
}

TEST(CancellationTokenTest, CallsNothingAfterTheContextIsGone)
{
    const CancellationToken token;
    bool called = false;
    auto context = std::make_unique<QObject>();
    token.onCancelled(context.get(), [&called] { called = true; });
    token.cancel();  // queued for the context...
    context.reset(); // ...which dies before the event loop runs
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

TEST(CancellationTokenTest, CancelFromAnotherThreadCallsBackOnTheContextThread)
{
    const CancellationToken token;
    QObject context;
    // Stays null if the callback never runs, so the last comparison fails then too.
    QThread* callbackThread = nullptr;
    token.onCancelled(&context, [&callbackThread] { callbackThread = QThread::currentThread(); });
    // The thread works on its own copy of the token. join() makes sure cancel() has returned
    // before the events are processed, so the callback is already queued by then.
    std::thread([token] { token.cancel(); }).join();
    QCoreApplication::processEvents();
    EXPECT_EQ(callbackThread, QThread::currentThread());
}

} // namespace
} // namespace quillmere::base
