#include "providers/grok/GrokCLIUsage.h"

#include "base/Clock.h"
#include "providers/ReplyTable.h"
#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QCoroTask>
#include <QDateTime>
#include <QFile>

#include <gtest/gtest.h>

namespace quillmere::providers::grok::GrokCLIUsage {
namespace {

using quillmere::testing::ScopedVariable;
using AnswerKind = Answer::Kind;

const base::Instant kGrokCLINow = base::Instant::fromSecondsSince1970(1774008000);

// ---- Reading and classifying output ----------------------------------------------------------

TEST(GrokCLIParseTest, ReadingBetweenBannerLines)
{
    const std::optional<Reading> reading = parseReading(QStringLiteral(
        "grok 1.2 ready\n{\"status\":\"ok\",\"plan\":\" SuperGrok \",\"period\":\" Weekly\","
        "\"usedPercent\":41.5,\"resetsAt\":\"2026-03-23T00:00:00.5Z\","
        "\"payAsYouGo\":{\"mode\":\" on \"}}\nbye"));
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->plan, QStringLiteral("SuperGrok"));
    EXPECT_EQ(reading->period, QStringLiteral("weekly"));
    EXPECT_EQ(reading->usedPercent, 41.5);
    EXPECT_EQ(reading->resetsAt, base::Instant::fromSecondsSince1970(1774224000.5));
    EXPECT_EQ(reading->payAsYouGo, QStringLiteral("on"));
}

struct GrokCLIReadingCase {
    const char* name;
    const char* text;
    std::optional<double> percent;
};

const GrokCLIReadingCase kGrokCLIReadingCases[] = {
    {"CapitalOkOverHundred", R"({"status":"OK","usedPercent":140})", 100},
    {"Negative", R"({"status":"ok","usedPercent":-3})", 0},
    {"PercentAsText", R"({"status":"ok","usedPercent":"42"})", std::nullopt},
    {"StatusNotOk", R"({"status":"error","usedPercent":4})", std::nullopt},
    {"NoBraces", "usage: 4%", std::nullopt},
    {"ClosingFirst", R"(} {"status":"ok")", std::nullopt},
    {"NotJson", "{status: ok}", std::nullopt},
};

class GrokCLIReadingTest : public ::quillmere::testing::TableTest<GrokCLIReadingCase> {};

TABLE_TEST_P(GrokCLIReadingTest, ReadsOrRefuses)
{
    const std::optional<Reading> reading = parseReading(QString::fromUtf8(GetParam().text));
    EXPECT_EQ(reading.has_value(), GetParam().percent.has_value());
    if (reading && GetParam().percent) {
        EXPECT_EQ(reading->usedPercent, *GetParam().percent);
        EXPECT_EQ(reading->plan, std::nullopt);
        EXPECT_EQ(reading->period, QString());
        EXPECT_EQ(reading->resetsAt, std::nullopt);
        EXPECT_EQ(reading->payAsYouGo, std::nullopt);
    }
}

INSTANTIATE_TABLE(Cases, GrokCLIReadingTest, kGrokCLIReadingCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

struct GrokCLIClassifyCase {
    const char* name;
    int status;
    const char* out;
    const char* err;
    AnswerKind kind;
};

const GrokCLIClassifyCase kGrokCLIClassifyCases[] = {
    {"Reading", 1, R"({"status":"ok","usedPercent":1})", "", AnswerKind::reading},
    {"TeamAnyStatus", 0, "This plan is Managed By Your Team", "", AnswerKind::teamManaged},
    {"NotHereYet", 1, "usage is not here yet", "", AnswerKind::unsupported},
    {"NotHereYetButSuccess", 0, "usage is not here yet", "", AnswerKind::failed},
    {"NoUsageYet", 3, "", "no usage yet", AnswerKind::unsupported},
    {"NotLoggedInOnStderr", 2, "", "NOT LOGGED IN", AnswerKind::signedOut},
    {"NotSignedIn", 1, "You are not signed in", "", AnswerKind::signedOut},
    {"PlainText", 0, "42% used", "", AnswerKind::failed},
    {"Gibberish", 9, "\xff\xfe", "", AnswerKind::failed},
};

class GrokCLIClassifyTest : public ::quillmere::testing::TableTest<GrokCLIClassifyCase> {};

TABLE_TEST_P(GrokCLIClassifyTest, Classifies)
{
    EXPECT_EQ(classify(GetParam().status, GetParam().out, GetParam().err).kind, GetParam().kind);
}

INSTANTIATE_TABLE(Cases, GrokCLIClassifyTest, kGrokCLIClassifyCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// ---- The reader with a fake grok in ~/.local/bin ---------------------------------------------

class GrokCLIReaderTest : public ::testing::Test {
protected:
    GrokCLIReaderTest()
    {
        setReply(R"({"status":"ok","period":"weekly","usedPercent":30})", 0);
        const QString script =
            QStringLiteral("#!/bin/sh\n"
                           "echo \"$GROK_DISABLE_AUTOUPDATER$NO_COLOR $*\" >> '%1'\n"
                           "/bin/cat '%2'\n"
                           "exit $(/bin/cat '%3')\n")
                .arg(home.file(QStringLiteral("runs")), home.file(QStringLiteral("reply")),
                     home.file(QStringLiteral("status")));
        const QString program = home.write(QStringLiteral(".local/bin/grok"), script.toUtf8());
        QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner);
    }

    void setReply(const QByteArray& output, int status)
    {
        home.write(QStringLiteral("reply"), output);
        home.write(QStringLiteral("status"), QByteArray::number(status));
    }
    std::optional<State> ask() { return QCoro::waitFor(reader.currentState()); }
    int runs() const
    {
        QFile file(home.file(QStringLiteral("runs")));
        return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
    }
    void touchAuthFile(qint64 secondsAgo)
    {
        const QString path = home.write(QStringLiteral(".grok/auth.json"), "{}");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-secondsAgo),
                                     QFileDevice::FileModificationTime));
    }

    quillmere::testing::TempHome home;
    base::ManualClock clock{kGrokCLINow};
    Reader reader{clock, home.path()};
};

TEST_F(GrokCLIReaderTest, NoProgramGivesNothingAndRunsNothing)
{
    ASSERT_TRUE(QFile::remove(home.file(QStringLiteral(".local/bin/grok"))));
    EXPECT_EQ(reader.locate(), std::nullopt);
    EXPECT_EQ(ask(), std::nullopt);
    EXPECT_EQ(runs(), 0);
}

TEST_F(GrokCLIReaderTest, GrokOwnPlacesOnlyAndNotPath)
{
    // Another program called grok may sit in a PATH folder: PATH is never searched, and grok's
    // own folder comes before ~/.local/bin.
    const auto plant = [this](const QString& relative) {
        const QString path = home.write(relative, "#!/bin/sh\n");
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ExeOwner);
        return path;
    };
    ASSERT_TRUE(QFile::remove(home.file(QStringLiteral(".local/bin/grok"))));
    plant(QStringLiteral("onpath/grok"));
    ScopedVariable onPath("PATH", home.file(QStringLiteral("onpath")).toUtf8());
    EXPECT_EQ(reader.locate(), std::nullopt);
    const QString local = plant(QStringLiteral(".local/bin/grok"));
    EXPECT_EQ(reader.locate(), local);
    const QString own = plant(QStringLiteral(".grok/bin/grok"));
    EXPECT_EQ(reader.locate(), own);
}

TEST(GrokCLILocateTest, HomebrewBetweenTheHomeAndUsrLocal)
{
    // Only the order can be seen from here: the system folders are not ours to fill.
    quillmere::testing::TempHome home;
    base::ManualClock clock{kGrokCLINow};
    const Reader reader{clock, home.path()};
    EXPECT_EQ(reader.candidates(),
              (QStringList{home.file(QStringLiteral(".grok/bin/grok")),
                           home.file(QStringLiteral(".local/bin/grok")),
                           QStringLiteral("/home/linuxbrew/.linuxbrew/bin/grok"),
                           QStringLiteral("/usr/local/bin/grok")}));
}

TEST_F(GrokCLIReaderTest, FirstCallRunsAndTheNextReuses)
{
    const std::optional<State> first = ask();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->answer.kind, AnswerKind::reading);
    EXPECT_EQ(first->answer.reading.usedPercent, 30.0);
    EXPECT_TRUE(first->fresh);
    EXPECT_EQ(first->attemptAt, kGrokCLINow);
    QFile log(home.file(QStringLiteral("runs")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll(), QByteArray("11 usage --json\n"));
    clock.advance(1799);
    const std::optional<State> second = ask();
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->fresh);
    EXPECT_EQ(second->attemptAt, kGrokCLINow);
    EXPECT_EQ(runs(), 1);
    clock.advance(1);
    EXPECT_TRUE(ask()->fresh);
    EXPECT_EQ(runs(), 2);
}

TEST_F(GrokCLIReaderTest, TwoCallsAtOnceShareOneRun)
{
    QCoro::Task<std::optional<State>> first = reader.currentState();
    QCoro::Task<std::optional<State>> second = reader.currentState();
    const std::optional<State> a = QCoro::waitFor(std::move(first));
    const std::optional<State> b = QCoro::waitFor(std::move(second));
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->fresh);
    EXPECT_FALSE(b->fresh);
    EXPECT_EQ(a->answer, b->answer);
    EXPECT_EQ(runs(), 1);
}

TEST_F(GrokCLIReaderTest, PassedResetRunsAgainEarly)
{
    setReply(R"({"status":"ok","usedPercent":100,"resetsAt":"2026-03-20T12:01:40Z"})", 0);
    ask();
    clock.advance(99);
    EXPECT_FALSE(ask()->fresh);
    clock.advance(1);
    EXPECT_TRUE(ask()->fresh);
    EXPECT_EQ(runs(), 2);
}

TEST_F(GrokCLIReaderTest, SignedOutIsKeptWhileNothingChanges)
{
    setReply("Error: not logged in", 1);
    touchAuthFile(3600);
    EXPECT_EQ(ask()->answer.kind, AnswerKind::signedOut);
    clock.advance(100000);
    EXPECT_FALSE(ask()->fresh);
    EXPECT_EQ(runs(), 1);
}

TEST_F(GrokCLIReaderTest, ChangedSignInIsAskedAfterFiveMinutes)
{
    setReply("Error: not logged in", 1);
    touchAuthFile(3600);
    EXPECT_EQ(ask()->answer.kind, AnswerKind::signedOut);
    touchAuthFile(10);
    clock.advance(299);
    EXPECT_FALSE(ask()->fresh);
    clock.advance(1);
    setReply(R"({"status":"ok","usedPercent":5})", 0);
    const std::optional<State> again = ask();
    EXPECT_TRUE(again->fresh);
    EXPECT_EQ(again->answer.kind, AnswerKind::reading);
}

TEST_F(GrokCLIReaderTest, FailedIsAskedAgainAfterHalfAnHour)
{
    setReply("usage: 42%", 0);
    EXPECT_EQ(ask()->answer.kind, AnswerKind::failed);
    clock.advance(1799);
    EXPECT_FALSE(ask()->fresh);
    clock.advance(1);
    EXPECT_TRUE(ask()->fresh);
}

TEST_F(GrokCLIReaderTest, HugeOutputIsCutAndStillClassified)
{
    home.write(QStringLiteral("reply"), QByteArray(300 * 1024, 'x') + "not logged in");
    home.write(QStringLiteral("status"), "1");
    EXPECT_EQ(ask()->answer.kind, AnswerKind::failed);
}

} // namespace
} // namespace quillmere::providers::grok::GrokCLIUsage
