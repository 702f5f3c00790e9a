/*
 * Drives a child process that holds the database open, by one line sent and one line answered.
 * send carries each exchange and blocks until the answer, so when run returns the writer has dealt
 * with the statement. The constructor takes the unprompted first answer before the schema goes
 * out; left unread, it would be taken for the answer to the schema, and later answers would be off
 * by one as well.
 */
#include "support/WriterDatabase.h"

#include "support/Patience.h"
#include "support/TestPaths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace quillmere::testing {

WriterDatabase::WriterDatabase(const QString& path, const char* schema)
    : m_path(path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    m_writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_writer.start(binaryFile(QStringLiteral("tests/database_writer")), {path});
    EXPECT_TRUE(m_writer.waitForStarted(kPatienceMs)) << qPrintable(m_writer.errorString());
    send({}); // the answer to opening the database
    run(schema);
}

WriterDatabase::~WriterDatabase()
{
    // After crash() the process has already ended, so there is nothing left to close or wait for.
    if (m_writer.state() != QProcess::NotRunning) {
        m_writer.closeWriteChannel();
        EXPECT_TRUE(m_writer.waitForFinished(kPatienceMs));
    }
}

void WriterDatabase::run(const char* sql)
{
    const QByteArray line(sql);
    // A line break inside would reach the writer as two lines, while send reads a single answer.
    ASSERT_FALSE(line.contains('\n')) << sql;
    send(line + '\n');
}

void WriterDatabase::send(const QByteArray& line)
{
    if (!line.isEmpty()) {
        m_writer.write(line);
        m_writer.waitForBytesWritten(kPatienceMs);
    }
    // Output can arrive in pieces, so this goes on until a full line is there. If nothing comes in
    // time, the answer is empty and fails the check below.
    while (!m_writer.canReadLine() && m_writer.waitForReadyRead(kPatienceMs)) {
    }
    const QByteArray answer = m_writer.readLine().trimmed();
    ASSERT_EQ(answer, QByteArrayLiteral("ok")) << line.constData();
}

void WriterDatabase::crash()
{
    send(QByteArrayLiteral("crash\n"));
    EXPECT_TRUE(m_writer.waitForFinished(kPatienceMs));
    // Shows that the log was left behind with content: an orderly close would have merged and
    // removed it.
    ASSERT_GT(QFileInfo(m_path + QStringLiteral("-wal")).size(), 0);
    ASSERT_TRUE(QFileInfo::exists(m_path + QStringLiteral("-shm")));
}

void WriterDatabase::crashWithEmptyMainFile()
{
    crash();
    ASSERT_TRUE(QFile::resize(m_path, 0));
}

std::map<std::string, std::string> WriterDatabase::folderDigests() const
{
    return folderDigestsOf(QFileInfo(m_path).absolutePath());
}

std::map<std::string, std::string> WriterDatabase::folderDigestsOf(const QString& path)
{
    std::map<std::string, std::string> digests;
    const QDir folder(path);
    // Hidden files count too; subfolders are not entered.
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden)) {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(name);
        digests[name.toStdString()] =
            QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                .toHex()
                .toStdString();
    }
    return digests;
}

} // namespace quillmere::testing
