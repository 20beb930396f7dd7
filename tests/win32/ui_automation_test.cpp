// UI Automation's functions, loaded at run time: under Wine they are there
// and hand a provider to a client; without the DLL every call is harmless.

#include <gtest/gtest.h>

#include "UiAutomation.h"

namespace {

using textedit::win32::uia::Functions;
using textedit::win32::uia::kUiaRootObjectId;

// A window of the test's own, gone with its holder.
class Window {
 public:
  Window()
      : handle_(CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                nullptr, GetModuleHandleW(nullptr), nullptr)) {}
  ~Window() { DestroyWindow(handle_); }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  HWND Handle() const { return handle_; }

 private:
  HWND handle_;
};

// The least provider: counts its references (and lives on the stack, so
// it has no destructor of its own to call).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class Provider final : public IRawElementProviderSimple {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID Iid, void** Out) override {
    if (Iid != IID_IUnknown && Iid != IID_IRawElementProviderSimple) {
      *Out = nullptr;
      return E_NOINTERFACE;
    }
    *Out = static_cast<IRawElementProviderSimple*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override { return --references_; }
  HRESULT STDMETHODCALLTYPE get_ProviderOptions(ProviderOptions* Out) override {
    *Out = ProviderOptions_ServerSideProvider;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPatternProvider(PATTERNID /*Pattern*/, IUnknown** Out) override {
    *Out = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPropertyValue(PROPERTYID /*Property*/, VARIANT* Out) override {
    Out->vt = VT_EMPTY;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HostRawElementProvider(IRawElementProviderSimple** Out) override {
    *Out = nullptr;
    return S_OK;
  }
  ULONG References() const { return references_; }

 private:
  ULONG references_ = 1;
};
#pragma GCC diagnostic pop

class UiAutomationTest : public ::testing::Test {
 public:
  UiAutomationTest(const UiAutomationTest&) = delete;
  UiAutomationTest& operator=(const UiAutomationTest&) = delete;

 protected:
  UiAutomationTest() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  ~UiAutomationTest() override { CoUninitialize(); }
};

TEST_F(UiAutomationTest, TheSystemsFunctionsAreFoundAndServeAProvider) {
  const Functions& uia = Functions::Get();
  ASSERT_TRUE(uia.Available());
  const Window window;
  IRawElementProviderSimple* host = nullptr;
  ASSERT_EQ(uia.HostProviderFromHwnd(window.Handle(), &host), S_OK);
  ASSERT_NE(host, nullptr);
  host->Release();

  Provider provider;
  const LRESULT answer =
      uia.ReturnRawElementProvider(window.Handle(), 0, kUiaRootObjectId, &provider);
  EXPECT_NE(answer, 0);
  // The answer holds the provider until a client takes it or it expires.
  EXPECT_GT(provider.References(), 1U);
  EXPECT_EQ(uia.RaiseAutomationEvent(&provider, textedit::win32::uia::kTextChangedEventId), S_OK);
}

TEST_F(UiAutomationTest, WithoutTheDllEveryCallIsHarmless) {
  const Functions uia(L"kelto-gibt-es-nicht.dll");
  EXPECT_FALSE(uia.Available());
  EXPECT_FALSE(uia.ClientsAreListening());
  const Window window;
  Provider provider;
  EXPECT_EQ(uia.ReturnRawElementProvider(window.Handle(), 0, kUiaRootObjectId, &provider), 0);
  EXPECT_EQ(provider.References(), 1U);
  IRawElementProviderSimple* host = &provider;
  EXPECT_EQ(uia.HostProviderFromHwnd(window.Handle(), &host), E_NOTIMPL);
  EXPECT_EQ(host, nullptr);
  EXPECT_EQ(uia.RaiseAutomationEvent(&provider, textedit::win32::uia::kTextChangedEventId), S_OK);
}

}  // namespace
