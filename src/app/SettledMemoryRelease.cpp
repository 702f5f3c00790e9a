/*
 * Each readingsChanged starts the delayed release again, so the work runs once per burst and not
 * once per change.
 */
#include "app/SettledMemoryRelease.h"

#include "base/Memory.h"
#include "model/AppViewModel.h"

namespace quillmere::app {

// The emptiness of `release` is tested before the move, so a given callable arrives whole.
SettledMemoryRelease::SettledMemoryRelease(AppViewModel& model, base::Clock& clock,
                                           std::function<void()> release, QObject* parent)
    : QObject(parent)
    , m_release(clock,
                release ? std::move(release) : std::function<void()>(base::releaseFreeMemory))
{
    connect(&model, &AppViewModel::readingsChanged, this,
            [this] { m_release.start(kSettleSeconds); });
}

} // namespace quillmere::app
