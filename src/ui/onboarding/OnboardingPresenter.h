#pragma once

#include "app/AppViewModel.h"

#include <QPointer>

namespace quillmere::ui::onboarding {

// The first-run onboarding window. Only what the launch asks is here yet: onboarding is
// never due and its window never open. Main thread.
class OnboardingPresenter {
public:
    static OnboardingPresenter& shared()
    {
        static OnboardingPresenter presenter;
        return presenter;
    }

    bool isWindowOpen() const { return false; }
    bool isDue() const { return false; }
    // Whether the onboarding window is open afterwards.
    bool presentIfNeeded() { return false; }
};

// Whom the onboarding window asks for the tools; the launch sets it.
class OnboardingAppViewModelHolder {
public:
    static OnboardingAppViewModelHolder& shared()
    {
        static OnboardingAppViewModelHolder holder;
        return holder;
    }

    QPointer<app::AppViewModel> appVM;
};

} // namespace quillmere::ui::onboarding
