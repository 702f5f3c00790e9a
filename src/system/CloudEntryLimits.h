#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace quillmere::system {

// One kind of entry the sync-folder store keeps: a key, or with `isPrefix` every key beginning
// with it, and the size of the largest value of that kind (CloudValue's own measure).
struct CloudReadingRule {
    QString key;
    bool isPrefix = false;
    qint64 maximumBytes = 0;
    // The key ends in "." and the id of the computer that wrote it.
    bool namesComputer = false;
};

// What the sync-folder store keeps of the entries it did not write, so that whatever other
// computers put in the folder cannot grow this program without bound: only keys a rule names
// (every key while there are no rules), each within its rule's size and never above the store's
// quota, each computer's entries within the quota (a computer's own store holds no more), and
// all of them within kMaximumForeignBytes and kMaximumForeignKeys. A value, shared read-only.
class CloudEntryLimits {
public:
    // The store's quota: what one computer may hold.
    static constexpr qint64 kMaximumComputerBytes = 983040;
    static constexpr int kMaximumComputerKeys = 1024;
    // No Part bounds how many computers share a folder: room for four at their full quota.
    static constexpr qint64 kMaximumForeignBytes = 4 * kMaximumComputerBytes;
    static constexpr int kMaximumForeignKeys = 4 * kMaximumComputerKeys;

    // Why an entry is not kept.
    enum class PassOver {
        Unread,       // no rule names its key: nothing reads it
        OverSize,     // larger than its kind may be
        PastComputer, // its computer's entries fill the quota already
        PastTotal,    // the entries kept fill what the store keeps of other computers
    };

    explicit CloudEntryLimits(const QList<CloudReadingRule>& rules = {});

    bool reads(const QString& key) const;
    // The largest value kept under `key`, and the largest file read for it: room for that value
    // as the store writes it (data grows by a third in base64, a text's escapes a little more).
    qint64 maximumValueBytes(const QString& key) const;
    qint64 maximumFileBytes(const QString& key) const;
    static qint64 fileBytesFor(qint64 valueBytes);

    // The sizes kept so far in one pass over the folder's entries, newest first.
    class Tally {
    public:
        explicit Tally(const CloudEntryLimits& limits)
            : m_limits(limits)
        {
        }
        // Counts the entry when there is room for it; otherwise says why not.
        std::optional<PassOver> admit(const QString& key, qint64 bytes);

    private:
        const CloudEntryLimits& m_limits;
        QHash<QString, qint64> m_bytesByComputer;
        QHash<QString, int> m_keysByComputer;
        qint64 m_bytes = 0;
        int m_keys = 0;
    };

    // "2 larger than their kind may be, 1 that nothing reads": what `passedOver` holds, by reason.
    static QString summary(const QMap<QString, PassOver>& passedOver);

private:
    const CloudReadingRule* ruleFor(const QString& key) const;
    QString computerOf(const QString& key) const;

    QHash<QString, CloudReadingRule> m_exact;
    QList<CloudReadingRule> m_prefixes; // longest first
};

} // namespace quillmere::system
