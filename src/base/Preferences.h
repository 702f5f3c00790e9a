#pragma once

#include "base/Instant.h"

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillmere::base {

// The "QM." key/value store, kept in one JSON file (normally <configFolder>/preferences.json).
// Each value is stored with its type, so an absent key and a key holding another type both
// read as absent; an integer also reads as a double, never the other way round. Every change
// is written at once and atomically. Changes another process makes to the file are picked up
// and announced like our own. An unparsable file is logged, its settings that still read are
// taken over, and it is kept as "<file>.corrupt" (earlier copies numbered) before a write.
// Lives on the main thread; not thread-safe.
class Preferences : public QObject {
    Q_OBJECT

public:
    explicit Preferences(QString filePath, QObject* parent = nullptr);

    // The program's store in base::paths::configFolder(), created on first use and owned by
    // the application object. Call on the main thread, after QCoreApplication exists.
    static Preferences& shared();

    std::optional<bool> boolValue(const QString& key) const;
    std::optional<qint64> integer(const QString& key) const;
    std::optional<double> doubleValue(const QString& key) const;
    std::optional<QString> string(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;
    std::optional<Instant> date(const QString& key) const;
    std::optional<QJsonArray> array(const QString& key) const;
    std::optional<QJsonObject> dictionary(const QString& key) const;
    bool contains(const QString& key) const;
    QStringList keys() const; // sorted

    void setBool(const QString& key, bool value);
    void setInteger(const QString& key, qint64 value);
    // A non-finite number cannot be stored: the call is logged and changes nothing.
    void setDouble(const QString& key, double value);
    void setString(const QString& key, const QString& value);
    void setData(const QString& key, const QByteArray& value);
    void setDate(const QString& key, Instant value); // non-finite: logged, nothing changes
    void setArray(const QString& key, const QJsonArray& value);
    void setDictionary(const QString& key, const QJsonObject& value);
    void remove(const QString& key);

Q_SIGNALS:
    // Once per key whose value changed, by us or on disk; not for a set to the same value.
    void changed(const QString& key);

private:
    // The stored value of `key` when it holds `type`, else an undefined value.
    QJsonValue storedValue(const QString& key, QLatin1StringView type) const;
    void store(const QString& key, QLatin1StringView type, const QJsonValue& value);
    void save();
    void reloadFromDisk();
    void watch();
    void announceDifferences(const QJsonObject& before);

    const QString m_filePath;
    QJsonObject m_entries;  // key → {"type": …, "value": …}, as in the file
    QByteArray m_lastBytes; // the file as we last read or wrote it, to skip our own writes
    bool m_corrupt = false; // the file on disk is not ours to read: keep it aside before writing
    QFileSystemWatcher m_watcher;
};

} // namespace quillmere::base
