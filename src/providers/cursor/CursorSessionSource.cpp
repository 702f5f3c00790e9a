#include "providers/cursor/CursorSessionSource.h"

#include "base/Clock.h"
#include "base/Files.h"
#include "base/Json.h"
#include "base/Paths.h"
#include "base/SerialExecutor.h"
#include "base/Utf8.h"
#include "platform/ReadOnlyDatabase.h"
#include "providers/cursor/CursorAuthReader.h"
#include "providers/cursor/CursorOwnSession.h"
#include "providers/keys/APIKeyring.h"

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

#include <mutex>
#include <utility>

namespace quillmere::providers::cursor {

namespace {

constexpr qint64 kMaxAuthFileBytes = 64 * 1024;

// One note for the run, whichever source object looked last: the diagnostics report reads it.
std::mutex& lastLookupMutex()
{
    static std::mutex mutex;
    return mutex;
}
std::optional<QString>& lastLookupText() // guarded by lastLookupMutex()
{
    static std::optional<QString> text;
    return text;
}
constexpr QLatin1StringView kCookieSeparator{"%3A%3A"};
constexpr QLatin1StringView kCookieName{"WorkosCursorSessionToken="};
// The Cursor command line files its token as a generic password.
system::SecretAttributes keyringItem()
{
    return system::genericPasswordAttributes(QStringLiteral("cursor-access-token"),
                                             QStringLiteral("cursor-user"));
}

// `token` when it carries a user id.
std::optional<QString> usableToken(const QString& token)
{
    return CursorSessionSource::tokenSubject(token) ? std::optional<QString>(token) : std::nullopt;
}

} // namespace

CursorSessionSource::CursorSessionSource(QString home, QString configHome,
                                         system::SecretStore* secrets,
                                         std::shared_ptr<CursorOwnSession> ownSession)
    : m_home(home.isEmpty() ? base::paths::home() : std::move(home))
    , m_configHome(configHome.isEmpty() ? base::paths::xdgConfigHome() : std::move(configHome))
    , m_secrets(secrets)
    , m_secretsAlive(secrets != nullptr ? std::optional(secrets->lifetime().watch()) : std::nullopt)
    , m_ownSession(std::move(ownSession))
    , m_worker(std::make_unique<base::SerialExecutor>(QStringLiteral("CursorSessionSource")))
{
}

CursorSessionSource::~CursorSessionSource() = default;

QString CursorSessionSource::stateDatabasePath() const
{
    return m_configHome + QStringLiteral("/Cursor/User/globalStorage/state.vscdb");
}

QString CursorSessionSource::authFilePath() const
{
    return m_home + QStringLiteral("/.cursor/auth.json");
}

CursorSessionSource::StateValues CursorSessionSource::readStateValues(const QString& databasePath,
                                                                      const QStringList& keys)
{
    StateValues state;
    if (keys.isEmpty() || !QFileInfo(databasePath).isFile()) {
        return state;
    }
    const std::optional<platform::ReadOnlyDatabase> database =
        platform::ReadOnlyDatabase::open(databasePath);
    if (!database) {
        state.unreadable = true;
        return state;
    }
    const CursorAuthReader::StateTables tables =
        CursorAuthReader::stateTables(*database, &state.unreadable);
    for (const QString& key : keys) {
        if (const std::optional<QString> value =
                CursorAuthReader::lookupValue(*database, tables, key, &state.unreadable)) {
            state.values.insert(key, *value);
        }
    }
    return state;
}

std::optional<QString> CursorSessionSource::authFileToken(const QString& path)
{
    QFile file;
    if (!base::openRegularFile(file, path, base::Links::follow) ||
        file.size() > kMaxAuthFileBytes) {
        return std::nullopt;
    }
    const std::optional<QJsonObject> json = base::json::parseObject(file.readAll());
    const QJsonValue token = json ? json->value(QLatin1StringView("accessToken")) : QJsonValue();
    return token.isString() ? usableToken(token.toString()) : std::nullopt;
}

QCoro::Task<CursorSessionSource::Lookup>
CursorSessionSource::resolve(std::optional<base::Instant> now)
{
    const QString database = stateDatabasePath();
    const QString authFile = authFilePath();
    const std::shared_ptr<CursorOwnSession> own = m_ownSession;
    std::optional<QString> ownToken;
    if (own) {
        const base::Instant at = now.value_or(base::Clock::system().now());
        ownToken = co_await own->currentToken(at);
    }
    // Our own sign-in wins over Cursor's stores, which then need no read.
    QFuture<StateValues> read = m_worker->run([database, skip = ownToken.has_value()] {
        return skip ? StateValues{} : readStateValues(database, {QString(kTokenKey)});
    });
    const StateValues state = co_await read;
    const std::optional<QString> appValue =
        state.values.contains(kTokenKey) ? std::optional<QString>(state.values.value(kTokenKey))
                                         : std::nullopt;
    Lookup lookup;
    if (ownToken) {
        lookup = Lookup{Lookup::Kind::found, *ownToken, Source::quillmere};
    } else if (appValue && !appValue->startsWith(kEncryptedPrefix) && tokenSubject(*appValue)) {
        lookup = Lookup{Lookup::Kind::found, *appValue, Source::app};
    } else {
        QFuture<std::optional<QString>> file =
            m_worker->run([authFile] { return authFileToken(authFile); });
        std::optional<QString> cli = co_await file;
        if (!cli) {
            cli = co_await keyringToken();
        }
        if (cli) {
            lookup = Lookup{Lookup::Kind::found, *cli, Source::cli};
        } else if (appValue && appValue->startsWith(kEncryptedPrefix)) {
            lookup.kind = Lookup::Kind::encrypted;
        } else if (state.unreadable) {
            // Cursor holding its database is no sign-out: the last reading stays.
            lookup.kind = Lookup::Kind::unreadable;
        }
    }
    {
        const std::lock_guard lock(lastLookupMutex());
        lastLookupText() = lookupText(lookup);
    }
    co_return lookup;
}

QCoro::Task<std::optional<QString>> CursorSessionSource::keyringToken()
{
    // A lookup keeps this source alive, not the keyring a caller handed in: the account or test
    // that owned it may have gone while the lookup read Cursor's files. A gone keyring has no item.
    if (isKeyringGone()) {
        co_return std::nullopt;
    }
    system::SecretStore& secrets =
        m_secrets != nullptr ? *m_secrets : keys::APIKeyring::shared().secrets();
    // The dates come without the secret, so an unchanged item is never read twice.
    const system::SecretAttributes item = keyringItem();
    const system::SecretDates dates = co_await secrets.foreignItemDates(item);
    if (!dates.dates || isKeyringGone()) {
        co_return std::nullopt;
    }
    {
        const std::lock_guard lock(m_cacheMutex);
        if (m_cliTokenCache && m_cliTokenCache->stamp == *dates.dates) {
            co_return std::as_const(m_cliTokenCache->token); // a copy: QCoro moves from lvalues
        }
    }
    const system::SecretRead read = co_await secrets.readForeignSecret(item);
    std::optional<QString> token;
    if (read.secret) {
        if (const std::optional<QString> text = base::strictUtf8(*read.secret)) {
            token = usableToken(text->trimmed());
        }
    }
    const std::lock_guard lock(m_cacheMutex);
    m_cliTokenCache = KeyringCache{*dates.dates, token};
    co_return token;
}

bool CursorSessionSource::isKeyringGone() const
{
    return m_secretsAlive && !m_secretsAlive->isAlive();
}

std::optional<QString> CursorSessionSource::cachedEmail() const
{
    const QString email =
        readStateValues(stateDatabasePath(), {QString(kEmailKey)}).values.value(kEmailKey);
    return email.isEmpty() ? std::nullopt : std::optional<QString>(email);
}

void CursorSessionSource::forgetLastLookup()
{
    const std::lock_guard lock(lastLookupMutex());
    lastLookupText().reset();
}

QString CursorSessionSource::statusLine()
{
    const std::lock_guard lock(lastLookupMutex());
    return QStringLiteral("Cursor sign-in: ") +
           lastLookupText().value_or(QStringLiteral("not looked up on this launch"));
}

QString CursorSessionSource::sourceText(Source source)
{
    switch (source) {
    case Source::quillmere:
        return QStringLiteral("Quillmere's own sign-in");
    case Source::app:
        return QStringLiteral("Cursor app");
    case Source::cli:
        break;
    }
    return QStringLiteral("Cursor CLI");
}

QString CursorSessionSource::lookupText(const Lookup& lookup)
{
    switch (lookup.kind) {
    case Lookup::Kind::found:
        return QStringLiteral("from ") + sourceText(lookup.source);
    case Lookup::Kind::unreadable:
        return QStringLiteral("Cursor app's database could not be read");
    case Lookup::Kind::encrypted:
        return QStringLiteral(
            "Cursor app's sign-in is encrypted (Cursor 3.27+), waiting for Sign in to Cursor");
    case Lookup::Kind::notFound:
        break;
    }
    return QStringLiteral("none found");
}

std::optional<QJsonObject> CursorSessionSource::tokenClaims(QStringView token, bool strict)
{
    const QList<QStringView> pieces = token.split(u'.');
    if (pieces.size() < 2) {
        return std::nullopt;
    }
    // A character outside Latin-1 becomes "?", which is outside the alphabet too.
    QByteArray payload = pieces[1].toLatin1();
    payload.replace('-', '+').replace('_', '/');
    while (payload.size() % 4 != 0) {
        payload.append('=');
    }
    const auto decoded = QByteArray::fromBase64Encoding(
        payload, strict ? QByteArray::AbortOnBase64DecodingErrors : QByteArray::Base64Encoding);
    if (!decoded) {
        return std::nullopt;
    }
    return base::json::parseObject(*decoded);
}

std::optional<QString> CursorSessionSource::tokenSubject(QStringView token)
{
    // Cursor's tokens come from several stores and pastes: stray characters are skipped.
    const std::optional<QJsonObject> json = tokenClaims(token, false);
    const QJsonValue sub = json ? json->value(QLatin1StringView("sub")) : QJsonValue();
    if (!sub.isString()) {
        return std::nullopt;
    }
    const QString subject = sub.toString();
    const qsizetype bar = subject.lastIndexOf(u'|');
    return bar < 0 ? subject : subject.mid(bar + 1);
}

std::optional<QString> CursorSessionSource::cookieValue(const std::optional<QString>& userID,
                                                        const QString& token)
{
    if (!userID || userID->isEmpty()) {
        return std::nullopt;
    }
    return *userID + kCookieSeparator + token;
}

std::optional<QString> CursorSessionSource::parsePastedCookie(const QString& pasted)
{
    QString text = pasted.trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    if (text.startsWith(QLatin1StringView("cookie:"), Qt::CaseInsensitive)) {
        text = text.mid(7).trimmed();
    }
    if (text.contains(kCookieName)) {
        for (const QString& piece : text.split(u';', Qt::SkipEmptyParts)) {
            const QString trimmed = piece.trimmed();
            if (trimmed.startsWith(kCookieName)) {
                text = trimmed.mid(kCookieName.size());
                break;
            }
        }
    }
    qsizetype first = 0;
    qsizetype last = text.size();
    const auto isQuote = [&text](qsizetype i) {
        return text[i] == u'"' || text[i] == u'\'' || text[i] == u' ';
    };
    while (first < last && isQuote(first)) {
        ++first;
    }
    while (last > first && isQuote(last - 1)) {
        --last;
    }
    text = text.mid(first, last - first);
    if (text.isEmpty()) {
        return std::nullopt;
    }
    if (text.contains(kCookieSeparator, Qt::CaseInsensitive)) {
        return text;
    }
    const qsizetype pair = text.indexOf(QLatin1StringView("::"));
    if (pair >= 0) {
        return text.replace(pair, 2, kCookieSeparator);
    }
    if (text.split(u'.', Qt::SkipEmptyParts).size() >= 2) {
        if (const std::optional<QString> user = tokenSubject(text)) {
            return cookieValue(user, text);
        }
    }
    return std::nullopt;
}

} // namespace quillmere::providers::cursor
