#pragma once

#include <QColor>
#include <QString>

namespace quillmere::core {

// What one run of a provider's connection doctor found. Stored by the view models that run it
// (Claude, Codex, extra Claude accounts) and shown by ConnectionActionsRow.
enum class ConnectionDoctorOutcome {
    Healthy,     // nothing was wrong; nothing changed
    Repaired,    // a problem was found and fixed
    NeedsLogin,  // only a new sign-in can help
    RateLimited, // the provider is rate-limiting requests
    CoolingDown, // refused: the previous run started less than 15 s earlier
    Offline,     // no network connection
};

QString message(ConnectionDoctorOutcome outcome);
// Green for the first two outcomes, orange for the others.
bool isGood(ConnectionDoctorOutcome outcome);
QString symbolName(ConnectionDoctorOutcome outcome);
QColor color(ConnectionDoctorOutcome outcome);

} // namespace quillmere::core
