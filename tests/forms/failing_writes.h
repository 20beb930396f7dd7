#pragma once

// Makes the text area's writes fail as the platform's would, to test the
// default exception handler. While a FailingWrites lives, the form reader
// creates memos whose peer is the back end's own with a check before each
// replacement of the text.

#include <string>

class FailingWrites {
 public:
  FailingWrites();
  ~FailingWrites();
  FailingWrites(const FailingWrites&) = delete;
  FailingWrites& operator=(const FailingWrites&) = delete;

  // The Count-th write from now on raises std::runtime_error(Message)
  // instead of reaching the control.
  void Fail(int Count, const std::string& Message);
  // Every write reaches the control again.
  void Stop();
};
