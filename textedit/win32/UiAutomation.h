#pragma once

// UI Automation for the Windows text area: what the cross compiler's
// headers lack (the text pattern's two interfaces, their enumerations and
// the identifiers used), declared here after Microsoft's documentation,
// and the functions of UIAutomationCore.dll, loaded at run time, so that
// the program starts on a system without it (before Windows XP SP2, or a
// Wine without the DLL) and only its screen-reader support is missing.

#include <windows.h>
// windows.h first.
#include <ole2.h>
#include <uiautomationclient.h>
#include <uiautomationcore.h>

namespace textedit::win32::uia {

// ---- the text pattern's enumerations (uiautomationcore.h of the SDK)

enum TextUnit : int {
  TextUnit_Character = 0,
  TextUnit_Format = 1,
  TextUnit_Word = 2,
  TextUnit_Line = 3,
  TextUnit_Paragraph = 4,
  TextUnit_Page = 5,
  TextUnit_Document = 6,
};

enum TextPatternRangeEndpoint : int {
  TextPatternRangeEndpoint_Start = 0,
  TextPatternRangeEndpoint_End = 1,
};

enum SupportedTextSelection : int {
  SupportedTextSelection_None = 0,
  SupportedTextSelection_Single = 1,
  SupportedTextSelection_Multiple = 2,
};

// A point in screen coordinates, as RangeFromPoint gets it.
struct UiaPoint {
  double x;
  double y;
};

// ---- identifiers the headers lack (uiautomationcoreapi.h, which has
// some, names a parameter "new" and is no C++)

// WM_GETOBJECT's object id for UI Automation's provider.
constexpr LONG kUiaRootObjectId = -25;
// What a provider whose element has gone answers (UIA_E_ELEMENTNOTAVAILABLE).
constexpr HRESULT kElementNotAvailable = static_cast<HRESULT>(0x80040201UL);

constexpr CONTROLTYPEID kEditControlTypeId = 50004;
constexpr CONTROLTYPEID kDocumentControlTypeId = 50030;
constexpr EVENTID kAutomationFocusChangedEventId = 20005;
constexpr EVENTID kTextSelectionChangedEventId = 20014;
constexpr EVENTID kTextChangedEventId = 20015;
constexpr TEXTATTRIBUTEID kIsReadOnlyAttributeId = 40015;

// ---- the text pattern's interfaces, in the SDK's order of methods

struct ITextRangeProvider;

// {5347AD7B-C355-46F8-AFF5-909033582F63}
constexpr IID kIID_ITextRangeProvider = {
    0x5347ad7b, 0xc355, 0x46f8, {0xaf, 0xf5, 0x90, 0x90, 0x33, 0x58, 0x2f, 0x63}};
// {3589C92C-63F3-4367-99BB-ADA653B77CF2}
constexpr IID kIID_ITextProvider = {
    0x3589c92c, 0x63f3, 0x4367, {0x99, 0xbb, 0xad, 0xa6, 0x53, 0xb7, 0x7c, 0xf2}};

// The method names are the interface's own (COM binds by slot, the names
// document which slot is which). A COM object goes with its last Release,
// never through a destructor of the interface, which IUnknown lacks.
// NOLINTBEGIN(readability-identifier-naming)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
struct ITextRangeProvider : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Clone(ITextRangeProvider** Result) = 0;
  virtual HRESULT STDMETHODCALLTYPE Compare(ITextRangeProvider* Range, BOOL* Result) = 0;
  virtual HRESULT STDMETHODCALLTYPE CompareEndpoints(TextPatternRangeEndpoint Endpoint,
                                                     ITextRangeProvider* Target,
                                                     TextPatternRangeEndpoint TargetEndpoint,
                                                     int* Result) = 0;
  virtual HRESULT STDMETHODCALLTYPE ExpandToEnclosingUnit(TextUnit Unit) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindAttribute(TEXTATTRIBUTEID Attribute, VARIANT Value,
                                                  BOOL Backward, ITextRangeProvider** Result) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindText(BSTR Text, BOOL Backward, BOOL IgnoreCase,
                                             ITextRangeProvider** Result) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAttributeValue(TEXTATTRIBUTEID Attribute,
                                                      VARIANT* Result) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBoundingRectangles(SAFEARRAY** Result) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetEnclosingElement(IRawElementProviderSimple** Result) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetText(int MaxLength, BSTR* Result) = 0;
  virtual HRESULT STDMETHODCALLTYPE Move(TextUnit Unit, int Count, int* Result) = 0;
  virtual HRESULT STDMETHODCALLTYPE MoveEndpointByUnit(TextPatternRangeEndpoint Endpoint,
                                                       TextUnit Unit, int Count, int* Result) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  MoveEndpointByRange(TextPatternRangeEndpoint Endpoint, ITextRangeProvider* Target,
                      TextPatternRangeEndpoint TargetEndpoint) = 0;
  virtual HRESULT STDMETHODCALLTYPE Select() = 0;
  virtual HRESULT STDMETHODCALLTYPE AddToSelection() = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveFromSelection() = 0;
  virtual HRESULT STDMETHODCALLTYPE ScrollIntoView(BOOL AlignToTop) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetChildren(SAFEARRAY** Result) = 0;
};

struct ITextProvider : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetSelection(SAFEARRAY** Result) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetVisibleRanges(SAFEARRAY** Result) = 0;
  virtual HRESULT STDMETHODCALLTYPE RangeFromChild(IRawElementProviderSimple* Child,
                                                   ITextRangeProvider** Result) = 0;
  virtual HRESULT STDMETHODCALLTYPE RangeFromPoint(UiaPoint Point, ITextRangeProvider** Result) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DocumentRange(ITextRangeProvider** Result) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_SupportedTextSelection(SupportedTextSelection* Result) = 0;
};
#pragma GCC diagnostic pop
// NOLINTEND(readability-identifier-naming)

// ---- UIAutomationCore.dll, loaded on first use

class Functions {
 public:
  // The process's one instance; the DLL is loaded the first time. (A test
  // program may define its own, on a module of its choice.)
  static const Functions& Get();
  // Loads Module (UIAutomationCore.dll by default); a module or a function
  // that is missing leaves the calls without effect.
  explicit Functions(const wchar_t* Module = L"uiautomationcore.dll");
  ~Functions();
  Functions(const Functions&) = delete;
  Functions& operator=(const Functions&) = delete;

  // Whether the module and the functions a provider needs are there.
  bool Available() const { return return_provider_ != nullptr && host_provider_ != nullptr; }

  // UiaReturnRawElementProvider: the answer to WM_GETOBJECT; 0 without UI Automation.
  LRESULT ReturnRawElementProvider(HWND Window, WPARAM WParam, LPARAM LParam,
                                   IRawElementProviderSimple* Provider) const;
  // UiaHostProviderFromHwnd: the system's provider for the window itself.
  HRESULT HostProviderFromHwnd(HWND Window, IRawElementProviderSimple** Provider) const;
  // UiaRaiseAutomationEvent; nothing without UI Automation.
  HRESULT RaiseAutomationEvent(IRawElementProviderSimple* Provider, EVENTID Event) const;
  // UiaClientsAreListening: whether raising events is worth it.
  bool ClientsAreListening() const;
  // UiaDisconnectProvider (Windows 8 and later): clients let go of a
  // provider whose window goes.
  HRESULT DisconnectProvider(IRawElementProviderSimple* Provider) const;
  // UiaGetReservedNotSupportedValue: what an attribute that the text does
  // not have answers.
  HRESULT ReservedNotSupportedValue(IUnknown** Value) const;

 private:
  using ReturnProvider = LRESULT(WINAPI*)(HWND, WPARAM, LPARAM, IRawElementProviderSimple*);
  using HostProvider = HRESULT(WINAPI*)(HWND, IRawElementProviderSimple**);
  using RaiseEvent = HRESULT(WINAPI*)(IRawElementProviderSimple*, EVENTID);
  using Listening = BOOL(WINAPI*)();
  using Disconnect = HRESULT(WINAPI*)(IRawElementProviderSimple*);
  using NotSupported = HRESULT(WINAPI*)(IUnknown**);

  HMODULE module_ = nullptr;
  ReturnProvider return_provider_ = nullptr;
  HostProvider host_provider_ = nullptr;
  RaiseEvent raise_event_ = nullptr;
  Listening listening_ = nullptr;
  Disconnect disconnect_ = nullptr;
  NotSupported not_supported_ = nullptr;
};

}  // namespace textedit::win32::uia
