#pragma once

// An address-space limit for the process, as `prlimit --as` sets one, for
// tests that run out of memory on purpose.

#include <malloc.h>
#include <sys/resource.h>

#include <fstream>
#include <string>

// The address space the process has mapped now (VmSize), in bytes.
inline rlim_t AddressSpaceInUse() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmSize:", 0) == 0) return std::stoul(line.substr(7)) * 1024;
  }
  return 0;
}

// While it exists (or until Lift), the process may map only headroom bytes more.
class AddressSpaceLimit {
 public:
  explicit AddressSpaceLimit(rlim_t headroom) {
    // Free memory that the allocator keeps at the top of its heap would let
    // an allocation beyond the headroom succeed without a new mapping.
    malloc_trim(0);
    getrlimit(RLIMIT_AS, &saved_);
    rlimit limit = saved_;
    limit.rlim_cur = AddressSpaceInUse() + headroom;
    set_ = setrlimit(RLIMIT_AS, &limit) == 0;
  }
  AddressSpaceLimit(const AddressSpaceLimit&) = delete;
  AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;
  ~AddressSpaceLimit() { Lift(); }

  bool Set() const { return set_; }
  void Lift() {
    if (set_) setrlimit(RLIMIT_AS, &saved_);
    set_ = false;
  }

 private:
  rlimit saved_{};
  bool set_ = false;
};
