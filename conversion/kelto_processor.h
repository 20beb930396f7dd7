#pragma once

// What the processor that runs this program offers, asked once with cpuid,
// for the loops that are compiled with instructions of their own: the
// format's kernels, the editor's scans and the text codec of the component
// layer. A header alone, so that the layers above share it without linking
// the conversion library.
//
// The SSE2 loops outside the kernels: KELTO_SSE2_LOOPS says whether a file
// has them, KELTO_SSE2_TARGET goes on each of their functions, and RunsSse2() says
// whether they may run. Where the compiler targets SSE2 for all code
// (x86-64) they are compiled like the rest and RunsSse2() is a constant;
// on 32-bit x86, whose programs run on processors without SSE2 too, they
// carry the target attribute and the processor is asked. The tests build
// the same sources a second time with KELTO_PORTABLE_LOOPS, which leaves
// these loops out, so that the portable ones are tested as well.

#include <cstdint>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <cpuid.h>
#define KELTO_HAVE_CPUID 1
#else
#define KELTO_HAVE_CPUID 0
#endif

#if defined(KELTO_PORTABLE_LOOPS)
#define KELTO_SSE2_LOOPS 0
#elif defined(__SSE2__)
#define KELTO_SSE2_LOOPS 1
#define KELTO_SSE2_TARGET
#elif KELTO_HAVE_CPUID
#define KELTO_SSE2_LOOPS 1
#define KELTO_SSE2_TARGET __attribute__((target("sse2")))
#else
#define KELTO_SSE2_LOOPS 0
#endif

namespace kelto::detail {

// What a version needs of the processor; each level includes the ones
// before it. Avx2 stands for AVX2 with BMI1 and POPCNT, which every
// processor with AVX2 has, and a system that saves the AVX registers.
enum class Isa : std::uint8_t { Portable, Sse2, Avx2 };

#if KELTO_HAVE_CPUID

// The low half of XCR0. Only with the OSXSAVE bit set, else the instruction
// is undefined.
inline unsigned ExtendedStateEnabled() {
  unsigned low = 0;
  unsigned high = 0;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return low;
}

// Not inlined: it runs once, wherever ProcessorIsa is called first.
__attribute__((noinline)) inline Isa AskProcessor() {
  // The feature bits of cpuid that the versions need.
  constexpr unsigned kSse2Bit = 1U << 26;     // leaf 1, edx
  constexpr unsigned kOsxsaveBit = 1U << 27;  // leaf 1, ecx: the system uses xgetbv
  constexpr unsigned kAvxBit = 1U << 28;      // leaf 1, ecx
  constexpr unsigned kPopcntBit = 1U << 23;   // leaf 1, ecx
  constexpr unsigned kBmi1Bit = 1U << 3;      // leaf 7, ebx
  constexpr unsigned kAvx2Bit = 1U << 5;      // leaf 7, ebx
  // XCR0: the system saves the SSE and the AVX registers on a task switch.
  constexpr unsigned kXmmYmmState = 0x6;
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

inline Isa AskProcessor() { return Isa::Portable; }

#endif

// What this processor offers, asked on the first call.
inline Isa ProcessorIsa() {
  static const Isa isa = AskProcessor();
  return isa;
}

#if KELTO_SSE2_LOOPS
#if defined(__SSE2__)
constexpr bool RunsSse2() { return true; }
#else
inline bool RunsSse2() { return ProcessorIsa() >= Isa::Sse2; }
#endif
#endif

}  // namespace kelto::detail
