/*
 * Reads, writes and sets aside the JSON array files of the usage histories, and keeps contents
 * that are waiting to be written. hold() stores the newest bytes for a path, write() puts an array
 * on disk and clears the pending entry of that path, and flush() writes whatever is still pending.
 * On the reading side, readEach() builds on readArray() and sets a damaged file aside.
 */
#include "forecast/HistoryFiles.h"

#include "base/Files.h"
#include "base/Json.h"
#include "base/Paths.h"
#include "base/StorageNotice.h"

#include <QFileInfo>
#include <QLoggingCategory>

namespace quillmere::forecast {

Q_LOGGING_CATEGORY(lcForecast, "quillmere.forecast")

namespace {

// Replaces the file with `bytes`. Readings repeat a failed write: `failed` and the reason are
// said once per cause, as the storage notice says the file.
void writeSayingFailureOnce(const QString& filePath, const QByteArray& bytes, const char* failed)
{
    const base::StorageNotice::Attempt written = base::StorageNotice::shared().attempt(
        filePath, [&filePath, &bytes] { return base::writeFileAtomically(filePath, bytes); });
    if (!written.status && written.isNewFailure) {
        qCWarning(lcForecast) << failed << written.status.message();
    }
}

} // namespace

namespace historyfiles {

QString path(const QString& kind, const QString& key)
{
    return base::paths::supportFolder() + QLatin1Char('/') + kind + QLatin1Char('-') + key +
           QStringLiteral(".json");
}

ReadOutcome readArray(const QString& filePath, QJsonArray& array)
{
    const std::optional<QByteArray> bytes = base::readFile(filePath);
    if (!bytes) {
        return ReadOutcome::Missing;
    }
    std::optional<QJsonArray> parsed = base::json::parseArray(*bytes);
    // `array` is assigned only when the result is Decoded; with the other outcomes it keeps what
    // the caller had in it.
    if (!parsed) {
        return ReadOutcome::Undecodable;
    }
    array = std::move(*parsed);
    return ReadOutcome::Decoded;
}

void write(const QString& filePath, const QJsonArray& array)
{
    // A failed write leaves the old file; the next accepted reading tries again.
    writeSayingFailureOnce(filePath, base::json::compact(array), "history file not written:");
    // The pending entry was held before this write and may be older than `array`. Left in place,
    // it would be put over the newer file by flush() at quit.
    PendingHistoryWrites::shared().drop(filePath);
}

void hold(const QString& filePath, const QJsonArray& array)
{
    // Encoded at once, so later changes to the caller's array do not reach the pending contents.
    PendingHistoryWrites::shared().hold(filePath, base::json::compact(array));
}

bool readEach(const QString& filePath, const std::function<bool(const QJsonValue&)>& take)
{
    QJsonArray array;
    const ReadOutcome outcome = readArray(filePath, array);
    if (outcome == ReadOutcome::Missing) {
        return true;
    }
    // An undecodable file and a refused element end in the same branch. The loop stops at the
    // first refusal: with elements A, B and C and B refused, `take` has already had A and never
    // sees C.
    bool decoded = outcome == ReadOutcome::Decoded;
    for (qsizetype i = 0; decoded && i < array.size(); ++i) {
        decoded = take(array[i]);
    }
    if (!decoded) {
        setAsideDamaged(filePath);
    }
    return decoded;
}

void setAsideDamaged(const QString& filePath)
{
    // Not ours to trust: start afresh rather than fail on it at every launch, keeping the
    // file for the user.
    const base::Status kept = base::setAsideDamaged(filePath);
    qCWarning(lcForecast).noquote()
        << QFileInfo(filePath).fileName()
        << (kept ? QStringLiteral("does not decode; kept as %1.damaged, starting afresh")
                       .arg(QFileInfo(filePath).fileName())
                 : QStringLiteral("does not decode and was left in place: ") + kept.message());
}

void keepDamagedCopy(const QString& filePath)
{
    const QString name = QFileInfo(filePath).fileName();
    const base::Status kept = base::keepAside(filePath, u".damaged");
    qCWarning(lcForecast).noquote()
        << name
        << (kept ? QStringLiteral("does not decode; kept as %1.damaged, starting afresh").arg(name)
                 : QStringLiteral("does not decode and no copy was kept: ") + kept.message());
}

} // namespace historyfiles

PendingHistoryWrites& PendingHistoryWrites::shared()
{
    static PendingHistoryWrites writes;
    return writes;
}

void PendingHistoryWrites::hold(const QString& filePath, const QByteArray& bytes)
{
    m_pending.insert(filePath, bytes);
}

void PendingHistoryWrites::drop(const QString& filePath)
{
    m_pending.remove(filePath);
}

void PendingHistoryWrites::flush()
{
    // The member is emptied before the first write, so a path that fails here is not kept for
    // another flush(), and the loop runs over a local map that hold() and drop() cannot change.
    const QHash<QString, QByteArray> pending = std::exchange(m_pending, {});
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
        writeSayingFailureOnce(it.key(), it.value(), "history file not written at quit:");
    }
}

} // namespace quillmere::forecast
