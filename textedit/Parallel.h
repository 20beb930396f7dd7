#pragma once

// Work on large texts split in parts that several threads do at once: the
// copy of a selection of many MiB into the clipboard's fresh string. A
// fresh block costs most where the system puts its pages in place on first
// touch; on several threads those faults are served side by side.

#include <cstddef>
#include <functional>

namespace textedit {

// At most this many threads take part, however many processors there are.
inline constexpr unsigned kMostThreads = 8;

// The parts, each for a thread of its own, of Units units of work in parts
// of at least Part_units each: one for a small amount, never more than
// kMostThreads. The same on every machine: on one with fewer processors
// the threads take turns, and the page faults are served as fast.
unsigned PartsFor(std::size_t Units, std::size_t Part_units);

// Calls Work(I) for each I below Count, each on its own thread at once (up
// to kMostThreads); this thread takes I = 0 and every part that has no
// thread, or whose thread could not be started. Work must not throw, and
// on Linux must not allocate: the helpers are POSIX threads that never
// call the allocator. Returns when every part is done.
void RunParts(unsigned Count, const std::function<void(unsigned)>& Work) noexcept;

// A block this large is mapped on its own by the allocator (glibc's
// threshold for that rises with use, but never beyond 32 MiB), so it comes
// fresh from the system, which puts each of its pages in place as it is
// first written.
inline constexpr std::size_t kLargeBlock = std::size_t{32} << 20;

// Puts the pages of the first Bytes at Data in place on several threads at
// once, before they are written, where the system can (Linux 5.14 and
// later); below kLargeBlock, and elsewhere, it leaves them to the writing.
// The content stays as it is; the pages become part of the resident memory
// as the writing would make them.
void PlaceLargeBlock(void* Data, std::size_t Bytes) noexcept;

// Gives the pages of the block of Bytes at Data back to the system on
// several threads at once, just before the block is freed: the freeing
// itself then has next to nothing left to do. What the block held is lost
// (it reads as zeros); the pages at its edges, which the allocator may
// share with its own records, stay. Below kLargeBlock, and elsewhere than
// on Linux, it does nothing.
void ReleaseLargeBlock(void* Data, std::size_t Bytes) noexcept;

}  // namespace textedit
