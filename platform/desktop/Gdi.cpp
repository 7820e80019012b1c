/*
 * Brushes are kept in a mutex-guarded table from handle to colour, while the drawing calls turn a
 * device context into its PictureBox and paint there. FillRect looks its colour up by handle;
 * Rectangle and LineTo take theirs from the box. MoveToEx and LineTo share the box's current
 * position, so successive LineTo calls draw a connected path.
 */
#include "platform/desktop/Gdi.h"

#include <mutex>
#include <unordered_map>
#include <utility>

#include "platform/desktop/PictureBox.h"

namespace platform {
namespace {

struct BrushTable {
  std::mutex mutex;
  std::unordered_map<HGDIOBJ, COLORREF> brushes;
  // Handles count upwards and a deleted one is not put back, so a stale handle is not found
  // instead of naming a newer brush.
  HGDIOBJ next = 0x9000;
};

BrushTable& Brushes() {
  static BrushTable table;
  return table;
}

bool BrushColor(HBRUSH brush, COLORREF& color) {
  BrushTable& t = Brushes();
  std::lock_guard lock(t.mutex);
  auto it = t.brushes.find(brush);
  if (it == t.brushes.end()) return false;
  // The colour is copied out under the lock, so painting runs without holding the mutex.
  color = it->second;
  return true;
}

}  // namespace

HBRUSH CreateSolidBrush(COLORREF color) {
  BrushTable& t = Brushes();
  std::lock_guard lock(t.mutex);
  const HBRUSH handle = t.next++;
  t.brushes.emplace(handle, color);
  return handle;
}

BOOL DeleteObject(HGDIOBJ object) {
  BrushTable& t = Brushes();
  std::lock_guard lock(t.mutex);
  return t.brushes.erase(object) == 1 ? 1 : 0;
}

size_t GdiObjectCount() {
  BrushTable& t = Brushes();
  std::lock_guard lock(t.mutex);
  return t.brushes.size();
}

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  PictureBox* box = PictureBox::FromHDC(hdc);
  COLORREF color;
  if (box == nullptr || rect == nullptr || !BrushColor(brush, color)) return 0;
  box->PaintFill(rect->left, rect->top, rect->right, rect->bottom, color);
  return 1;
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  PictureBox* box = PictureBox::FromHDC(hdc);
  if (box == nullptr) return 0;
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  // An empty rectangle counts as success with nothing drawn.
  if (right - left < 1 || bottom - top < 1) return 1;
  // For corners (0, 0) and (10, 5) the interior covers x 1 to 8 and y 1 to 3, and the four
  // one-pixel strips below cover the rest.
  if (box->fillStyle() == PictureBox::FillStyle::Solid)
    box->PaintFill(left + 1, top + 1, right - 1, bottom - 1, box->FillColor());
  const COLORREF pen = box->ForeColor();
  box->PaintFill(left, top, right, top + 1, pen);
  box->PaintFill(left, bottom - 1, right, bottom, pen);
  box->PaintFill(left, top, left + 1, bottom, pen);
  box->PaintFill(right - 1, top, right, bottom, pen);
  return 1;
}

BOOL MoveToEx(HDC hdc, int x, int y, POINT* previous) {
  PictureBox* box = PictureBox::FromHDC(hdc);
  if (box == nullptr) return 0;
  if (previous != nullptr) *previous = box->dcPosition();
  box->setDcPosition({x, y});
  return 1;
}

BOOL LineTo(HDC hdc, int x, int y) {
  PictureBox* box = PictureBox::FromHDC(hdc);
  if (box == nullptr) return 0;
  const POINT from = box->dcPosition();
  box->PaintLine(from.x, from.y, x, y, box->ForeColor());
  box->setDcPosition({x, y});
  return 1;
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
  PictureBox* box = PictureBox::FromHDC(hdc);
  if (box == nullptr) return 0xFFFFFFFFu;
  const QImage& img = box->image();
  if (x < 0 || y < 0 || x >= img.width() || y >= img.height()) return 0xFFFFFFFFu;
  box->PaintPixel(x, y, color);
  // Dropping the top byte keeps a successful result distinct from the 0xFFFFFFFF that means
  // failure.
  return color & 0xFFFFFFu;
}

}  // namespace platform
