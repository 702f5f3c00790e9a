#include "system/KeyringSecretStore.h"

#include "base/Clock.h"
#include "base/Files.h"
#include "base/Json.h"
#include "base/NextSignal.h"
#include "base/Paths.h"
#include "system/Logging.h"

#include <QCoroDBusPendingCall>
#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QFileInfo>
#include <QObject>
#include <qt6keychain/keychain.h>

#include <memory>

namespace quillmere::system {

namespace {

constexpr QLatin1StringView kCreated{"created"};
constexpr QLatin1StringView kModified{"modified"};
// Receives a Secret Service prompt's Completed signal (a D-Bus signal needs a slot by name).
class PromptWaiter : public QObject {
    Q_OBJECT

public:
    // Set once the prompt completed, which may happen before anyone waits for it.
    std::optional<bool> dismissed;

public Q_SLOTS:
    void complete(bool wasDismissed, const QDBusVariant&)
    {
        dismissed = wasDismissed;
        Q_EMIT completed(wasDismissed);
    }

Q_SIGNALS:
    void completed(bool wasDismissed);
};

constexpr int kBusTimeoutMs = 5000;

struct JobOutcome {
    QKeychain::Error error = QKeychain::NoError;
    QString errorString;
    QByteArray data;
    bool isTimedOut = false;
};

// Receives a job's result while the job still exists (it deletes itself after `finished`).
class JobWaiter : public QObject {
    Q_OBJECT

public:
    JobOutcome outcome;
    bool isFinished = false;

Q_SIGNALS:
    void done();
};

QCoro::Task<JobOutcome> runJob(QKeychain::Job* job)
{
    auto waiter = std::make_unique<JobWaiter>();
    JobWaiter* const receiver = waiter.get();
    job->setAutoDelete(true);
    // Connected to the waiter: once a time-out drops the waiter, a late answer goes nowhere.
    QObject::connect(job, &QKeychain::Job::finished, receiver, [receiver](QKeychain::Job* done) {
        receiver->outcome.error = done->error();
        receiver->outcome.errorString = done->errorString();
        if (const auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done)) {
            receiver->outcome.data = read->binaryData();
        }
        receiver->isFinished = true;
        Q_EMIT receiver->done();
    });
    job->start();
    if (!receiver->isFinished) {
        const bool fired =
            co_await base::nextSignal(receiver, &JobWaiter::done, KeyringSecretStore::kTimeout);
        if (!fired && !receiver->isFinished) {
            co_return JobOutcome{QKeychain::OtherError, {}, {}, true};
        }
    }
    co_return receiver->outcome;
}

base::Status jobFailure(const JobOutcome& outcome, const QString& service)
{
    if (outcome.isTimedOut) {
        return base::Status::failure(
            QStringLiteral("The keyring did not answer within %1 seconds; it may be locked.")
                .arg(KeyringSecretStore::kTimeout.count() / 1000));
    }
    switch (outcome.error) {
    case QKeychain::NoBackendAvailable:
        return base::Status::failure(QStringLiteral("No keyring is available on this desktop."));
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return base::Status::failure(
            QStringLiteral("The keyring refused access to \"%1\".").arg(service));
    default:
        return base::Status::failure(
            QStringLiteral("The keyring failed for \"%1\": %2").arg(service, outcome.errorString));
    }
}

const QString kSecretsService = QStringLiteral("org.freedesktop.secrets");
const QString kSecretsPath = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString kItemInterface = QStringLiteral("org.freedesktop.Secret.Item");

base::Status lockedFailure()
{
    return base::Status::failure(QStringLiteral(
        "The keyring is locked; unlock it in your desktop's password manager and try again."));
}

base::Status busFailure(const QDBusMessage& reply)
{
    return base::Status::failure(
        QStringLiteral("The keyring could not be read: %1").arg(reply.errorMessage()));
}

// The Secret Service's seconds since 1970, or the distant past when the item has none.
base::Instant itemDate(const QVariantMap& properties, const QString& name)
{
    const QVariant value = properties.value(name);
    bool isNumber = false;
    const qulonglong seconds = value.toULongLong(&isNumber);
    return isNumber && value.isValid() ? base::Instant::fromSecondsSince1970(double(seconds))
                                       : base::Instant::distantPast();
}

double indexDate(const QJsonObject& entry, QLatin1StringView key)
{
    return entry.value(key).toDouble();
}

} // namespace

KeyringSecretStore::KeyringSecretStore(base::Clock& clock, QString indexPath, QDBusConnection bus)
    : m_clock(clock)
    , m_indexPath(std::move(indexPath))
    , m_bus(std::move(bus))
{
}

QString KeyringSecretStore::defaultIndexPath()
{
    return base::paths::supportFolder() + QStringLiteral("/keyring-index.json");
}

QCoro::Task<SecretRead> KeyringSecretStore::readSecret(QString service, QString account)
{
    const Usability usable = co_await checkUnlocked();
    if (!usable.status) {
        co_return SecretRead{std::nullopt, usable.status, usable.locked};
    }
    auto* job = new QKeychain::ReadPasswordJob(service);
    job->setKey(account);
    const JobOutcome outcome = co_await runJob(job);
    if (outcome.error == QKeychain::EntryNotFound) {
        co_return SecretRead{};
    }
    if (outcome.error != QKeychain::NoError || outcome.isTimedOut) {
        co_return SecretRead{std::nullopt, jobFailure(outcome, service)};
    }
    co_return SecretRead{outcome.data, base::Status::success()};
}

QCoro::Task<TaskStatus> KeyringSecretStore::writeSecret(QString service, QString account,
                                                        QByteArray secret)
{
    const base::Status allowed = checkSecret(secret);
    if (!allowed) {
        co_return allowed;
    }
    const base::Status usable = (co_await checkUnlocked()).status;
    if (!usable) {
        co_return usable;
    }
    auto* job = new QKeychain::WritePasswordJob(service);
    job->setKey(account);
    job->setBinaryData(secret);
    const JobOutcome outcome = co_await runJob(job);
    if (outcome.error != QKeychain::NoError || outcome.isTimedOut) {
        co_return jobFailure(outcome, service);
    }
    QJsonObject index = readIndex();
    QJsonObject accounts = index.value(service).toObject();
    QJsonObject entry = accounts.value(account).toObject();
    const double now = m_clock.now().secondsSince1970;
    if (!entry.contains(kCreated)) {
        entry.insert(kCreated, now);
    }
    entry.insert(kModified, now);
    accounts.insert(account, entry);
    index.insert(service, accounts);
    const base::Status indexed = writeIndex(index);
    if (!indexed) {
        qCWarning(lcSystem) << "keyring index not written:" << indexed.message();
    }
    co_return base::Status::success();
}

QCoro::Task<TaskStatus> KeyringSecretStore::deleteSecret(QString service, QString account)
{
    const base::Status usable = (co_await checkUnlocked()).status;
    if (!usable) {
        co_return usable;
    }
    auto* job = new QKeychain::DeletePasswordJob(service);
    job->setKey(account);
    const JobOutcome outcome = co_await runJob(job);
    if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound) {
        co_return jobFailure(outcome, service);
    }
    QJsonObject index = readIndex();
    QJsonObject accounts = index.value(service).toObject();
    if (accounts.contains(account)) {
        accounts.remove(account);
        if (accounts.isEmpty()) {
            index.remove(service);
        } else {
            index.insert(service, accounts);
        }
        const base::Status indexed = writeIndex(index);
        if (!indexed) {
            qCWarning(lcSystem) << "keyring index not written:" << indexed.message();
        }
    }
    co_return base::Status::success();
}

QCoro::Task<SecretAccounts> KeyringSecretStore::accounts(QString service)
{
    QStringList names = readIndex().value(service).toObject().keys();
    names.sort();
    co_return SecretAccounts{names, base::Status::success()};
}

QCoro::Task<SecretServices> KeyringSecretStore::services()
{
    const QJsonObject index = readIndex();
    QStringList names;
    for (auto it = index.constBegin(); it != index.constEnd(); ++it) {
        if (it.value().isObject() && !it.value().toObject().isEmpty()) {
            names.append(it.key());
        }
    }
    names.sort();
    co_return SecretServices{names, base::Status::success()};
}

QCoro::Task<SecretDates> KeyringSecretStore::itemDates(QString service, QString account)
{
    const QJsonValue entry = readIndex().value(service).toObject().value(account);
    if (!entry.isObject()) {
        co_return SecretDates{};
    }
    const QJsonObject dates = entry.toObject();
    co_return SecretDates{
        SecretItemDates{base::Instant::fromSecondsSince1970(indexDate(dates, kCreated)),
                        base::Instant::fromSecondsSince1970(indexDate(dates, kModified))},
        base::Status::success()};
}

QCoro::Task<SecretRead> KeyringSecretStore::readForeignSecret(SecretAttributes attributes)
{
    const ForeignSearch search = co_await searchForeign(attributes);
    if (!search.status || search.itemPath.isEmpty()) {
        co_return SecretRead{std::nullopt, search.status, search.isOnlyLocked};
    }
    // A plain session: the secret crosses only the local session bus, as every other client's
    // does when it asks for one.
    QDBusMessage open = QDBusMessage::createMethodCall(
        kSecretsService, kSecretsPath, kServiceInterface, QStringLiteral("OpenSession"));
    open << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
    const QDBusMessage opened = co_await m_bus.asyncCall(open, kBusTimeoutMs);
    if (opened.type() == QDBusMessage::ErrorMessage) {
        co_return SecretRead{std::nullopt, busFailure(opened)};
    }
    const QDBusObjectPath session = opened.arguments().value(1).value<QDBusObjectPath>();
    QDBusMessage get = QDBusMessage::createMethodCall(kSecretsService, search.itemPath,
                                                      kItemInterface, QStringLiteral("GetSecret"));
    get << QVariant::fromValue(session);
    const QDBusMessage got = co_await m_bus.asyncCall(get, kBusTimeoutMs);
    m_bus.asyncCall(QDBusMessage::createMethodCall(kSecretsService, session.path(),
                                                   QStringLiteral("org.freedesktop.Secret.Session"),
                                                   QStringLiteral("Close")));
    if (got.type() == QDBusMessage::ErrorMessage) {
        if (got.errorName() == QLatin1StringView("org.freedesktop.Secret.Error.IsLocked")) {
            co_return SecretRead{std::nullopt, lockedFailure(), true};
        }
        if (got.errorName() == QLatin1StringView("org.freedesktop.Secret.Error.NoSuchObject") ||
            got.errorName() == QLatin1StringView("org.freedesktop.DBus.Error.UnknownObject")) {
            co_return SecretRead{}; // deleted since the search
        }
        co_return SecretRead{std::nullopt, busFailure(got)};
    }
    // The Secret struct (oayays): session, parameters, value, content type.
    const QDBusArgument secret = got.arguments().value(0).value<QDBusArgument>();
    QDBusObjectPath secretSession;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
    secret.beginStructure();
    secret >> secretSession >> parameters >> value >> contentType;
    secret.endStructure();
    co_return SecretRead{value, base::Status::success()};
}

QCoro::Task<SecretDates> KeyringSecretStore::foreignItemDates(SecretAttributes attributes)
{
    const ForeignSearch search = co_await searchForeign(attributes);
    if (!search.status || search.itemPath.isEmpty()) {
        co_return SecretDates{std::nullopt, search.status};
    }
    QDBusMessage message = QDBusMessage::createMethodCall(
        kSecretsService, search.itemPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("GetAll"));
    message << kItemInterface;
    const QDBusMessage reply = co_await m_bus.asyncCall(message, kBusTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        co_return SecretDates{std::nullopt, busFailure(reply)};
    }
    const QVariantMap properties =
        qdbus_cast<QVariantMap>(reply.arguments().value(0).value<QDBusArgument>());
    co_return SecretDates{SecretItemDates{itemDate(properties, QStringLiteral("Created")),
                                          itemDate(properties, QStringLiteral("Modified"))},
                          base::Status::success()};
}

QCoro::Task<KeyringSecretStore::ForeignSearch>
KeyringSecretStore::searchForeign(const SecretAttributes& attributes)
{
    if (!m_bus.isConnected()) {
        co_return ForeignSearch{
            base::Status::failure(
                QStringLiteral("The keyring cannot be reached: there is no desktop session bus.")),
            {},
            false};
    }
    QDBusArgument wanted;
    wanted.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QString>());
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it) {
        wanted.beginMapEntry();
        wanted << it.key() << it.value();
        wanted.endMapEntry();
    }
    wanted.endMap();
    QDBusMessage message = QDBusMessage::createMethodCall(
        kSecretsService, kSecretsPath, kServiceInterface, QStringLiteral("SearchItems"));
    message << QVariant::fromValue(wanted);
    const QDBusMessage reply = co_await m_bus.asyncCall(message, kBusTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        if (reply.errorName() == QLatin1StringView("org.freedesktop.DBus.Error.ServiceUnknown")) {
            co_return ForeignSearch{}; // no Secret Service, so no other program's item in it
        }
        co_return ForeignSearch{busFailure(reply), {}, false};
    }
    const auto paths = [&reply](int index) {
        return qdbus_cast<QList<QDBusObjectPath>>(
            reply.arguments().value(index).value<QDBusArgument>());
    };
    const QList<QDBusObjectPath> unlocked = paths(0);
    if (!unlocked.isEmpty()) {
        co_return ForeignSearch{base::Status::success(), unlocked.first().path(), false};
    }
    if (!paths(1).isEmpty()) {
        co_return ForeignSearch{lockedFailure(), {}, true};
    }
    co_return ForeignSearch{};
}

QCoro::Task<KeyringSecretStore::Usability> KeyringSecretStore::checkUnlocked()
{
    if (!m_bus.isConnected()) {
        co_return Usability{base::Status::failure(QStringLiteral(
                                "The keyring cannot be reached: there is no desktop session bus.")),
                            false};
    }
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"),
        QStringLiteral("/org/freedesktop/secrets/aliases/default"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    message << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    const QDBusMessage reply = co_await m_bus.asyncCall(message, kBusTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        const QString error = reply.errorName();
        if (error == QLatin1StringView("org.freedesktop.DBus.Error.ServiceUnknown")) {
            co_return Usability{}; // no Secret Service: QtKeychain tries KWallet
        }
        if (error == QLatin1StringView("org.freedesktop.DBus.Error.NoReply")) {
            co_return Usability{base::Status::failure(QStringLiteral(
                                    "The keyring did not answer; it may be locked.")),
                                false};
        }
        if (error == QLatin1StringView("org.freedesktop.Secret.Error.NoSuchObject") ||
            error == QLatin1StringView("org.freedesktop.DBus.Error.UnknownObject")) {
            // Creating the default collection would ask the user for a new password.
            co_return Usability{
                base::Status::failure(QStringLiteral("The keyring has no default collection; open "
                                                     "your desktop's password manager to create "
                                                     "one.")),
                false};
        }
        co_return Usability{
            base::Status::failure(
                QStringLiteral("The keyring could not be asked whether it is locked: %1")
                    .arg(reply.errorMessage())),
            false};
    }
    const QVariant locked = reply.arguments().value(0).value<QDBusVariant>().variant();
    if (locked.toBool()) {
        co_return Usability{lockedFailure(), true};
    }
    co_return Usability{};
}

QCoro::Task<TaskStatus> KeyringSecretStore::unlock()
{
    if (!m_bus.isConnected()) {
        co_return base::Status::failure(
            QStringLiteral("The keyring cannot be reached: there is no desktop session bus."));
    }
    const QString service = QStringLiteral("org.freedesktop.secrets");
    QDBusMessage message = QDBusMessage::createMethodCall(
        service, QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Unlock"));
    message << QVariant::fromValue(QList<QDBusObjectPath>{
        QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/aliases/default"))});
    const QDBusMessage reply = co_await m_bus.asyncCall(message, kBusTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        co_return base::Status::failure(
            QStringLiteral("The keyring could not be unlocked: %1").arg(reply.errorMessage()));
    }
    const QDBusObjectPath prompt = reply.arguments().value(1).value<QDBusObjectPath>();
    if (prompt.path().isEmpty() || prompt.path() == QLatin1StringView("/")) {
        co_return base::Status::success(); // unlocked without asking
    }
    // The desktop shows its own dialog; Completed tells whether the user dismissed it.
    PromptWaiter waiter;
    m_bus.connect(service, prompt.path(), QStringLiteral("org.freedesktop.Secret.Prompt"),
                  QStringLiteral("Completed"), &waiter, SLOT(complete(bool, QDBusVariant)));
    QDBusMessage show = QDBusMessage::createMethodCall(
        service, prompt.path(), QStringLiteral("org.freedesktop.Secret.Prompt"),
        QStringLiteral("Prompt"));
    show << QString();
    const QDBusMessage shown = co_await m_bus.asyncCall(show, kBusTimeoutMs);
    if (shown.type() == QDBusMessage::ErrorMessage) {
        co_return base::Status::failure(
            QStringLiteral("The keyring could not ask to unlock: %1").arg(shown.errorMessage()));
    }
    if (!waiter.dismissed) {
        co_await base::nextSignal(&waiter, &PromptWaiter::completed);
    }
    // Set before completed() is emitted; unset would be a prompt that never answered.
    if (waiter.dismissed.value_or(true)) {
        co_return base::Status::failure(QStringLiteral("The keyring stayed locked."));
    }
    co_return base::Status::success();
}

QJsonObject KeyringSecretStore::readIndex() const
{
    if (!QFileInfo::exists(m_indexPath)) {
        return {};
    }
    QString error;
    const std::optional<QByteArray> bytes = base::readFile(m_indexPath, 4 << 20, &error);
    const std::optional<QJsonObject> index =
        bytes ? base::json::parseObject(*bytes, &error) : std::nullopt;
    if (!index) {
        qCWarning(lcSystem) << "keyring index unreadable:" << error;
        return {};
    }
    return *index;
}

base::Status KeyringSecretStore::writeIndex(const QJsonObject& index) const
{
    return base::writeFileAtomically(m_indexPath, base::json::compact(index));
}

} // namespace quillmere::system

#include "KeyringSecretStore.moc"
