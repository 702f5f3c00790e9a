#pragma once

namespace quillmere::base {

// Gives the free pages the allocator holds back to the system, so that a process returns to its
// steady size after a large piece of work: glibc otherwise keeps what that work freed, in the
// arena of every thread that did it, for allocations that may never come. It walks the free
// lists, so call it after large work only. Any thread; nothing where the C library has no such
// call.
void releaseFreeMemory();

} // namespace quillmere::base
