#pragma once

#include <QCoroTask>

#include <functional>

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
    // Plays the tour from its first card.
    void replay() {}

    // 0 to 3; 3 is the finished tour.
    static constexpr int kFinishedStep = 3;
    int step() const { return m_step; }
    // The popover's close action while it is open; empty otherwise.
    std::function<void()> dismissPopover;
    // Popover opened: step 0 becomes 1 and 2 becomes 3. Closed: step 1 becomes 2.
    void popoverOpened()
    {
        if (m_step == 0 || m_step == 2) {
            ++m_step;
        }
    }
    void popoverClosed()
    {
        if (m_step == 1) {
            ++m_step;
        }
    }

private:
    int m_step = kFinishedStep; // no tour runs on this desktop yet
};

} // namespace quillmere::ui::onboarding
