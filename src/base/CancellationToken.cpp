#include "base/CancellationToken.h"

#include <QMetaObject>
#include <QObject>

#include <mutex>

namespace quillmere::base {

// The shared state. Callbacks ride on a queued signal connection, so Qt delivers them on the
// context's thread and drops them with the context.
class CancellationToken::State : public QObject {
    Q_OBJECT

public:
    void cancel()
    {
        {
            const std::lock_guard lock(m_mutex);
            if (m_cancelled) {
                return;
            }
            m_cancelled = true;
        }
        // Every connection made before the flag was set exists now; later ones see the flag.
        Q_EMIT cancelled();
    }

    bool isCancelled() const
    {
        const std::lock_guard lock(m_mutex);
        return m_cancelled;
    }

    void onCancelled(QObject* context, std::function<void()> callback)
    {
        const std::lock_guard lock(m_mutex);
        if (m_cancelled) {
            QMetaObject::invokeMethod(context, std::move(callback), Qt::QueuedConnection);
            return;
        }
        connect(this, &State::cancelled, context, std::move(callback),
                static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    }

Q_SIGNALS:
    void cancelled();

private:
    mutable std::mutex m_mutex;
    bool m_cancelled = false; // guarded by m_mutex
};

CancellationToken::CancellationToken()
    : m_state(std::make_shared<State>())
{
}

void CancellationToken::cancel() const
{
    m_state->cancel();
}

bool CancellationToken::isCancelled() const
{
    return m_state->isCancelled();
}

void CancellationToken::onCancelled(QObject* context, std::function<void()> callback) const
{
    m_state->onCancelled(context, std::move(callback));
}

} // namespace quillmere::base

#include "CancellationToken.moc"
