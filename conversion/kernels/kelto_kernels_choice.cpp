// Which version of the byte loops runs: the best that the processor offers,
// found once with cpuid (kelto_processor.h).

#include "kelto_kernels.h"

#include <algorithm>
#include <iterator>

namespace kelto::detail {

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
