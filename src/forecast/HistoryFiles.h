#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QString>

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
