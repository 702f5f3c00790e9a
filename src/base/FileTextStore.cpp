#include "base/FileTextStore.h"

#include "base/Files.h"

#include <QFile>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace quillmere::base::FileTextStore {
namespace {

// The room mapped once, so that views never move: a place's 32 bits reach this far.
constexpr quint64 kReach = quint64{1} << 32 << 3;
static_assert(kReach == (quint64{1} << 32) * kUnit);
// The file is given its blocks this much at a time, ahead of the texts: a text is written into
// blocks the file already holds, so a full disk refuses the next step rather than a write
// through the mapping, which would end the process.
constexpr quint64 kStep = quint64{1} << 20;

struct Store {
    std::mutex growing;
    std::atomic<char*> room{nullptr};
    std::atomic<quint64> used{0};      // bytes handed out, in units
    std::atomic<quint64> allocated{0}; // bytes the file holds blocks for, under `growing`
    int file = -1;                     // under `growing`
    quint64 writtenGiven = 0;          // the pages up to here were given back once written
};

constinit Store store; // never closed: kept texts last to the process's end

// A file without a name in `folder`, or -1.
int unnamedFile(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    const int made = ::open(path.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (made >= 0) {
        return made;
    }
    // A file system without unnamed files: a named one, unlinked at once.
    QByteArray name = path + "/.texts-XXXXXX";
    const int named = ::mkostemp(name.data(), O_CLOEXEC);
    if (named >= 0) {
        ::unlink(name.constData());
    }
    return named;
}

bool allocate(int file, quint64 from, quint64 size)
{
    if (::fallocate(file, 0, static_cast<off_t>(from), static_cast<off_t>(size)) == 0) {
        return true;
    }
    return errno == EOPNOTSUPP &&
           ::posix_fallocate(file, static_cast<off_t>(from), static_cast<off_t>(size)) == 0;
}

// Whether the file holds blocks up to `end`.
bool reach(quint64 end)
{
    if (end <= store.allocated.load(std::memory_order_acquire)) {
        return true;
    }
    const std::lock_guard lock(store.growing);
    quint64 allocated = store.allocated.load(std::memory_order_relaxed);
    if (allocated < end && allocated > store.writtenGiven) {
        // The pages written since leave the process as the next step starts: a read of a whole
        // tree writes tens of megabytes of texts, which would count in its resident size.
        ::madvise(store.room.load(std::memory_order_relaxed) + store.writtenGiven,
                  allocated - store.writtenGiven, MADV_DONTNEED);
        store.writtenGiven = allocated;
    }
    while (allocated < end) {
        if (!allocate(store.file, allocated, kStep)) {
            return false;
        }
        allocated += kStep;
        store.allocated.store(allocated, std::memory_order_release);
    }
    return true;
}

} // namespace

bool open(const QString& folder)
{
    const std::lock_guard lock(store.growing);
    if (store.room.load(std::memory_order_relaxed) != nullptr) {
        return true;
    }
    // Made as the program's own folders are, for the user alone.
    if (!ensureFolder(folder)) {
        return false;
    }
    const int file = unnamedFile(folder);
    if (file < 0) {
        return false;
    }
    void* const room =
        ::mmap(nullptr, kReach, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_NORESERVE, file, 0);
    if (room == MAP_FAILED) {
        ::close(file);
        return false;
    }
    store.file = file;
    store.room.store(static_cast<char*>(room), std::memory_order_release);
    return true;
}

bool isOpen()
{
    return store.room.load(std::memory_order_acquire) != nullptr;
}

std::optional<QByteArray> keep(QByteArrayView text)
{
    char* const room = store.room.load(std::memory_order_acquire);
    // An empty text costs nothing in memory, and a view of none would read as no text.
    if (room == nullptr || text.isEmpty()) {
        return std::nullopt;
    }
    // Each text ends in a zero, as a text of its own does.
    const auto size = static_cast<quint64>(text.size()) + 1;
    const quint64 taken = (size + kUnit - 1) & ~quint64(kUnit - 1);
    const quint64 at = store.used.fetch_add(taken, std::memory_order_relaxed);
    if (at + taken > kReach || !reach(at + taken)) {
        return std::nullopt;
    }
    std::memcpy(room + at, text.data(), static_cast<std::size_t>(text.size()));
    room[at + size - 1] = '\0';
    return QByteArray::fromRawData(room + at, text.size());
}

std::optional<quint32> placeOf(const QByteArray& text)
{
    const char* const room = store.room.load(std::memory_order_acquire);
    const char* const bytes = text.constData();
    if (room == nullptr || text.isEmpty() || bytes < room ||
        bytes >= room + store.used.load(std::memory_order_relaxed)) {
        return std::nullopt;
    }
    const auto offset = static_cast<quint64>(bytes - room);
    if (offset % kUnit != 0) {
        return std::nullopt;
    }
    return static_cast<quint32>(offset / kUnit);
}

QByteArray textAt(quint32 place, qsizetype size)
{
    return QByteArray::fromRawData(
        store.room.load(std::memory_order_acquire) + static_cast<quint64>(place) * kUnit, size);
}

QByteArray copied(const QByteArray& text)
{
    const std::optional<quint32> place = placeOf(text);
    if (!place) {
        return text;
    }
    QByteArray copy(text.size(), Qt::Uninitialized);
    const auto size = static_cast<std::size_t>(text.size());
    const auto offset = static_cast<off_t>(static_cast<quint64>(*place) * kUnit);
    // The file is the store's own and holds the text: a short read is not expected, but the
    // mapping reads the same bytes.
    if (::pread(store.file, copy.data(), size, offset) != static_cast<ssize_t>(size)) {
        std::memcpy(copy.data(), text.constData(), size);
    }
    return copy;
}

void releasePages()
{
    char* const room = store.room.load(std::memory_order_acquire);
    const quint64 allocated = store.allocated.load(std::memory_order_acquire);
    if (room != nullptr && allocated > 0) {
        // The mapping is shared: its pages, written or not, stay in the file.
        ::madvise(room, allocated, MADV_DONTNEED);
    }
}

} // namespace quillmere::base::FileTextStore
