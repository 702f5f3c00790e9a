#pragma once

#include <QCoroTask>

namespace quillmere::ui::onboarding {

// What happens on the first launch of a newer build. Only what the launch calls is here yet:
// no widget recovery and no what's-new. Main thread.
class PostUpdateCoordinator {
public:
    static PostUpdateCoordinator& shared()
    {
        static PostUpdateCoordinator coordinator;
        return coordinator;
    }

    QCoro::Task<> prepareWidgetRecovery() { co_return; }
    void handleLaunch() {}
};

} // namespace quillmere::ui::onboarding
