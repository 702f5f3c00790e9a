/*
 * Asks logind over D-Bus for its inhibitor locks and picks out those that hold off sleep for a
 * given set of processes. listInhibitors() makes the blocking call and decodes the reply, held()
 * filters a list without touching the bus, and heldAssertions() chains the two. A failed query is
 * std::nullopt in the first but an empty list in the last, so only listInhibitors() tells "no
 * locks" from "no answer".
 */
#include "platform/PowerAssertions.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariant>

namespace quillmere::platform::PowerAssertions {
namespace {

constexpr int kBusTimeoutMs = 2000;

// The kinds of lock that keep the computer from sleeping or idling into sleep.
bool holdsOffSleep(const QString& what)
{
    // Compares whole parts, so "shutdown:sleep" counts while "handle-lid-switch" alone does not.
    const QStringList kinds = what.split(QLatin1Char(':'));
    return kinds.contains(QStringLiteral("sleep")) || kinds.contains(QStringLiteral("idle"));
}

} // namespace

std::optional<QList<Inhibitor>> listInhibitors()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        return std::nullopt;
    }
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("ListInhibitors"));
    const QDBusMessage reply = bus.call(call, QDBus::Block, kBusTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty() ||
        !reply.arguments().first().canConvert<QDBusArgument>()) {
        return std::nullopt;
    }
    const QDBusArgument argument = reply.arguments().first().value<QDBusArgument>();
    // Checked before decoding, as the reads below take four strings and two unsigned numbers in
    // exactly this order.
    if (argument.currentSignature() != QLatin1String("a(ssssuu)")) {
        return std::nullopt;
    }
    QList<Inhibitor> inhibitors;
    argument.beginArray();
    while (!argument.atEnd()) {
        Inhibitor inhibitor;
        argument.beginStructure();
        argument >> inhibitor.what >> inhibitor.who >> inhibitor.why >> inhibitor.mode >>
            inhibitor.uid >> inhibitor.pid;
        argument.endStructure();
        inhibitors.append(inhibitor);
    }
    argument.endArray();
    return inhibitors;
}

QList<Held> held(const QList<Inhibitor>& inhibitors, pid_t ownPID, const QList<pid_t>& related)
{
    QList<Held> found;
    for (const Inhibitor& inhibitor : inhibitors) {
        // A uint beyond the range of pid_t turns negative here and is dropped by the pid <= 0
        // test.
        const auto pid = static_cast<pid_t>(inhibitor.pid);
        if (!holdsOffSleep(inhibitor.what) || pid <= 0 ||
            (pid != ownPID && !related.contains(pid))) {
            continue;
        }
        found.append(
            Held{pid, inhibitor.who.isEmpty() ? QStringLiteral("pid %1").arg(pid) : inhibitor.who,
                 inhibitor.what, inhibitor.why});
    }
    return found;
}

QList<Held> heldAssertions(pid_t ownPID, const QList<pid_t>& related)
{
    return held(listInhibitors().value_or(QList<Inhibitor>{}), ownPID, related);
}

} // namespace quillmere::platform::PowerAssertions
