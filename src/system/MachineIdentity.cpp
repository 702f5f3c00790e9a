#include "system/MachineIdentity.h"

#include "base/Preferences.h"
#include "system/DesktopServices.h"

#include <QSysInfo>
#include <QUuid>

namespace quillmere::sync {

namespace {

const QString kFallbackKey = QStringLiteral("QM.fallbackMachineId");
const QString kMirrorKey = QStringLiteral("QM.mirror.machineID");

// The desktop's name for this computer once it answered; main thread.
QString& learnedMachineName()
{
    static QString name;
    return name;
}

QString storedOrCreated(base::Preferences& preferences, const QString& key)
{
    if (const std::optional<QString> stored = preferences.string(key);
        stored && !stored->isEmpty()) {
        return *stored;
    }
    const QString created = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    preferences.setString(key, created);
    return created;
}

} // namespace

QString fallbackMachineID(base::Preferences& preferences)
{
    return storedOrCreated(preferences, kFallbackKey);
}

QString fallbackMachineShortID(base::Preferences& preferences)
{
    return fallbackMachineID(preferences).left(8);
}

std::optional<QString> storedFallbackMachineID(const base::Preferences& preferences)
{
    std::optional<QString> stored = preferences.string(kFallbackKey);
    if (stored && stored->isEmpty()) {
        return std::nullopt;
    }
    return stored;
}

QString mirrorMachineID(base::Preferences& preferences)
{
    return storedOrCreated(preferences, kMirrorKey);
}

QString machineLabel()
{
    if (const QString& learned = learnedMachineName(); !learned.isEmpty()) {
        return learned;
    }
    const QString host = QSysInfo::machineHostName().trimmed();
    return host.isEmpty() ? QStringLiteral("Computer") : host;
}

QCoro::Task<> learnMachineLabel(system::DesktopServices& desktop)
{
    const QString name = co_await desktop.prettyHostName();
    learnedMachineName() = name.trimmed();
}

} // namespace quillmere::sync
