#pragma once

// Win32 hands pointers and handles over as integers (LPARAM, LONG_PTR);
// this turns one back into its type.

#include <cstdint>

namespace forms::win32 {

template <class T>
T FromInteger(std::intptr_t value) {
  return reinterpret_cast<T>(value);  // NOLINT(performance-no-int-to-ptr)
}

}  // namespace forms::win32
