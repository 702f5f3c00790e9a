/*
 * Follows Codex credentials between the places they live: the keyring, the command line's
 * .codex/auth.json and the browser sign-in. The first group calls the static writeCLIAuthFile()
 * and reads the file back; the others build a model and check what it takes from the file, stores
 * in the keyring or shows as the plan. A sign-in, an auth file or a login result is put in place
 * before the model call that needs it. The last test uses a slow keyring and separate keyring
 * services over one secret store to play an earlier and a later run.
 */
#include "providers/codex/CodexUsageViewModel.h"
#include "providers/codex/CodexUsageViewModelFixture.h"
#include "support/TableTest.h"

#include <QCoroTask>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quillmere::providers::codex {
namespace {

// A token naming `account` and `plan` in its claims.
QString codexCredToken(const QString& account, const QString& plan = QStringLiteral("plus"))
{
    // The claims sit one level down, under the auth member. The fixed user-7 is what the identity
    // check further below expects to find in the written file.
    const QByteArray payload =
        QJsonDocument(QJsonObject{{QStringLiteral("https://api.openai.com/auth"),
                                   QJsonObject{{QStringLiteral("chatgpt_account_id"), account},
                                               {QStringLiteral("chatgpt_plan_type"), plan},
                                               {QStringLiteral("chatgpt_user_id"), "user-7"}}}})
            .toJson(QJsonDocument::Compact);
    // A JWT is three parts joined by dots, in URL-safe Base64 without padding. Only the middle
    // part varies here; the outer two are fixed text.
    return QStringLiteral("eyJhbGciOiJub25lIn0.") +
           QString::fromLatin1(
               payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
           QStringLiteral(".sig");
}

class CodexVMCredentialsTest : public CodexUsageViewModelTest {
protected:
    QString authPath() const { return m_home.file(QStringLiteral(".codex/auth.json")); }
    void writeAuth(const QByteArray& text)
    {
        m_home.write(QStringLiteral(".codex/auth.json"), text);
    }
    // A missing file, or one that holds no JSON object, gives an empty object. The checks that
    // follow then fail on missing values instead of crashing.
    QJsonObject readAuth() const
    {
        QFile file(authPath());
        file.open(QIODevice::ReadOnly);
        return QJsonDocument::fromJson(file.readAll()).object();
    }
    // Waits for the keyring to answer. cachedCredentials(), in contrast, returns at once whatever
    // the service holds in memory.
    std::optional<CodexWebCredentials> stored()
    {
        return QCoro::waitFor(m_keychain.loadCredentials());
    }
    // No account or user id is set here. Where a test finds acct-1 or user-7 in the auth file,
    // they were read out of the access token's claims.
    CodexWebCredentials signedIn(const QString& account) const
    {
        CodexWebCredentials credentials;
        credentials.accessToken = codexCredToken(account);
        credentials.refreshToken = QStringLiteral("refresh-new");
        credentials.idToken = QStringLiteral("id-new");
        credentials.email = QStringLiteral("ada@example.com");
        credentials.planType = QStringLiteral("plus");
        return credentials;
    }
};

// ---- Writing the command line's auth file -------------------------------------------------

TEST_F(CodexVMCredentialsTest, ANewAuthFileHoldsTheTokensOwnerOnly)
{
    ASSERT_TRUE(CodexUsageViewModel::writeCLIAuthFile(m_home.file(QStringLiteral(".codex")),
                                                      signedIn(QStringLiteral("acct-1"))));
    const QJsonObject tokens = readAuth().value(QStringLiteral("tokens")).toObject();
    EXPECT_EQ(tokens.value(QStringLiteral("access_token")).toString(),
              codexCredToken(QStringLiteral("acct-1")));
    EXPECT_EQ(tokens.value(QStringLiteral("refresh_token")).toString(), "refresh-new");
    EXPECT_EQ(tokens.value(QStringLiteral("account_id")).toString(), "acct-1");
    const QJsonObject identity = tokens.value(QStringLiteral("id_token")).toObject();
    EXPECT_EQ(identity.value(QStringLiteral("raw_jwt")).toString(), "id-new");
    EXPECT_EQ(identity.value(QStringLiteral("email")).toString(), "ada@example.com");
    EXPECT_EQ(identity.value(QStringLiteral("chatgpt_plan_type")).toString(), "plus");
    EXPECT_EQ(identity.value(QStringLiteral("chatgpt_user_id")).toString(), "user-7");
    // Qt reports the permissions twice, for the owner and for the current user. The mask 0x7077
    // leaves out the user bits (0x0700) and keeps owner, group and others, so that any extra right
    // shows up as a difference.
    EXPECT_EQ(QFileInfo(authPath()).permissions() & 0x7077,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The test makes no sessions folder itself, yet one must stand beside the auth file after the
    // write.
    EXPECT_TRUE(QFileInfo(m_home.file(QStringLiteral(".codex/sessions"))).isDir());
}

TEST_F(CodexVMCredentialsTest, TheWriteBackKeepsTopLevelMembersAndWritesTheTokensAnew)
{
    // The old file has members at three levels. Those at the top must survive, while "extra" in
    // the tokens and "custom" in the identity must go. Its account_id matches the new sign-in,
    // which is why the write is allowed.
    writeAuth(R"({"OPENAI_API_KEY":null,"last_refresh":"2026-12-01",
                 "tokens":{"access_token":"old","account_id":"acct-1","extra":[1,2],
                           "id_token":{"raw_jwt":"old-id","custom":true}}})");
    // Group and others can read the file beforehand, so the check at the end shows that the write
    // narrows the mode and does not carry it over.
    QFile::setPermissions(authPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ReadGroup | QFileDevice::ReadOther);
    ASSERT_TRUE(CodexUsageViewModel::writeCLIAuthFile(m_home.file(QStringLiteral(".codex")),
                                                      signedIn(QStringLiteral("acct-1"))));
    const QJsonObject top = readAuth();
    EXPECT_TRUE(top.contains(QStringLiteral("OPENAI_API_KEY")));
    EXPECT_EQ(top.value(QStringLiteral("last_refresh")).toString(), "2026-12-01");
    const QJsonObject tokens = top.value(QStringLiteral("tokens")).toObject();
    // The four members of a sign-in, nothing left of the one before.
    EXPECT_EQ(tokens.keys(),
              (QStringList{"access_token", "account_id", "id_token", "refresh_token"}));
    EXPECT_EQ(tokens.value(QStringLiteral("refresh_token")).toString(), "refresh-new");
    const QJsonObject identity = tokens.value(QStringLiteral("id_token")).toObject();
    // QJsonObject::keys() returns the names sorted, hence the alphabetical order. The old "custom"
    // is not among them.
    EXPECT_EQ(identity.keys(), (QStringList{"chatgpt_account_id", "chatgpt_plan_type",
                                            "chatgpt_user_id", "email", "raw_jwt"}));
    EXPECT_EQ(identity.value(QStringLiteral("raw_jwt")).toString(), "id-new");
    // Owner-only, whatever the mode was.
    EXPECT_EQ(QFileInfo(authPath()).permissions() & 0x7077,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TEST_F(CodexVMCredentialsTest, AnotherAccountsAuthFileIsLeftAlone)
{
    // The file names acct-other while the new token names acct-1. That mismatch alone must stop
    // the write, so that a sign-in here does not log someone else out of the command line.
    const QByteArray before =
        R"({"tokens":{"access_token":"theirs","account_id":"acct-other","refresh_token":"r"}})";
    writeAuth(before);
    EXPECT_FALSE(CodexUsageViewModel::writeCLIAuthFile(m_home.file(QStringLiteral(".codex")),
                                                       signedIn(QStringLiteral("acct-1"))));
    QFile file(authPath());
    file.open(QIODevice::ReadOnly);
    // Compares the raw bytes, so even a rewrite with the same content in another layout would
    // fail.
    EXPECT_EQ(file.readAll(), before);
}

struct CodexUnreadableAuthCase {
    const char* name;
    const char* text;
    // False takes the read permission away after the text is written.
    bool readable;
};

// "[1,2]" is valid JSON but not an object, so it has no members to keep and is treated like broken
// text.
const CodexUnreadableAuthCase kCodexUnreadableAuthCases[] = {
    {"NotJson", "not json", true},
    {"AnArray", "[1,2]", true},
    {"NoReadPermission", "not json either", false},
};

class CodexVMUnreadableAuthTest : public CodexVMCredentialsTest,
                                  public ::quillmere::testing::TableRow<CodexUnreadableAuthCase> {};

// Whose sign-in such a file holds cannot be told: the new one replaces it.
TABLE_TEST_P(CodexVMUnreadableAuthTest, AFileWeCannotReadIsReplaced)
{
    const CodexUnreadableAuthCase& c = GetParam();
    writeAuth(c.text);
    if (!c.readable) {
        // Leaves write permission alone. The text is not JSON either, so the row expects the same
        // result for a user such as root, who can read the file in spite of its mode.
        QFile::setPermissions(authPath(), QFileDevice::WriteOwner);
    }
    EXPECT_TRUE(CodexUsageViewModel::writeCLIAuthFile(m_home.file(QStringLiteral(".codex")),
                                                      signedIn(QStringLiteral("acct-1"))));
    EXPECT_EQ(QFileInfo(authPath()).permissions() & 0x7077,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Reading the account back also shows that the owner can read the file again, which the third
    // row had prevented.
    EXPECT_EQ(readAuth()
                  .value(QStringLiteral("tokens"))
                  .toObject()
                  .value(QStringLiteral("account_id"))
                  .toString(),
              QStringLiteral("acct-1"));
}

INSTANTIATE_TABLE(Cases, CodexVMUnreadableAuthTest, kCodexUnreadableAuthCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(CodexVMCredentialsTest, ALinkIsNotFollowed)
{
    // The target holds no account at all, so the refusal is due to the link and not to a sign-in
    // of somebody else. Writing through it would change a file outside the .codex folder.
    const QString target = m_home.write(QStringLiteral("elsewhere.json"), "{}");
    QDir().mkpath(m_home.file(QStringLiteral(".codex")));
    ASSERT_TRUE(QFile::link(target, authPath()));
    EXPECT_FALSE(CodexUsageViewModel::writeCLIAuthFile(m_home.file(QStringLiteral(".codex")),
                                                       signedIn(QStringLiteral("acct-1"))));
    QFile file(target);
    file.open(QIODevice::ReadOnly);
    EXPECT_EQ(file.readAll(), "{}");
}

TEST_F(CodexVMCredentialsTest, MissingTokensAreWrittenInTheCommandLinesForm)
{
    CodexWebCredentials bare;
    // An access token of blanks counts as none: the call fails and leaves no file behind, not even
    // an empty one.
    bare.accessToken = QStringLiteral("  ");
    EXPECT_FALSE(
        CodexUsageViewModel::writeCLIAuthFile(m_home.file(QStringLiteral(".codex")), bare));
    EXPECT_FALSE(QFileInfo::exists(authPath()));

    bare.accessToken = codexCredToken(QStringLiteral("acct-1"));
    ASSERT_TRUE(CodexUsageViewModel::writeCLIAuthFile(m_home.file(QStringLiteral(".codex")), bare));
    const QJsonObject tokens = readAuth().value(QStringLiteral("tokens")).toObject();
    // An empty refresh token, and the access token standing in for the identity token.
    ASSERT_TRUE(tokens.value(QStringLiteral("refresh_token")).isString());
    // toString() gives an empty string for a missing member too. It is the isString() check before
    // it that proves the member was written.
    EXPECT_EQ(tokens.value(QStringLiteral("refresh_token")).toString(), QString());
    EXPECT_EQ(tokens.value(QStringLiteral("id_token")).toObject().value(QStringLiteral("raw_jwt")),
              QJsonValue(codexCredToken(QStringLiteral("acct-1"))));
}

// ---- Taking the command line's new tokens ---------------------------------------------------

TEST_F(CodexVMCredentialsTest, ABareIdentityTokenIsNoIdentityObject)
{
    // Set before signIn(), so that the stored sign-in holds an e-mail, an identity token and a
    // plan to compare with afterwards.
    m_credentials.email = QStringLiteral("ada@example.com");
    m_credentials.idToken = QStringLiteral("id-old");
    m_credentials.planType = QStringLiteral("plus");
    signIn();
    makeModel();
    // The token names "pro" where the stored sign-in says "plus", so the result shows which of the
    // two wins.
    const QString access = codexCredToken(QStringLiteral("acct-1"), QStringLiteral("pro"));
    writeAuth(QJsonDocument(QJsonObject{{QStringLiteral("tokens"),
                                         QJsonObject{{QStringLiteral("access_token"), access},
                                                     {QStringLiteral("refresh_token"), "r2"},
                                                     {QStringLiteral("id_token"), "a.b.c"}}}})
                  .toJson());
    const std::optional<CodexWebCredentials> taken =
        QCoro::waitFor(m_model->ingestAuthFileCredentials());
    ASSERT_TRUE(taken.has_value());
    // A plain string is not the identity object the file should hold, so it is not taken. The old
    // "id-old" is not kept beside the new access token either.
    EXPECT_EQ(taken->idToken, std::nullopt);
    // The e-mail we knew, and the plan the new token names.
    EXPECT_EQ(taken->email, QStringLiteral("ada@example.com"));
    EXPECT_EQ(taken->planType, QStringLiteral("pro"));
}

// ---- Import -------------------------------------------------------------------------------

struct CodexImportCase {
    const char* name;
    const char* file; // nullptr: no file
    bool imported;
    // What the keyring should hold after a successful import. In rows that fail, these two are not
    // looked at, since the test returns before it.
    std::optional<QString> email;
    std::optional<QString> refresh;
};

// Only the access token is required: it must be a string and not empty. An identity token in plain
// form costs the e-mail but not the import. The other faults, from a number as token to no file at
// all, end in one and the same message.
const CodexImportCase kCodexImportCases[] = {
    {"IdentityObject",
     R"({"tokens":{"access_token":"A","refresh_token":"R","id_token":{"email":"a@b.c","raw_jwt":"J"}}})",
     true, QStringLiteral("a@b.c"), QStringLiteral("R")},
    {"PlainIdToken", R"({"tokens":{"access_token":"A","id_token":"J"}})", true, std::nullopt,
     std::nullopt},
    {"NumberAccessToken", R"({"tokens":{"access_token":5}})", false, {}, {}},
    {"EmptyAccessToken", R"({"tokens":{"access_token":""}})", false, {}, {}},
    {"TokensMissing", R"({"other":1})", false, {}, {}},
    {"TokensNull", R"({"tokens":null})", false, {}, {}},
    {"NotJson", "{", false, {}, {}},
    {"NoFile", nullptr, false, {}, {}},
};

class CodexVMImportTest : public CodexVMCredentialsTest,
                          public ::quillmere::testing::TableRow<CodexImportCase> {};

TABLE_TEST_P(CodexVMImportTest, ImportsOrSaysWhy)
{
    const CodexImportCase& c = GetParam();
    if (c.file) {
        writeAuth(c.file);
    }
    // There is a sign-in already, so a failed import can be seen to leave it in place and a good
    // one to replace it.
    signIn();
    makeModel();
    QCoro::waitFor(m_model->importCLICredentials());
    // Lets the work set off by the import finish before the keyring is read.
    settle();
    const std::optional<CodexWebCredentials> kept = stored();
    ASSERT_TRUE(kept.has_value());
    if (!c.imported) {
        EXPECT_EQ(m_model->errorMessage(),
                  QStringLiteral("Could not find Codex CLI credentials. Make sure you are "
                                 "logged in via the CLI."));
        // The message alone is not enough: the old access token must still be the stored one.
        EXPECT_EQ(kept->accessToken, m_credentials.accessToken);
        return;
    }
    EXPECT_EQ(kept->accessToken, QStringLiteral("A"));
    EXPECT_EQ(kept->email, c.email);
    EXPECT_EQ(kept->refreshToken, c.refresh);
    EXPECT_FALSE(m_model->isSetupNeeded());
}

INSTANTIATE_TABLE(Cases, CodexVMImportTest, kCodexImportCases,
                  [](const auto& testCase) { return std::string(testCase.param.name); });

// The presence of "tokens" decides here, even with null as its value. The import is stricter and
// refuses the same file, as its TokensNull row shows.
TEST_F(CodexVMCredentialsTest, TokensNullStillCountAsASignedInCommandLine)
{
    writeAuth(R"({"tokens":null})");
    makeModel();
    EXPECT_TRUE(m_model->hasCLICredentials());
    // The same model gives a different answer after this write, so the file is looked at for each
    // question and not remembered.
    writeAuth(R"({"other":1})");
    EXPECT_FALSE(m_model->hasCLICredentials());
}

// ---- Browser sign-in and sign-out ---------------------------------------------------------

TEST_F(CodexVMCredentialsTest, ABrowserSignInIsStoredAndSharedWithTheCommandLine)
{
    // The login result has to be in place before signInWithChatGPT() asks for it. The token inside
    // names acct-1, and no auth file of another account stands in the way of sharing it.
    m_loginResult = CodexBrowserLoginService::Result(signedIn(QStringLiteral("acct-1")));
    makeModel();
    QCoro::waitFor(m_model->signInWithChatGPT());
    settle();
    EXPECT_FALSE(m_model->isLoggingIn());
    EXPECT_FALSE(m_model->isSetupNeeded());
    ASSERT_TRUE(m_keychain.cachedCredentials().has_value());
    EXPECT_EQ(m_keychain.cachedCredentials()->refreshToken, QStringLiteral("refresh-new"));
    EXPECT_EQ(m_model->accountPlan(), QStringLiteral("plus"));
    // The refresh token is looked for in both places, the keyring service and the auth file, since
    // one sign-in must reach both.
    EXPECT_EQ(readAuth()
                  .value(QStringLiteral("tokens"))
                  .toObject()
                  .value(QStringLiteral("refresh_token")),
              QStringLiteral("refresh-new"));
    EXPECT_EQ(m_webCalls.size(), 1u);
}

TEST_F(CodexVMCredentialsTest, ABrowserSignInReturnsWithItsFirstReadingUnderWay)
{
    m_loginResult = CodexBrowserLoginService::Result(signedIn(QStringLiteral("acct-1")));
    // Holds back the first web reading by 30 s, so that the end of the sign-in and the end of the
    // reading can be told apart.
    m_webDelays.push_back(30.0);
    makeModel();
    QCoro::Task<> signingIn = m_model->signInWithChatGPT();
    settle();
    // The task is done while the web request is still out: the caller gets its window back and
    // does not wait for the numbers.
    EXPECT_TRUE(signingIn.isReady());
    EXPECT_FALSE(m_model->isLoggingIn());
    EXPECT_FALSE(m_model->isSetupNeeded());
    EXPECT_EQ(m_webCalls.size(), 1u);
    EXPECT_FALSE(m_model->lastUpdated().has_value());
    // Queued while the request is under way; it is taken when the delay runs out.
    m_webResults.push_back(codexVMWebOk(codexVMLimits(10.0, 5.0, 3600.0, 86400.0),
                                        signedIn(QStringLiteral("acct-1"))));
    m_clock.advance(30.0);
    settle();
    EXPECT_TRUE(m_model->webServiceConnected());
    // The time is that of the answer, 30 s after the request was sent.
    EXPECT_EQ(m_model->lastUpdated(), base::Instant{kCodexVMStart + 30.0});
    QCoro::waitFor(signingIn);
}

TEST_F(CodexVMCredentialsTest, AFailedBrowserSignInKeepsEverything)
{
    signIn();
    makeModel();
    // No login result is set in this test, and the sign-in fails with what the fixture gives by
    // default.
    QCoro::waitFor(m_model->signInWithChatGPT());
    EXPECT_FALSE(m_model->isLoggingIn());
    EXPECT_TRUE(m_model->errorMessage().has_value());
    ASSERT_TRUE(stored().has_value());
    EXPECT_EQ(stored()->accessToken, m_credentials.accessToken);
    // A failed sign-in must not create the command line's file either.
    EXPECT_FALSE(QFileInfo::exists(authPath()));
}

TEST_F(CodexVMCredentialsTest, SignOutForgetsTheSignInButNotTheAuthFile)
{
    // The command line has a sign-in of its own. It must outlive the sign-out, and
    // hasCLICredentials() at the end checks that.
    writeAuth(R"({"tokens":{"access_token":"A"}})");
    signIn();
    makeModel();
    // The model is started first, so that isStarted() turning false is an effect of the sign-out.
    m_model->start();
    settle();
    QCoro::waitFor(m_model->signOut());
    EXPECT_FALSE(m_keychain.cachedCredentials().has_value());
    // Asks the keyring as well as the memory: clearing just the cached copy would bring the
    // sign-in back on the next load.
    EXPECT_FALSE(stored().has_value());
    EXPECT_TRUE(m_model->isSetupNeeded());
    EXPECT_FALSE(m_model->isStarted());
    EXPECT_FALSE(m_model->lastUpdated().has_value());
    EXPECT_TRUE(m_model->hasCLICredentials());
}

struct PlanBeforeKeyringCase {
    const char* name;
    // A refresh asks the keyring again before its first answer came: two reads are under way,
    // and the one answered last was read before the plan was stored.
    bool refreshesMeanwhile;
};

const PlanBeforeKeyringCase kPlanBeforeKeyringCases[] = {
    {"OneReadUnderWay", false},
    {"ASecondReadAskedByARefresh", true},
};

class CodexVMPlanBeforeKeyringTest : public CodexVMCredentialsTest,
                                     public ::quillmere::testing::TableRow<PlanBeforeKeyringCase> {
};

// A plan that comes while the keyring is still being read (from the logs or the app server) is
// written into the stored credentials once they are read, and stays the plan shown, though they
// held an older one; no read answered later brings the older plan back.
TABLE_TEST_P(CodexVMPlanBeforeKeyringTest, APlanThatComesBeforeTheKeyringAnswersIsStoredOnceItHas)
{
    const PlanBeforeKeyringCase& c = GetParam();
    m_credentials.planType = QStringLiteral("plus");
    // Stored by an earlier run: this run's keyring service holds nothing in memory yet.
    CodexKeychainService earlierRun{m_secrets, m_home.file(QStringLiteral("legacy.json"))};
    // Saved through a separate service over the same secret store, so m_keychain has to read it
    // before it knows it. The stored plan is "plus".
    ASSERT_TRUE(QCoro::waitFor(earlierRun.saveCredentials(m_credentials)));
    // The delay comes after the save and before the model is made, so that the read begun by
    // start() stays open for 5 s of the fake clock.
    m_secrets.delayReads(5);
    makeModel();
    m_model->start();
    settle();
    // Premise of the test: the keyring has not answered yet, so the plan below really comes first.
    ASSERT_FALSE(m_keychain.cachedCredentials().has_value());
    m_model->updateAccountPlan(QStringLiteral("pro"));
    // Holds the task until the end of the test in the row that refreshes, and stays empty in the
    // other.
    std::optional<QCoro::Task<>> refreshing;
    if (c.refreshesMeanwhile) {
        refreshing = m_model->refresh();
        settle();
    }
    // The clock has not moved since start(), so both reads were asked at the same moment and this
    // one step lets both answer. Each brings the older "plus", and neither may overwrite "pro".
    m_clock.advance(5);
    settle();
    EXPECT_EQ(m_model->accountPlan(), QStringLiteral("pro"));
    ASSERT_TRUE(m_keychain.cachedCredentials().has_value());
    EXPECT_EQ(m_keychain.cachedCredentials()->planType, QStringLiteral("pro"));
    // The read below would otherwise wait for a clock that nobody moves on any more.
    m_secrets.delayReads(0);
    // A new service starts with an empty memory, so what it loads comes from the store. This shows
    // that "pro" was written back and not just shown.
    CodexKeychainService nextRun{m_secrets, m_home.file(QStringLiteral("legacy.json"))};
    const std::optional<CodexWebCredentials> kept = QCoro::waitFor(nextRun.loadCredentials());
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->planType, QStringLiteral("pro"));
    // The write-back changes the plan inside the stored credentials; the access token must come
    // through as it was.
    EXPECT_EQ(kept->accessToken, m_credentials.accessToken);
}

INSTANTIATE_TABLE(Cases, CodexVMPlanBeforeKeyringTest, kPlanBeforeKeyringCases,
                  [](const auto& c) { return std::string(c.param.name); });

} // namespace
} // namespace quillmere::providers::codex
