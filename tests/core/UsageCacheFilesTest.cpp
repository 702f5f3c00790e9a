#include "core/UsageCacheFiles.h"

#include "base/Files.h"
#include "base/StorageNotice.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace quillmere::core::cache {
namespace {

QStringList g_cacheMessages;

void cacheMessageHandler(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_cacheMessages.append(message);
}

class UsageCacheFilesTest : public ::testing::Test {
protected:
    quillmere::testing::TempHome m_home;
};

TEST_F(UsageCacheFilesTest, FirstWriteCreatesTheFolderAndBothFiles)
{
    const base::Instant at = base::Instant::fromIso8601(u"2025-01-01T00:00:00Z").value() + 0.25;
    writeCacheFile(QJsonObject{{QStringLiteral("meters"), QJsonArray{}}},
                   QStringLiteral("devin-usage"));
    writeLastRefresh(QStringLiteral("devin"), at);
    EXPECT_TRUE(QFile::exists(cacheFilePath(QStringLiteral("devin-usage"))));
    EXPECT_EQ(base::readFile(cacheFilePath(QStringLiteral("devin-lastRefresh"))),
              QByteArray("1735689600.25"));
    EXPECT_EQ(readLastRefresh(QStringLiteral("devin")), at);
}

TEST_F(UsageCacheFilesTest, RefreshTimeThatIsNotOneNumberReadsAsAbsent)
{
    writeCacheFile(QJsonObject{{QStringLiteral("t"), 1}}, QStringLiteral("kimi-lastRefresh"));
    EXPECT_FALSE(readLastRefresh(QStringLiteral("kimi")));
    EXPECT_FALSE(readLastRefresh(QStringLiteral("qwen")));
}

TEST_F(UsageCacheFilesTest, RemovingAMissingFileIsSilent)
{
    removeCacheFile(QStringLiteral("venice-usage"));
    EXPECT_FALSE(QFile::exists(cacheFilePath(QStringLiteral("venice-usage"))));
}

// The helpers report nothing to their callers, but the user learns once which file could not be
// saved and why, however often the next readings try again.
TEST_F(UsageCacheFilesTest, AWriteThatCannotBeMadeIsSaidOncePerFile)
{
    // A file where the folder belongs: neither the folder nor the cache file can be made.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(applicationSupportDirectory()).path()));
    QFile blocker(applicationSupportDirectory());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    g_cacheMessages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(cacheMessageHandler);
    for (int attempt = 0; attempt < 2; ++attempt) {
        writeCacheFile(QJsonObject{{QStringLiteral("t"), 1}}, QStringLiteral("copilot-usage"));
        writeLastRefresh(QStringLiteral("copilot"), base::Instant::fromSecondsSince1970(1.0));
    }
    qInstallMessageHandler(previous);
    const QString reason = QString::fromLocal8Bit(std::strerror(ENOTDIR));
    const auto said = [&reason](const QString& path) {
        return QStringLiteral("Could not save %1: %2; its last good copy is kept.")
            .arg(path, reason);
    };
    EXPECT_EQ(g_cacheMessages,
              QStringList({said(cacheFilePath(QStringLiteral("copilot-usage"))),
                           said(cacheFilePath(QStringLiteral("copilot-lastRefresh")))}));
    EXPECT_FALSE(QFile::exists(cacheFilePath(QStringLiteral("copilot-usage"))));
    EXPECT_EQ(base::StorageNotice::shared().reason(cacheFilePath(QStringLiteral("copilot-usage"))),
              reason);
    // Gone from the notice once the cache can be saved again. The notice is the process's own:
    // files other tests of this program failed to save may stand on it beside these.
    ASSERT_TRUE(QFile::remove(applicationSupportDirectory()));
    writeCacheFile(QJsonObject{{QStringLiteral("t"), 1}}, QStringLiteral("copilot-usage"));
    writeLastRefresh(QStringLiteral("copilot"), base::Instant::fromSecondsSince1970(1.0));
    for (const QString& name :
         {QStringLiteral("copilot-usage"), QStringLiteral("copilot-lastRefresh")}) {
        EXPECT_FALSE(base::StorageNotice::shared().reason(cacheFilePath(name)))
            << name.toStdString();
    }
}

} // namespace
} // namespace quillmere::core::cache
