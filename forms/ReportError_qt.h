#pragma once

// For code of ours that Qt calls outside the dispatch of an event, such as
// another program asking for the text on the clipboard: the error goes to the
// default handler, which shows it once the loop is back, and the loop goes on.

#include <exception>

namespace forms::backend {

void ReportErrorLater(std::exception_ptr error) noexcept;

}  // namespace forms::backend
