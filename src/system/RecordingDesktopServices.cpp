#include "system/RecordingDesktopServices.h"

#include <utility>

namespace quillmere::system {

base::Status RecordingDesktopServices::launch(const QUrl& url)
{
    openedUrls.append(url);
    return base::Status::success();
}

QCoro::Task<> RecordingDesktopServices::revealFile(QString path)
{
    revealedFiles.append(path);
    co_return;
}

base::Status RecordingDesktopServices::setLaunchAtLogin(bool enabled)
{
    launchAtLogin = enabled;
    return base::Status::success();
}

base::Status RecordingDesktopServices::openTerminal(const QStringList& argv,
                                                    const QHash<QString, QString>& environment)
{
    terminals.append({argv, environment});
    return base::Status::success();
}

QCoro::Task<QString> RecordingDesktopServices::prettyHostName()
{
    co_return std::as_const(hostName); // a copy: QCoro moves from lvalues
}

QCoro::Task<Appearance> RecordingDesktopServices::appearance()
{
    co_return currentAppearance;
}

} // namespace quillmere::system
