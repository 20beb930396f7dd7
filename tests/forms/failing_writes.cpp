/*
 * Lets a test make a chosen text replacement of a memo throw. A TMemo subclass registered under
 * "TMemo" gives its memos a peer that forwards to the form's own one but checks a shared Failure
 * before ReplaceText. A FailingWrites must therefore exist before the form is read; its destructor
 * clears the failure and registers the plain TMemo again.
 */
#include "failing_writes.h"

#include <exception>
#include <memory>
#include <string_view>
#include <utility>

#include "Backend.h"
#include "StdCtrls.h"

namespace {

struct Failure {
  int countdown = 0;  // 0: none
  std::exception_ptr error;
};

Failure& Pending() {
  static Failure failure;
  return failure;
}

class CheckedMemoPeer final : public forms::backend::MemoPeer {
 public:
  explicit CheckedMemoPeer(std::unique_ptr<forms::backend::MemoPeer> native)
      : native_(std::move(native)) {}
  void SetFocus() override { native_->SetFocus(); }
  std::string Text() const override { return native_->Text(); }
  bool Holds(std::string_view utf8) const override { return native_->Holds(utf8); }
  void ReplaceText(std::string_view utf8) override {
    Failure& failure = Pending();
    // With Fail(2, e) the first replacement takes the count from 2 to 1 and goes through; the
    // second takes it to 0 and throws with the old text still in place. After that the count stays
    // at 0 and writes pass again.
    if (failure.countdown > 0 && --failure.countdown == 0) {
      std::rethrow_exception(failure.error);
    }
    native_->ReplaceText(utf8);
  }
  void BeginCommand() override { native_->BeginCommand(); }
  void EndCommand() override { native_->EndCommand(); }

 private:
  std::unique_ptr<forms::backend::MemoPeer> native_;
};

class TCheckedMemo final : public TMemo {
 public:
  using TMemo::TMemo;
  std::unique_ptr<forms::backend::ControlPeer> CreatePeer(
      forms::backend::FormPeer& Form, const forms::backend::Bounds& Where) override {
    return std::make_unique<CheckedMemoPeer>(Form.CreateMemo(*this, Where));
  }
};

}  // namespace

FailingWrites::FailingWrites() { forms::RegisterClass<TCheckedMemo>("TMemo"); }

FailingWrites::~FailingWrites() {
  Stop();
  forms::RegisterClass<TMemo>("TMemo");
}

// A test object: changes what its memos do. NOLINTNEXTLINE(readability-make-member-function-const)
void FailingWrites::Fail(int Count, std::exception_ptr Error) {
  Pending() = {Count, std::move(Error)};
}

// NOLINTNEXTLINE(readability-make-member-function-const)
void FailingWrites::Stop() { Pending() = {}; }
