#include "providers/claude/CacheWrittenForm.h"

#include "providers/claude/ParseCache.h"
#include "support/TableTest.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <string>

namespace quillmere::providers::claude {
namespace {

namespace ClaudeAutomation = insights::ClaudeAutomation;

// A document of one entry whose origins hold the group `key` as `group` and whose replies are
// `replies`, as our writer lays it out.
QByteArray cacheText(const char* group, const char* replies)
{
    return QByteArray(R"({"entries":{"/a":{"days":[],"device":1,"inode":2,"modDate":1,)"
                      R"("origins":{"current":"","groups":{"0123456789abcdef":)") +
           group + R"(},"headless":false},"parsedBytes":0,"replies":[)" + replies +
           R"(],"size":3}},"schemaVersion":9,"timeZoneIdentifier":"UTC"})";
}

// What our writer writes of the group every case below stands for, and of the reply.
constexpr const char* kWrittenGroup =
    R"({"cost":[0,0.25],"count":2,"first":5,"label":"hi","last":6,"runs":[0,2]})";
constexpr const char* kWrittenReply =
    R"(["6c1b07bc7bbc4be347939ac4a93c437a",86400,"opus",1,2,3,4,5,6,0.5,"0123456789abcdef"])";

ClaudeAutomation::PromptGroup expectedGroup()
{
    ClaudeAutomation::PromptGroup group;
    group.count = 2;
    group.first = base::Instant::fromSecondsSince2001(5);
    group.last = base::Instant::fromSecondsSince2001(6);
    group.cost = ClaudeAutomation::GroupCosts(base::Instant::fromSecondsSince2001(0), 0.25);
    group.label = QByteArray("hi");
    group.runs = ClaudeAutomation::GroupCounts(base::Instant::fromSecondsSince2001(0), 2);
    return group;
}

CountedReply expectedReply()
{
    return CountedReply{*ReplyKey::fromHex(QByteArrayView("6c1b07bc7bbc4be347939ac4a93c437a")),
                        base::Instant::fromSecondsSince2001(86400), QStringLiteral("opus"),
                        ClaudeTokenUsage{1, 2, 3, 4, 5, 6, 0.5},
                        ClaudeAutomation::TemplateKey(QStringLiteral("0123456789abcdef"))};
}

struct FormCase {
    const char* name;
    const char* group; // kWrittenGroup when null
    const char* reply; // kWrittenReply when null
};

// Forms our writer never gives, which a reader of its form must leave to the general way: each
// reads as the records above.
const FormCase kFormCases[] = {
    {"AsWritten", nullptr, nullptr},
    {"GroupMembersInAnotherOrder",
     R"({"runs":[0,2],"last":6,"label":"hi","first":5,"count":2,"cost":[0,0.25]})", nullptr},
    {"GroupWithAMemberOfAnotherWriter",
     R"({"cost":[0,0.25],"count":2,"extra":[1,{"a":"}"}],"first":5,"label":"hi","last":6,"runs":[0,2]})",
     nullptr},
    {"GroupCountWithAFraction",
     R"({"cost":[0,0.25],"count":2.0,"first":5,"label":"hi","last":6,"runs":[0,2]})", nullptr},
    {"GroupRunWithAnExponent",
     R"({"cost":[0,0.25],"count":2,"first":5,"label":"hi","last":6,"runs":[0,2e0]})", nullptr},
    {"GroupLabelEscaped",
     R"({"cost":[0,0.25],"count":2,"first":5,"label":"h\u0069","last":6,"runs":[0,2]})", nullptr},
    {"GroupDayTwice",
     R"({"cost":[0,0.5,0,0.25],"count":2,"first":5,"label":"hi","last":6,"runs":[0,2]})", nullptr},
    {"ReplyCounterWithAFraction", nullptr,
     R"(["6c1b07bc7bbc4be347939ac4a93c437a",86400,"opus",1,2,3.0,4,5,6,0.5,"0123456789abcdef"])"},
    {"ReplyKeyEscaped", nullptr,
     R"(["\u0036c1b07bc7bbc4be347939ac4a93c437a",86400,"opus",1,2,3,4,5,6,0.5,"0123456789abcdef"])"},
    {"ReplyDayWithAnExponent", nullptr,
     R"(["6c1b07bc7bbc4be347939ac4a93c437a",864e2,"opus",1,2,3,4,5,6,0.5,"0123456789abcdef"])"},
};

class CacheWrittenFormTest : public ::quillmere::testing::TableTest<FormCase> {};

TABLE_TEST_P(CacheWrittenFormTest, ReadsOtherFormsAsTheGeneralWayDoes)
{
    const FormCase& c = GetParam();
    const QByteArray text =
        cacheText(c.group ? c.group : kWrittenGroup, c.reply ? c.reply : kWrittenReply);
    const std::optional<CacheFile> cache = CacheFile::decode(text);
    ASSERT_TRUE(cache) << text.constData();
    const CachedFile entry = cache->entries.value(QStringLiteral("/a"));
    ASSERT_TRUE(entry.origins);
    EXPECT_EQ(entry.origins->groups.value(
                  ClaudeAutomation::TemplateKey(QStringLiteral("0123456789abcdef"))),
              expectedGroup());
    ASSERT_EQ(entry.replies.size(), 1u);
    EXPECT_EQ(entry.replies[0], expectedReply());
}

INSTANTIATE_TABLE(Cases, CacheWrittenFormTest, kFormCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// Absent members are left out by our writer and written as null by others.
TEST(CacheWrittenFormTest, ReadsNullMembersAsAbsent)
{
    const QByteArray text =
        cacheText(R"({"cost":[],"count":1,"first":null,"label":null,"last":null,"runs":null})",
                  R"(["6c1b07bc7bbc4be347939ac4a93c437a",0,null,1,0,0,0,0,0,0])");
    const std::optional<CacheFile> cache = CacheFile::decode(text);
    ASSERT_TRUE(cache);
    const CachedFile entry = cache->entries.value(QStringLiteral("/a"));
    ClaudeAutomation::PromptGroup group;
    group.count = 1;
    EXPECT_EQ(entry.origins->groups.value(
                  ClaudeAutomation::TemplateKey(QStringLiteral("0123456789abcdef"))),
              group);
    ASSERT_EQ(entry.replies.size(), 1u);
    EXPECT_EQ(entry.replies[0],
              (CountedReply{*ReplyKey::fromHex(QByteArrayView("6c1b07bc7bbc4be347939ac4a93c437a")),
                            base::Instant::fromSecondsSince2001(0), std::nullopt,
                            ClaudeTokenUsage{1, 0, 0, 0, 0, 0, 0.0}, std::nullopt}));
}

// A day, an instant or a model name read a moment ago is taken again only for the same text:
// never for a text it begins, and not past the few names kept.
TEST(CacheWrittenFormTest, TakesAValueReadBeforeOnlyForItsOwnText)
{
    QByteArray replies;
    const char* const days[] = {"86400", "864000", "86400", "86400.5", "8640", "-86400"};
    const char* const models[] = {"a", "ab", "b", "c", "d", "e", "f", "g", "h", "i", "a", "ab"};
    for (std::size_t at = 0; at < std::size(models); ++at) {
        const QByteArray key = QByteArray::number(qulonglong(at + 1), 16).rightJustified(32, '0');
        replies += (at > 0 ? "," : "") + (R"([")" + key + R"(",)") + days[at % std::size(days)] +
                   R"(,")" + models[at] + R"(",1,0,0,0,0,0,0])";
    }
    const QByteArray text = cacheText(
        R"({"cost":[0,0.25,1,0.5],"count":2,"first":5,"last":5.5,"runs":[0,1,10,1]})", replies);
    const std::optional<CacheFile> cache = CacheFile::decode(text);
    ASSERT_TRUE(cache) << text.constData();
    const CachedFile entry = cache->entries.value(QStringLiteral("/a"));
    const double expectedDays[] = {86400, 864000, 86400, 86400.5, 8640, -86400,
                                   86400, 864000, 86400, 86400.5, 8640, -86400};
    ASSERT_EQ(entry.replies.size(), std::size(models));
    for (std::size_t at = 0; at < std::size(models); ++at) {
        EXPECT_EQ(entry.replies.day(at), base::Instant::fromSecondsSince2001(expectedDays[at]))
            << at;
        EXPECT_EQ(entry.replies.model(at).value_or(QString()), QString::fromLatin1(models[at]))
            << at;
    }
    const ClaudeAutomation::PromptGroup group = entry.origins->groups.value(
        ClaudeAutomation::TemplateKey(QStringLiteral("0123456789abcdef")));
    EXPECT_EQ(group.first, base::Instant::fromSecondsSince2001(5));
    EXPECT_EQ(group.last, base::Instant::fromSecondsSince2001(5.5));
    EXPECT_EQ(group.cost,
              (ClaudeAutomation::GroupCosts{{base::Instant::fromSecondsSince2001(0), 0.25},
                                            {base::Instant::fromSecondsSince2001(1), 0.5}}));
    ASSERT_TRUE(group.runs);
    EXPECT_EQ(*group.runs,
              (ClaudeAutomation::GroupCounts{{base::Instant::fromSecondsSince2001(0), 1},
                                             {base::Instant::fromSecondsSince2001(10), 1}}));
}

// The entry of one transcript whose descriptive data is written as `meta`.
QByteArray metaCacheText(const char* meta)
{
    return QByteArray(R"({"entries":{"/a":{"days":[],"device":1,"inode":2,"modDate":1,)"
                      R"("parsedBytes":0,"replies":[],"sessionMeta":)") +
           meta + R"(,"size":3}},"schemaVersion":9,"timeZoneIdentifier":"UTC"})";
}

struct MetaCase {
    const char* name;
    const char* meta;
    std::optional<SessionMeta> expected;
};

const QString kLongPrompt = QStringLiteral("Say \"hi\"\n") + QString(40, QLatin1Char('x')) +
                            QStringLiteral("\t\u00e9 and \\ done");

const MetaCase kMetaCases[] = {
    {"AsWritten",
     R"({"aiTitle":"T","cwd":"/w","firstActivity":1.5,"firstPrompt":"p","lastActivity":2})",
     SessionMeta{QStringLiteral("T"), QStringLiteral("p"), QStringLiteral("/w"),
                 base::Instant::fromSecondsSince2001(1.5), base::Instant::fromSecondsSince2001(2)}},
    {"OnlyTheLast", R"({"lastActivity":2})",
     SessionMeta{std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                 base::Instant::fromSecondsSince2001(2)}},
    {"Empty", "{}", SessionMeta{}},
    {"InAnotherOrder", R"({"cwd":"/w","aiTitle":"T"})",
     SessionMeta{QStringLiteral("T"), std::nullopt, QStringLiteral("/w"), std::nullopt,
                 std::nullopt}},
    {"NullMembers", R"({"aiTitle":null,"cwd":"/w","firstActivity":null})",
     SessionMeta{std::nullopt, std::nullopt, QStringLiteral("/w"), std::nullopt, std::nullopt}},
    // Escapes between long plain runs, which are taken whole.
    {"EscapedPrompt",
     "{\"firstPrompt\":\"Say \\\"hi\\\"\\n"
     "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\\t\\u00e9 and \\\\ done\"}",
     SessionMeta{std::nullopt, kLongPrompt, std::nullopt, std::nullopt, std::nullopt}},
    {"Absent", "null", std::nullopt},
};

class CacheWrittenFormMetaTest : public ::quillmere::testing::TableTest<MetaCase> {};

TABLE_TEST_P(CacheWrittenFormMetaTest, ReadsEveryFormAsTheGeneralWayDoes)
{
    const QByteArray text = metaCacheText(GetParam().meta);
    const std::optional<CacheFile> cache = CacheFile::decode(text);
    ASSERT_TRUE(cache) << text.constData();
    EXPECT_EQ(cache->entries.value(QStringLiteral("/a")).sessionMeta, GetParam().expected);
}

INSTANTIATE_TABLE(Cases, CacheWrittenFormMetaTest, kMetaCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// What neither way reads refuses the document, however far the writer's form got.
TEST(CacheWrittenFormTest, RefusesWhatTheGeneralWayRefuses)
{
    const std::pair<const char*, const char*> cases[] = {
        {R"({"cost":[0,0.25],"count":2,"first":"5"})", kWrittenReply},
        {R"({"cost":[0],"count":2})", kWrittenReply},
        {R"({"count":2})", kWrittenReply},
        {kWrittenGroup, R"(["6c1b07bc7bbc4be347939ac4a93c437",86400,null,1,2,3,4,5,6,0.5])"},
        {kWrittenGroup, R"(["6c1b07bc7bbc4be347939ac4a93c437A",86400,null,1,2,3,4,5,6,0.5])"},
        {kWrittenGroup, R"(["6c1b07bc7bbc4be347939ac4a93c437a",86400,null,1,2,3,4,5,6])"},
        {kWrittenGroup, R"(["6c1b07bc7bbc4be347939ac4a93c437a",86400,null,1,2,3,4,5,6,0.5,"k",7])"},
    };
    for (const auto& [group, reply] : cases) {
        const QByteArray text = cacheText(group, reply);
        EXPECT_FALSE(CacheFile::decode(text)) << text.constData();
    }
}

} // namespace
} // namespace quillmere::providers::claude
