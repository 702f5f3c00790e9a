#include "base/TextPool.h"

#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <mutex>

namespace quillmere::base::TextPool {
namespace {

constexpr int kSlotBits = 12;
constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;
constexpr quint32 kRoom = 1 << 20;

// Each kept text stands in the room as its size, its bytes and a zero; its id is where its bytes
// start. The room is taken whole once and touched only as texts fill it.
struct Pool {
    // The upper half of the hash of the text last kept for the slot, and its id + 1; 0: none.
    std::array<std::atomic<quint64>, kSlots> slots{};
    std::array<std::atomic<quint64>, kSlots> offered{}; // the hash of the last text offered
    std::atomic<char*> room{nullptr};
    std::mutex keeping;
    quint32 used = 0; // under `keeping`
};

constinit Pool pool; // its texts are never given back: holders share them to the process's end

// The first and last eight bytes and the size: labels that differ mostly differ there, and a
// text is compared whole before it is taken as another.
quint64 hashOf(QByteArrayView text)
{
    const auto size = static_cast<std::size_t>(text.size());
    quint64 head = 0;
    quint64 tail = 0;
    if (size >= sizeof head) {
        std::memcpy(&head, text.data(), sizeof head);
        std::memcpy(&tail, text.data() + size - sizeof tail, sizeof tail);
    } else {
        std::memcpy(&head, text.data(), size);
    }
    return (head ^ std::rotl(tail, 29) ^ size) * 0x9E3779B97F4A7C15ULL;
}

// Whether `named`, a slot's value, names `text`, whose hash is `hash`.
bool names(quint64 named, quint64 hash, QByteArrayView text)
{
    if (named >> 32 != hash >> 32) { // most other texts differ here
        return false;
    }
    const char* const bytes = pool.room.load(std::memory_order_acquire) + (named & 0xFFFFFFFF) - 1;
    return static_cast<unsigned char>(bytes[-1]) == text.size() &&
           std::memcmp(bytes, text.data(), static_cast<std::size_t>(text.size())) == 0;
}

// Keeps `text` and names it in `slot`; kNone when the pool is full.
quint32 keep(std::atomic<quint64>& slot, quint64 hash, QByteArrayView text)
{
    const std::lock_guard lock(pool.keeping);
    if (const quint64 named = slot.load(std::memory_order_acquire); named != 0) {
        // Named by another thread meanwhile.
        return names(named, hash, text) ? static_cast<quint32>(named & 0xFFFFFFFF) - 1 : kNone;
    }
    const auto size = static_cast<quint32>(text.size());
    if (pool.used + size + 2 > kRoom) {
        return kNone;
    }
    char* room = pool.room.load(std::memory_order_relaxed);
    if (!room) {
        room = new char[kRoom];
        pool.room.store(room, std::memory_order_release);
    }
    char* const bytes = room + pool.used;
    bytes[0] = static_cast<char>(size);
    std::memcpy(bytes + 1, text.data(), size);
    bytes[size + 1] = '\0';
    const quint32 id = pool.used + 1;
    pool.used += size + 2;
    slot.store((hash >> 32 << 32) | (id + 1), std::memory_order_release);
    return id;
}

} // namespace

quint32 offer(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > kLongest) {
        return kNone;
    }
    const quint64 hash = hashOf(text);
    const std::size_t at = hash >> (64 - kSlotBits);
    std::atomic<quint64>& slot = pool.slots[at];
    if (const quint64 named = slot.load(std::memory_order_acquire); named != 0) {
        return names(named, hash, text) ? static_cast<quint32>(named & 0xFFFFFFFF) - 1 : kNone;
    }
    std::atomic<quint64>& offered = pool.offered[at];
    if (offered.load(std::memory_order_relaxed) != hash) {
        offered.store(hash, std::memory_order_relaxed);
        return kNone;
    }
    return keep(slot, hash, text);
}

const char* textOf(quint32 id)
{
    return pool.room.load(std::memory_order_acquire) + id;
}

} // namespace quillmere::base::TextPool
