/*
 * Builds a temporary tree of transcripts and an engine over it, with a fixed clock so that the day
 * windows do not move. A test writes lines into the tree, then parses. Caches lie in a folder of
 * their own, which later engines of the same test share.
 */
#pragma once

#include "providers/claude/ClaudeParseEngine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>
#include <utime.h>

#include <memory>

namespace quillmere::providers::claude {

// 2026-03-16T12:00:00Z, a Monday: the 30-day window starts 2026-02-15, the month 2026-03-01.
inline const base::Instant kParseEngineNow = *base::Instant::fromIso8601(u"2026-03-16T12:00:00Z");
inline const base::Instant kToday = *base::Instant::fromIso8601(u"2026-03-16T00:00:00Z");

// The id fills both id fields ("a" gives message "a", request "ra"), so two lines with one id are
// copies of one reply.
inline QByteArray line(const char* id, const char* time, int output,
                       const char* model = "claude-opus-4-5")
{
    return QByteArray(R"({"type":"assistant","timestamp":")") + time + R"(","requestId":"r)" + id +
           R"(","message":{"id":")" + id + R"(","model":")" + model +
           R"(","usage":{"input_tokens":1000,"output_tokens":)" + QByteArray::number(output) +
           "}}}\n";
}

class ClaudeParseEngineTest : public ::testing::Test {
protected:
    QString write(const QString& relative, const QByteArray& contents, base::Instant modified,
                  QIODevice::OpenMode mode = QIODevice::WriteOnly)
    {
        const QString path = m_config.filePath(QStringLiteral("projects/") + relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(mode));
        file.write(contents);
        file.close();
        // Set after the close, since writing stamps the file with the real clock; an empty append
        // thus changes only the times.
        const auto seconds = static_cast<time_t>(modified.secondsSince1970);
        const struct utimbuf times {
            seconds, seconds
        };
        ::utime(QFile::encodeName(path).constData(), &times);
        return path;
    }
    std::unique_ptr<ClaudeParseEngine> makeEngine()
    {
        return std::make_unique<ClaudeParseEngine>(m_config.filePath(QStringLiteral("projects")),
                                                   m_cache.path(), QTimeZone::utc());
    }

    QTemporaryDir m_config;
    QTemporaryDir m_cache;
    // Must stay last: makeEngine() uses both folders, and members are initialised in declaration
    // order.
    std::unique_ptr<ClaudeParseEngine> m_engine = makeEngine();
};

} // namespace quillmere::providers::claude
