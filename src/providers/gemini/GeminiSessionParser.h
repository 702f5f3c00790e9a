#pragma once

#include "base/Calendar.h"
#include "base/Instant.h"
#include "providers/gemini/GeminiSessionData.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillmere::providers::gemini {

// Sums the tokens of Gemini CLI's chat session files (<root>/tmp/<project>/chats/session-*.json)
// into today, this month and the last 7 and 30 days, priced with GeminiModelPricing. A whole
// session counts for the day it began, however long it went on, and every file changed since
// the earliest window start is read. Files are remembered by size and
// modification time, so a rescan of an unchanged tree reads nothing; a file that stops parsing
// (Gemini CLI writing it) keeps its last good sums. Blocking and not thread-safe: one worker
// thread calls it.
class GeminiSessionParser {
public:
    // A larger session file is not read: parsing it whole would take several times its size.
    static constexpr qint64 kMaxSessionFileBytes = 128 << 20;

    // The sums of one session file.
    struct FileSums {
        std::optional<base::Instant> startTime; // nullopt: unreadable, never counted
        GeminiModelUsage usageByModel;
        QMap<QString, qint64> messagesByModel; // Gemini messages per model

        bool operator==(const FileSums&) const = default;
    };

    explicit GeminiSessionParser(QString geminiRoot, base::Calendar calendar = base::Calendar());

    const QString& geminiRoot() const { return m_root; }
    QString tmpFolder() const { return m_root + QStringLiteral("/tmp"); }
    // The chats folders of every project, for the watcher.
    QStringList chatFolders() const;

    GeminiSessionData scan(base::Instant now);
    // Sentences about files that could not be read in the last scan (cut or not JSON).
    const QStringList& problems() const { return m_problems; }

    // nullopt for bytes that are not one session object with a text "startTime".
    static std::optional<FileSums> parseFile(const QByteArray& bytes);

private:
    // What tells one state of a session file from another.
    struct FileStamp {
        qint64 size = -1;
        qint64 modifiedNanoseconds = 0; // since 1970
        quint64 inode = 0;

        bool operator==(const FileStamp&) const = default;
    };
    // A session file as its folder lists it: one stat, relative to the folder.
    struct ListedFile {
        QString path;
        FileStamp stamp;
    };
    struct CachedFile {
        FileStamp stamp;
        FileSums sums;
    };

    // The regular files "session-*.json" of `chats` (symbolic links followed).
    static QList<ListedFile> sessionFiles(const QString& chats);
    std::optional<FileSums> sumsOf(const ListedFile& file);

    const QString m_root;
    const base::Calendar m_calendar;
    QHash<QString, CachedFile> m_cache; // by path
    // Files that could not be read or were too large, by path: not read again until their
    // stamp changes.
    QHash<QString, FileStamp> m_failed;
    QStringList m_problems;
};

} // namespace quillmere::providers::gemini
