#pragma once

#include <QFuture>
#include <QPromise>
#include <QString>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace quillmere::base {

// A service's own worker thread for blocking or CPU-heavy work (SQLite, log parsing, directory
// walks, zstd). Work runs one item at a time, in the order submitted, never two at once, so
// what only the work touches needs no lock. Create, call run() and destroy on one thread.
//
// A main-thread coroutine awaits the result (include <QCoroFuture>):
//
//     QPointer<HistoryStore> self(this);
//     const Totals totals = co_await m_worker.run([database] { return database->totals(); });
//     if (!self) {
//         co_return; // deleted while the work ran: touch no member
//     }
//     apply(totals);
//
// The work captures values and objects only the worker uses; it never touches a main-thread
// QObject or emits. A work lambda that captures anything with a destructor (a QString, a
// list) is built as a named local before the co_await statement, never inside it: g++ 12
// destroys such a temporary twice (see base/Detached.h). A detached task is a coroutine
// started from a slot whose Task is dropped; it keeps running, so it re-checks its QPointer
// after every co_await as above. Declare the executor after the members its work uses, so it
// drains before they are destroyed.
//
// The thread starts with the first run(): a service that is made but never given work (a tool
// that is off or not set up) costs no thread.
class SerialExecutor {
public:
    explicit SerialExecutor(const QString& name);
    ~SerialExecutor(); // runs everything already submitted, then stops the thread

    // Whether the thread exists, that is whether run() was ever called.
    bool isStarted() const { return m_worker != nullptr; }

    // Blocks until every executor's queue is empty and its thread idle; called on the main
    // thread before the application object goes, as Qt waits for its own thread pool there.
    // A process-wide service's executor otherwise lives until exit, and work finishing during
    // the application's teardown would post its result to an event loop being destroyed.
    static void waitForAllIdle();

    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    // Queues `work`; its result (or completion, for void work) arrives through the future.
    // Waiting on the future, even blocking, never runs the work anywhere but on the worker.
    template <typename Work>
    auto run(Work work) -> QFuture<std::invoke_result_t<Work>>
    {
        using Result = std::invoke_result_t<Work>;
        auto promise = std::make_shared<QPromise<Result>>();
        auto job = std::make_shared<Work>(std::move(work)); // the queue needs a copyable call
        QFuture<Result> future = promise->future();
        promise->start();
        enqueue([promise, job] {
            if constexpr (std::is_void_v<Result>) {
                (*job)();
            } else {
                promise->addResult((*job)());
            }
            promise->finish();
        });
        return future;
    }

private:
    class Worker;

    void enqueue(std::function<void()> job);

    const QString m_name;
    std::unique_ptr<Worker> m_worker; // made by the first enqueue()
};

} // namespace quillmere::base
