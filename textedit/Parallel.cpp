#include "Parallel.h"

#include <algorithm>
#include <array>
#include <cstdint>

#if defined(__linux__)
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>
#else
#include <new>
#include <system_error>
#include <thread>
#include <vector>
#endif

namespace textedit {

unsigned PartsFor(std::size_t units, std::size_t part_units) {
  const std::size_t parts = units / std::max<std::size_t>(part_units, 1);
  return static_cast<unsigned>(std::clamp<std::size_t>(parts, 1, kMostThreads));
}

#if defined(__linux__)

namespace {

struct Helper {
  const std::function<void(unsigned)>* work = nullptr;
  unsigned part = 0;
  pthread_t thread{};
};

void* RunHelper(void* helper) {
  const auto& h = *static_cast<const Helper*>(helper);
  (*h.work)(h.part);
  return nullptr;
}

}  // namespace

// POSIX threads, so that nothing is allocated on a helper: a thread's first
// free() (which std::thread's end does) gives it an arena of its own in
// glibc, which keeps 64 MiB of address space from then on.
void RunParts(unsigned count, const std::function<void(unsigned)>& work) noexcept {
  if (count == 0) return;
  std::array<Helper, kMostThreads> helpers{};
  pthread_attr_t attributes;
  const bool small_stacks = pthread_attr_init(&attributes) == 0;
  if (small_stacks) pthread_attr_setstacksize(&attributes, std::size_t{256} << 10);
  unsigned started = 1;
  for (; started < std::min(count, kMostThreads); ++started) {
    Helper& helper = helpers[started];
    helper.work = &work;
    helper.part = started;
    // Refused (no memory, no threads left): the rest is done here.
    if (pthread_create(&helper.thread, small_stacks ? &attributes : nullptr, RunHelper, &helper) !=
        0) {
      break;
    }
  }
  if (small_stacks) pthread_attr_destroy(&attributes);
  work(0);
  for (unsigned i = started; i < count; ++i) work(i);
  for (unsigned i = 1; i < started; ++i) pthread_join(helpers[i].thread, nullptr);
}

#else

void RunParts(unsigned count, const std::function<void(unsigned)>& work) noexcept {
  if (count == 0) return;
  std::vector<std::thread> helpers;
  unsigned started = 1;
  try {
    helpers.reserve(count);
    for (; started < count; ++started) helpers.emplace_back(work, started);
  } catch (const std::system_error&) {
    // The parts without a thread are done here.
  } catch (const std::bad_alloc&) {
    // The same.
  }
  work(0);
  for (unsigned i = started; i < count; ++i) work(i);
  for (std::thread& helper : helpers) helper.join();
}

#endif

void PlaceLargeBlock(void* data, std::size_t bytes) noexcept {
#if defined(__linux__)
  if (bytes < kLargeBlock) return;
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // From the start of the block's first page.
  const std::size_t lead = reinterpret_cast<std::uintptr_t>(data) & (page - 1);
  char* const begin = static_cast<char*>(data) - lead;
  const std::size_t size = lead + bytes;
  const std::size_t part = (size / kMostThreads + page - 1) & ~(page - 1);
  RunParts(kMostThreads, [begin, size, part](unsigned i) {
    const std::size_t from = part * i;
    if (from >= size) return;
    // Refused by an older kernel: the faults of the writing do it.
    madvise(begin + from, std::min(size - from, part), MADV_POPULATE_WRITE);
  });
#else
  (void)data;
  (void)bytes;
#endif
}

void ReleaseLargeBlock(void* data, std::size_t bytes) noexcept {
#if defined(__linux__)
  if (bytes < kLargeBlock) return;
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // The whole pages inside the block.
  const std::size_t lead =
      (page - (reinterpret_cast<std::uintptr_t>(data) & (page - 1))) & (page - 1);
  char* const begin = static_cast<char*>(data) + lead;
  const std::size_t size = (bytes - lead) & ~(page - 1);
  const std::size_t part = (size / kMostThreads + page - 1) & ~(page - 1);
  RunParts(kMostThreads, [begin, size, part](unsigned i) {
    const std::size_t from = part * i;
    if (from < size) madvise(begin + from, std::min(size - from, part), MADV_DONTNEED);
  });
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace textedit
