/*
 * Each waiting connection has an entry in m_waiting and a detached coroutine that sleeps on the
 * clock. Whichever comes first, settle(), dropOldest() or the elapsed sleep, takes the entry out,
 * so m_drop runs at most once per entry. Both drop paths go through expire(), which relies on
 * settle() to tell whether the connection still waits.
 */
#include "platform/RequestDeadlines.h"

#include "base/Clock.h"
#include "base/Detached.h"

#include <QPointer>

#include <algorithm>

namespace quillmere::platform {

RequestDeadlines::RequestDeadlines(base::Clock& clock, Drop drop, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_drop(std::move(drop))
{
}

RequestDeadlines::~RequestDeadlines()
{
    for (const Waiting& waiting : m_waiting) {
        waiting.deadline.cancel();
    }
}

void RequestDeadlines::start(QObject* connection)
{
    const base::CancellationToken deadline;
    m_waiting.push_back({connection, deadline});
    const QPointer<RequestDeadlines> self(this);
    const QPointer<QObject> watched(connection);
    base::startDetached([self, watched, clock = &m_clock, deadline]() -> QCoro::Task<> {
        const bool elapsed = co_await clock->sleep(kRequestSeconds, deadline);
        // Either object may be destroyed during the sleep; its QPointer is then null and nothing
        // is dropped.
        if (elapsed && !deadline.isCancelled() && self && watched) {
            self->expire(watched);
        }
    });
}

bool RequestDeadlines::settle(QObject* connection)
{
    const auto found =
        std::find_if(m_waiting.begin(), m_waiting.end(), [connection](const Waiting& waiting) {
            return waiting.connection == connection;
        });
    if (found == m_waiting.end()) {
        return false;
    }
    found->deadline.cancel();
    m_waiting.erase(found);
    return true;
}

bool RequestDeadlines::dropOldest()
{
    if (m_waiting.empty()) {
        return false;
    }
    expire(m_waiting.front().connection);
    return true;
}

void RequestDeadlines::expire(QObject* connection)
{
    // The entry goes before m_drop runs, so a drop that calls settle() finds it already gone.
    if (settle(connection)) {
        m_drop(connection);
    }
}

} // namespace quillmere::platform
