#pragma once

#include <functional>
#include <utility>

namespace quillmere::ui::onboarding {

// Closes the status-item popover from anywhere: the popover window registers its close action
// while it exists. Main thread.
class PopoverOpener {
public:
    static PopoverOpener& shared()
    {
        static PopoverOpener opener;
        return opener;
    }

    void setCloseAction(std::function<void()> action) { m_close = std::move(action); }
    // Closes the popover when it is open; nothing else.
    void close() const
    {
        if (m_close) {
            m_close();
        }
    }

private:
    std::function<void()> m_close;
};

} // namespace quillmere::ui::onboarding
