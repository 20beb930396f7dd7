// The portable byte loops: one pass each, no allocation.

#include <algorithm>
#include <cstring>

#include "kelto_kernels.h"

namespace kelto::detail {

namespace {

bool IsCrLfAt(std::string_view text, std::size_t i) {
  return i + 1 < text.size() && text[i] == kCR && text[i + 1] == kLF;
}

template <LineBreaks kBreaks>
EncodeScan ScanForEncodeAs(std::string_view text) {
  EncodeScan scan;
  std::size_t markers = 0;
  std::size_t pairs = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == kMarker) {
      ++markers;
    } else if (c == kCR) {
      if (IsCrLfAt(text, i)) ++pairs;
    } else if (c == kEscape && scan.refused.reason == Refusal::None) {
      const Refusal reason = RefusalAt<kBreaks>(text, i);
      if (reason != Refusal::None) scan.refused = {reason, i};
    }
  }
  // Each "#" grows by one byte, each CR LF shrinks by one; a lone LF (Unix)
  // stays one byte.
  scan.size = text.size() + markers - pairs;
  scan.markers = markers;
  return scan;
}

template <LineBreaks kBreaks>
std::size_t TextSizeAs(std::string_view text) {
  std::size_t markers = 0;
  std::size_t escaped = 0;
  std::size_t pairs = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == kMarker) {
      ++markers;
    } else if (c == kEscape) {
      if (i + 1 < text.size() && text[i + 1] == kMarker) ++escaped;
    } else if (c == kCR) {
      if (IsCrLfAt(text, i)) ++pairs;
    }
  }
  if constexpr (kBreaks == LineBreaks::CrLf) {
    // A marker becomes two bytes, an escaped marker one instead of two.
    return text.size() + markers - 2 * escaped;
  } else {
    // A marker becomes one LF; escaped markers and CR LF pairs shrink by one.
    return text.size() - escaped - pairs;
  }
}

// The bulk of a text goes a machine word at a time: a word without special
// bytes is copied as it is, a word with some goes through the dense loops.
// The last few bytes go through the branching loops below. While kMargin
// bytes are left behind a word, the dense loops may read the byte behind it,
// and the byte they store behind their result lies inside the result: any
// two bytes of an input give at least one byte of its result.
using Word = std::size_t;
constexpr std::size_t kWordSize = sizeof(Word);
constexpr std::size_t kMargin = 4;
constexpr Word kOnes = ~Word{0} / 0xFF;
constexpr Word kHighBits = kOnes * 0x80;

Word LoadWord(const char* in) {
  Word word = 0;
  std::memcpy(&word, in, sizeof word);
  return word;
}

// Not zero when the word holds the byte c.
Word Holds(Word word, char c) {
  const Word x = word ^ (kOnes * static_cast<unsigned char>(c));
  return (x - kOnes) & ~x & kHighBits;
}

// The guard: a word without a backslash is passed over as a whole.
template <LineBreaks kBreaks>
RefusedPair FindRefusedPairAs(std::string_view text) {
  const char* const in = text.data();
  std::size_t i = 0;
  while (i < text.size()) {
    if (i + kWordSize <= text.size() && Holds(LoadWord(in + i), kEscape) == 0) {
      i += kWordSize;
      continue;
    }
    const std::size_t end = std::min(i + kWordSize, text.size());
    for (; i < end; ++i) {
      if (in[i] != kEscape) continue;
      const Refusal reason = RefusalAt<kBreaks>(text, i);
      if (reason != Refusal::None) return {reason, i};
    }
  }
  return {};
}

// With kGuarded, every backslash is judged on the way: a word that holds one
// is looked at byte by byte before it is written.
template <LineBreaks kBreaks, bool kGuarded>
GuardedWrite WriteKeltoTextAs(std::string_view text, char* out) {
  char* const begin = out;
  const char* const in = text.data();
  std::size_t i = 0;
  bool second = false;  // in[i] is the LF of a CR LF pair already written
  for (; i + kWordSize + kMargin <= text.size(); i += kWordSize) {
    const Word word = LoadWord(in + i);
    if constexpr (kGuarded) {
      if (Holds(word, kEscape) != 0) {
        for (std::size_t at = i; at < i + kWordSize; ++at) {
          if (in[at] != kEscape) continue;
          const Refusal reason = RefusalAt<kBreaks>(text, at);
          if (reason != Refusal::None) return {{reason, at}, 0};
        }
      }
    }
    Word specials = Holds(word, kMarker) | Holds(word, kCR);
    if constexpr (kBreaks == LineBreaks::Unix) specials |= Holds(word, kLF);
    if (specials == 0 && !second) {
      std::memcpy(out, in + i, kWordSize);
      out += kWordSize;
    } else {
      second = EncodeBytes<kBreaks>(in + i, kWordSize, out, second);
    }
  }
  if (second) ++i;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == kMarker) {
      *out++ = kEscape;
      *out++ = kMarker;
    } else if (c == kCR && IsCrLfAt(text, i)) {
      *out++ = kMarker;
      ++i;
    } else if (kBreaks == LineBreaks::Unix && c == kLF) {
      *out++ = kMarker;
    } else {
      if constexpr (kGuarded) {
        const Refusal reason = c == kEscape ? RefusalAt<kBreaks>(text, i) : Refusal::None;
        if (reason != Refusal::None) return {{reason, i}, 0};
      }
      *out++ = c;
    }
  }
  return {{}, static_cast<std::size_t>(out - begin)};
}

template <LineBreaks kBreaks>
std::size_t WriteKeltoTextUnguarded(std::string_view text, char* out) {
  return WriteKeltoTextAs<kBreaks, false>(text, out).size;
}

template <LineBreaks kBreaks>
std::size_t WriteTextAs(std::string_view text, char* out) {
  char* const begin = out;
  const char* const in = text.data();
  std::size_t i = 0;
  bool second = false;  // in[i] is the "#" of an escaped marker already written
  for (; i + kWordSize + kMargin <= text.size(); i += kWordSize) {
    const Word word = LoadWord(in + i);
    Word specials = Holds(word, kMarker) | Holds(word, kEscape);
    if constexpr (kBreaks == LineBreaks::Unix) specials |= Holds(word, kCR);
    if (specials == 0) {
      std::memcpy(out, in + i, kWordSize);
      out += kWordSize;
    } else {
      second = DecodeBytes<kBreaks>(in + i, kWordSize, out, second);
    }
  }
  if (second) ++i;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == kEscape && i + 1 < text.size() && text[i + 1] == kMarker) {
      *out++ = kMarker;
      ++i;
    } else if (c == kMarker) {
      if constexpr (kBreaks == LineBreaks::CrLf) *out++ = kCR;
      *out++ = kLF;
    } else if (kBreaks == LineBreaks::Unix && c == kCR && IsCrLfAt(text, i)) {
      *out++ = kLF;
      ++i;
    } else {
      *out++ = c;
    }
  }
  return static_cast<std::size_t>(out - begin);
}

template <LineBreaks kBreaks>
constexpr KernelsFor kLoops = {
    &FindRefusedPairAs<kBreaks>,      &ScanForEncodeAs<kBreaks>, &WriteKeltoTextUnguarded<kBreaks>,
    &WriteKeltoTextAs<kBreaks, true>, &TextSizeAs<kBreaks>,      &WriteTextAs<kBreaks>};

}  // namespace

constinit const Kernels kScalarKernels = {
    "scalar", Isa::Portable, {kLoops<LineBreaks::CrLf>, kLoops<LineBreaks::Unix>}};

}  // namespace kelto::detail
