#include "app/SingleInstance.h"

#include "base/Files.h"
#include "base/Json.h"
#include "base/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QPointer>

namespace quillmere::app {

Q_LOGGING_CATEGORY(lcApp, "quillmere.app")

namespace {
// A forwarded message is a JSON array of strings and a newline; anything larger is not ours.
constexpr qint64 kMaxMessageBytes = 64 * 1024;
} // namespace

SingleInstance::SingleInstance(base::Clock& clock, QObject* parent)
    : QObject(parent)
    , m_deadlines(clock,
                  [this](QObject* connection) { close(static_cast<QLocalSocket*>(connection)); })
{
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnection);
}

QString SingleInstance::socketPath()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString folder = runtime.isEmpty() ? base::paths::supportFolder() : runtime;
    return folder + QStringLiteral("/quillmere.socket");
}

std::optional<QString> SingleInstance::untrustedPlace()
{
    const QString socket = socketPath();
    const QString folder = QFileInfo(socket).absolutePath();
    const auto refusal = [](const QString& what, const QString& path) -> std::optional<QString> {
        const QFileInfo entry(path);
        if (!entry.exists() && !entry.isSymLink()) {
            return std::nullopt;
        }
        const std::optional<QString> why = base::whyNotUsersOwn(path);
        if (!why) {
            return std::nullopt;
        }
        return QStringLiteral("Quillmere does not trust %1 “%2”: %3. It runs on its own, without "
                              "handing links to a running Quillmere or taking them from a later "
                              "start.")
            .arg(what, path, *why);
    };
    if (std::optional<QString> untrusted = refusal(QStringLiteral("the runtime folder"), folder)) {
        return untrusted;
    }
    return refusal(QStringLiteral("the instance socket"), socket);
}

bool SingleInstance::listen()
{
    const QString path = socketPath();
    if (const base::Status status = base::ensureFolder(QFileInfo(path).absolutePath()); !status) {
        qCWarning(lcApp) << "Cannot prepare the instance socket folder:" << status.message();
    }
    // Checked after the folder is made: nothing is left in or taken from a place another user
    // could change.
    if (untrustedPlace()) {
        return false;
    }
    // Ask first: with access options set, listen() replaces an existing socket file, even one
    // another instance still serves.
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(500)) {
        return false;
    }
    // Whatever is left is a socket file of a crashed instance, which answers nobody.
    QLocalServer::removeServer(path);
    if (m_server.listen(path)) {
        return true;
    }
    qCWarning(lcApp) << "Cannot listen for later starts:" << m_server.errorString();
    return false;
}

SingleInstance::Forwarded SingleInstance::forward(const QStringList& arguments, int timeoutMs)
{
    if (untrustedPlace()) {
        return Forwarded::NoInstance;
    }
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(timeoutMs)) {
        return Forwarded::NoInstance;
    }
    QByteArray message = base::json::compact(QJsonArray::fromStringList(arguments));
    message.append('\n');
    // The running instance drops a longer message unread; saying so here beats a silent loss.
    if (message.size() > kMaxMessageBytes) {
        socket.disconnectFromServer();
        return Forwarded::Refused;
    }
    socket.write(message);
    const bool written = socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    return written ? Forwarded::Delivered : Forwarded::NoInstance;
}

QString SingleInstance::refusedText()
{
    return QStringLiteral("Quillmere is already running and refused what this start handed it: "
                          "its arguments are longer than %1 KiB.")
        .arg(kMaxMessageBytes / 1024);
}

void SingleInstance::acceptConnection()
{
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        if (m_deadlines.waitingCount() >= kMaxWaiting) {
            m_deadlines.dropOldest();
        }
        m_deadlines.start(socket);
        // The sender may have written and closed before we got here: read what is buffered now,
        // then whatever follows.
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readMessage(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            m_deadlines.settle(socket);
            socket->deleteLater();
        });
        readMessage(socket);
    }
}

void SingleInstance::readMessage(QLocalSocket* socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxMessageBytes) {
            qCWarning(lcApp) << "Refused a message over" << kMaxMessageBytes
                             << "bytes from a later start";
            close(socket);
        }
        return;
    }
    const QByteArray line = socket->readLine(kMaxMessageBytes);
    close(socket); // a later start sends one message and is done
    const std::optional<QJsonArray> array = base::json::parseArray(line);
    if (!array) {
        qCWarning(lcApp) << "Ignored a malformed message from a later start";
        return;
    }
    QStringList arguments;
    for (const QJsonValue& value : *array) {
        arguments.append(value.toString());
    }
    Q_EMIT argumentsReceived(arguments);
}

void SingleInstance::close(QLocalSocket* socket)
{
    m_deadlines.settle(socket);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

} // namespace quillmere::app
