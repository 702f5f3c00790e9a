#pragma once

#include "base/Instant.h"

#include <QString>

#include <optional>

namespace quillmere::core {
struct UsagePace;
}

namespace quillmere::base {
class Preferences;
}
namespace quillmere::insights {

// The content of a room-to-spare notice: silent, delivered at once.
struct UnderUseNotice {
    QString title;
    QString body;

    bool operator==(const UnderUseNotice&) const = default;
};

// Tells the user, late in a window, that it is pacing to end with much of its allowance unused.
// At most once per window: the announced window's reset time is kept under
// "<keyPrefix>.underUse.lastReset" once delivery succeeded. Main thread; `defaults` outlives it.
class UnderUseNotifier final {
public:
    UnderUseNotifier(QString keyPrefix, base::Preferences& defaults);

    // The notice due now, or nullopt. Changes nothing.
    std::optional<UnderUseNotice> evaluate(const core::UsagePace& pace,
                                           std::optional<base::Instant> resetAt,
                                           const QString& name, bool enabled) const;
    // True when the stored claim lies within 600 s of `resetAt`.
    bool hasNotified(base::Instant resetAt) const;
    // Call when delivery of the notice for `resetAt` finished: remembers the window only when
    // it was delivered, so a failed delivery is tried again at the next reading.
    void markNotified(bool delivered, base::Instant resetAt);

    const QString& keyPrefix() const { return m_keyPrefix; }

private:
    QString claimKey() const;

    const QString m_keyPrefix;
    base::Preferences& m_defaults;
};

} // namespace quillmere::insights
