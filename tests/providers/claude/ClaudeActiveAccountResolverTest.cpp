#include "providers/claude/credentials/ClaudeActiveAccountResolver.h"

#include "support/TableTest.h"
#include "support/TempHome.h"

#include <QCoroTask>
#include <QDateTime>
#include <QFile>

#include <gtest/gtest.h>

namespace quillmere::providers::claude {
namespace {

using Resolver = ClaudeActiveAccountResolver;

// ".claude.json" contents; nullptr leaves the file out.
struct FolderCase {
    const char* name;
    const char* home;  // <home>/.claude.json
    const char* inner; // <home>/.claude/.claude.json
    int innerNewerBy;  // seconds; 0 gives equal dates
    const char* work;  // account "work"
    const char* side;  // account "side"
    const char* expected;
};

constexpr const char* kA = R"({"oauthAccount":{"accountUuid":"A","organizationUuid":"O1"}})";
constexpr const char* kB = R"({"oauthAccount":{"accountUuid":"B"}})";
constexpr const char* kANoOrg = R"({"oauthAccount":{"accountUuid":"A"}})";
constexpr const char* kAOtherOrg =
    R"({"oauthAccount":{"accountUuid":"A","organizationUuid":"O2"}})";
constexpr const char* kAEmptyOrg = R"({"oauthAccount":{"accountUuid":"A","organizationUuid":""}})";
constexpr const char* kEmptyUuid = R"({"oauthAccount":{"accountUuid":""}})";
constexpr const char* kNoAccount = R"({"theme":"dark"})";
constexpr const char* kWrongType = R"({"oauthAccount":"A"})";

const FolderCase kCases[] = {
    {"HomeFileDecides", kA, nullptr, 0, kA, kB, "work"},
    {"NewerInnerFileDecides", kA, kB, 10, kA, kB, "side"},
    {"OlderInnerFileLoses", kA, kB, -10, kA, kB, "work"},
    {"EqualDatesHomeFileWins", kA, kB, 0, kA, kB, "work"},
    {"HomeWithoutAccountLetsInnerDecide", kNoAccount, kB, -10, kA, kB, "side"},
    {"SameIdentityTwiceIsNoAnswer", kA, nullptr, 0, kA, kA, nullptr},
    {"AccountWithoutOrganisationMatches", kA, nullptr, 0, kANoOrg, kB, "work"},
    {"DefaultWithoutOrganisationMatches", kANoOrg, nullptr, 0, kA, kB, "work"},
    {"EmptyOrganisationCountsAsNone", kAEmptyOrg, nullptr, 0, kAOtherOrg, kB, "work"},
    {"DifferentOrganisationsNeverMatch", kA, nullptr, 0, kAOtherOrg, kB, nullptr},
    {"EmptyUuidIsNoIdentity", kEmptyUuid, nullptr, 0, kA, kB, nullptr},
    {"WrongTypeIsNoIdentity", kWrongType, nullptr, 0, kA, kB, nullptr},
    {"NoDefaultFiles", nullptr, nullptr, 0, kA, kB, nullptr},
    {"AccountFileMissing", kB, nullptr, 0, kA, nullptr, nullptr},
};

class ResolverFolderTest : public ::quillmere::testing::TableTest<FolderCase> {
protected:
    QString write(const QString& relative, const char* contents, int ageSeconds)
    {
        const QString path = m_home.write(relative, contents);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        EXPECT_TRUE(file.setFileTime(kBase.addSecs(-ageSeconds), QFile::FileModificationTime));
        return path;
    }

    const QDateTime kBase = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    quillmere::testing::TempHome m_home;
};

TABLE_TEST_P(ResolverFolderTest, FindsTheAccountInUse)
{
    const FolderCase& c = GetParam();
    if (c.home) {
        write(".claude.json", c.home, 100);
    }
    if (c.inner) {
        write(".claude/.claude.json", c.inner, 100 - c.innerNewerBy);
    }
    if (c.work) {
        write("work/.claude.json", c.work, 50);
    }
    if (c.side) {
        write("side/.claude.json", c.side, 50);
    }
    const Resolver::PassResult result =
        Resolver::filePass({m_home.file(".claude.json"), m_home.file(".claude/.claude.json")},
                           {{"work", m_home.file("work")}, {"side", m_home.file("side")}}, {});
    EXPECT_EQ(result.answer, c.expected ? std::optional<QString>(c.expected) : std::nullopt);
}

INSTANTIATE_TABLE(Folders, ResolverFolderTest, kCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(ClaudeActiveAccountResolverTest, UnchangedFileIsTakenFromTheCache)
{
    quillmere::testing::TempHome home;
    const QString path = home.write(".claude.json", kA);
    Resolver::Cache first;
    ASSERT_TRUE(Resolver::lookAt(path, {}, first));
    // Same size and date: the cached identity stands, even if it differs from the file's.
    Resolver::Cache doctored = first;
    doctored[path].identity = Resolver::Identity{"cached", std::nullopt};
    Resolver::Cache second;
    const auto seen = Resolver::lookAt(path, doctored, second);
    ASSERT_TRUE(seen && seen->first);
    EXPECT_EQ(seen->first->accountUuid, "cached");
}

TEST(ClaudeActiveAccountResolverTest, RefreshesAtMostEveryTwoMinutesAndTellsChangesOnce)
{
    quillmere::testing::TempHome home;
    home.write(".claude.json", kA);
    home.write("work/.claude.json", kA);
    Resolver resolver(home.path());
    int changes = 0;
    QObject::connect(&resolver, &Resolver::inUseAccountIDChanged, &resolver,
                     [&changes] { ++changes; });
    const QList<Resolver::AccountFolder> accounts{{"work", home.file("work")}};
    const base::Instant start = base::Instant::fromSecondsSince1970(1'000'000);

    QCoro::waitFor(resolver.refresh(accounts, start));
    EXPECT_EQ(resolver.inUseAccountID(), "work");
    EXPECT_EQ(changes, 1);

    home.write(".claude.json", kB);
    QCoro::waitFor(resolver.refresh(accounts, start + 119));
    EXPECT_EQ(resolver.inUseAccountID(), "work");
    QCoro::waitFor(resolver.refresh(accounts, start - 500)); // clock set back
    EXPECT_EQ(resolver.inUseAccountID(), "work");

    home.write(".claude.json", kANoOrg);
    QCoro::waitFor(resolver.refresh(accounts, start + 120));
    EXPECT_EQ(changes, 1); // same answer: no notice

    QCoro::waitFor(resolver.refresh({}, start + 121));
    EXPECT_FALSE(resolver.inUseAccountID());
    EXPECT_EQ(changes, 2);
}

} // namespace
} // namespace quillmere::providers::claude
