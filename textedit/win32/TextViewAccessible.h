#pragma once

// What a screen reader that speaks MSAA sees of the Windows text area: the
// client object (WM_GETOBJECT, OBJID_CLIENT) as an editable text whose value
// is the content and whose state says focused, read-only or unavailable.
// Location, parent, navigation and hit testing are the system's standard
// client object's, to which the rest is handed on.

#include <windows.h>
// windows.h first.
#include <oleacc.h>

#include "Document.h"

namespace textedit::win32 {

// A COM object: it lives as long as its last reference; the view lets go
// of it through Disconnect when its window goes. (No virtual destructor:
// COM objects go with their last Release, never through the interface.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
// NOLINTBEGIN(readability-identifier-naming): the interface's own names.
class TextViewAccessible final : public IAccessible {
 public:
  // Window: the text area's window; Text: its document, until Disconnect.
  static TextViewAccessible* Create(HWND Window, const Document& Text);

  // The window is gone: every call from now on fails.
  void Disconnect();

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID Iid, void** Out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  // IDispatch: no type information.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* Count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT Index, LCID Locale, ITypeInfo** Info) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID Iid, LPOLESTR* Names, UINT Count, LCID Locale,
                                          DISPID* Ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID Id, REFIID Iid, LCID Locale, WORD Flags,
                                   DISPPARAMS* Parameters, VARIANT* Result, EXCEPINFO* Exception,
                                   UINT* ArgumentError) override;
  // IAccessible
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** Parent) override;
  HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* Count) override;
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT Child, IDispatch** Out) override;
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT Child, BSTR* Name) override;
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT Child, BSTR* Value) override;
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT Child, BSTR* Description) override;
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT Child, VARIANT* Role) override;
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT Child, VARIANT* State) override;
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT Child, BSTR* Help) override;
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* File, VARIANT Child, LONG* Topic) override;
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT Child, BSTR* Shortcut) override;
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* Child) override;
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* Children) override;
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT Child, BSTR* Action) override;
  HRESULT STDMETHODCALLTYPE accSelect(LONG Flags, VARIANT Child) override;
  HRESULT STDMETHODCALLTYPE accLocation(LONG* Left, LONG* Top, LONG* Width, LONG* Height,
                                        VARIANT Child) override;
  HRESULT STDMETHODCALLTYPE accNavigate(LONG Direction, VARIANT Start, VARIANT* End) override;
  HRESULT STDMETHODCALLTYPE accHitTest(LONG Left, LONG Top, VARIANT* Child) override;
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT Child) override;
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT Child, BSTR Name) override;
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT Child, BSTR Value) override;

  TextViewAccessible(const TextViewAccessible&) = delete;
  TextViewAccessible& operator=(const TextViewAccessible&) = delete;

 private:
  TextViewAccessible(HWND Window, const Document& Text, IAccessible* Standard);
  ~TextViewAccessible();
  // Whether Child names the object itself, and the object is still there.
  bool Self(const VARIANT& Child) const;

  LONG references_ = 1;
  HWND window_;
  const Document* text_;
  IAccessible* standard_;  // the system's client object, or none
};
// NOLINTEND(readability-identifier-naming)
#pragma GCC diagnostic pop

}  // namespace textedit::win32
