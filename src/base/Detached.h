#pragma once

#include <QCoroTask>

#include <functional>

namespace quillmere::base {

// Starts `work`, a callable returning QCoro::Task<> (a lambda coroutine, usually), and lets its
// task run to the end with nobody awaiting it. The callable is kept alive until that task has
// completed, so the lambda may capture by value what the work needs: a lambda coroutine called
// in place would read its captures from a closure destroyed at its first suspension. Call on
// the thread whose event loop the work resumes on. Like any coroutine, the work re-checks a
// QPointer (a base::Lifetime watch, for an object that is not a QObject) after every co_await
// before touching an object that may have gone.
//
// The one safe way to start detached work from a lambda:
//
//     base::startDetached([accounts]() -> QCoro::Task<> {
//         Environment environment; // named: see the rule below
//         co_await run(accounts, environment);
//     });
//
// g++ 12 destroys twice an aggregate or a lambda closure created as a temporary in a
// full-expression holding a co_await (`co_await run(Environment{})`,
// `co_await worker.run([path] { ... })`): its members' destructors run again on freed memory.
// Build such a value as a named local first and pass the local.
void startDetached(std::function<QCoro::Task<>()> work);

} // namespace quillmere::base
