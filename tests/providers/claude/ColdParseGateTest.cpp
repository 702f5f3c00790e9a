#include "providers/claude/ColdParseGate.h"

#include <QCoroTask>
#include <QEventLoop>

#include <gtest/gtest.h>

namespace quillmere::providers::claude {
namespace {

QCoro::Task<> holdAndRecord(ColdParseGate& gate, QList<int>& order, int who)
{
    co_await gate.acquire();
    order.append(who);
}

void runEvents()
{
    QEventLoop loop;
    loop.processEvents(QEventLoop::AllEvents);
    loop.processEvents(QEventLoop::AllEvents);
}

TEST(ColdParseGateTest, LetsOneHolderAtATimeInArrivalOrder)
{
    ColdParseGate gate;
    QList<int> order;
    holdAndRecord(gate, order, 1);
    holdAndRecord(gate, order, 2);
    holdAndRecord(gate, order, 3);
    EXPECT_EQ(order, QList<int>{1});
    gate.release();
    runEvents();
    EXPECT_EQ(order, (QList<int>{1, 2}));
    gate.release();
    runEvents();
    EXPECT_EQ(order, (QList<int>{1, 2, 3}));
    gate.release();
    EXPECT_FALSE(gate.isBusy());
}

TEST(ColdParseGateTest, ACallerArrivingBeforeTheWokenWaiterTakesTheGate)
{
    ColdParseGate gate;
    QList<int> order;
    holdAndRecord(gate, order, 1);
    holdAndRecord(gate, order, 2);
    gate.release();
    holdAndRecord(gate, order, 3); // before the woken waiter's turn
    runEvents();
    EXPECT_EQ(order, (QList<int>{1, 3}));
    gate.release();
    runEvents();
    EXPECT_EQ(order, (QList<int>{1, 3, 2}));
    gate.release();
}

TEST(ColdParseGateTest, ReleaseOfAFreeGateLeavesItFree)
{
    ColdParseGate gate;
    gate.release();
    QList<int> order;
    holdAndRecord(gate, order, 1);
    EXPECT_EQ(order, QList<int>{1});
    gate.release();
}

} // namespace
} // namespace quillmere::providers::claude
