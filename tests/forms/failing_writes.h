#pragma once

// Makes the text area's writes fail as the platform's would, to test the
// default exception handler. While a FailingWrites lives, the form reader
// creates memos whose peer is the back end's own with a check before each
// replacement of the text.

#include <exception>

class FailingWrites {
 public:
  FailingWrites();
  ~FailingWrites();
  FailingWrites(const FailingWrites&) = delete;
  FailingWrites& operator=(const FailingWrites&) = delete;

  // The Count-th write from now on raises Error instead of reaching the
  // control.
  void Fail(int Count, std::exception_ptr Error);
  // Every write reaches the control again.
  void Stop();
};
