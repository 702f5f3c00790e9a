// The ChatGPT sign-in of the primary Codex account: taking it over from the Codex command line,
// the browser sign-in, sharing a sign-in with the command line through its auth file, and
// sign-out.
#include "base/Files.h"
#include "base/Json.h"
#include "providers/codex/CodexKeychainService.h"
#include "providers/codex/CodexUsageViewModel.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

namespace quillmere::providers::codex {
namespace {

const QString kCodexAuthClaim = QStringLiteral("https://api.openai.com/auth");
const QString kCodexImportFailed = QStringLiteral(
    "Could not find Codex CLI credentials. Make sure you are logged in via the CLI.");
constexpr qint64 kCodexAuthFileMaxBytes = 1 << 20;

// The OpenAI authorisation claim object of a ChatGPT token, when it has one.
std::optional<QJsonObject> codexAuthClaim(const QString& token)
{
    const std::optional<QJsonObject> claims = CodexWebUsageService::jwtClaims(token);
    if (!claims) {
        return std::nullopt;
    }
    const QJsonValue auth = claims->value(kCodexAuthClaim);
    return auth.isObject() ? std::optional(auth.toObject()) : std::nullopt;
}

std::optional<QString> codexClaimString(const std::optional<QJsonObject>& auth, const QString& key)
{
    if (!auth) {
        return std::nullopt;
    }
    const QJsonValue value = auth->value(key);
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

// The account a "tokens" object of the auth file belongs to: its "account_id", else the one
// named in its access token.
std::optional<QString> codexAuthFileAccount(const QJsonObject& tokens)
{
    const QJsonValue account = tokens.value(QStringLiteral("account_id"));
    if (account.isString() && !account.toString().isEmpty()) {
        return account.toString();
    }
    const QJsonValue access = tokens.value(QStringLiteral("access_token"));
    if (!access.isString()) {
        return std::nullopt;
    }
    return codexClaimString(codexAuthClaim(access.toString()),
                            QStringLiteral("chatgpt_account_id"));
}

// The auth file's top-level object; nullopt when it is missing, unreadable or not an object.
std::optional<QJsonObject> codexReadAuthFile(const QString& path)
{
    const std::optional<QByteArray> bytes = base::readFile(path, kCodexAuthFileMaxBytes);
    if (!bytes) {
        return std::nullopt;
    }
    return base::json::parseObject(*bytes);
}

bool codexIsSymbolicLink(const QString& path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISLNK(status.st_mode);
}

} // namespace

std::optional<QString> CodexUsageViewModel::planTypeFromJWT(const QString& token)
{
    return codexClaimString(codexAuthClaim(token), QStringLiteral("chatgpt_plan_type"));
}

bool CodexUsageViewModel::hasCLICredentials() const
{
    const std::optional<QJsonObject> file =
        codexReadAuthFile(QDir(codexHome()).filePath(QStringLiteral("auth.json")));
    return file && file->contains(QStringLiteral("tokens"));
}

bool CodexUsageViewModel::hasStoredCredentials() const
{
    return m_keychain->cachedCredentials().has_value();
}

// ---- Import -------------------------------------------------------------------------------

std::optional<CodexWebCredentials> CodexUsageViewModel::readCLIAuthTokens(const QString& codexHome)
{
    const std::optional<QJsonObject> file =
        codexReadAuthFile(QDir(codexHome).filePath(QStringLiteral("auth.json")));
    const QJsonValue tokensValue = file ? file->value(QStringLiteral("tokens")) : QJsonValue();
    const QJsonObject tokens = tokensValue.toObject();
    const QJsonValue access = tokens.value(QStringLiteral("access_token"));
    if (!tokensValue.isObject() || !access.isString()) {
        return std::nullopt;
    }
    CodexWebCredentials credentials;
    credentials.accessToken = access.toString();
    const QJsonValue refresh = tokens.value(QStringLiteral("refresh_token"));
    if (refresh.isString()) {
        credentials.refreshToken = refresh.toString();
    }
    // Only an identity object counts; a bare token string carries nothing we read.
    const QJsonValue identity = tokens.value(QStringLiteral("id_token"));
    if (identity.isObject()) {
        const QJsonObject object = identity.toObject();
        const auto member = [&object](const char* key) -> std::optional<QString> {
            const QJsonValue value = object.value(QLatin1StringView(key));
            return value.isString() ? std::optional(value.toString()) : std::nullopt;
        };
        credentials.email = member("email");
        credentials.planType = member("chatgpt_plan_type");
        credentials.idToken = member("raw_jwt");
    }
    return credentials;
}

QCoro::Task<> CodexUsageViewModel::importCLICredentials()
{
    std::optional<CodexWebCredentials> read = readCLIAuthTokens(codexHome());
    // An empty access token is no sign-in: refused like a missing one.
    if (!read || read->accessToken.trimmed().isEmpty()) {
        assign(m_errorMessage, std::optional<QString>(kCodexImportFailed),
               &CodexUsageViewModel::errorMessageChanged);
        co_return;
    }
    CodexWebCredentials credentials = *read;
    if (!credentials.planType) {
        credentials.planType = planTypeFromJWT(credentials.accessToken);
    }
    adoptImportedCredentials(credentials);
    connectWebService(); // runs on by itself
}

void CodexUsageViewModel::adoptImportedCredentials(const CodexWebCredentials& credentials)
{
    const std::optional<CodexWebCredentials>& stored = m_keychain->cachedCredentials();
    const std::optional<QString> storedScope =
        stored ? CodexWebUsageService::bankedResetCacheScope(*stored) : std::nullopt;
    const std::optional<QString> scope = CodexWebUsageService::bankedResetCacheScope(credentials);
    // Another account: the plan and the banked resets of the old one do not carry over.
    if (storedScope && scope != storedScope) {
        resetBankedResetState();
        assign(m_accountPlan, std::optional<QString>(), &CodexUsageViewModel::accountPlanChanged);
        m_unsavedPlan.reset();
    }
    storeCredentials(credentials);
    hydrateBankedResetCache(credentials);
    if (credentials.planType) {
        updateAccountPlan(*credentials.planType);
    }
    assign(m_needsSetup, false, &CodexUsageViewModel::needsSetupChanged);
}

// ---- Browser sign-in ----------------------------------------------------------------------

QCoro::Task<> CodexUsageViewModel::signInWithChatGPT()
{
    QPointer<CodexUsageViewModel> self(this);
    assign(m_isLoggingIn, true, &CodexUsageViewModel::isLoggingInChanged);
    assign(m_errorMessage, std::optional<QString>(), &CodexUsageViewModel::errorMessageChanged);
    const CodexBrowserLoginService::Result result = co_await m_environment.browserLogin();
    if (!self) {
        co_return;
    }
    if (!result.isOk()) {
        assign(m_isLoggingIn, false, &CodexUsageViewModel::isLoggingInChanged);
        const QString text = result.error->description();
        assign(m_errorMessage, std::optional<QString>(text),
               &CodexUsageViewModel::errorMessageChanged);
        qInfo().noquote() << "[CodexVM] Browser login failed:" << text;
        co_return;
    }
    const CodexWebCredentials credentials = *result.value;
    adoptImportedCredentials(credentials);
    if (writeCLIAuthFile(codexHome(), credentials)) {
        qInfo().noquote() << "[CodexVM] Wrote ~/.codex/auth.json";
    }
    assign(m_isLoggingIn, false, &CodexUsageViewModel::isLoggingInChanged);
    // The first reading follows on its own; webConnectEnded() tells when it was tried.
    connectWebService(); // runs on by itself
}

bool CodexUsageViewModel::writeCLIAuthFile(const QString& codexHome,
                                           const CodexWebCredentials& credentials)
{
    // A file without a usable access token would sign the command line out.
    if (credentials.accessToken.trimmed().isEmpty()) {
        return false;
    }
    QDir().mkpath(QDir(codexHome).filePath(QStringLiteral("sessions")));
    const QString path = QDir(codexHome).filePath(QStringLiteral("auth.json"));
    // A link may lead anywhere; the command line's own file is a plain file.
    if (codexIsSymbolicLink(path)) {
        return false;
    }
    const std::optional<QJsonObject> auth = codexAuthClaim(credentials.accessToken);
    const std::optional<QString> accountID =
        codexClaimString(auth, QStringLiteral("chatgpt_account_id"));
    // A file we cannot read is replaced; its other top-level members are kept when it is ours.
    QJsonObject top = codexReadAuthFile(path).value_or(QJsonObject());
    const std::optional<QString> holder =
        codexAuthFileAccount(top.value(QStringLiteral("tokens")).toObject());
    if (holder && accountID && *holder != *accountID) {
        return false; // the command line is signed in to another account
    }
    const auto put = [](QJsonObject& object, const QString& key,
                        const std::optional<QString>& value) {
        if (value) {
            object.insert(key, *value);
        }
    };
    // The command line's own file always has both: it stands the access token in for a missing
    // identity token and writes an empty refresh token rather than none.
    QJsonObject identity{
        {QStringLiteral("raw_jwt"), credentials.idToken.value_or(credentials.accessToken)}};
    put(identity, QStringLiteral("email"), credentials.email);
    put(identity, QStringLiteral("chatgpt_plan_type"),
        codexClaimString(auth, QStringLiteral("chatgpt_plan_type")));
    put(identity, QStringLiteral("chatgpt_user_id"),
        codexClaimString(auth, QStringLiteral("chatgpt_user_id")));
    put(identity, QStringLiteral("chatgpt_account_id"), accountID);
    QJsonObject tokens{
        {QStringLiteral("id_token"), identity},
        {QStringLiteral("access_token"), credentials.accessToken},
        {QStringLiteral("refresh_token"), credentials.refreshToken.value_or(QString())}};
    put(tokens, QStringLiteral("account_id"), accountID);
    top.insert(QStringLiteral("tokens"), tokens);
    // Written through an owner-only temporary file: the result is 0600, whatever it was before.
    return static_cast<bool>(
        base::writeFileAtomically(path, QJsonDocument(top).toJson(QJsonDocument::Indented)));
}

// ---- Sign-out -----------------------------------------------------------------------------

QCoro::Task<> CodexUsageViewModel::signOut()
{
    QPointer<CodexUsageViewModel> self(this);
    assign(m_rpcConnected, false, &CodexUsageViewModel::connectionChanged);
    m_environment.endAppServer();
    co_await m_keychain->deleteCredentials();
    if (!self) {
        co_return;
    }
    assign(m_webServiceConnected, false, &CodexUsageViewModel::connectionChanged);
    resetBankedResetState();
    assign(m_needsSetup, true, &CodexUsageViewModel::needsSetupChanged);
    assign(m_requiresReconnect, false, &CodexUsageViewModel::requiresReconnectChanged);
    setRateLimits(CodexRateLimits());
    assign(m_sessionData, CodexSessionData(), &CodexUsageViewModel::sessionDataChanged);
    assign(m_lastUpdated, std::optional<base::Instant>(), &CodexUsageViewModel::lastUpdatedChanged);
    m_limitsReadAt.reset();
    setCachedReadingAt(std::nullopt);
    assign(m_accountPlan, std::optional<QString>(), &CodexUsageViewModel::accountPlanChanged);
    m_unsavedPlan.reset();
    assign(m_errorMessage, std::optional<QString>(), &CodexUsageViewModel::errorMessageChanged);
    assign(m_started, false, &CodexUsageViewModel::startedChanged);
}

} // namespace quillmere::providers::codex
