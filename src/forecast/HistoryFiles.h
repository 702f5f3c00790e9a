#pragma once

#include "base/Json.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace quillmere::forecast {

// The JSON files of the usage histories ("weekly-curve-<key>.json" and friends), all in the
// application's support folder.
namespace historyfiles {

// "<support folder>/<kind>-<key>.json".
QString path(const QString& kind, const QString& key);

enum class ReadOutcome { Decoded, Missing, Undecodable };

// Reads the file as a JSON array; Missing covers an absent or unreadable file.
ReadOutcome readArray(const QString& filePath, QJsonArray& array);

// Replaces the file atomically with the compact array; failures are logged and otherwise
// ignored (the caller keeps its data in memory).
void write(const QString& filePath, const QJsonArray& array);

// Keeps the compact array as the file's pending contents, written later or at quit.
void hold(const QString& filePath, const QJsonArray& array);

// Hands each element of the file's array to `take`, in order; `take` returns false to refuse
// one. A missing or unreadable file gives true with nothing taken. A file that is not an array,
// or holds an element `take` refused, is set aside (setAsideDamaged) and gives false: drop what
// was taken.
bool readEach(const QString& filePath, const std::function<bool(const QJsonValue&)>& take);

// Moves a file that does not decode to "<file>.damaged" (earlier copies kept numbered) and logs
// it; the caller starts afresh.
void setAsideDamaged(const QString& filePath);

// Keeps a copy of a file that does not decode as "<file>.damaged" (earlier copies kept numbered)
// and logs it, leaving the file for the caller's next save to replace.
void keepDamagedCopy(const QString& filePath);

// The records of the file, each read by `decode`; empty (and the file deleted) when any is
// refused.
template <typename Record>
QList<Record> readRecords(const QString& filePath,
                          std::optional<Record> (*decode)(const QJsonValue&))
{
    QList<Record> records;
    const bool trusted = readEach(filePath, [&records, decode](const QJsonValue& value) {
        std::optional<Record> record = decode(value);
        if (record) {
            records.append(std::move(*record));
        }
        return record.has_value();
    });
    return trusted ? records : QList<Record>{};
}

// The records as one array, each written by `encode`; std::nullopt when any holds a value JSON
// cannot (the file then keeps its last good contents).
template <typename Record>
std::optional<QJsonArray> encodeRecords(const QList<Record>& records,
                                        void (*encode)(const Record&, base::json::JsonWriter&))
{
    QJsonArray array;
    for (const Record& record : records) {
        base::json::JsonWriter writer;
        encode(record, writer);
        if (!writer.ok()) {
            return std::nullopt;
        }
        array.append(writer.object());
    }
    return array;
}

} // namespace historyfiles

// Histories that throttle their writes leave their newest, unwritten contents here, so that a
// quitting program can still write them. Main thread only.
class PendingHistoryWrites {
public:
    static PendingHistoryWrites& shared();

    // Keeps `bytes` as the contents `filePath` should have; replaces an earlier pending write.
    void hold(const QString& filePath, const QByteArray& bytes);
    // The file was just written: nothing is pending for it any more.
    void drop(const QString& filePath);
    // Writes every pending file and forgets them; called when the program terminates.
    void flush();

    bool isPending(const QString& filePath) const { return m_pending.contains(filePath); }

private:
    QHash<QString, QByteArray> m_pending;
};

} // namespace quillmere::forecast
