#pragma once

// UI Automation's provider for the Windows text area: an edit control with
// the text pattern (the document range, the selection, ranges by
// character, word, line, paragraph and document, their text, moving,
// expanding, selecting and scrolling into view). The view hands it out for
// WM_GETOBJECT with UiaRootObjectId and raises its text events.

#include <cstddef>
#include <utility>
#include <vector>

#include "UiAutomation.h"

namespace textedit {
class Document;
}

namespace textedit::win32 {

// What the provider reads and asks of the text area that it serves.
class AutomationSource {
 public:
  virtual const Document& Content() const = 0;
  // The line as shown around Pos ([start, end), the end before a line
  // break).
  virtual std::pair<std::ptrdiff_t, std::ptrdiff_t> LineAround(std::ptrdiff_t Pos) const = 0;
  virtual void SelectFromOutside(std::ptrdiff_t Anchor, std::ptrdiff_t Caret) = 0;
  // The start of every visual line in the viewport, top to bottom.
  virtual std::vector<std::ptrdiff_t> VisibleLineStarts() = 0;
  // The range scrolled into view, its first line at the top or its last at
  // the bottom.
  virtual void ShowRange(std::ptrdiff_t Start, std::ptrdiff_t End, bool AlignToTop) = 0;
  // The part of each line in the viewport that [Start, End) covers, in
  // client coordinates, top to bottom.
  virtual std::vector<RECT> LineRects(std::ptrdiff_t Start, std::ptrdiff_t End) = 0;
  // The position nearest to a point of the client area.
  virtual std::ptrdiff_t PositionFor(POINT Client) = 0;

 protected:
  AutomationSource() = default;
  AutomationSource(const AutomationSource&) = default;
  AutomationSource& operator=(const AutomationSource&) = default;
  ~AutomationSource() = default;
};

// A COM object that lives as long as its last reference; the view lets go
// of it through Disconnect when its window goes (calls fail from then on).
// No virtual destructor: COM objects go with their last Release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
// NOLINTBEGIN(readability-identifier-naming): the interfaces' own names.
class TextViewAutomation final : public IRawElementProviderSimple, public uia::ITextProvider {
 public:
  static TextViewAutomation* Create(HWND Window, AutomationSource& View);
  void Disconnect() { view_ = nullptr; }
  AutomationSource* View() const { return view_; }
  HWND Window() const { return window_; }

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID Iid, void** Out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  // IRawElementProviderSimple
  HRESULT STDMETHODCALLTYPE get_ProviderOptions(ProviderOptions* Options) override;
  HRESULT STDMETHODCALLTYPE GetPatternProvider(PATTERNID Pattern, IUnknown** Out) override;
  HRESULT STDMETHODCALLTYPE GetPropertyValue(PROPERTYID Property, VARIANT* Value) override;
  HRESULT STDMETHODCALLTYPE get_HostRawElementProvider(IRawElementProviderSimple** Host) override;
  // ITextProvider
  HRESULT STDMETHODCALLTYPE GetSelection(SAFEARRAY** Ranges) override;
  HRESULT STDMETHODCALLTYPE GetVisibleRanges(SAFEARRAY** Ranges) override;
  HRESULT STDMETHODCALLTYPE RangeFromChild(IRawElementProviderSimple* Child,
                                           uia::ITextRangeProvider** Range) override;
  HRESULT STDMETHODCALLTYPE RangeFromPoint(uia::UiaPoint Point,
                                           uia::ITextRangeProvider** Range) override;
  HRESULT STDMETHODCALLTYPE get_DocumentRange(uia::ITextRangeProvider** Range) override;
  HRESULT STDMETHODCALLTYPE get_SupportedTextSelection(uia::SupportedTextSelection* Kind) override;

  TextViewAutomation(const TextViewAutomation&) = delete;
  TextViewAutomation& operator=(const TextViewAutomation&) = delete;

 private:
  TextViewAutomation(HWND Window, AutomationSource& View) : window_(Window), view_(&View) {}
  ~TextViewAutomation() = default;

  LONG references_ = 1;
  HWND window_;
  AutomationSource* view_;
};
// NOLINTEND(readability-identifier-naming)
#pragma GCC diagnostic pop

}  // namespace textedit::win32
