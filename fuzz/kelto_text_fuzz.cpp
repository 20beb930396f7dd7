// libFuzzer target: the conversions against the naive model, the portable
// and the SSE2 kernels against each other, and the round trip, in both line
// break modes. Inputs and outputs live in buffers of exact size, so that the
// sanitizers see every byte read or written behind them.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "kelto_kernels.h"
#include "kelto_reference.h"
#include "kelto_text.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

template <typename Write>
std::string Written(std::size_t size, Write write) {
  const auto buffer = std::make_unique<char[]>(size);
  const std::size_t written = write(buffer.get());
  Check(written == size);
  return {buffer.get(), size};
}

template <typename Kernels>
void CheckKernels(std::string_view text, kelto::LineBreaks breaks, const std::string& encoded,
                  const std::string& decoded, kelto::RefusedPair refused) {
  const kelto::detail::EncodeScan scan = Kernels::ScanForEncode(text, breaks);
  Check(scan.refused == refused && scan.size == encoded.size());
  Check(Written(scan.size, [&](char* out) { return Kernels::Encode(text, out, breaks); }) ==
        encoded);
  const auto largest = std::make_unique<char[]>(kelto::MaxConvertedSize(text.size()));
  const kelto::detail::EncodeScan guarded = Kernels::EncodeGuarded(text, largest.get(), breaks);
  Check(guarded.refused == refused);
  if (refused.reason == kelto::Refusal::None) {
    Check(std::string_view(largest.get(), guarded.size) == encoded);
  }
  Check(Kernels::DecodedSize(text, breaks) == decoded.size());
  Check(Written(decoded.size(), [&](char* out) { return Kernels::Decode(text, out, breaks); }) ==
        decoded);
}

struct Scalar {
  static constexpr auto ScanForEncode = kelto::detail::scalar::ScanForEncode;
  static constexpr auto Encode = kelto::detail::scalar::Encode;
  static constexpr auto EncodeGuarded = kelto::detail::scalar::EncodeGuarded;
  static constexpr auto DecodedSize = kelto::detail::scalar::DecodedSize;
  static constexpr auto Decode = kelto::detail::scalar::Decode;
};

#if KELTO_HAVE_SSE2_KERNELS
struct Sse2 {
  static constexpr auto ScanForEncode = kelto::detail::sse2::ScanForEncode;
  static constexpr auto Encode = kelto::detail::sse2::Encode;
  static constexpr auto EncodeGuarded = kelto::detail::sse2::EncodeGuarded;
  static constexpr auto DecodedSize = kelto::detail::sse2::DecodedSize;
  static constexpr auto Decode = kelto::detail::sse2::Decode;
};
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto bytes = std::make_unique<char[]>(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(data[i]);
  const std::string_view text(bytes.get(), size);
  const std::string copy(text);

  for (const kelto::LineBreaks breaks : {kelto::LineBreaks::CrLf, kelto::LineBreaks::Unix}) {
    const kelto::RefusedPair refused = kelto::reference::FindRefusedPair(copy, breaks);
    const std::string encoded = kelto::reference::EncodeByReplaceAll(copy, breaks);
    const std::string decoded = kelto::reference::KeltoTextToText(copy, breaks);
    CheckKernels<Scalar>(text, breaks, encoded, decoded, refused);
#if KELTO_HAVE_SSE2_KERNELS
    CheckKernels<Sse2>(text, breaks, encoded, decoded, refused);
#endif
    Check(kelto::FindRefusedPair(text, breaks) == refused);
    const std::string kelto_text = kelto::TextToKeltoText(text, breaks);
    Check(kelto_text == (refused.reason == kelto::Refusal::None ? encoded : copy));
    Check(kelto::KeltoTextToText(text, breaks) == decoded);
    if (refused.reason == kelto::Refusal::None) {
      const std::string back = kelto::KeltoTextToText(kelto_text, breaks);
      Check(back == (breaks == kelto::LineBreaks::Unix
                         ? kelto::reference::ReplaceAll(copy, "\r\n", "\n")
                         : copy));
    }
  }
  Check(kelto::EscapeMarkers(text) == kelto::reference::EscapeMarkers(copy));
  Check(kelto::JoinLines(text) == kelto::reference::JoinLines(copy));
  Check(kelto::splitscount(text, "#") == kelto::reference::SplitsCount(copy, "#"));
  return 0;
}
