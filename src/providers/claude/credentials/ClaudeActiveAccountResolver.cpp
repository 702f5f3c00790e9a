#include "providers/claude/credentials/ClaudeActiveAccountResolver.h"

#include "base/Files.h"
#include "base/Json.h"

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QPointer>

namespace quillmere::providers::claude {

namespace {

std::optional<QString> nonEmptyString(const QJsonValue& value, bool& ok)
{
    if (value.isUndefined() || value.isNull()) {
        return std::nullopt;
    }
    if (!value.isString()) {
        ok = false;
        return std::nullopt;
    }
    return value.toString().isEmpty() ? std::nullopt : std::optional(value.toString());
}

bool sameAccount(const ClaudeActiveAccountResolver::Identity& a,
                 const ClaudeActiveAccountResolver::Identity& b)
{
    return a.accountUuid == b.accountUuid &&
           (!a.organizationUuid || !b.organizationUuid || a.organizationUuid == b.organizationUuid);
}

} // namespace

ClaudeActiveAccountResolver::ClaudeActiveAccountResolver(QString home, QObject* parent)
    : QObject(parent)
    , m_home(std::move(home))
    , m_worker(QStringLiteral("ClaudeActiveAccountResolver"))
{
}

ClaudeActiveAccountResolver& ClaudeActiveAccountResolver::shared()
{
    static ClaudeActiveAccountResolver* const resolver =
        new ClaudeActiveAccountResolver(QDir::homePath());
    return *resolver;
}

std::optional<ClaudeActiveAccountResolver::Identity>
ClaudeActiveAccountResolver::readIdentity(const QString& path)
{
    const std::optional<QByteArray> bytes = base::readFile(path);
    const std::optional<QJsonObject> root = bytes ? base::json::parseObject(*bytes) : std::nullopt;
    if (!root) {
        return std::nullopt;
    }
    const QJsonValue account = root->value(QLatin1StringView("oauthAccount"));
    if (account.isUndefined() || account.isNull() || !account.isObject()) {
        return std::nullopt;
    }
    bool ok = true;
    const QJsonObject object = account.toObject();
    const std::optional<QString> accountUuid =
        nonEmptyString(object.value(QLatin1StringView("accountUuid")), ok);
    const std::optional<QString> organizationUuid =
        nonEmptyString(object.value(QLatin1StringView("organizationUuid")), ok);
    if (!ok || !accountUuid) {
        return std::nullopt;
    }
    return Identity{*accountUuid, organizationUuid};
}

std::optional<std::pair<std::optional<ClaudeActiveAccountResolver::Identity>, base::Instant>>
ClaudeActiveAccountResolver::lookAt(const QString& path, const Cache& oldCache, Cache& newCache)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        return std::nullopt;
    }
    const QDateTime modifiedTime = info.lastModified();
    if (!modifiedTime.isValid()) {
        return std::nullopt;
    }
    const base::Instant modified = base::Instant::fromDateTime(modifiedTime);
    const qint64 size = info.size();
    CachedIdentity entry;
    const auto old = oldCache.constFind(path);
    if (old != oldCache.cend() && old->size == size && old->modified == modified) {
        entry = *old;
    } else {
        entry = CachedIdentity{size, modified, readIdentity(path)};
    }
    newCache.insert(path, entry);
    return std::pair(entry.identity, modified);
}

ClaudeActiveAccountResolver::PassResult
ClaudeActiveAccountResolver::filePass(const QStringList& defaultPaths,
                                      const QList<AccountFolder>& accounts, const Cache& oldCache)
{
    PassResult result;
    std::optional<std::pair<Identity, base::Instant>> chosen;
    for (const QString& path : defaultPaths) {
        const auto seen = lookAt(path, oldCache, result.cache);
        if (seen && seen->first && (!chosen || seen->second > chosen->second)) {
            chosen = std::pair(*seen->first, seen->second);
        }
    }
    if (!chosen) {
        return result;
    }
    QStringList matches;
    for (const AccountFolder& account : accounts) {
        const auto seen = lookAt(QDir(account.configDir).filePath(QStringLiteral(".claude.json")),
                                 oldCache, result.cache);
        if (seen && seen->first && sameAccount(*seen->first, chosen->first)) {
            matches.append(account.id);
        }
    }
    if (matches.size() == 1) {
        result.answer = matches.first();
    }
    return result;
}

QCoro::Task<> ClaudeActiveAccountResolver::refresh(QList<AccountFolder> accounts, base::Instant now)
{
    if (accounts.isEmpty()) {
        setInUseAccountID(std::nullopt);
        co_return;
    }
    // A clock set back before the last check waits until it is 120 s past it again.
    if ((m_lastCheck && now - *m_lastCheck < kMinimumInterval) || m_inFlight) {
        co_return;
    }
    m_lastCheck = now;
    m_inFlight = true;
    const QStringList defaultPaths{QDir(m_home).filePath(QStringLiteral(".claude.json")),
                                   QDir(m_home).filePath(QStringLiteral(".claude/.claude.json"))};
    const Cache oldCache = m_cache;
    QPointer<ClaudeActiveAccountResolver> self(this);
    // The future is made outside the co_await: g++ 12 mishandles lambda temporaries there.
    QFuture<PassResult> pass = m_worker.run(
        [defaultPaths, accounts, oldCache] { return filePass(defaultPaths, accounts, oldCache); });
    const PassResult result = co_await pass;
    if (!self) {
        co_return;
    }
    m_cache = result.cache;
    m_inFlight = false;
    setInUseAccountID(result.answer);
}

void ClaudeActiveAccountResolver::setInUseAccountID(const std::optional<QString>& id)
{
    if (m_inUseAccountID == id) {
        return;
    }
    m_inUseAccountID = id;
    Q_EMIT inUseAccountIDChanged();
}

} // namespace quillmere::providers::claude
