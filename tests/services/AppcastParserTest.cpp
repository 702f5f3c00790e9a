#include "services/AppcastParser.h"

#include "support/TableTest.h"
#include "support/TestPaths.h"

#include <QFile>

#include <gtest/gtest.h>

namespace quillmere::services {
namespace {

QByteArray appcastFixture()
{
    QFile file(quillmere::testing::fixturesDir() + QStringLiteral("/updates/appcast.xml"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

QByteArray feedOf(const char* items)
{
    return QByteArray("<rss xmlns:quillmere=\"u\"><channel>") + items + "</channel></rss>";
}

TEST(AppcastParserTest, ReadsEveryWholeNumberedItemOfTheFixtureInFeedOrder)
{
    const QList<AppcastItem> items = AppcastParser::parse(appcastFixture());
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0],
              (AppcastItem{130, QStringLiteral("6.3"),
                           QStringLiteral("<ul><li><b>Faster start.</b> The tray shows in half "
                                          "the time.</li><li>Fixed a crash on wake.</li></ul>"),
                           QStringLiteral("v6"),
                           QStringLiteral("https://quillmere.app/releases/quillmere-130.tar.gz"),
                           QStringLiteral("c2lnbmF0dXJl")}));
    EXPECT_EQ(items[1].build, 140);
    EXPECT_EQ(items[1].channel, QStringLiteral("v7"));
    EXPECT_EQ(items[2].channel, QStringLiteral("nightly"));
    EXPECT_EQ(items[3].build, 120);
    EXPECT_EQ(items[3].descriptionHTML, QStringLiteral("<p>Small fixes.</p>"));
    EXPECT_TRUE(items[3].archiveURL.isEmpty());
}

TEST(AppcastParserTest, ReleaseNotesReadTheDefaultAndV6ChannelsOnly)
{
    const QList<AppcastItem> items = releaseNoteItems(AppcastParser::parse(appcastFixture()));
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].build, 130);
    EXPECT_EQ(items[1].build, 120);
}

struct AppcastCase {
    const char* name;
    QByteArray feed;
    QList<qint64> builds;
};

const AppcastCase kAppcastCases[] = {
    {"MalformedAfterAnItemKeepsIt",
     feedOf("<item><quillmere:version>5</quillmere:version></item><item><quillmere:version>6"),
     {5}},
    {"SignedBuildIsWhole", feedOf("<item><quillmere:version>+7</quillmere:version></item>"), {7}},
    {"BuildWithSpacesIsTrimmed",
     feedOf("<item><quillmere:version>\n 8 \n</quillmere:version></item>"),
     {8}},
    {"BuildWithLettersIsDropped",
     feedOf("<item><quillmere:version>8a</quillmere:version></item>"),
     {}},
    {"BuildMissingIsDropped", feedOf("<item><title>x</title></item>"), {}},
    {"UnprefixedVersionIsNotTheBuild", feedOf("<item><version>9</version></item>"), {}},
    {"TextAfterANestedElementIsNotCollected",
     feedOf("<item><quillmere:version>1<b/>2</quillmere:version></item>"),
     {1}},
    {"VersionOutsideAnItemIsIgnored",
     feedOf("<quillmere:version>3</quillmere:version><item></item>"),
     {}},
    {"NotXml", QByteArray("{\"items\":[1]}"), {}},
    {"Empty", QByteArray(), {}},
};

class AppcastParserCaseTest : public ::quillmere::testing::TableTest<AppcastCase> {};

TABLE_TEST_P(AppcastParserCaseTest, KeepsTheItemsWithWholeBuilds)
{
    QList<qint64> builds;
    for (const AppcastItem& item : AppcastParser::parse(GetParam().feed)) {
        builds.append(item.build);
    }
    EXPECT_EQ(builds, GetParam().builds);
}

INSTANTIATE_TABLE(Cases, AppcastParserCaseTest, kAppcastCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(AppcastParserTest, RefusesAFeedOverTheSizeCapWhole)
{
    QByteArray feed = feedOf("<item><quillmere:version>5</quillmere:version></item>");
    feed.append(QByteArray(AppcastParser::kMaxFeedBytes, ' '));
    EXPECT_TRUE(AppcastParser::parse(feed).isEmpty());
}

TEST(AppcastParserTest, CdataCountsOnlyInTheDescription)
{
    const QList<AppcastItem> items = AppcastParser::parse(
        feedOf("<item><quillmere:version>4</quillmere:version><quillmere:shortVersionString>"
               "<![CDATA[9.9]]></quillmere:shortVersionString><description><![CDATA[<b>"
               "x</b>]]></description></item>"));
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].shortVersion, QString());
    EXPECT_EQ(items[0].descriptionHTML, QStringLiteral("<b>x</b>"));
}

struct WholeNumberCase {
    const char* name;
    const char* text;
    std::optional<qint64> value;
};

const WholeNumberCase kWholeNumberCases[] = {
    {"Digits", "105", 105},     {"Plus", "+105", 105},
    {"Minus", "-3", -3},        {"DottedVersion", "6.2.1", {}},
    {"LeadingSpace", " 5", {}}, {"SignOnly", "-", {}},
    {"Empty", "", {}},          {"TooLong", "1234567890123456789", {}},
};

class WholeNumberTest : public ::quillmere::testing::TableTest<WholeNumberCase> {};

TABLE_TEST_P(WholeNumberTest, ParsesASignAndDigitsOnly)
{
    EXPECT_EQ(parseWholeNumber(QString::fromLatin1(GetParam().text)), GetParam().value);
}

INSTANTIATE_TABLE(Cases, WholeNumberTest, kWholeNumberCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace quillmere::services
