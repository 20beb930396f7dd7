// libFuzzer target: the conversions against the naive model, every version
// of the kernels that this processor runs (portable, SSE2, AVX2) against it,
// the guarded write whole and in two pieces, and the round trip, in both
// line break modes. Inputs and outputs live in buffers of exact size, so
// that the sanitizers see every byte read or written behind them.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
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

// Into a buffer of the exact size of the whole result, refused or not.
template <typename Write>
kelto::GuardedWrite GuardedInto(std::size_t size, const std::string& expected, Write write) {
  const auto buffer = std::make_unique<char[]>(size);
  const kelto::GuardedWrite written = write(buffer.get());
  if (written.refused.reason == kelto::Refusal::None) {
    Check(written.size == size && std::string_view(buffer.get(), size) == expected);
  }
  return written;
}

void CheckKernels(const kelto::detail::KernelsFor& kernels, std::string_view text,
                  const std::string& encoded, const std::string& decoded,
                  kelto::RefusedPair refused) {
  Check(kernels.find_refused_pair(text) == refused);
  const kelto::detail::EncodeScan scan = kernels.scan_for_encode(text);
  Check(scan.refused == refused && scan.size == encoded.size());
  Check(Written(encoded.size(), [&](char* out) { return kernels.write_kelto_text(text, out); }) ==
        encoded);
  const kelto::GuardedWrite guarded = GuardedInto(encoded.size(), encoded, [&](char* out) {
    return kernels.write_kelto_text_guarded(text, out);
  });
  Check(guarded.refused == refused);
  Check(kernels.text_size(text) == decoded.size());
  Check(Written(decoded.size(), [&](char* out) { return kernels.write_text(text, out); }) ==
        decoded);
}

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
    for (const kelto::detail::Kernels* version : kelto::detail::kAllKernels) {
      if (kelto::detail::Runs(*version)) {
        CheckKernels(version->For(breaks), text, encoded, decoded, refused);
      }
    }
    Check(kelto::FindRefusedPair(text, breaks) == refused);
    // The first piece up to a cut that the input's first byte chooses, with
    // the rest behind it.
    const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
    const std::string piece = copy.substr(0, cut);
    const kelto::GuardedWrite in_piece = GuardedInto(
        kelto::KeltoTextSize(piece, breaks), kelto::reference::EncodeByReplaceAll(piece, breaks),
        [&](char* out) {
          return kelto::WriteKeltoTextGuarded(text.substr(0, cut), out, breaks, text.substr(cut));
        });
    Check(in_piece.refused == (refused.reason != kelto::Refusal::None && refused.offset < cut
                                   ? refused
                                   : kelto::RefusedPair{}));
    if (refused.reason == kelto::Refusal::None) {
      const std::string back = Written(kelto::TextSize(encoded, breaks), [&](char* out) {
        return kelto::WriteText(encoded, out, breaks);
      });
      Check(back == (breaks == kelto::LineBreaks::Unix
                         ? kelto::reference::ReplaceAll(copy, "\r\n", "\n")
                         : copy));
    }
  }
  Check(kelto::TextToKeltoText(text) == kelto::reference::TextToKeltoText(copy));
  Check(kelto::KeltoTextToText(text) == kelto::reference::KeltoTextToText(copy));
  Check(kelto::EscapeMarkers(text) == kelto::reference::EscapeMarkers(copy));
  const std::optional<std::string> escaped = kelto::EscapeMarkersUnlessRefused(text);
  Check(kelto::reference::FindRefusedPair(copy).reason == kelto::Refusal::None
            ? escaped == kelto::reference::EscapeMarkers(copy)
            : !escaped.has_value());
  Check(kelto::JoinLines(text) == kelto::reference::JoinLines(copy));
  Check(kelto::JoinLines(std::string(text)) == kelto::reference::JoinLines(copy));
  Check(kelto::splitscount(text, "#") == kelto::reference::SplitsCount(copy, "#"));
  return 0;
}
