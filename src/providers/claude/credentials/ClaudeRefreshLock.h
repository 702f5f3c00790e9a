#pragma once

#include "base/CancellationToken.h"
#include "base/Instant.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace quillmere::base {
class Clock;
}

namespace quillmere::providers::claude {

// Claude Code's cross-process refresh lock for one configuration folder: lock folders made
// with one atomic mkdir, held while they exist and were touched within the last 60 s. We take
// the same folders before renewing a sign-in Claude Code also uses, so that a refresh token is
// never spent twice. Nothing here waits for the lock; the blocking calls may run on any thread.
namespace ClaudeRefreshLock {

inline constexpr double kStaleAfterSeconds = 60.0;
inline constexpr double kKeepAliveSeconds = 5.0;

class OpenFolder;

// One lock folder this process made, held open. An open folder's inode is not freed, so one
// made at the path after ours was removed has another inode number; without that the number
// could be the one just freed, and the birth time, as coarse as the kernel's clock tick, the
// same. Every copy shares the one open folder; the last copy closes it.
struct Taken {
    QString path;
    std::shared_ptr<const OpenFolder> folder;

    bool operator==(const Taken&) const = default;
};

// What one acquisition took, in the order tried; empty is valid (nothing could be locked).
struct Held {
    QList<Taken> locks;

    bool operator==(const Held&) const = default;
};

// "<folder>/.oauth_refresh.lock", then "<folder with links resolved>.lock".
QStringList lockPaths(const QString& folder);

// nullopt when another process holds one of the locks (whatever this call took is released
// first); otherwise the locks taken. A missing folder gives an empty Held. `now` judges the
// age of a lock folder left behind.
std::optional<Held> acquire(const QString& folder, base::Instant now);

// Sets the times of each lock that is still ours to `now`.
void touch(const Held& held, base::Instant now);

// Touches the locks every 5 s until `cancel` fires. Start it right after acquiring and cancel
// it before releasing. Main thread; `clock` must outlive the task.
QCoro::Task<> keepAlive(Held held, base::Clock& clock, base::CancellationToken cancel);

// Removes each lock that is still ours; one re-made by another process is left alone.
void release(const Held& held);

} // namespace ClaudeRefreshLock

} // namespace quillmere::providers::claude
