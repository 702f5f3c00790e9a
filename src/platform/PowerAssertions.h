#pragma once

#include <QList>
#include <QString>

#include <sys/types.h>

#include <optional>

namespace quillmere::platform {

// Who keeps the computer awake for us: logind's inhibitor locks of "sleep" or "idle" held by the
// program or its descendants. logind tells neither when a lock was taken nor how long the
// program has kept the computer awake in all, so neither is reported. Stateless; call from
// any thread (the bus call blocks for at most two seconds).
namespace PowerAssertions {

// One inhibitor as logind lists it (ListInhibitors' "(ssssuu)").
struct Inhibitor {
    QString what; // colon-separated: "sleep", "idle", "shutdown", "handle-lid-switch", …
    QString who;
    QString why;
    QString mode; // "block" or "delay"
    uint uid = 0;
    uint pid = 0;
};

struct Held {
    pid_t ownerPID = 0;
    QString ownerName; // the holder's own name for itself, else "pid " + ownerPID
    QString type;      // the inhibitor's "what"
    QString name;      // its reason; empty when absent

    bool operator==(const Held&) const = default;
};

// The inhibitors on the system bus; std::nullopt when logind cannot be asked.
std::optional<QList<Inhibitor>> listInhibitors();

// Those of `inhibitors` that hold off sleep or idle and belong to `ownPID` or `related`.
QList<Held> held(const QList<Inhibitor>& inhibitors, pid_t ownPID, const QList<pid_t>& related);

// held() of logind's list; empty when it cannot be read.
QList<Held> heldAssertions(pid_t ownPID, const QList<pid_t>& related);

} // namespace PowerAssertions

} // namespace quillmere::platform
