#pragma once
// Drawing calls on a picture box's device context (platform/desktop/PictureBox.h), with the pixel rules
// of the desktop GDI: FillRect and Rectangle leave out the right and bottom edges, LineTo leaves
// out its end point. Colours are red + green * 256 + blue * 65536. Call on the UI thread.
#include <cstddef>

#include "platform/system/WinTypes.h"

namespace platform {

// A solid brush in a handle table (never handle 0); DeleteObject frees it.
HBRUSH CreateSolidBrush(COLORREF color);
// Frees a brush; false for an unknown handle.
BOOL DeleteObject(HGDIOBJ object);
// Fills left <= x < right, top <= y < bottom; 0 for an unknown context or brush.
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);
// Outline in the box's pen colour, interior in its fill colour (when the fill is solid), over
// left <= x < right, top <= y < bottom. Swapped corners are put in order first.
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
// Moves the context's current position; the previous one goes to `previous` when given.
BOOL MoveToEx(HDC hdc, int x, int y, POINT* previous);
// Line in the pen colour from the current position to (x, y), without (x, y) itself, which
// becomes the current position.
BOOL LineTo(HDC hdc, int x, int y);
// Sets one pixel; returns the colour set, or 0xFFFFFFFF when the pixel lies outside.
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color);

// Number of live brushes (a leak shows here).
size_t GdiObjectCount();

// Owns a GDI object and deletes it when it goes out of scope.
class GdiObject {
 public:
  explicit GdiObject(HGDIOBJ handle = 0) : handle_(handle) {}
  ~GdiObject() { reset(); }
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;
  GdiObject(GdiObject&& other) noexcept : handle_(other.handle_) { other.handle_ = 0; }
  GdiObject& operator=(GdiObject&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = other.handle_;
      other.handle_ = 0;
    }
    return *this;
  }
  HGDIOBJ get() const { return handle_; }
  void reset() {
    if (handle_ != 0) DeleteObject(handle_);
    handle_ = 0;
  }

 private:
  HGDIOBJ handle_;
};

}  // namespace platform
