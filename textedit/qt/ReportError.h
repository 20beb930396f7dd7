#pragma once

// For code of ours that Qt calls outside the dispatch of an event, such as
// another program asking for the text on the clipboard, and for the view's
// own handlers: the error goes to the reporter that the program has set
// (its default handler, which shows it once the loop is back), and the loop
// goes on. Without a reporter (a view tested alone) it is dropped.

#include <exception>
#include <stdexcept>

namespace textedit::qt {

// An error whose message is written for the user, in German: the program
// shows it as it is.
class UserError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using ErrorReporter = void (*)(std::exception_ptr Error) noexcept;

// The program's reporter, or null for none.
void SetErrorReporter(ErrorReporter Reporter) noexcept;
void ReportErrorLater(std::exception_ptr Error) noexcept;

}  // namespace textedit::qt
