#pragma once
// A picture box: a widget that owns an image of its client area and paints it. Drawing goes
// straight into the image pixel by pixel, so the edge rules of rectangles and lines are exact;
// the GDI calls in platform/desktop/Gdi.h reach the image through the box's device-context handle.
#include <QImage>
#include <QWidget>

#include "platform/system/WinTypes.h"

namespace platform {

class PictureBox : public QWidget {
  Q_OBJECT

 public:
  enum class BorderStyle { None = 0, FixedSingle = 1 };  // FixedSingle: 2-pixel sunken frame
  enum class FillStyle { Solid = 0, Transparent = 1 };

  explicit PictureBox(QWidget* parent = nullptr);
  ~PictureBox() override;
  PictureBox(const PictureBox&) = delete;
  PictureBox& operator=(const PictureBox&) = delete;

  // The device context of the client area; valid for the life of the box, never reused.
  HDC hDC() const { return hdc_; }
  // The box behind a device context, or null when the handle is unknown or the box is gone.
  static PictureBox* FromHDC(HDC hdc);

  // Client area in pixels (the outer size less the frame); width() and height() stay the outer
  // size.
  double ScaleWidth() const;
  double ScaleHeight() const;

  // Colours are red + green * 256 + blue * 65536.
  COLORREF BackColor() const { return backColor_; }
  void setBackColor(COLORREF color);  // clears the picture to the new colour
  COLORREF ForeColor() const { return foreColor_; }  // the pen of lines and rectangle outlines
  void setForeColor(COLORREF color) { foreColor_ = color; }
  COLORREF FillColor() const { return fillColor_; }  // the interior of rectangles
  void setFillColor(COLORREF color) { fillColor_ = color; }
  FillStyle fillStyle() const { return fillStyle_; }
  void setFillStyle(FillStyle style) { fillStyle_ = style; }
  // With AutoRedraw the picture survives resizing; without it a resize clears it.
  bool AutoRedraw() const { return autoRedraw_; }
  void setAutoRedraw(bool on) { autoRedraw_ = on; }
  BorderStyle borderStyle() const { return borderStyle_; }
  void setBorderStyle(BorderStyle style);

  // Clears the picture to the background colour and moves the current point to (0, 0).
  void Cls();
  // Sets one pixel (coordinates rounded, halves to even); it becomes the current point.
  void PSet(double x, double y, COLORREF color);
  // Line in the pen colour from the current point to (x, y), without its end point; (x, y)
  // becomes the current point.
  void Line(double x, double y);
  // Line from (x1, y1) to (x2, y2) in `color`, without its end point.
  void Line(double x1, double y1, double x2, double y2, COLORREF color);
  double CurrentX() const { return currentX_; }
  double CurrentY() const { return currentY_; }

  // The client-area image (QImage::Format_RGB32), sized to the current client area.
  const QImage& image();
  // Colour of one pixel of the picture as red + green * 256 + blue * 65536.
  COLORREF Point(int x, int y);

  // Pixel primitives for the GDI layer. Everything is clipped to the picture; each schedules a
  // repaint, which happens once for all drawing done before control returns to the event loop,
  // and only when the picture differs from the one last sent to the screen.
  void PaintPixel(int x, int y, COLORREF color);
  // Fills left <= x < right, top <= y < bottom.
  void PaintFill(int left, int top, int right, int bottom, COLORREF color);
  // Bresenham line from (x0, y0) towards (x1, y1); the end point is not painted.
  void PaintLine(int x0, int y0, int x1, int y1, COLORREF color);

  // The position that MoveToEx and LineTo work from (separate from CurrentX/CurrentY).
  POINT dcPosition() const { return dcPosition_; }
  void setDcPosition(POINT p) { dcPosition_ = p; }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QImage& Surface();  // the image, resized to the client area first if needed
  void Changed();     // the picture was drawn on: check it against the screen soon
  void ShowChanges();


  HDC hdc_;
  QImage image_;
  COLORREF backColor_ = 0x000000;
  COLORREF foreColor_ = 0xFFFFFF;
  COLORREF fillColor_ = 0x000000;
  FillStyle fillStyle_ = FillStyle::Solid;
  bool autoRedraw_ = false;
  BorderStyle borderStyle_ = BorderStyle::FixedSingle;
  double currentX_ = 0;
  double currentY_ = 0;
  POINT dcPosition_{0, 0};
  QImage shown_;  // the picture as last sent to the screen (shares the image's data)
  bool checkPending_ = false;
};

// Nearest whole pixel, halves to even, pinned to the 32-bit range (0 for NaN).
int32_t NearestPixel(double v);

// Windows colour value to a Qt RGB value and back.
QRgb ToQRgb(COLORREF color);
COLORREF FromQRgb(QRgb rgb);

}  // namespace platform
