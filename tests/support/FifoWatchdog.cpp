#include "support/FifoWatchdog.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

namespace quillmere::testing {

namespace {

// Far longer than any read of a small file takes, even under the sanitizers on a loaded machine.
constexpr std::chrono::seconds kBound{30};

} // namespace

bool endsWithoutAWriter(const QString& fifo, const std::function<void()>& read)
{
    std::packaged_task<void()> task(read);
    std::future<void> ended = task.get_future();
    std::thread reader(std::move(task));
    const QByteArray encoded = QFile::encodeName(fifo);
    bool helped = false;
    while (ended.wait_for(kBound) != std::future_status::ready) {
        // A reader waiting in its open counts as the FIFO's reader, so the writing end opens at
        // once; without one (ENXIO) the read is slow, not waiting here, and is waited for.
        const int writer = ::open(encoded.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) {
            ::close(writer);
            helped = true;
        }
    }
    reader.join();
    ended.get(); // what `read` threw, if anything
    return !helped;
}

} // namespace quillmere::testing
