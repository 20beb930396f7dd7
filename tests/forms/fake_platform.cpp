/*
 * Records what the form layer asks of its toolkit in one global FakeRecord, and answers queries
 * for resolution, text height and resource from it. CreateForm returns a form peer whose Create
 * calls append a FakeControl and return a peer that finds this entry again by index. A test
 * therefore fills in the record before it creates a form and must not reset it while peers of an
 * earlier form are in use.
 */
#include "fake_platform.h"

#include <map>
#include <memory>

#include "StdCtrls.h"

namespace forms::backend {
namespace {

// The index of each peer's control in Fake().controls.
std::map<const ControlPeer*, std::size_t>& Index() {
  static std::map<const ControlPeer*, std::size_t> index;
  return index;
}

// The entry is looked up anew at each call because push_back may move the controls, which would
// leave a stored pointer dangling. An unknown peer, or a record emptied under a living one, makes
// at() throw std::out_of_range.
FakeControl& ControlOf(const ControlPeer* peer) { return Fake().controls.at(Index().at(peer)); }

template <class Base>
class FakePeer : public Base {
 public:
  explicit FakePeer(std::size_t index) { Index()[this] = index; }
  // Erasing the entry keeps the map from holding the address of a peer that is gone.
  ~FakePeer() override { Index().erase(this); }
  FakePeer(const FakePeer&) = delete;
  FakePeer& operator=(const FakePeer&) = delete;
  void SetFocus() override { Fake().focused_memo = ControlOf(this).name == "Memo1"; }
};

class FakeMemoPeer : public FakePeer<MemoPeer> {
 public:
  using FakePeer::FakePeer;
  std::string Text() const override { return ControlOf(this).text; }
  bool Holds(std::string_view utf8) const override { return ControlOf(this).text == utf8; }
  void ReplaceText(std::string_view utf8) override {
    ControlOf(this).text = utf8;
    ++ControlOf(this).writes;
    if (ControlOf(this).open_commands > 0) ++ControlOf(this).writes_in_command;
  }
  void BeginCommand() override { ++ControlOf(this).open_commands; }
  void EndCommand() override { --ControlOf(this).open_commands; }
};

class FakeFormPeer : public FormPeer {
 public:
  std::unique_ptr<MemoPeer> CreateMemo(TMemo& memo, const Bounds& where) override {
    // The entry goes in first, so that size() - 1 is its index for the peer made below.
    Fake().controls.push_back({memo.Name, where, "", 0, 0, 0});
    Fake().tab_order.push_back(memo.Name);
    return std::make_unique<FakeMemoPeer>(Fake().controls.size() - 1);
  }
  std::unique_ptr<ButtonPeer> CreateButton(TButton& button, const Bounds& where) override {
    Fake().controls.push_back({button.Name, where, "", 0, 0, 0});
    Fake().tab_order.push_back(button.Name);
    return std::make_unique<FakePeer<ButtonPeer>>(Fake().controls.size() - 1);
  }
  void SetScrollRange(int width, int height) override {
    Fake().scroll_width = width;
    Fake().scroll_height = height;
  }
  void Show() override {}
  void SetFocus() override {}
};

class FakePlatform : public Platform {
 public:
  std::string FormResource(const std::string& /*name*/) override { return Fake().resource; }
  int ScreenPixelsPerInch() override { return Fake().pixels_per_inch; }
  int TextHeight(const TFont& font) override {
    Fake().measured_font = font;
    return Fake().text_height;
  }
  std::unique_ptr<FormPeer> CreateForm(TForm& /*form*/, const FormLayout& layout) override {
    Fake().layout = layout;
    return std::make_unique<FakeFormPeer>();
  }
  void Run() override {}
  void Terminate() override {}
  void ProcessMessages() override {}
  void ShowError(const std::string& caption, const std::string& text) override {
    Fake().errors.emplace_back(caption, text);
  }
};

}  // namespace

std::unique_ptr<Platform> CreatePlatform() { return std::make_unique<FakePlatform>(); }

}  // namespace forms::backend

FakeRecord& Fake() {
  static FakeRecord record;
  return record;
}
