#pragma once

#include "core/ProviderUsageViewModel.h"

#include <QDateTime>
#include <QList>
#include <QTimer>

#include <functional>

namespace quillmere::base {
class Preferences;
}

namespace quillmere::app {

// Holds usage notices back while quiet hours last and posts them once they end, so a threshold
// crossed at night (and marked announced then) still reaches the user in the morning. A held
// notice is replaced by a newer one with the same identifier. Main thread; `preferences` must
// outlive the gate.
class QuietHoursNoticeGate {
public:
    using Delivered = std::function<void(bool delivered)>;
    using Post = std::function<void(const core::ProviderNotice&, Delivered)>;

    // `post` delivers a notice for real; `localNow` gives the wall-clock time.
    QuietHoursNoticeGate(base::Preferences& preferences, Post post,
                         std::function<QDateTime()> localNow);

    // Posts `notice` now, or holds it while quiet hours last; `delivered` learns the outcome
    // when it is posted, or false when a newer notice replaced it.
    void deliver(const core::ProviderNotice& notice, Delivered delivered);
    // Posts every held notice when quiet hours have ended. A minute timer calls it while any
    // notice is held.
    void release();
    qsizetype heldCount() const { return m_held.size(); }

private:
    struct Held {
        core::ProviderNotice notice;
        Delivered delivered;
    };

    bool isQuiet() const;

    base::Preferences& m_preferences;
    const Post m_post;
    const std::function<QDateTime()> m_localNow;
    QList<Held> m_held;
    QTimer m_releaseTimer;
};

} // namespace quillmere::app
