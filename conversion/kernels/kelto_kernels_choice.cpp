// Which version of the byte loops runs: the best that the processor offers,
// found once with cpuid.

#include "kelto_kernels.h"

#include <algorithm>
#include <iterator>

#if KELTO_HAVE_X86_KERNELS
#include <cpuid.h>
#endif

namespace kelto::detail {

namespace {

#if KELTO_HAVE_X86_KERNELS

// The feature bits of cpuid that the versions need.
constexpr unsigned kSse2Bit = 1U << 26;     // leaf 1, edx
constexpr unsigned kOsxsaveBit = 1U << 27;  // leaf 1, ecx: the system uses xgetbv
constexpr unsigned kAvxBit = 1U << 28;      // leaf 1, ecx
constexpr unsigned kPopcntBit = 1U << 23;   // leaf 1, ecx
constexpr unsigned kBmi1Bit = 1U << 3;      // leaf 7, ebx
constexpr unsigned kAvx2Bit = 1U << 5;      // leaf 7, ebx
// XCR0: the system saves the SSE and the AVX registers on a task switch.
constexpr unsigned kXmmYmmState = 0x6;

// The low half of XCR0. Only with the OSXSAVE bit set, else the instruction
// is undefined.
unsigned ExtendedStateEnabled() {
  unsigned low = 0;
  unsigned high = 0;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return low;
}

Isa AskProcessor() {
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  // On 32-bit x86 this also finds out whether there is a cpuid at all.
  const auto max_leaf = static_cast<unsigned>(__get_cpuid_max(0, nullptr));
  if (max_leaf < 1 || __get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return Isa::Portable;
  if ((edx & kSse2Bit) == 0) return Isa::Portable;
  const unsigned leaf1_ecx = ecx;
  const bool avx = (leaf1_ecx & kOsxsaveBit) != 0 && (leaf1_ecx & kAvxBit) != 0 &&
                   (ExtendedStateEnabled() & kXmmYmmState) == kXmmYmmState;
  if (!avx || (leaf1_ecx & kPopcntBit) == 0 || max_leaf < 7) return Isa::Sse2;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  const unsigned needed = kAvx2Bit | kBmi1Bit;
  return (ebx & needed) == needed ? Isa::Avx2 : Isa::Sse2;
}

#else

Isa AskProcessor() { return Isa::Portable; }

#endif

}  // namespace

Isa ProcessorIsa() {
  static const Isa isa = AskProcessor();
  return isa;
}

const Kernels& BestKernels(Isa isa) {
  // The portable version, first, needs nothing.
  return **std::find_if(std::rbegin(kAllKernels), std::rend(kAllKernels),
                        [isa](const Kernels* kernels) { return kernels->needs <= isa; });
}

const Kernels& FastKernels() {
  static const Kernels& chosen = BestKernels(ProcessorIsa());
  return chosen;
}

}  // namespace kelto::detail
