/*
 * Turns the build's version macros into display strings and hands out a per-installation
 * identifier, created on first need and written back to the preferences.
 */
#include "services/AppVersion.h"

#include "base/Preferences.h"
#include "services/BuildSettings.h"

#include <QUuid>

namespace quillmere::services {

namespace {

const QString kRolloutKey = QStringLiteral("QM.rollout.id");

QString orUnknown(const char* text)
{
    const QString value = QString::fromUtf8(text).trimmed();
    return value.isEmpty() ? QStringLiteral("Unknown") : value;
}

} // namespace

QString appShortVersion()
{
    return orUnknown(QUILLMERE_VERSION);
}

QString appBuildVersion()
{
    return orUnknown(QUILLMERE_BUILD);
}

QString storedRolloutID(base::Preferences& preferences)
{
    const std::optional<QString> stored = preferences.string(kRolloutKey);
    if (stored && !stored->isEmpty()) {
        return *stored;
    }
    const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    preferences.setString(kRolloutKey, made);
    return made;
}

QString rolloutID(base::Preferences& preferences)
{
    // The static is filled by the first call; a later call with another Preferences object still
    // gets that first id.
    static const QString id = storedRolloutID(preferences);
    return id;
}

} // namespace quillmere::services
