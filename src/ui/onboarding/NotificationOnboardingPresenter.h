#pragma once

#include <QCoroTask>

namespace quillmere::ui::onboarding {

// The notification-permission onboarding. The desktop asks no permission for notices, so
// there is nothing to present yet. Main thread.
class NotificationOnboardingPresenter {
public:
    static QCoro::Task<> presentIfNeeded() { co_return; }
};

// The guided tour of the tray label. Only what the launch calls is here yet. Main thread.
class HowItWorksPresenter {
public:
    static HowItWorksPresenter& shared()
    {
        static HowItWorksPresenter presenter;
        return presenter;
    }

    void startIfOwed(bool /*allowed*/) {}
};

} // namespace quillmere::ui::onboarding
