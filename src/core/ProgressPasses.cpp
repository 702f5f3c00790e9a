#include "core/ProgressPasses.h"

#include <QPointer>

#include <utility>

namespace quillmere::core {

ProgressPasses::ProgressPasses(QObject& owner, std::function<void(bool)> show)
    : m_owner(owner)
    , m_show(std::move(show))
{
}

QCoro::Task<> ProgressPasses::run(std::function<QCoro::Task<>()> pass)
{
    // This object is a member of its owner: it lives exactly as long.
    const QPointer<QObject> owner(&m_owner);
    ++m_count;
    m_show(true);
    co_await pass();
    if (owner && --m_count == 0) {
        m_show(false);
    }
}

} // namespace quillmere::core
