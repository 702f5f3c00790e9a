#pragma once

#include <memory>

namespace quillmere::base {

// What QPointer is to a QObject, for an object that is not one: a coroutine that touches such an
// object after a co_await first asks a watch of the object's Lifetime whether it is still there.
// A detached task (base/Detached.h) resumes whenever the work it awaits finishes, which may be
// after the window, account or test that owned the object, or handed it over by reference, has
// gone. The object holds a Lifetime member; the coroutine takes a watch before its first co_await:
//
//     const base::Lifetime::Watch storeAlive = store.lifetime().watch();
//     const QList<Day> days = co_await someOtherWork();
//     if (!storeAlive) {
//         co_return; // the store went while we waited: do not call it
//     }
//     co_await store.allDays();
//
// A copied object is another object: its copy has a lifetime of its own. Create, watch, ask and
// destroy on one thread.
class Lifetime {
public:
    Lifetime();
    ~Lifetime(); // every watch reads as gone from now on
    Lifetime(const Lifetime& other);
    Lifetime& operator=(const Lifetime& other);

    // Copies freely; outlives the Lifetime without harm.
    class Watch {
    public:
        bool isAlive() const { return *m_alive; }
        explicit operator bool() const { return isAlive(); }

    private:
        friend class Lifetime;
        explicit Watch(std::shared_ptr<const bool> alive);

        std::shared_ptr<const bool> m_alive;
    };

    Watch watch() const;

private:
    std::shared_ptr<bool> m_alive;
};

} // namespace quillmere::base
