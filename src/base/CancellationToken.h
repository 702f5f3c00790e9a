#pragma once

#include <functional>
#include <memory>

class QObject;

namespace quillmere::base {

// Asks a running task to stop. Copies share one state: cancel() through any copy cancels all,
// and cancelling is final. A default-constructed token is a fresh, uncancelled one.
// Thread-safe: any thread may cancel, query or register callbacks.
class CancellationToken {
public:
    CancellationToken();

    void cancel() const;
    bool isCancelled() const;
    // Calls `callback` once on `context`'s thread after cancel(), always through its event loop
    // (queued at once if already cancelled), never from inside cancel(). Nothing is called
    // after `context` is destroyed, and the registration goes with it.
    void onCancelled(QObject* context, std::function<void()> callback) const;

private:
    class State;
    std::shared_ptr<State> m_state;
};

} // namespace quillmere::base
