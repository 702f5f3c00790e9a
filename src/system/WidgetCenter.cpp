#include "system/WidgetCenter.h"

#include "base/Paths.h"
#include "system/AutostartEntry.h"
#include "system/Logging.h"
#include "system/WidgetHostBus.h"

#include <QCoreApplication>
#include <QCoroDBusPendingCall>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QProcess>

#include <utility>

namespace quillmere::system {
namespace {

constexpr QLatin1StringView kKind{"kind"};
constexpr QLatin1StringView kFamily{"family"};
constexpr QLatin1StringView kConfiguration{"configuration"};

// The host answers from memory; a host that takes longer is hung and counts as absent.
constexpr int kCenterCallTimeoutMs = 2000;

QDBusMessage hostCall(QLatin1StringView method)
{
    QDBusMessage message = QDBusMessage::createMethodCall(kWidgetHostService, kWidgetHostPath,
                                                          kWidgetHostInterface, method);
    message.setAutoStartService(false);
    return message;
}

} // namespace

QJsonObject PlacedWidget::toJson() const
{
    return QJsonObject{{kKind, kind}, {kFamily, family}, {kConfiguration, configuration}};
}

std::optional<PlacedWidget> PlacedWidget::fromJson(const QJsonObject& json)
{
    const QJsonValue kind = json.value(kKind);
    const QJsonValue family = json.value(kFamily);
    const QJsonValue configuration = json.value(kConfiguration);
    if (!kind.isString() || !family.isString()) {
        return std::nullopt;
    }
    if (!configuration.isUndefined() && !configuration.isNull() && !configuration.isObject()) {
        return std::nullopt;
    }
    return PlacedWidget{kind.toString(), family.toString(), configuration.toObject()};
}

QList<PlacedWidget> PlacedWidget::listFromJson(QByteArrayView bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes.toByteArray(), &error);
    QList<PlacedWidget> widgets;
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        return widgets;
    }
    for (const QJsonValue& entry : document.array()) {
        if (const std::optional<PlacedWidget> widget = PlacedWidget::fromJson(entry.toObject())) {
            widgets.append(*widget);
        }
    }
    return widgets;
}

WidgetCenter::~WidgetCenter() = default;

DBusWidgetCenter::DBusWidgetCenter(QDBusConnection connection)
    : m_connection(std::move(connection))
{
}

void DBusWidgetCenter::reloadAllTimelines()
{
    if (!m_connection.isConnected()) {
        return;
    }
    QDBusMessage message = hostCall(kWidgetHostReloadAllTimelines);
    m_connection.send(message);
}

QCoro::Task<QList<PlacedWidget>> DBusWidgetCenter::placedWidgets()
{
    if (!m_connection.isConnected()) {
        co_return QList<PlacedWidget>{};
    }
    // The call leaves before the await; nothing after it touches `this`.
    QDBusPendingCall pending =
        m_connection.asyncCall(hostCall(kWidgetHostPlacedWidgets), kCenterCallTimeoutMs);
    const QDBusMessage reply = co_await qCoro(pending).waitForFinished();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCDebug(lcSystem) << "No widget host answered:" << reply.errorName();
        co_return QList<PlacedWidget>{};
    }
    co_return PlacedWidget::listFromJson(reply.arguments().constFirst().toString().toUtf8());
}

namespace {

QString widgetHostBesideThisProgram()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/quillmere-widgets");
}

} // namespace

bool startWidgetHostIfPlaced(const QString& configHome, const QString& hostProgram)
{
    const AutostartEntry entry =
        configHome.isEmpty() ? AutostartEntry(base::paths::xdgConfigHome(), widgetHostEntryName())
                             : AutostartEntry(configHome, widgetHostEntryName());
    if (!entry.isInstalled()) {
        return false;
    }
    const QString host = hostProgram.isEmpty() ? widgetHostBesideThisProgram() : hostProgram;
    if (!QProcess::startDetached(host, {})) {
        qCWarning(lcSystem).noquote() << "The widget host could not start from" << host;
        return false;
    }
    return true;
}

bool openWidgetGallery()
{
    const QString host = widgetHostBesideThisProgram();
    // The host lives on by itself: it quits when nothing is placed and its gallery is closed.
    if (!QProcess::startDetached(host, {QStringLiteral("--gallery")})) {
        qCWarning(lcSystem).noquote() << "The widget host could not start from" << host;
        return false;
    }
    return true;
}

QCoro::Task<QList<PlacedWidget>> FakeWidgetCenter::placedWidgets()
{
    co_return std::as_const(placed); // a copy: QCoro moves from lvalues
}

} // namespace quillmere::system
