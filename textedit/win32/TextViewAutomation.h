#pragma once

// UI Automation's provider for the Windows text area: an edit control with
// the text pattern (the document range, the selection, ranges by
// character, word, line, paragraph and document, their text, moving,
// expanding, selecting and scrolling into view). The view hands it out for
// WM_GETOBJECT with UiaRootObjectId and raises its text events.

#include <cstddef>

#include "UiAutomation.h"

namespace textedit::win32 {

class TextView;

// A COM object that lives as long as its last reference; the view lets go
// of it through Disconnect when its window goes (calls fail from then on).
// No virtual destructor: COM objects go with their last Release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
// NOLINTBEGIN(readability-identifier-naming): the interfaces' own names.
class TextViewAutomation final : public IRawElementProviderSimple, public uia::ITextProvider {
 public:
  static TextViewAutomation* Create(HWND Window, TextView& View);
  void Disconnect() { view_ = nullptr; }
  TextView* View() const { return view_; }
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
  TextViewAutomation(HWND Window, TextView& View) : window_(Window), view_(&View) {}
  ~TextViewAutomation() = default;

  LONG references_ = 1;
  HWND window_;
  TextView* view_;
};
// NOLINTEND(readability-identifier-naming)
#pragma GCC diagnostic pop

}  // namespace textedit::win32
