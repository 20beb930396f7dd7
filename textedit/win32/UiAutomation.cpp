#include "UiAutomation.h"

namespace textedit::win32::uia {
namespace {

// GetProcAddress's FARPROC to the function's own type, through the one
// function pointer type that converts to any without a warning.
template <class Function>
Function Find(HMODULE Module, const char* Name) {
  if (Module == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(Module, Name)));
}

}  // namespace

Functions::Functions(const wchar_t* Module)
    // Only from the system's folder, never from beside the program.
    : module_(LoadLibraryExW(Module, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
  if (module_ == nullptr && GetLastError() == ERROR_INVALID_PARAMETER) {
    // Systems before KB2533623 know no search flags; a bare name is then
    // looked up in the system folders before the program's own.
    module_ = LoadLibraryW(Module);
  }
  return_provider_ = Find<ReturnProvider>(module_, "UiaReturnRawElementProvider");
  host_provider_ = Find<HostProvider>(module_, "UiaHostProviderFromHwnd");
  raise_event_ = Find<RaiseEvent>(module_, "UiaRaiseAutomationEvent");
  listening_ = Find<Listening>(module_, "UiaClientsAreListening");
  disconnect_ = Find<Disconnect>(module_, "UiaDisconnectProvider");
  not_supported_ = Find<NotSupported>(module_, "UiaGetReservedNotSupportedValue");
}

Functions::~Functions() {
  if (module_ != nullptr) FreeLibrary(module_);
}

LRESULT Functions::ReturnRawElementProvider(HWND Window, WPARAM WParam, LPARAM LParam,
                                            IRawElementProviderSimple* Provider) const {
  return return_provider_ == nullptr ? 0 : return_provider_(Window, WParam, LParam, Provider);
}

HRESULT Functions::HostProviderFromHwnd(HWND Window, IRawElementProviderSimple** Provider) const {
  if (Provider == nullptr) return E_INVALIDARG;
  *Provider = nullptr;
  return host_provider_ == nullptr ? E_NOTIMPL : host_provider_(Window, Provider);
}

HRESULT Functions::RaiseAutomationEvent(IRawElementProviderSimple* Provider, EVENTID Event) const {
  return raise_event_ == nullptr ? S_OK : raise_event_(Provider, Event);
}

bool Functions::ClientsAreListening() const {
  return listening_ != nullptr && listening_() != FALSE;
}

HRESULT Functions::DisconnectProvider(IRawElementProviderSimple* Provider) const {
  return disconnect_ == nullptr ? S_OK : disconnect_(Provider);
}

HRESULT Functions::ReservedNotSupportedValue(IUnknown** Value) const {
  if (Value == nullptr) return E_INVALIDARG;
  *Value = nullptr;
  return not_supported_ == nullptr ? E_NOTIMPL : not_supported_(Value);
}

}  // namespace textedit::win32::uia
