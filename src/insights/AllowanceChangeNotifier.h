#pragma once

#include "base/Calendar.h"
#include "insights/AllowanceChangeTracker.h"
#include "system/NotificationRequest.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace quillmere::base {
class Clock;
class Preferences;
} // namespace quillmere::base
namespace quillmere::system {
class UserNotificationCenter;
}

namespace quillmere::insights {

// Warns once a week when one point of the weekly window buys at least a quarter less work than
// in the last good week ("<Tool>: weekly allowance looks smaller"). The tracker lives under
// "<prefix>.allowanceChange" in `defaults`, so weeks are measured across restarts; a notice is
// remembered only once delivered. "QM.notifications.allowanceChangeEnabled" (on when unset)
// switches the notice, not the measuring. Main thread; `defaults`, `notices` and `clock` must
// outlive the notifier.
class AllowanceChangeNotifier : public QObject {
    Q_OBJECT

public:
    // Hands a notice on; `done` learns whether it was delivered (it may never be called).
    using Deliver = std::function<void(const system::NotificationRequest& request,
                                       std::function<void(bool delivered)> done)>;

    AllowanceChangeNotifier(const QString& keyPrefix, QString toolName, base::Preferences& defaults,
                            system::UserNotificationCenter& notices, base::Clock& clock,
                            base::Calendar calendar = base::Calendar(), QObject* parent = nullptr);
    // For owners that deliver their notices themselves (a view model's delivery hook).
    AllowanceChangeNotifier(const QString& keyPrefix, QString toolName, base::Preferences& defaults,
                            Deliver deliver, base::Clock& clock,
                            base::Calendar calendar = base::Calendar(), QObject* parent = nullptr);

    // One reading after a refresh: the weekly window's reset instant and used percent, and
    // today's API-equivalent cost so far. Posts the notice under `identifier` when one is due,
    // `notify` is on and the setting allows it.
    void record(std::optional<base::Instant> resetAt, std::optional<QString> prices,
                const QString& identifier, bool notify, double percent, double todayCost);

    static bool isEnabled(const base::Preferences& defaults);
    // Title and body of a notice.
    static std::pair<QString, QString>
    notificationText(const QString& toolName, const AllowanceChangeTracker::Notice& notice);

    const AllowanceChangeTracker& tracker() const { return m_tracker; }
    const QString& key() const { return m_key; }

private:
    void deliver(const QString& identifier, const AllowanceChangeTracker::Notice& notice);
    void markNotified(bool delivered, base::Instant resetAt);
    void store() const;

    const QString m_key;
    const QString m_toolName;
    base::Preferences& m_defaults;
    Deliver m_deliver;
    base::Clock& m_clock;
    const base::Calendar m_calendar;
    AllowanceChangeTracker m_tracker;
};

} // namespace quillmere::insights
