#pragma once

namespace quillmere::base {

// Gives the free pages the allocator holds back to the system, so that a process returns to its
// steady size after a large piece of work: glibc otherwise keeps what that work freed, in the
// arena of every thread that did it, for allocations that may never come. It walks the free
// lists, so call it after large work only. Any thread; nothing where the C library has no such
// call.
void releaseFreeMemory();

// Makes the heap of every thread give the free room at its end back to the system once that
// room passes 128 KiB. glibc trims on request (releaseFreeMemory()) the end of the main heap
// only; another thread's heap gives its end back as blocks are freed, and only while the end
// passes a threshold that glibc raises to twice the largest mapped block freed so far (up to
// 64 MiB). A worker that parsed a large history would otherwise keep the room its peak left.
// Blocks of 128 KiB and more are then mapped on their own. Call once at start, before other
// threads; nothing where the C library has no such setting.
void keepThreadHeapsTrimmed();

// Keeps the process's memory out of core files: the core size limit, soft and hard, becomes 0,
// so a crash writes no core holding the tokens and keys the program keeps in memory, and the
// programs it starts inherit the limit. A core_pattern handler (systemd-coredump) still hears of
// the crash and, given the limit, keeps no core. The process stays dumpable: PR_SET_DUMPABLE 0
// would hand /proc/<pid> to root, so our processes could no longer find each other there, and
// the system's crash log would never hear of the crash. Call first thing at start.
void turnOffCoreDumps();

} // namespace quillmere::base
