#pragma once

// The byte loops behind kelto_text.h, in a portable version and versions
// with SSE2 (x86, 64-bit and 32-bit) and with AVX2 (x86-64) that give the
// same results. In 32-bit code, with half the registers and its 64-bit
// masks in pairs of registers, the AVX2 loops ran at half the speed of the
// SSE2 ones, so the 32-bit build has none. Each vector version is compiled with the instructions it
// needs named on its own functions, so that the rest of the program runs on any processor of its
// target; the library chooses once, at run time, the last version of kAllKernels that the processor
// runs. Internal to the conversion library; the tests, the benchmark and the fuzzer reach them
// through the target kelto_conversion_internal and compare each version with the naive model.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>

#include "kelto_processor.h"
#include "kelto_text.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define KELTO_HAVE_X86_KERNELS 1
#else
#define KELTO_HAVE_X86_KERNELS 0
#endif
#if KELTO_HAVE_X86_KERNELS && defined(__x86_64__)
#define KELTO_HAVE_AVX2_KERNELS 1
#else
#define KELTO_HAVE_AVX2_KERNELS 0
#endif

namespace kelto::detail {

// The bytes that the format gives a meaning.
inline constexpr char kMarker = '#';
inline constexpr char kEscape = '\\';
inline constexpr char kCR = '\r';
inline constexpr char kLF = '\n';

// What one look at a text before encoding finds: the first refused pair, the
// exact length of the escaped and joined text (also for a refused text), and
// the number of markers in it.
struct EncodeScan {
  RefusedPair refused;
  std::size_t size = 0;
  std::size_t markers = 0;
};

// One version's loops for one kind of line breaks, as kelto_text.h describes
// them. The guard stops at the first refused pair; the scan finds it too, on
// its way through the whole text, for the conversion to a string. The write
// loops take an output that holds the whole result, write nothing behind it
// and return its length; the guarded one checks the pairs that lie wholly
// in text as it writes and stops at the first refused one.
struct KernelsFor {
  RefusedPair (*find_refused_pair)(std::string_view text);
  EncodeScan (*scan_for_encode)(std::string_view text);
  std::size_t (*write_kelto_text)(std::string_view text, char* out);
  GuardedWrite (*write_kelto_text_guarded)(std::string_view text, char* out);
  std::size_t (*text_size)(std::string_view kelto_text);
  std::size_t (*write_text)(std::string_view kelto_text, char* out);
};

// One version's loops for both kinds of line breaks: the one place that
// chooses them by LineBreaks.
struct Kernels {
  const char* name;
  Isa needs;
  KernelsFor by_breaks[2];
  const KernelsFor& For(LineBreaks breaks) const {
    return by_breaks[static_cast<std::size_t>(breaks)];
  }
};

extern const Kernels kScalarKernels;
#if KELTO_HAVE_X86_KERNELS
extern const Kernels kSse2Kernels;
#endif
#if KELTO_HAVE_AVX2_KERNELS
extern const Kernels kAvx2Kernels;
#endif

// What a version needs of the processor (Isa) and what the processor that
// runs this program offers (ProcessorIsa) are in kelto_processor.h.

// Every version that this build has, in the order of what they need.
inline constexpr const Kernels* kAllKernels[] = {
    &kScalarKernels,
#if KELTO_HAVE_X86_KERNELS
    &kSse2Kernels,
#endif
#if KELTO_HAVE_AVX2_KERNELS
    &kAvx2Kernels,
#endif
};

// Can this processor run the version?
inline bool Runs(const Kernels& kernels) { return kernels.needs <= ProcessorIsa(); }

// The last version of kAllKernels that needs no more than isa.
const Kernels& BestKernels(Isa isa);

// The version that kelto_text.h uses: BestKernels(ProcessorIsa()), chosen
// on the first call.
const Kernels& FastKernels();

// What the backslash at text[at] starts: the escaped marker, a backslash
// before a line break, or nothing.
template <LineBreaks kBreaks>
Refusal RefusalAt(std::string_view text, std::size_t at) {
  if (at + 1 >= text.size()) return Refusal::None;
  const char next = text[at + 1];
  if (next == kMarker) return Refusal::EscapedMarker;
  const bool crlf = next == kCR && at + 2 < text.size() && text[at + 2] == kLF;
  if (crlf || (kBreaks == LineBreaks::Unix && next == kLF)) {
    return Refusal::BackslashBeforeLineBreak;
  }
  return Refusal::None;
}

// The dense write loops, one input byte per step without a branch that
// depends on the bytes: a table gives each byte's replacement (up to two
// bytes) and its length, and the two bytes behind it, compared as one
// pair, correct that where a pair begins. Every step stores two bytes and
// moves the output on by the length, so that the output is the only thing
// carried from step to step. A pair is written at its first byte; its
// second byte writes nothing. The loops read in[count], write up to one
// byte behind their result and take and return whether in[0] (in[count])
// is the second byte of a pair that is already written. No guard.
//
// Encode: "#" -> "\#"; CR LF -> "#"; a lone LF (Unix) -> "#"; else itself.
// Decode: "#" -> CR LF (Unix: LF); "\#" -> "#"; CR LF (Unix) -> LF; else
// itself.

// Two bytes as they lie in memory, as one number.
constexpr std::uint32_t PairCode(char first, char second) {
  const std::uint32_t low = static_cast<unsigned char>(first);
  const std::uint32_t high = static_cast<unsigned char>(second);
  return std::endian::native == std::endian::little ? low | (high << 8U) : (low << 8U) | high;
}

inline std::uint32_t PairAt(const char* in) {
  std::uint16_t pair = 0;
  std::memcpy(&pair, in, sizeof pair);
  return pair;
}

// A table entry: the replacement's two bytes as PairCode, its length above.
struct ByteTable {
  std::uint32_t entry[256] = {};
};
constexpr unsigned kLengthShift = 16;

template <bool kEncode, LineBreaks kBreaks>
constexpr ByteTable MakeByteTable() {
  ByteTable table;
  for (unsigned byte = 0; byte < 256; ++byte) {
    const auto c = static_cast<char>(byte);
    char first = c;
    char second = kMarker;
    unsigned length = 1;
    if (kEncode && c == kMarker) {
      first = kEscape;
      length = 2;
    } else if (kEncode && kBreaks == LineBreaks::Unix && c == kLF) {
      first = kMarker;
    } else if (!kEncode && c == kMarker) {
      first = kBreaks == LineBreaks::Unix ? kLF : kCR;
      second = kLF;
      length = kBreaks == LineBreaks::Unix ? 1 : 2;
    }
    table.entry[byte] = PairCode(first, second) | (length << kLengthShift);
  }
  return table;
}

template <bool kEncode, LineBreaks kBreaks>
inline constexpr ByteTable kByteTable = MakeByteTable<kEncode, kBreaks>();

inline void StorePair(char* out, std::uint32_t code) {
  const auto pair = static_cast<std::uint16_t>(code);
  std::memcpy(out, &pair, sizeof pair);
}

constexpr std::uint32_t MaskOf(bool flag) { return 0U - static_cast<std::uint32_t>(flag); }

// code, or replacement where flag is set, without a branch.
constexpr std::uint32_t Choose(bool flag, std::uint32_t replacement, std::uint32_t code) {
  return code ^ ((code ^ replacement) & MaskOf(flag));
}

template <LineBreaks kBreaks>
bool EncodeBytes(const char* in, std::size_t count, char*& out, bool second) {
  constexpr const ByteTable& kTable = kByteTable<true, kBreaks>;
  char* o = out;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t entry = kTable.entry[static_cast<unsigned char>(in[i])];
    const bool pair = PairAt(in + i) == PairCode(kCR, kLF);
    StorePair(o, Choose(pair, PairCode(kMarker, kMarker), entry));
    // The LF of a pair has length 1 in the table.
    o += (entry >> kLengthShift) - static_cast<std::uint32_t>(second);
    second = pair;
  }
  out = o;
  return second;
}

template <LineBreaks kBreaks>
bool DecodeBytes(const char* in, std::size_t count, char*& out, bool second) {
  constexpr const ByteTable& kTable = kByteTable<false, kBreaks>;
  char* o = out;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t entry = kTable.entry[static_cast<unsigned char>(in[i])];
    const std::uint32_t at = PairAt(in + i);
    const bool pair = at == PairCode(kEscape, kMarker);
    StorePair(o, Choose(pair, PairCode(kMarker, kMarker), entry));
    std::uint32_t length = (entry >> kLengthShift) & MaskOf(!second);
    // A CR LF pair (Unix) comes out as its LF alone.
    if constexpr (kBreaks == LineBreaks::Unix) {
      length -= static_cast<std::uint32_t>(at == PairCode(kCR, kLF));
    }
    o += length;
    second = pair;
  }
  out = o;
  return second;
}

}  // namespace kelto::detail
