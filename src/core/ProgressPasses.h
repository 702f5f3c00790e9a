#pragma once

#include <QCoroTask>
#include <QObject>

#include <functional>

namespace quillmere::core {

// The passes under way that show progress, for a view model whose passes may overlap: its
// loading flag goes up as each starts and comes down only when the last of them ends. A member
// of `owner`, the view model. Main thread.
class ProgressPasses {
public:
    // `show` sets the loading flag; it is called while `owner` lives only.
    ProgressPasses(QObject& owner, std::function<void(bool)> show);

    // Runs `pass()` as one of the passes; once `owner` is gone, nothing is touched after it.
    QCoro::Task<> run(std::function<QCoro::Task<>()> pass);

private:
    QObject& m_owner;
    const std::function<void(bool)> m_show;
    int m_count = 0;
};

} // namespace quillmere::core
