#include "system/MachineIdentity.h"

#include "system/RecordingDesktopServices.h"

#include <QCoroTask>
#include <QSysInfo>

#include <gtest/gtest.h>

namespace quillmere::sync {
namespace {

QString hostLabel()
{
    const QString host = QSysInfo::machineHostName().trimmed();
    return host.isEmpty() ? QStringLiteral("Computer") : host;
}

void learnFrom(const QString& desktopName)
{
    system::RecordingDesktopServices desktop;
    desktop.hostName = desktopName;
    QCoro::waitFor(learnMachineLabel(desktop));
}

// Every shared record names the computer by machineLabel(): once the desktop has said what the
// user calls it, that name, not the bare host name, is the one the other computers show.
TEST(MachineIdentityTest, LabelIsTheNameTheDesktopGivesTheComputer)
{
    learnFrom(QStringLiteral("  Alice's Laptop \n"));
    EXPECT_EQ(machineLabel(), QStringLiteral("Alice's Laptop"));
    learnFrom(QString());
    EXPECT_EQ(machineLabel(), hostLabel());
}

} // namespace
} // namespace quillmere::sync
