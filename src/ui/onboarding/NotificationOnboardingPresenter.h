#pragma once

#include <QCoroTask>

namespace quillmere::ui::onboarding {

// The notification-permission onboarding. The desktop asks no permission for notices, so
// there is nothing to present yet. Main thread.
class NotificationOnboardingPresenter {
public:
    static QCoro::Task<> presentIfNeeded() { co_return; }
};

} // namespace quillmere::ui::onboarding
