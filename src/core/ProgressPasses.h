#pragma once

#include <functional>
#include <utility>

namespace quillmere::core {

// The passes under way that show progress, for a view model whose passes may overlap: its
// loading flag goes up as each starts and comes down only when the last of them ends. Main
// thread.
class ProgressPasses {
public:
    // `show` sets the loading flag; it is called while this object lives only.
    explicit ProgressPasses(std::function<void(bool)> show)
        : m_show(std::move(show))
    {
    }

    void begin()
    {
        ++m_count;
        m_show(true);
    }
    // REQUIRES: a begin() not yet ended.
    void end()
    {
        if (--m_count == 0) {
            m_show(false);
        }
    }

private:
    const std::function<void(bool)> m_show;
    int m_count = 0;
};

} // namespace quillmere::core
