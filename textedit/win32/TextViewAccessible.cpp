#include "TextViewAccessible.h"

#include <string>

namespace textedit::win32 {
namespace {

bool IsSelf(const VARIANT& Child) { return Child.vt == VT_I4 && Child.lVal == CHILDID_SELF; }

}  // namespace

TextViewAccessible* TextViewAccessible::Create(HWND Window, const Document& Text) {
  IAccessible* standard = nullptr;
  if (FAILED(CreateStdAccessibleObject(Window, OBJID_CLIENT, IID_IAccessible,
                                       reinterpret_cast<void**>(&standard)))) {
    standard = nullptr;
  }
  return new TextViewAccessible(Window, Text, standard);
}

TextViewAccessible::TextViewAccessible(HWND Window, const Document& Text, IAccessible* Standard)
    : window_(Window), text_(&Text), standard_(Standard) {}

TextViewAccessible::~TextViewAccessible() {
  if (standard_ != nullptr) standard_->Release();
}

void TextViewAccessible::Disconnect() {
  text_ = nullptr;
  if (standard_ != nullptr) standard_->Release();
  standard_ = nullptr;
}

bool TextViewAccessible::Self(const VARIANT& Child) const {
  return text_ != nullptr && IsSelf(Child);
}

HRESULT TextViewAccessible::QueryInterface(REFIID Iid, void** Out) {
  if (Out == nullptr) return E_POINTER;
  if (Iid == IID_IUnknown || Iid == IID_IDispatch || Iid == IID_IAccessible) {
    *Out = static_cast<IAccessible*>(this);
    AddRef();
    return S_OK;
  }
  *Out = nullptr;
  return E_NOINTERFACE;
}

ULONG TextViewAccessible::AddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&references_));
}

ULONG TextViewAccessible::Release() {
  const LONG left = InterlockedDecrement(&references_);
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT TextViewAccessible::GetTypeInfoCount(UINT* Count) {
  if (Count == nullptr) return E_POINTER;
  *Count = 0;
  return S_OK;
}

HRESULT TextViewAccessible::GetTypeInfo(UINT /*Index*/, LCID /*Locale*/, ITypeInfo** Info) {
  if (Info != nullptr) *Info = nullptr;
  return E_NOTIMPL;
}

HRESULT TextViewAccessible::GetIDsOfNames(REFIID /*Iid*/, LPOLESTR* /*Names*/, UINT /*Count*/,
                                          LCID /*Locale*/, DISPID* /*Ids*/) {
  return E_NOTIMPL;
}

HRESULT TextViewAccessible::Invoke(DISPID /*Id*/, REFIID /*Iid*/, LCID /*Locale*/, WORD /*Flags*/,
                                   DISPPARAMS* /*Parameters*/, VARIANT* /*Result*/,
                                   EXCEPINFO* /*Exception*/, UINT* /*ArgumentError*/) {
  return E_NOTIMPL;
}

// ---- what the text area says of itself

HRESULT TextViewAccessible::get_accName(VARIANT Child, BSTR* Name) {
  if (Name == nullptr) return E_POINTER;
  *Name = nullptr;
  if (!Self(Child)) return text_ == nullptr ? CO_E_OBJNOTCONNECTED : E_INVALIDARG;
  // A name of its own, as on Linux (the window text is the content).
  *Name = SysAllocString(L"Text");
  return *Name == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT TextViewAccessible::get_accValue(VARIANT Child, BSTR* Value) {
  if (Value == nullptr) return E_POINTER;
  *Value = nullptr;
  if (!Self(Child)) return text_ == nullptr ? CO_E_OBJNOTCONNECTED : E_INVALIDARG;
  const TextBuffer::Pieces pieces = text_->Buffer().Span(0, text_->Size());
  *Value = SysAllocStringLen(nullptr, static_cast<UINT>(text_->Size()));
  if (*Value == nullptr) return E_OUTOFMEMORY;
  std::char_traits<wchar_t>::copy(*Value, reinterpret_cast<const wchar_t*>(pieces.First.data()),
                                  pieces.First.size());
  std::char_traits<wchar_t>::copy(*Value + pieces.First.size(),
                                  reinterpret_cast<const wchar_t*>(pieces.Second.data()),
                                  pieces.Second.size());
  return S_OK;
}

HRESULT TextViewAccessible::get_accRole(VARIANT Child, VARIANT* Role) {
  if (Role == nullptr) return E_POINTER;
  VariantInit(Role);
  if (!Self(Child)) return text_ == nullptr ? CO_E_OBJNOTCONNECTED : E_INVALIDARG;
  Role->vt = VT_I4;
  Role->lVal = ROLE_SYSTEM_TEXT;
  return S_OK;
}

HRESULT TextViewAccessible::get_accState(VARIANT Child, VARIANT* State) {
  if (State == nullptr) return E_POINTER;
  VariantInit(State);
  if (!Self(Child)) return text_ == nullptr ? CO_E_OBJNOTCONNECTED : E_INVALIDARG;
  LONG state = STATE_SYSTEM_FOCUSABLE;
  if (GetFocus() == window_) state |= STATE_SYSTEM_FOCUSED;
  if (text_->ReadOnly()) state |= STATE_SYSTEM_READONLY;
  if (IsWindowEnabled(window_) == FALSE) state |= STATE_SYSTEM_UNAVAILABLE;
  if (IsWindowVisible(window_) == FALSE) state |= STATE_SYSTEM_INVISIBLE;
  State->vt = VT_I4;
  State->lVal = state;
  return S_OK;
}

HRESULT TextViewAccessible::get_accChildCount(LONG* Count) {
  if (Count == nullptr) return E_POINTER;
  *Count = 0;
  return text_ == nullptr ? CO_E_OBJNOTCONNECTED : S_OK;
}

HRESULT TextViewAccessible::get_accChild(VARIANT /*Child*/, IDispatch** Out) {
  if (Out == nullptr) return E_POINTER;
  *Out = nullptr;
  return text_ == nullptr ? CO_E_OBJNOTCONNECTED : E_INVALIDARG;
}

HRESULT TextViewAccessible::get_accFocus(VARIANT* Child) {
  if (Child == nullptr) return E_POINTER;
  VariantInit(Child);
  if (text_ == nullptr) return CO_E_OBJNOTCONNECTED;
  if (GetFocus() != window_) return S_FALSE;
  Child->vt = VT_I4;
  Child->lVal = CHILDID_SELF;
  return S_OK;
}

HRESULT TextViewAccessible::get_accSelection(VARIANT* Children) {
  if (Children == nullptr) return E_POINTER;
  VariantInit(Children);
  return text_ == nullptr ? CO_E_OBJNOTCONNECTED : S_FALSE;
}

HRESULT TextViewAccessible::put_accName(VARIANT /*Child*/, BSTR /*Name*/) { return E_NOTIMPL; }

// A screen reader does not write the text; the program does.
HRESULT TextViewAccessible::put_accValue(VARIANT /*Child*/, BSTR /*Value*/) { return E_NOTIMPL; }

// ---- the rest as the system's client object answers it

HRESULT TextViewAccessible::get_accParent(IDispatch** Parent) {
  if (Parent == nullptr) return E_POINTER;
  *Parent = nullptr;
  return standard_ == nullptr ? CO_E_OBJNOTCONNECTED : standard_->get_accParent(Parent);
}

HRESULT TextViewAccessible::get_accDescription(VARIANT Child, BSTR* Description) {
  if (Description == nullptr) return E_POINTER;
  *Description = nullptr;
  return standard_ == nullptr ? CO_E_OBJNOTCONNECTED
                              : standard_->get_accDescription(Child, Description);
}

HRESULT TextViewAccessible::get_accHelp(VARIANT Child, BSTR* Help) {
  if (Help == nullptr) return E_POINTER;
  *Help = nullptr;
  return standard_ == nullptr ? CO_E_OBJNOTCONNECTED : standard_->get_accHelp(Child, Help);
}

HRESULT TextViewAccessible::get_accHelpTopic(BSTR* File, VARIANT Child, LONG* Topic) {
  return standard_ == nullptr ? CO_E_OBJNOTCONNECTED
                              : standard_->get_accHelpTopic(File, Child, Topic);
}

HRESULT TextViewAccessible::get_accKeyboardShortcut(VARIANT Child, BSTR* Shortcut) {
  if (Shortcut == nullptr) return E_POINTER;
  *Shortcut = nullptr;
  return standard_ == nullptr ? CO_E_OBJNOTCONNECTED
                              : standard_->get_accKeyboardShortcut(Child, Shortcut);
}

HRESULT TextViewAccessible::get_accDefaultAction(VARIANT Child, BSTR* Action) {
  if (Action == nullptr) return E_POINTER;
  *Action = nullptr;
  return standard_ == nullptr ? CO_E_OBJNOTCONNECTED
                              : standard_->get_accDefaultAction(Child, Action);
}

HRESULT TextViewAccessible::accSelect(LONG Flags, VARIANT Child) {
  return standard_ == nullptr ? CO_E_OBJNOTCONNECTED : standard_->accSelect(Flags, Child);
}

HRESULT TextViewAccessible::accLocation(LONG* Left, LONG* Top, LONG* Width, LONG* Height,
                                        VARIANT Child) {
  return standard_ == nullptr ? CO_E_OBJNOTCONNECTED
                              : standard_->accLocation(Left, Top, Width, Height, Child);
}

HRESULT TextViewAccessible::accNavigate(LONG Direction, VARIANT Start, VARIANT* End) {
  return standard_ == nullptr ? CO_E_OBJNOTCONNECTED
                              : standard_->accNavigate(Direction, Start, End);
}

HRESULT TextViewAccessible::accHitTest(LONG Left, LONG Top, VARIANT* Child) {
  return standard_ == nullptr ? CO_E_OBJNOTCONNECTED : standard_->accHitTest(Left, Top, Child);
}

HRESULT TextViewAccessible::accDoDefaultAction(VARIANT Child) {
  return standard_ == nullptr ? CO_E_OBJNOTCONNECTED : standard_->accDoDefaultAction(Child);
}

}  // namespace textedit::win32
