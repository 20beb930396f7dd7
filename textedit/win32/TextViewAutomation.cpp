#include "TextViewAutomation.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <deque>
#include <new>
#include <string>
#include <vector>

#include "Document.h"

namespace textedit::win32 {
namespace {

using uia::ITextRangeProvider;
using uia::TextPatternRangeEndpoint;
using uia::TextUnit;

constexpr HRESULT kInvalidOperation = static_cast<HRESULT>(0x80131509UL);

// Answered by this text area's ranges alone: a range that a client hands
// back is asked for it before it is taken for one of ours, since it may be
// another provider's.
// {E89E077A-6EC4-4CD4-8FAC-2384BE982055}
constexpr IID kIID_OwnRange = {
    0xe89e077a, 0x6ec4, 0x4cd4, {0x8f, 0xac, 0x23, 0x84, 0xbe, 0x98, 0x20, 0x55}};

// Runs a call of a client: what it throws (the layout or a copy of the text
// short of memory) becomes its error code, as nothing may pass through COM.
template <class Call>
HRESULT Guarded(Call Run) noexcept {
  try {
    return Run();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

// A SAFEARRAY of doubles, four for each rectangle (left, top, width,
// height), as UI Automation takes rectangles.
SAFEARRAY* RectanglesOf(const RECT* Rects, std::size_t Count, POINT Origin) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(Count) * 4U);
  if (array == nullptr || Count == 0) return array;
  double* out = nullptr;
  if (FAILED(SafeArrayAccessData(array, reinterpret_cast<void**>(&out)))) {
    SafeArrayDestroy(array);
    return nullptr;
  }
  for (const RECT* rect = Rects; rect != Rects + Count; ++rect) {
    *out++ = rect->left + Origin.x;
    *out++ = rect->top + Origin.y;
    *out++ = rect->right - rect->left;
    *out++ = rect->bottom - rect->top;
  }
  SafeArrayUnaccessData(array);
  return array;
}

// The units a range moves by; those the text area has no own notion of
// count as the next larger one (a format run as a word, a page as the
// document).
TextUnit Supported(TextUnit Unit) {
  if (Unit == uia::TextUnit_Format) return uia::TextUnit_Word;
  if (Unit == uia::TextUnit_Page) return uia::TextUnit_Document;
  return Unit;
}

// The start of the unit that holds Pos.
std::ptrdiff_t UnitStart(const AutomationSource& View, std::ptrdiff_t Pos, TextUnit Unit) {
  const Document& text = View.Content();
  const std::ptrdiff_t size = text.Size();
  Pos = text.ClampCaret(std::clamp<std::ptrdiff_t>(Pos, 0, size));
  switch (Supported(Unit)) {
    case uia::TextUnit_Character:
      return Pos;
    case uia::TextUnit_Word:
      return Pos >= size ? text.PreviousWord(size) : text.PreviousWord(text.NextWord(Pos));
    case uia::TextUnit_Line:
      return View.LineAround(Pos).first;
    case uia::TextUnit_Paragraph:
      return text.Buffer().ParagraphStart(text.Buffer().ParagraphOf(Pos));
    default:
      return 0;
  }
}

// The start of the unit after the one that holds Pos (the text's end after the last).
std::ptrdiff_t NextStart(const AutomationSource& View, std::ptrdiff_t Pos, TextUnit Unit) {
  const Document& text = View.Content();
  const std::ptrdiff_t size = text.Size();
  if (Pos >= size) return size;
  switch (Supported(Unit)) {
    case uia::TextUnit_Character:
      return text.NextCharacter(Pos);
    case uia::TextUnit_Word:
      return text.NextWord(Pos);
    case uia::TextUnit_Line: {
      std::ptrdiff_t end = View.LineAround(Pos).second;
      // Behind the line break that ends it, if one does.
      if (end < size && TextBuffer::IsBreakChar(text.Buffer().At(end))) {
        end +=
            text.Buffer().At(end) == u'\r' && end + 1 < size && text.Buffer().At(end + 1) == u'\n'
                ? 2
                : 1;
      }
      return std::max(end, Pos + 1);
    }
    case uia::TextUnit_Paragraph: {
      const std::ptrdiff_t next = text.Buffer().ParagraphOf(Pos) + 1;
      return next < text.Buffer().ParagraphCount() ? text.Buffer().ParagraphStart(next) : size;
    }
    default:
      return size;
  }
}

// The start of the unit before Pos: of the one that holds it, unless Pos
// starts a unit, then of the one before.
std::ptrdiff_t PreviousStart(const AutomationSource& View, std::ptrdiff_t Pos, TextUnit Unit) {
  if (Pos <= 0) return 0;
  const std::ptrdiff_t start = UnitStart(View, Pos, Unit);
  return start < Pos ? start : UnitStart(View, Pos - 1, Unit);
}

// Moves Pos by Count units (to unit starts), as far as the text allows;
// Moved: how many it moved.
std::ptrdiff_t Step(const AutomationSource& View, std::ptrdiff_t Pos, TextUnit Unit, int Count,
                    int& Moved) {
  Moved = 0;
  const std::ptrdiff_t size = View.Content().Size();
  for (; Count > 0 && Pos < size; --Count, ++Moved) Pos = NextStart(View, Pos, Unit);
  for (; Count < 0 && Pos > 0; ++Count, --Moved) Pos = PreviousStart(View, Pos, Unit);
  return Pos;
}

SAFEARRAY* ArrayOf(IUnknown* Only) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_UNKNOWN, 0, Only == nullptr ? 0 : 1);
  if (array == nullptr || Only == nullptr) return array;
  LONG index = 0;
  SafeArrayPutElement(array, &index, Only);
  return array;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
// NOLINTBEGIN(readability-identifier-naming): the interface's own names.
// A span [start, end) of the text; its owner stays while it does.
class TextRange final : public ITextRangeProvider {
 public:
  TextRange(TextViewAutomation* Owner, std::ptrdiff_t Start, std::ptrdiff_t End)
      : owner_(Owner), start_(Start), end_(std::max(Start, End)) {
    owner_->AddRef();
  }
  TextRange(const TextRange&) = delete;
  TextRange& operator=(const TextRange&) = delete;

  std::ptrdiff_t Start() const { return start_; }
  std::ptrdiff_t End() const { return end_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID Iid, void** Out) override {
    if (Out == nullptr) return E_POINTER;
    if (Iid == IID_IUnknown || Iid == uia::kIID_ITextRangeProvider || Iid == kIID_OwnRange) {
      *Out = static_cast<ITextRangeProvider*>(this);
      AddRef();
      return S_OK;
    }
    *Out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    return static_cast<ULONG>(InterlockedIncrement(&references_));
  }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  HRESULT STDMETHODCALLTYPE Clone(ITextRangeProvider** Result) override {
    return Make(start_, end_, Result);
  }
  HRESULT STDMETHODCALLTYPE Compare(ITextRangeProvider* Range, BOOL* Result) override {
    if (Range == nullptr || Result == nullptr) return E_INVALIDARG;
    const TextRange* other = Own(Range);
    *Result = other != nullptr && other->start_ == start_ && other->end_ == end_ ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CompareEndpoints(TextPatternRangeEndpoint Endpoint,
                                             ITextRangeProvider* Target,
                                             TextPatternRangeEndpoint TargetEndpoint,
                                             int* Result) override {
    const TextRange* other = Own(Target);
    if (other == nullptr || Result == nullptr) return E_INVALIDARG;
    const std::ptrdiff_t difference = At(Endpoint) - other->At(TargetEndpoint);
    *Result = static_cast<int>(std::clamp<std::ptrdiff_t>(difference, INT_MIN, INT_MAX));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ExpandToEnclosingUnit(TextUnit Unit) override {
    const AutomationSource* view = Live();
    if (view == nullptr) return uia::kElementNotAvailable;
    return Guarded([&] {
      if (Supported(Unit) == uia::TextUnit_Document) {
        start_ = 0;
        end_ = view->Content().Size();
        return S_OK;
      }
      const std::ptrdiff_t start = UnitStart(*view, start_, Unit);
      end_ = NextStart(*view, start, Unit);
      start_ = start;
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE FindAttribute(TEXTATTRIBUTEID /*Attribute*/, VARIANT /*Value*/,
                                          BOOL /*Backward*/, ITextRangeProvider** Result) override {
    if (Result == nullptr) return E_INVALIDARG;
    *Result = nullptr;
    return Live() == nullptr ? uia::kElementNotAvailable : S_OK;
  }
  HRESULT STDMETHODCALLTYPE FindText(BSTR Text, BOOL Backward, BOOL IgnoreCase,
                                     ITextRangeProvider** Result) override {
    if (Result == nullptr || Text == nullptr) return E_INVALIDARG;
    *Result = nullptr;
    const AutomationSource* view = Live();
    if (view == nullptr) return uia::kElementNotAvailable;
    return Guarded([&] {
      std::u16string haystack = view->Content().Buffer().Mid(start_, end_ - start_);
      std::u16string needle(reinterpret_cast<const char16_t*>(Text), SysStringLen(Text));
      if (needle.empty()) return S_OK;
      if (IgnoreCase != FALSE) {
        CharLowerBuffW(reinterpret_cast<wchar_t*>(haystack.data()),
                       static_cast<DWORD>(haystack.size()));
        CharLowerBuffW(reinterpret_cast<wchar_t*>(needle.data()),
                       static_cast<DWORD>(needle.size()));
      }
      const std::size_t found = Backward != FALSE ? haystack.rfind(needle) : haystack.find(needle);
      if (found == std::u16string::npos) return S_OK;
      const std::ptrdiff_t at = start_ + static_cast<std::ptrdiff_t>(found);
      return Make(at, at + static_cast<std::ptrdiff_t>(needle.size()), Result);
    });
  }
  HRESULT STDMETHODCALLTYPE GetAttributeValue(TEXTATTRIBUTEID Attribute, VARIANT* Result) override {
    if (Result == nullptr) return E_INVALIDARG;
    VariantInit(Result);
    const AutomationSource* view = Live();
    if (view == nullptr) return uia::kElementNotAvailable;
    if (Attribute == uia::kIsReadOnlyAttributeId) {
      Result->vt = VT_BOOL;
      Result->boolVal = view->Content().ReadOnly() ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    }
    IUnknown* not_supported = nullptr;
    if (SUCCEEDED(uia::Functions::Get().ReservedNotSupportedValue(&not_supported))) {
      Result->vt = VT_UNKNOWN;
      Result->punkVal = not_supported;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetBoundingRectangles(SAFEARRAY** Result) override {
    if (Result == nullptr) return E_INVALIDARG;
    *Result = nullptr;
    AutomationSource* view = Live();
    if (view == nullptr) return uia::kElementNotAvailable;
    return Guarded([&] {
      // A hidden text area shows no line.
      std::vector<RECT> lines;
      if (IsWindowVisible(owner_->Window()) != FALSE) lines = view->LineRects(start_, end_);
      POINT origin{0, 0};
      ClientToScreen(owner_->Window(), &origin);
      *Result = RectanglesOf(lines.data(), lines.size(), origin);
      return *Result == nullptr ? E_OUTOFMEMORY : S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE GetEnclosingElement(IRawElementProviderSimple** Result) override {
    if (Result == nullptr) return E_INVALIDARG;
    *Result = owner_;
    owner_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetText(int MaxLength, BSTR* Result) override {
    if (Result == nullptr) return E_INVALIDARG;
    *Result = nullptr;
    const AutomationSource* view = Live();
    if (view == nullptr) return uia::kElementNotAvailable;
    std::ptrdiff_t length = end_ - start_;
    if (MaxLength >= 0) length = std::min<std::ptrdiff_t>(length, MaxLength);
    // Straight from the text's two pieces into the string, without a copy between.
    const TextBuffer::Pieces pieces = view->Content().Buffer().Span(start_, length);
    *Result = SysAllocStringLen(nullptr, static_cast<UINT>(length));
    if (*Result == nullptr) return E_OUTOFMEMORY;
    std::char_traits<wchar_t>::copy(*Result, reinterpret_cast<const wchar_t*>(pieces.First.data()),
                                    pieces.First.size());
    std::char_traits<wchar_t>::copy(*Result + pieces.First.size(),
                                    reinterpret_cast<const wchar_t*>(pieces.Second.data()),
                                    pieces.Second.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Move(TextUnit Unit, int Count, int* Result) override {
    if (Result == nullptr) return E_INVALIDARG;
    const AutomationSource* view = Live();
    if (view == nullptr) return uia::kElementNotAvailable;
    return Guarded([&] {
      const bool degenerate = start_ == end_;
      std::ptrdiff_t pos = UnitStart(*view, start_, Unit);
      pos = Step(*view, pos, Unit, Count, *Result);
      end_ = degenerate ? pos : NextStart(*view, pos, Unit);
      start_ = pos;
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE MoveEndpointByUnit(TextPatternRangeEndpoint Endpoint, TextUnit Unit,
                                               int Count, int* Result) override {
    if (Result == nullptr) return E_INVALIDARG;
    const AutomationSource* view = Live();
    if (view == nullptr) return uia::kElementNotAvailable;
    return Guarded([&] {
      Set(Endpoint, Step(*view, At(Endpoint), Unit, Count, *Result));
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE MoveEndpointByRange(TextPatternRangeEndpoint Endpoint,
                                                ITextRangeProvider* Target,
                                                TextPatternRangeEndpoint TargetEndpoint) override {
    const TextRange* other = Own(Target);
    if (other == nullptr) return E_INVALIDARG;
    Set(Endpoint, other->At(TargetEndpoint));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Select() override {
    AutomationSource* view = Live();
    if (view == nullptr) return uia::kElementNotAvailable;
    return Guarded([&] {
      view->SelectFromOutside(start_, end_);
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE AddToSelection() override { return kInvalidOperation; }
  HRESULT STDMETHODCALLTYPE RemoveFromSelection() override { return kInvalidOperation; }
  HRESULT STDMETHODCALLTYPE ScrollIntoView(BOOL AlignToTop) override {
    AutomationSource* view = Live();
    if (view == nullptr) return uia::kElementNotAvailable;
    return Guarded([&] {
      view->ShowRange(start_, end_, AlignToTop != FALSE);
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE GetChildren(SAFEARRAY** Result) override {
    if (Result == nullptr) return E_INVALIDARG;
    *Result = ArrayOf(nullptr);
    return *Result == nullptr ? E_OUTOFMEMORY : S_OK;
  }

 private:
  ~TextRange() { owner_->Release(); }

  // The text area, or none once its window has gone.
  AutomationSource* Live() const {
    AutomationSource* view = owner_->View();
    if (view == nullptr) return nullptr;
    // Edits since the range was made may have shortened the text.
    const std::ptrdiff_t size = view->Content().Size();
    start_ = std::min(start_, size);
    end_ = std::min(end_, size);
    return view;
  }
  // Ranges of this text area are ours; any other is refused.
  const TextRange* Own(ITextRangeProvider* Range) const {
    void* own = nullptr;
    if (Range == nullptr || FAILED(Range->QueryInterface(kIID_OwnRange, &own))) return nullptr;
    auto* answer = static_cast<ITextRangeProvider*>(own);
    answer->Release();  // the caller's reference keeps it
    const auto* other = static_cast<const TextRange*>(answer);
    return other->owner_ == owner_ ? other : nullptr;
  }
  std::ptrdiff_t At(TextPatternRangeEndpoint Endpoint) const {
    return Endpoint == uia::TextPatternRangeEndpoint_Start ? start_ : end_;
  }
  // One endpoint moved; the other follows when they would cross.
  void Set(TextPatternRangeEndpoint Endpoint, std::ptrdiff_t Pos) {
    if (Endpoint == uia::TextPatternRangeEndpoint_Start) {
      start_ = Pos;
      end_ = std::max(end_, Pos);
    } else {
      end_ = Pos;
      start_ = std::min(start_, Pos);
    }
  }
  HRESULT Make(std::ptrdiff_t Start, std::ptrdiff_t End, ITextRangeProvider** Result) const {
    if (Result == nullptr) return E_INVALIDARG;
    *Result = nullptr;
    return Guarded([&] {
      *Result = new TextRange(owner_, Start, End);
      return S_OK;
    });
  }

  LONG references_ = 1;
  TextViewAutomation* owner_;
  mutable std::ptrdiff_t start_;
  mutable std::ptrdiff_t end_;
};
// NOLINTEND(readability-identifier-naming)
#pragma GCC diagnostic pop

HRESULT NewRange(TextViewAutomation* Owner, std::ptrdiff_t Start, std::ptrdiff_t End,
                 ITextRangeProvider** Result) {
  if (Result == nullptr) return E_INVALIDARG;
  *Result = nullptr;
  if (Owner->View() == nullptr) return uia::kElementNotAvailable;
  return Guarded([&] {
    *Result = new TextRange(Owner, Start, End);
    return S_OK;
  });
}

}  // namespace

TextViewAutomation* TextViewAutomation::Create(HWND Window, AutomationSource& View) {
  return new TextViewAutomation(Window, View);
}

HRESULT TextViewAutomation::QueryInterface(REFIID Iid, void** Out) {
  if (Out == nullptr) return E_POINTER;
  if (Iid == IID_IUnknown || Iid == IID_IRawElementProviderSimple) {
    *Out = static_cast<IRawElementProviderSimple*>(this);
  } else if (Iid == uia::kIID_ITextProvider) {
    *Out = static_cast<uia::ITextProvider*>(this);
  } else {
    *Out = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG TextViewAutomation::AddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&references_));
}

ULONG TextViewAutomation::Release() {
  const LONG left = InterlockedDecrement(&references_);
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT TextViewAutomation::get_ProviderOptions(ProviderOptions* Options) {
  if (Options == nullptr) return E_INVALIDARG;
  *Options = ProviderOptions_ServerSideProvider;
  return S_OK;
}

HRESULT TextViewAutomation::GetPatternProvider(PATTERNID Pattern, IUnknown** Out) {
  if (Out == nullptr) return E_INVALIDARG;
  *Out = nullptr;
  if (view_ == nullptr) return uia::kElementNotAvailable;
  if (Pattern == UIA_TextPatternId) {
    *Out = static_cast<uia::ITextProvider*>(this);
    AddRef();
  }
  return S_OK;
}

HRESULT TextViewAutomation::GetPropertyValue(PROPERTYID Property, VARIANT* Value) {
  if (Value == nullptr) return E_INVALIDARG;
  VariantInit(Value);
  if (view_ == nullptr) return uia::kElementNotAvailable;
  const auto set_bool = [Value](bool On) {
    Value->vt = VT_BOOL;
    Value->boolVal = On ? VARIANT_TRUE : VARIANT_FALSE;
  };
  switch (Property) {
    case UIA_ControlTypePropertyId:
      Value->vt = VT_I4;
      Value->lVal = uia::kEditControlTypeId;
      break;
    case UIA_IsKeyboardFocusablePropertyId:
      set_bool(true);
      break;
    case UIA_HasKeyboardFocusPropertyId:
      set_bool(GetFocus() == window_);
      break;
    case UIA_IsTextPatternAvailablePropertyId:
      set_bool(true);
      break;
    case UIA_ValueIsReadOnlyPropertyId:
      set_bool(view_->Content().ReadOnly());
      break;
    case UIA_NamePropertyId:
      // Its own name, as on Linux: the window's text is the content.
      Value->vt = VT_BSTR;
      Value->bstrVal = SysAllocString(L"Text");
      if (Value->bstrVal == nullptr) {
        Value->vt = VT_EMPTY;
        return E_OUTOFMEMORY;
      }
      break;
    case UIA_BoundingRectanglePropertyId: {
      RECT bounds{};
      GetWindowRect(window_, &bounds);
      SAFEARRAY* rectangle = RectanglesOf(&bounds, 1, POINT{0, 0});
      if (rectangle == nullptr) return E_OUTOFMEMORY;
      Value->vt = VT_R8 | VT_ARRAY;
      Value->parray = rectangle;
      break;
    }
    default:
      break;
  }
  return S_OK;
}

HRESULT TextViewAutomation::get_HostRawElementProvider(IRawElementProviderSimple** Host) {
  if (Host == nullptr) return E_INVALIDARG;
  *Host = nullptr;
  if (view_ == nullptr) return uia::kElementNotAvailable;
  return uia::Functions::Get().HostProviderFromHwnd(window_, Host);
}

HRESULT TextViewAutomation::GetSelection(SAFEARRAY** Ranges) {
  if (Ranges == nullptr) return E_INVALIDARG;
  *Ranges = nullptr;
  if (view_ == nullptr) return uia::kElementNotAvailable;
  ITextRangeProvider* range = nullptr;
  const HRESULT made =
      NewRange(this, view_->Content().SelectionStart(), view_->Content().SelectionEnd(), &range);
  if (FAILED(made)) return made;
  *Ranges = ArrayOf(range);
  range->Release();
  return *Ranges == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT TextViewAutomation::GetVisibleRanges(SAFEARRAY** Ranges) {
  if (Ranges == nullptr) return E_INVALIDARG;
  *Ranges = nullptr;
  if (view_ == nullptr) return uia::kElementNotAvailable;
  return Guarded([&] {
    // One range, from the first line shown to the end of the last.
    const std::vector<std::ptrdiff_t> starts = view_->VisibleLineStarts();
    const std::ptrdiff_t start = starts.empty() ? 0 : starts.front();
    const std::ptrdiff_t end = starts.empty() ? 0 : view_->LineAround(starts.back()).second;
    ITextRangeProvider* range = nullptr;
    const HRESULT made = NewRange(this, start, end, &range);
    if (FAILED(made)) return made;
    *Ranges = ArrayOf(range);
    range->Release();
    return *Ranges == nullptr ? E_OUTOFMEMORY : S_OK;
  });
}

HRESULT TextViewAutomation::RangeFromChild(IRawElementProviderSimple* /*Child*/,
                                           ITextRangeProvider** Range) {
  if (Range != nullptr) *Range = nullptr;
  // The text area has no children.
  return E_INVALIDARG;
}

HRESULT TextViewAutomation::RangeFromPoint(uia::UiaPoint Point, ITextRangeProvider** Range) {
  if (Range == nullptr) return E_INVALIDARG;
  *Range = nullptr;
  if (view_ == nullptr) return uia::kElementNotAvailable;
  // Only a point on the text area: the nearest position of the text shown there.
  RECT bounds{};
  GetWindowRect(window_, &bounds);
  POINT at{static_cast<LONG>(std::floor(Point.x)), static_cast<LONG>(std::floor(Point.y))};
  if (PtInRect(&bounds, at) == FALSE) return E_INVALIDARG;
  ScreenToClient(window_, &at);
  return Guarded([&] {
    const std::ptrdiff_t pos = view_->PositionFor(at);
    return NewRange(this, pos, pos, Range);
  });
}

HRESULT TextViewAutomation::get_DocumentRange(ITextRangeProvider** Range) {
  if (Range == nullptr) return E_INVALIDARG;
  *Range = nullptr;
  if (view_ == nullptr) return uia::kElementNotAvailable;
  return NewRange(this, 0, view_->Content().Size(), Range);
}

HRESULT TextViewAutomation::get_SupportedTextSelection(uia::SupportedTextSelection* Kind) {
  if (Kind == nullptr) return E_INVALIDARG;
  *Kind = uia::SupportedTextSelection_Single;
  return S_OK;
}

}  // namespace textedit::win32
