/*
 * Measures a tool's weekly allowance reading by reading and posts a notice when it seems to have
 * shrunk. Construction loads the stored tracker; each call to record() then updates it, saves it
 * if it changed and, when a notice is due and allowed, passes a request to the delivery callback.
 * The outcome comes back later through markNotified(), which saves the tracker a second time. Both
 * constructors end in the one that takes a callback, so nothing past construction depends on the
 * notification center.
 */
#include "insights/AllowanceChangeNotifier.h"

#include "base/Clock.h"
#include "base/Json.h"
#include "base/Preferences.h"
#include "system/NotificationRequest.h"
#include "system/UserNotificationCenter.h"

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPointer>

#include <cmath>

namespace quillmere::insights {
namespace {

Q_LOGGING_CATEGORY(lcAllowance, "quillmere.insights")

const QString kEnabledKey = QStringLiteral("QM.notifications.allowanceChangeEnabled");

AllowanceChangeTracker loadTracker(const base::Preferences& defaults, const QString& key)
{
    // An absent entry is the normal first run and gives an empty tracker without a log line,
    // unlike an unreadable one.
    const std::optional<QByteArray> data = defaults.data(key);
    if (!data) {
        return {};
    }
    const std::optional<QJsonObject> json = base::json::parseObject(*data);
    const std::optional<AllowanceChangeTracker> tracker =
        json ? AllowanceChangeTracker::fromJson(*json) : std::nullopt;
    // Reached both when the bytes are not a JSON object and when the tracker rejects the object.
    // The old bytes stay in the preferences until the next store().
    if (!tracker) {
        qCWarning(lcAllowance) << "stored allowance tracker" << key
                               << "is unreadable; starting over";
        return {};
    }
    return *tracker;
}

// The request and the callback are taken by value because the coroutine can outlive the call that
// started it; references to the caller's arguments would dangle after the first suspension. The
// notification center is held by reference and must still exist when the coroutine resumes.
QCoro::Task<> addTo(system::UserNotificationCenter& notices, system::NotificationRequest request,
                    std::function<void(bool)> done)
{
    const system::TaskStatus outcome = co_await notices.add(std::move(request));
    if (!outcome.status) {
        qCWarning(lcAllowance) << "allowance notice not delivered:" << outcome.status.message();
    }
    done(static_cast<bool>(outcome.status));
}

} // namespace

AllowanceChangeNotifier::AllowanceChangeNotifier(const QString& keyPrefix, QString toolName,
                                                 base::Preferences& defaults,
                                                 system::UserNotificationCenter& notices,
                                                 base::Clock& clock, base::Calendar calendar,
                                                 QObject* parent)
    : AllowanceChangeNotifier(
          keyPrefix, std::move(toolName), defaults,
          [&notices](const system::NotificationRequest& request, std::function<void(bool)> done) {
              addTo(notices, request, std::move(done)); // runs on by itself
          },
          clock, std::move(calendar), parent)
{
}

// The tracker is loaded with m_key, which works because m_key is declared before m_tracker in the
// class and so is initialized first. Keep that order when adding members.
AllowanceChangeNotifier::AllowanceChangeNotifier(const QString& keyPrefix, QString toolName,
                                                 base::Preferences& defaults, Deliver deliver,
                                                 base::Clock& clock, base::Calendar calendar,
                                                 QObject* parent)
    : QObject(parent)
    , m_key(keyPrefix + QStringLiteral(".allowanceChange"))
    , m_toolName(std::move(toolName))
    , m_defaults(defaults)
    , m_deliver(std::move(deliver))
    , m_clock(clock)
    , m_calendar(std::move(calendar))
    , m_tracker(loadTracker(defaults, m_key))
{
}

bool AllowanceChangeNotifier::isEnabled(const base::Preferences& defaults)
{
    return defaults.boolValue(kEnabledKey).value_or(true);
}

void AllowanceChangeNotifier::record(std::optional<base::Instant> resetAt,
                                     std::optional<QString> prices, const QString& identifier,
                                     bool notify, double percent, double todayCost)
{
    // The copy lets the whole tracker be compared afterwards, so a reading that changes nothing
    // causes no write to the preferences.
    const AllowanceChangeTracker before = m_tracker;
    const base::Instant now = m_clock.now();
    // Costs computed with another price table do not compare: start measuring over.
    if (prices != m_tracker.prices) {
        // The cost counter stays because weeks use only differences of it, so older amounts cancel
        // out. The notified reset instant stays too, so a change of price table does not announce
        // the same week twice.
        m_tracker.prices = prices;
        m_tracker.week.reset();
        m_tracker.previousCostPerPoint.reset();
    }
    // Cost goes in before the week is judged, because recordWeek() copies the counter. It also
    // keeps a price change out of the new week: if today's figure goes from 10 to 14 under new
    // prices, the extra 4 is in the counter before the week takes its starting value.
    m_tracker.recordDailyCost(todayCost, now, m_calendar);
    const std::optional<AllowanceChangeTracker::Notice> notice =
        m_tracker.recordWeek(resetAt, percent, now);
    if (m_tracker != before) {
        store();
    }
    // A notice held back here is not marked as notified, so later readings return it again while
    // the drop lasts, and switching the setting on in midweek can still post it.
    if (notice && notify && isEnabled(m_defaults)) {
        deliver(identifier, *notice);
    }
}

void AllowanceChangeNotifier::deliver(const QString& identifier,
                                      const AllowanceChangeTracker::Notice& notice)
{
    if (!m_deliver) {
        return;
    }
    system::NotificationRequest request;
    request.identifier = identifier;
    std::tie(request.title, request.body) = notificationText(m_toolName, notice);
    request.playsSound = false; // news about the allowance, not an alarm
    // The answer may arrive after the notifier is gone, so the callback checks a guarded pointer.
    // The reset instant is copied because `notice` refers to a local of record(), and because the
    // tracker may have moved to another week by then.
    QPointer<AllowanceChangeNotifier> self(this);
    const base::Instant resetAt = notice.resetAt;
    m_deliver(request, [self, resetAt](bool delivered) {
        if (self) {
            self->markNotified(delivered, resetAt);
        }
    });
}

void AllowanceChangeNotifier::markNotified(bool delivered, base::Instant resetAt)
{
    // Only a delivered notice closes the week; a failed one is tried again next reading.
    if (!delivered) {
        return;
    }
    m_tracker.notifiedResetAt = resetAt;
    store();
}

void AllowanceChangeNotifier::store() const
{
    // When the tracker cannot be written as JSON, the previously stored state is left in place.
    const std::optional<QJsonObject> json = m_tracker.toJson();
    if (json) {
        m_defaults.setData(m_key, base::json::compact(*json));
    }
}

std::pair<QString, QString>
AllowanceChangeNotifier::notificationText(const QString& toolName,
                                          const AllowanceChangeTracker::Notice& notice)
{
    // The drop is a fraction, so 0.333 is shown as 33.
    const qint64 percent = static_cast<qint64>(std::round(notice.drop * 100.0));
    const QString title = toolName + QStringLiteral(": weekly allowance looks smaller");
    const QString body =
        QStringLiteral("Each 1% of your weekly limit covered about ") + QString::number(percent) +
        QStringLiteral("% less work this week than last week, by the API value of this "
                       "computer's ") +
        toolName +
        QStringLiteral(" logs. Use on the web, a phone or another computer also counts toward "
                       "the limit, so this is an estimate.");
    return {title, body};
}

} // namespace quillmere::insights
