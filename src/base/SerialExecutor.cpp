#include "base/SerialExecutor.h"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace quillmere::base {

// The thread and its queue. A plain thread rather than a QThreadPool: a pool lets a blocking
// wait on a future run the queued work on the waiting thread, out of order.
class SerialExecutor::Worker {
public:
    explicit Worker(const QString& name)
        : m_thread([this, threadName = name.left(15).toUtf8()] {
            // Shown by top and debuggers; Linux allows 15 bytes.
            pthread_setname_np(pthread_self(), threadName.constData());
            work();
        })
    {
    }

    ~Worker()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

    void enqueue(std::function<void()> job)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(job));
        }
        m_wake.notify_one();
    }

private:
    void work()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
                // Stopping still drains what was submitted before.
                if (m_queue.empty()) {
                    return;
                }
                job = std::move(m_queue.front());
                m_queue.pop_front();
            }
            job();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue; // guarded by m_mutex
    bool m_stopping = false;                   // guarded by m_mutex
    std::thread m_thread;                      // last: starts once the rest exists
};

SerialExecutor::SerialExecutor(const QString& name)
    : m_name(name)
{
}

SerialExecutor::~SerialExecutor() = default;

void SerialExecutor::enqueue(std::function<void()> job)
{
    if (!m_worker) {
        m_worker = std::make_unique<Worker>(m_name);
    }
    m_worker->enqueue(std::move(job));
}

} // namespace quillmere::base
