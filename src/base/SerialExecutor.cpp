#include "base/SerialExecutor.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace quillmere::base {

namespace {

// A worker's queue, shared with the registry so waitForAllIdle() can wait on a queue whose
// worker is going away meanwhile.
struct Queue {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<std::function<void()>> jobs; // guarded by mutex
    bool busy = false;                      // guarded by mutex
    bool stopping = false;                  // guarded by mutex
};

// Every live worker's queue. Never destroyed: executors of function-local statics may end
// after any other static.
struct Registry {
    std::mutex mutex;
    std::vector<std::weak_ptr<Queue>> queues;
};

Registry& registry()
{
    static Registry* const instance = new Registry;
    return *instance;
}

} // namespace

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
        Registry& all = registry();
        const std::lock_guard lock(all.mutex);
        std::erase_if(all.queues,
                      [](const std::weak_ptr<Queue>& queue) { return queue.expired(); });
        all.queues.push_back(m_queue);
    }

    ~Worker()
    {
        {
            const std::lock_guard lock(m_queue->mutex);
            m_queue->stopping = true;
        }
        m_queue->wake.notify_one();
        m_thread.join();
    }

    void enqueue(std::function<void()> job)
    {
        {
            const std::lock_guard lock(m_queue->mutex);
            m_queue->jobs.push_back(std::move(job));
        }
        m_queue->wake.notify_one();
    }

private:
    void work()
    {
        Queue& queue = *m_queue;
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(queue.mutex);
                queue.wake.wait(lock, [&queue] { return queue.stopping || !queue.jobs.empty(); });
                // Stopping still drains what was submitted before.
                if (queue.jobs.empty()) {
                    return;
                }
                job = std::move(queue.jobs.front());
                queue.jobs.pop_front();
                queue.busy = true;
            }
            job();
            job = nullptr; // its captures go before the queue reads as idle
            {
                const std::lock_guard lock(queue.mutex);
                queue.busy = false;
                if (queue.jobs.empty()) {
                    queue.idle.notify_all();
                }
            }
        }
    }

    const std::shared_ptr<Queue> m_queue = std::make_shared<Queue>();
    std::thread m_thread; // last: starts once the rest exists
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

void SerialExecutor::waitForAllIdle()
{
    std::vector<std::shared_ptr<Queue>> queues;
    {
        Registry& all = registry();
        const std::lock_guard lock(all.mutex);
        for (const std::weak_ptr<Queue>& weak : all.queues) {
            if (std::shared_ptr<Queue> queue = weak.lock()) {
                queues.push_back(std::move(queue));
            }
        }
    }
    // Only the calling thread submits work, so once it waits each queue just runs down.
    for (const std::shared_ptr<Queue>& queue : queues) {
        std::unique_lock lock(queue->mutex);
        queue->idle.wait(lock, [&queue] { return queue->jobs.empty() && !queue->busy; });
    }
}

} // namespace quillmere::base
