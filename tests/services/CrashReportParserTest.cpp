#include "services/CrashReportParser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <gtest/gtest.h>

#include <string>

namespace quillmere::services {
namespace {

namespace Parser = CrashReportParser;

const QString kParserBundle = QStringLiteral("com.quillmere.app");
const char kParserHeader[] =
    R"({"bug_type":"309","bundleID":"com.quillmere.app","app_version":"6.2.0",)"
    R"("build_version":"620","os_version":"Debian 12","incident_id":"INC-1"})";

QByteArray reportFile(const char* header, const QJsonObject& body)
{
    return QByteArray(header) + '\n' + QJsonDocument(body).toJson(QJsonDocument::Indented);
}

QJsonObject frame(int imageIndex, double offset)
{
    return {{QStringLiteral("imageIndex"), imageIndex}, {QStringLiteral("imageOffset"), offset}};
}

QJsonObject crashBody()
{
    return QJsonObject{
        {QStringLiteral("captureTime"), QStringLiteral("2024-05-01 12:34:56.7890 +0200")},
        {QStringLiteral("cpuType"), QStringLiteral("X86-64")},
        {QStringLiteral("exception"),
         QJsonObject{{QStringLiteral("type"), QStringLiteral("EXC_BAD_ACCESS")},
                     {QStringLiteral("signal"), QStringLiteral("SIGSEGV")}}},
        {QStringLiteral("termination"),
         QJsonObject{{QStringLiteral("namespace"), QStringLiteral("SIGNAL")},
                     {QStringLiteral("code"), 11},
                     {QStringLiteral("indicator"), QStringLiteral("Segmentation fault: 11")}}},
        {QStringLiteral("usedImages"),
         QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("quillmere")},
                                {QStringLiteral("CFBundleIdentifier"), kParserBundle},
                                {QStringLiteral("uuid"), QStringLiteral("3F2504E0-4F89-11D3")}},
                    QJsonObject{{QStringLiteral("name"), QStringLiteral("libc.so.6")}}}},
        {QStringLiteral("faultingThread"), 1},
        {QStringLiteral("threads"),
         QJsonArray{
             QJsonObject{{QStringLiteral("frames"), QJsonArray{frame(1, 16)}}},
             QJsonObject{{QStringLiteral("frames"), QJsonArray{frame(0, 4096), frame(1, 31358)}}}}},
    };
}

TEST(CrashReportParserTest, ReadsAnAcceptedReport)
{
    const std::optional<Parser::Parsed> parsed =
        Parser::parse(reportFile(kParserHeader, crashBody()), kParserBundle);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->identifier, QStringLiteral("INC-1"));
    ASSERT_TRUE(parsed->crashedAt);
    const CrashReport& report = parsed->report;
    EXPECT_EQ(report.version, QStringLiteral("6.2.0"));
    EXPECT_EQ(report.build, QStringLiteral("620"));
    EXPECT_EQ(report.os, QStringLiteral("Debian 12"));
    EXPECT_EQ(report.arch, QStringLiteral("x64"));
    EXPECT_EQ(report.crashedAt, QStringLiteral("2024-05-01T10:34:56Z"));
    EXPECT_EQ(report.kind, QStringLiteral("EXC_BAD_ACCESS (SIGSEGV)"));
    EXPECT_EQ(report.reason, QStringLiteral("SIGNAL, Code 11, Segmentation fault: 11"));
    EXPECT_EQ(report.frames, QStringList({QStringLiteral("quillmere +0x1000"),
                                          QStringLiteral("libc.so.6 +0x7a7e")}));
    EXPECT_EQ(report.binary, QStringLiteral("3F2504E0-4F89-11D3"));
    EXPECT_EQ(report.toJson().value(QStringLiteral("app")).toString(), QStringLiteral("linux"));
}

struct RejectCase {
    const char* name;
    QByteArray bytes;
};

class CrashReportParserRejectTest : public ::testing::TestWithParam<RejectCase> {};

TEST_P(CrashReportParserRejectTest, GivesNothing)
{
    EXPECT_FALSE(Parser::parse(GetParam().bytes, kParserBundle));
}

const QByteArray kBodyText = QJsonDocument(crashBody()).toJson(QJsonDocument::Compact);

INSTANTIATE_TEST_SUITE_P(
    Cases, CrashReportParserRejectTest,
    ::testing::Values(
        RejectCase{"OtherBundle", R"({"bug_type":"309","bundleID":"org.other.app"})"
                                  "\n" +
                                      kBodyText},
        RejectCase{"OtherBugType", R"({"bug_type":"288","bundleID":"com.quillmere.app"})"
                                   "\n" +
                                       kBodyText},
        RejectCase{"BundleInOtherCase", R"({"bug_type":"309","bundleID":"com.Quillmere.app"})"
                                        "\n" +
                                            kBodyText},
        RejectCase{"BugTypeAsNumber", R"({"bug_type":309,"bundleID":"com.quillmere.app"})"
                                      "\n" +
                                          kBodyText},
        RejectCase{"OneLineOnly", QByteArray(kParserHeader)},
        RejectCase{"BodyIsAnArray", QByteArray(kParserHeader) + "\n[1,2]"},
        RejectCase{"BodyNotJson", QByteArray(kParserHeader) + "\n{oops"},
        RejectCase{"HeaderNotJson", QByteArray("309 quillmere\n") + kBodyText}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(CrashReportParserTest, OutOfRangeFaultingThreadFallsBackToTheTriggeredOne)
{
    QJsonObject body = crashBody();
    body.insert(QStringLiteral("faultingThread"), 7);
    body.insert(QStringLiteral("threads"),
                QJsonArray{QJsonObject{{QStringLiteral("frames"), QJsonArray{frame(0, 1)}}},
                           QJsonObject{{QStringLiteral("triggered"), true},
                                       {QStringLiteral("frames"), QJsonArray{frame(1, 2)}}},
                           QJsonObject{}});
    const auto parsed = Parser::parse(reportFile(kParserHeader, body), kParserBundle);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->report.frames, QStringList{QStringLiteral("libc.so.6 +0x2")});
}

TEST(CrashReportParserTest, NoCrashedThreadAndNoBacktraceGiveNoFrames)
{
    QJsonObject body = crashBody();
    body.insert(QStringLiteral("faultingThread"), 7);
    const auto parsed = Parser::parse(reportFile(kParserHeader, body), kParserBundle);
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->report.frames.isEmpty());
}

TEST(CrashReportParserTest, AnEmptyExceptionBacktraceWinsOverTheThreadsFrames)
{
    QJsonObject body = crashBody();
    body.insert(QStringLiteral("lastExceptionBacktrace"), QJsonArray());
    const auto parsed = Parser::parse(reportFile(kParserHeader, body), kParserBundle);
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->report.frames.isEmpty());
}

TEST(CrashReportParserTest, KeepsTheFirstFortyFrames)
{
    QJsonArray frames;
    for (int i = 0; i < 41; ++i) {
        frames.append(frame(1, i));
    }
    QJsonObject body = crashBody();
    body.insert(QStringLiteral("lastExceptionBacktrace"), frames);
    const auto parsed = Parser::parse(reportFile(kParserHeader, body), kParserBundle);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->report.frames.size(), 40);
    EXPECT_EQ(parsed->report.frames.first(), QStringLiteral("libc.so.6 +0x0"));
    EXPECT_EQ(parsed->report.frames.last(), QStringLiteral("libc.so.6 +0x27"));
}

struct FrameCase {
    const char* name;
    const char* frame;
    const char* expected;
};

class CrashReportFrameLineTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(CrashReportFrameLineTest, FormatsTheLine)
{
    const QJsonArray images{
        QJsonObject{{QStringLiteral("name"), QStringLiteral("libsystem_kernel.dylib")}},
        QJsonObject{}};
    const QJsonObject frameObject = QJsonDocument::fromJson(GetParam().frame).object();
    EXPECT_EQ(Parser::frameLine(frameObject, images), QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CrashReportFrameLineTest,
    ::testing::Values(
        FrameCase{
            "Symbol",
            R"({"imageIndex":0,"imageOffset":31358,"symbol":"__pthread_kill","symbolLocation":10})",
            "libsystem_kernel.dylib +0x7a7e __pthread_kill + 10"},
        FrameCase{"NoIndexNoOffset", R"({})", "??? +0x0"},
        FrameCase{"SymbolWithoutLocation", R"({"imageIndex":0,"imageOffset":16,"symbol":"main"})",
                  "libsystem_kernel.dylib +0x10 main + 0"},
        FrameCase{"IndexPastTheImages", R"({"imageIndex":2,"imageOffset":1})", "??? +0x1"},
        FrameCase{"ImageWithoutName", R"({"imageIndex":1,"imageOffset":1})", "??? +0x1"},
        FrameCase{"LargestOffset", R"({"imageOffset":18446744073709549568})",
                  "??? +0xfffffffffffff800"},
        FrameCase{"OffsetPastSixtyFourBits", R"({"imageOffset":1e30})", "??? +0x0"},
        FrameCase{"NegativeOffset", R"({"imageOffset":-16})", "??? +0x0"},
        FrameCase{"LocationPastSixtyFourBits", R"({"symbol":"main","symbolLocation":1e30})",
                  "??? +0x0 main + 0"},
        FrameCase{"IndexPastSixtyFourBits", R"({"imageIndex":-1e30,"imageOffset":1})", "??? +0x1"},
        FrameCase{"LineFeedInSymbol",
                  R"({"imageIndex":0,"imageOffset":1,"symbol":"a\nb","symbolLocation":2})",
                  "libsystem_kernel.dylib +0x1 a b + 2"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(CrashReportParserTest, KindAndReasonFromPartialObjects)
{
    QJsonObject body = crashBody();
    body.insert(QStringLiteral("exception"),
                QJsonObject{{QStringLiteral("signal"), QStringLiteral("SIGSEGV")}});
    body.insert(QStringLiteral("termination"), QJsonObject{{QStringLiteral("code"), 9}});
    auto parsed = Parser::parse(reportFile(kParserHeader, body), kParserBundle);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->report.kind, QStringLiteral("unknown (SIGSEGV)"));
    EXPECT_EQ(parsed->report.reason, QStringLiteral("Code 9"));

    body.insert(QStringLiteral("termination"), QJsonObject());
    parsed = Parser::parse(reportFile(kParserHeader, body), kParserBundle);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->report.reason, QString());
}

TEST(CrashReportParserTest, CaptureTimes)
{
    const std::optional<base::Instant> withFraction =
        Parser::captureDate(QStringLiteral("2024-05-01 12:34:56.7890 +0200"));
    ASSERT_TRUE(withFraction);
    EXPECT_EQ(withFraction->toIso8601(), QStringLiteral("2024-05-01T10:34:56Z"));
    EXPECT_EQ(Parser::captureDate(QStringLiteral("2024-05-01 12:34:56 +0200")), withFraction);
    EXPECT_FALSE(Parser::captureDate(std::nullopt));
    EXPECT_FALSE(Parser::captureDate(QStringLiteral("yesterday")));

    QJsonObject body = crashBody();
    body.remove(QStringLiteral("captureTime"));
    const auto parsed = Parser::parse(reportFile(kParserHeader, body), kParserBundle);
    ASSERT_TRUE(parsed);
    EXPECT_FALSE(parsed->crashedAt);
    EXPECT_EQ(parsed->report.crashedAt, QString());
}

TEST(CrashReportParserTest, Architectures)
{
    EXPECT_EQ(Parser::architecture(QStringLiteral("ARM-64")), QStringLiteral("arm64"));
    EXPECT_EQ(Parser::architecture(QStringLiteral("X86-64")), QStringLiteral("x64"));
    EXPECT_EQ(Parser::architecture(QStringLiteral("riscv64")), QStringLiteral("riscv64"));
    EXPECT_EQ(Parser::architecture(std::nullopt), QString());
}

TEST(CrashReportParserTest, AMissingIncidentIdIsANewUuidEachTime)
{
    const char header[] = R"({"bug_type":"309","bundleID":"com.quillmere.app"})";
    const auto first = Parser::parse(reportFile(header, crashBody()), kParserBundle);
    const auto second = Parser::parse(reportFile(header, crashBody()), kParserBundle);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->identifier.size(), 36);
    EXPECT_EQ(first->identifier, first->identifier.toUpper());
    EXPECT_NE(first->identifier, second->identifier);
}

TEST(CrashReportParserTest, NoOwnImageOrNoUuidLeavesBinaryOut)
{
    QJsonObject body = crashBody();
    body.insert(QStringLiteral("usedImages"),
                QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("quillmere")},
                                       {QStringLiteral("CFBundleIdentifier"), kParserBundle}}});
    auto parsed = Parser::parse(reportFile(kParserHeader, body), kParserBundle);
    ASSERT_TRUE(parsed);
    EXPECT_FALSE(parsed->report.toJson().contains(QStringLiteral("binary")));

    body.insert(QStringLiteral("usedImages"), QJsonArray{QJsonObject{{QStringLiteral("name"), 1}}});
    parsed = Parser::parse(reportFile(kParserHeader, body), kParserBundle);
    ASSERT_TRUE(parsed);
    EXPECT_FALSE(parsed->report.toJson().contains(QStringLiteral("binary")));
}

struct ScrubCase {
    const char* name;
    QString text;
    QString expected;
};

class CrashReportScrubTest : public ::testing::TestWithParam<ScrubCase> {
protected:
    void SetUp() override
    {
        m_home = qgetenv("HOME");
        qputenv("HOME", "/var/lib/builder");
    }
    void TearDown() override { qputenv("HOME", m_home); }

private:
    QByteArray m_home;
};

TEST_P(CrashReportScrubTest, Scrubs)
{
    EXPECT_EQ(Parser::scrub(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CrashReportScrubTest,
    ::testing::Values(
        ScrubCase{"MacUserFolder", QStringLiteral("/Users/alice/Library/App"),
                  QStringLiteral("/Users/~/Library/App")},
        ScrubCase{"DriveUserFolderAnyCase", QStringLiteral(R"(d:\users\bob\AppData)"),
                  QStringLiteral(R"(C:\Users\~\AppData)")},
        ScrubCase{"HomeFolder", QStringLiteral("/home/carol/.local/bin/quillmere +0x10"),
                  QStringLiteral("/home/~/.local/bin/quillmere +0x10")},
        ScrubCase{"HomeVariable", QStringLiteral("open /var/lib/builder/.config failed"),
                  QStringLiteral("open ~/.config failed")},
        ScrubCase{"TokenLikeRun", QStringLiteral("key sk-ant-api03-abcdef0123456789ABCDEFGHij end"),
                  QStringLiteral("key sk-ant-api03-<redacted> end")},
        ScrubCase{"ShortWordsStay", QStringLiteral("libQt6Core.so.6 +0x7a7e"),
                  QStringLiteral("libQt6Core.so.6 +0x7a7e")},
        ScrubCase{"LongLettersOnlyStay", QStringLiteral("Segmentation_fault_in_the_renderer"),
                  QStringLiteral("Segmentation_fault_in_the_renderer")},
        ScrubCase{"LineBreaks", QStringLiteral("a\nb\rc"), QStringLiteral("a b c")},
        ScrubCase{"CutAt200", QString(250, u'x'), QString(200, u'x')},
        ScrubCase{"CutCountsCharactersNotUnits",
                  QString(199, u'x') + QStringLiteral("\U0001F600\U0001F600"),
                  QString(199, u'x') + QStringLiteral("\U0001F600")}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::services
