#pragma once

// A bitmap of 32-bit pixels, top row first, selected into a memory device
// context, for tests that read back what was drawn.

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelto::test {

class Canvas {
 public:
  // Compatible with Like, or with the screen when it is null.
  Canvas(int Width, int Height, HDC Like = nullptr)
      : width_(Width), height_(Height), dc_(CreateCompatibleDC(Like)) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = Width;
    info.bmiHeader.biHeight = -Height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
    if (bitmap_ != nullptr) old_ = SelectObject(dc_, bitmap_);
  }
  ~Canvas() {
    if (bitmap_ != nullptr) {
      SelectObject(dc_, old_);
      DeleteObject(bitmap_);
    }
    DeleteDC(dc_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  bool Ready() const { return bitmap_ != nullptr; }
  HDC Dc() const { return dc_; }
  RECT All() const { return RECT{0, 0, width_, height_}; }
  void Fill(int Brush) const {
    const RECT all = All();
    FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(Brush)));
  }
  // What GDI has drawn so far, as 0x00RRGGBB row by row.
  std::vector<std::uint32_t> Pixels() const {
    GdiFlush();
    const auto* first = static_cast<const std::uint32_t*>(bits_);
    return {first, first + static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_)};
  }

 private:
  int width_;
  int height_;
  HDC dc_;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  void* bits_ = nullptr;
};

}  // namespace kelto::test
