#pragma once

#include <QObject>

namespace quillmere::services {

// The program's updater, handed to the popover and the settings window. Only what the
// application core holds is here yet: it offers no update. Main thread.
class AppUpdater : public QObject {
    Q_OBJECT

public:
    static AppUpdater& shared()
    {
        static AppUpdater updater;
        return updater;
    }
};

} // namespace quillmere::services
