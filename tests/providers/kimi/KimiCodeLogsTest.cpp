#include "providers/kimi/KimiCodeLogs.h"

#include "base/Json.h"
#include "support/TempHome.h"

#include <QDateTime>
#include <QFile>

#include <gtest/gtest.h>

#include <string>

namespace quillmere::providers::kimi {
namespace {

constexpr double kKimiLogNow = 1774008000.0;

struct KimiTokenCase {
    const char* name;
    const char* usage;
    double expected;
};

const KimiTokenCase kKimiTokenCases[] = {
    {"InputAndOutput", R"({"input_tokens":10,"output_tokens":5})", 15},
    {"OneQuantityTwoSpellingsCountsOnce", R"({"input":10,"input_tokens":10})", 10},
    {"SnakeAndCamelOnce", R"({"input_cache_read":4,"inputCacheRead":4,"completion_tokens":"2"})",
     6},
    {"AllGroups",
     R"({"prompt_tokens":1,"output":2,"inputOther":3,"input_cache_creation":4,"inputCacheRead":5})",
     15},
    {"WrongTypes", R"({"input":true,"output":[1],"input_tokens":"x"})", 0},
};

class KimiTokenTest : public ::testing::TestWithParam<KimiTokenCase> {};

TEST_P(KimiTokenTest, CountsTokens)
{
    const QJsonObject usage =
        base::json::parseObject(QByteArray(GetParam().usage)).value_or(QJsonObject());
    EXPECT_DOUBLE_EQ(KimiCodeLogs::tokenCount(usage), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, KimiTokenTest, ::testing::ValuesIn(kKimiTokenCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

class KimiCodeLogsTest : public ::testing::Test {
protected:
    base::Instant now() const { return base::Instant::fromSecondsSince1970(kKimiLogNow); }
    QString writeLog(const QString& relative, const QByteArray& text, double ageSeconds = 60)
    {
        const QString path = home.write(QStringLiteral(".kimi/sessions/") + relative, text);
        QFile file(path);
        file.open(QIODevice::ReadWrite);
        file.setFileTime(base::Instant::fromSecondsSince1970(kKimiLogNow - ageSeconds).toDateTime(),
                         QFileDevice::FileModificationTime);
        return path;
    }
    static QByteArray usageLine(double time, int tokens, const char* type = "StatusUsage")
    {
        return QByteArray(R"({"type":")") + type + R"(","time":)" +
               QByteArray::number(time, 'f', 0) + R"(,"usage":{"input_tokens":)" +
               QByteArray::number(tokens) + "}}\n";
    }

    quillmere::testing::TempHome home;
};

TEST_F(KimiCodeLogsTest, NoRootNoReading)
{
    EXPECT_FALSE(KimiCodeLogs::hasSessionRoot());
    EXPECT_EQ(KimiCodeLogs::localSnapshot(now()), std::nullopt);
}

TEST_F(KimiCodeLogsTest, FiveHoursAndWeekAreSummed)
{
    writeLog(QStringLiteral("a/wire.jsonl"),
             usageLine(kKimiLogNow - 4 * 3600, 1000) + usageLine(kKimiLogNow - 3 * 86400, 500) +
                 usageLine((kKimiLogNow - 60) * 1000, 7) + usageLine(kKimiLogNow + 60, 9) +
                 usageLine(kKimiLogNow - 60, 3, "status") + "{\"type\":\"usage\",\"usa");
    ASSERT_TRUE(KimiCodeLogs::hasSessionRoot());
    const std::optional<core::ProviderUsageSnapshot> snapshot = KimiCodeLogs::localSnapshot(now());
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->meters[0].used, 1007.0);
    EXPECT_EQ(snapshot->meters[1].used, 1507.0);
    EXPECT_EQ(snapshot->meters[1].unit, QStringLiteral("tokens"));
    EXPECT_EQ(snapshot->plan, QStringLiteral("Kimi Code CLI"));
}

TEST_F(KimiCodeLogsTest, OldHiddenAndBackupFilesAreNotRead)
{
    writeLog(QStringLiteral("old/wire.jsonl"), usageLine(kKimiLogNow - 60, 5), 8 * 86400);
    writeLog(QStringLiteral(".hidden/wire.jsonl"), usageLine(kKimiLogNow - 60, 5));
    writeLog(QStringLiteral("b/wire.jsonl.bak"), usageLine(kKimiLogNow - 60, 5));
    EXPECT_EQ(KimiCodeLogs::recentFiles(200, 604800, now()).join(u',').toStdString(), "");
    EXPECT_EQ(KimiCodeLogs::localSnapshot(now()), std::nullopt);
}

TEST_F(KimiCodeLogsTest, SymlinksAreNotFollowed)
{
    const QString outside =
        home.write(QStringLiteral("elsewhere/s/wire.jsonl"), usageLine(kKimiLogNow - 60, 5));
    writeLog(QStringLiteral("keep"), "");
    ASSERT_TRUE(QFile::link(home.file(QStringLiteral("elsewhere")),
                            home.file(QStringLiteral(".kimi/sessions/link"))));
    EXPECT_TRUE(KimiCodeLogs::recentFiles(200, 604800, now()).isEmpty()) << outside.toStdString();
}

TEST_F(KimiCodeLogsTest, AtMostTheLimit)
{
    for (int i = 0; i < 4; ++i) {
        writeLog(QString::number(i) + QStringLiteral("/wire.jsonl"),
                 usageLine(kKimiLogNow - 60, 1));
    }
    EXPECT_EQ(KimiCodeLogs::recentFiles(3, 604800, now()).size(), 3);
    EXPECT_EQ(KimiCodeLogs::recentFiles(200, 604800, now()).size(), 4);
}

} // namespace
} // namespace quillmere::providers::kimi
