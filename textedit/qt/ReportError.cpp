#include "ReportError.h"

#include <atomic>
#include <utility>

namespace textedit::qt {
namespace {

// One for the process, as there is one application object.
std::atomic<ErrorReporter> installed{nullptr};

}  // namespace

void SetErrorReporter(ErrorReporter reporter) noexcept { installed.store(reporter); }

void ReportErrorLater(std::exception_ptr error) noexcept {
  if (const ErrorReporter report = installed.load()) report(std::move(error));
}

}  // namespace textedit::qt
