#include "system/NotificationScheduler.h"

#include "base/Clock.h"
#include "base/Files.h"
#include "base/Json.h"
#include "base/StorageNotice.h"
#include "system/Logging.h"

#include <QByteArray>
#include <QFileInfo>
#include <QJsonArray>
#include <QPointer>

#include <algorithm>

namespace quillmere::system {

namespace {

bool isEarlier(const NotificationRequest& a, const NotificationRequest& b)
{
    return a.deliveryDate.value_or(base::Instant()) < b.deliveryDate.value_or(base::Instant());
}

} // namespace

NotificationScheduler::NotificationScheduler(base::Clock& clock, QString filePath, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_filePath(std::move(filePath))
{
    load();
    plan();
}

NotificationScheduler::~NotificationScheduler()
{
    m_wakeCancel.cancel();
}

void NotificationScheduler::schedule(const NotificationRequest& request)
{
    Q_ASSERT(request.deliveryDate);
    m_pending.removeIf(
        [&](const NotificationRequest& held) { return held.identifier == request.identifier; });
    const auto position = std::upper_bound(m_pending.begin(), m_pending.end(), request, isEarlier);
    m_pending.insert(position, request);
    save();
    plan();
}

void NotificationScheduler::remove(const QStringList& identifiers)
{
    const qsizetype removed = m_pending.removeIf(
        [&](const NotificationRequest& held) { return identifiers.contains(held.identifier); });
    if (removed > 0) {
        save();
        plan();
    }
}

void NotificationScheduler::load()
{
    if (m_filePath.isEmpty() || !QFileInfo::exists(m_filePath)) {
        return;
    }
    QString error;
    const std::optional<QByteArray> bytes = base::readFile(m_filePath, 4 << 20, &error);
    const std::optional<QJsonArray> array =
        bytes ? base::json::parseArray(*bytes, &error) : std::nullopt;
    if (!array) {
        qCWarning(lcSystem) << "pending notifications unreadable:" << error;
        return;
    }
    for (const QJsonValue& value : *array) {
        std::optional<NotificationRequest> request =
            NotificationRequest::fromJson(value.toObject());
        if (request && request->deliveryDate) {
            m_pending.append(std::move(*request));
        }
    }
    std::stable_sort(m_pending.begin(), m_pending.end(), isEarlier);
}

void NotificationScheduler::save() const
{
    if (m_filePath.isEmpty()) {
        return;
    }
    QJsonArray array;
    for (const NotificationRequest& request : m_pending) {
        array.append(request.toJson());
    }
    // Every change saves again: a failure is said once per cause, as the storage notice says the
    // file. The requests stay in memory and fire all the same.
    const QByteArray bytes = base::json::compact(array);
    const base::StorageNotice::Attempt written = base::StorageNotice::shared().attempt(
        m_filePath, [this, &bytes] { return base::writeFileAtomically(m_filePath, bytes); });
    if (!written.status && written.isNewFailure) {
        qCWarning(lcSystem) << "pending notifications not saved:" << written.status.message();
    }
}

void NotificationScheduler::plan()
{
    m_wakeCancel.cancel();
    m_wakeCancel = base::CancellationToken();
    if (m_pending.isEmpty()) {
        return;
    }
    // Requests that fell due while the program was not running fire at the next turn.
    const double seconds = *m_pending.first().deliveryDate - m_clock.now();
    wake(seconds, m_wakeCancel);
}

QCoro::Task<> NotificationScheduler::wake(double seconds, base::CancellationToken cancel)
{
    QPointer<NotificationScheduler> self(this);
    const bool elapsed = co_await m_clock.sleep(seconds, cancel);
    if (!self || !elapsed || cancel.isCancelled()) {
        co_return;
    }
    fireDue();
}

void NotificationScheduler::fireDue()
{
    const base::Instant now = m_clock.now();
    QList<NotificationRequest> fallenDue;
    while (!m_pending.isEmpty() && *m_pending.first().deliveryDate <= now) {
        fallenDue.append(m_pending.takeFirst());
    }
    save();
    plan();
    QPointer<NotificationScheduler> self(this);
    for (const NotificationRequest& request : fallenDue) {
        Q_EMIT due(request);
        if (!self) {
            return; // a receiver deleted us
        }
    }
}

} // namespace quillmere::system
