// The class library's graphics: colour values (0x00BBGGRR, system colours as 0xFF000000 plus an
// index, clNone), fonts, brushes and pens, the canvas that draws into a device context or a
// bitmap, the graphic base class, and 24- or 32-bit bitmaps with row memory and a change
// notification.
#pragma once

#include "platform/ui/Types.h"
#include "platform/vcl/SysUtils.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct _cairo cairo_t;

namespace vcl {

using TColor = int32_t;

constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;
constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clNavy = 0x800000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clWhite = 0xFFFFFF;

// System colours: the index of the system's colour table in the low byte.
constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000u);
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clBtnShadow = clSystemColor | 16;
constexpr TColor clGrayText = clSystemColor | 17;
constexpr TColor clBtnText = clSystemColor | 18;
constexpr TColor clBtnHighlight = clSystemColor | 20;
constexpr TColor cl3DDkShadow = clSystemColor | 21;
constexpr TColor cl3DLight = clSystemColor | 22;
constexpr TColor clInfoBk = clSystemColor | 24;

// The RGB value of a colour: a system colour becomes its current value (a classic light grey
// scheme here); clNone and clDefault give black.
ui::COLORREF ColorToRGB(TColor color);

struct TPoint {
  int X = 0;
  int Y = 0;
};

struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool Contains(TPoint p) const { return p.X >= Left && p.X < Right && p.Y >= Top && p.Y < Bottom; }
};
inline TRect Rect(int left, int top, int right, int bottom) {
  return {left, top, right, bottom};
}
inline TRect Bounds(int left, int top, int width, int height) {
  return {left, top, left + width, top + height};
}

using TNotifyEvent = std::function<void(TObject* Sender)>;

enum TFontStyle { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = unsigned;

// Height in pixels: negative for the character height (as the layouts give it), positive for
// the cell height. Size is in points at 96 pixels per inch. Setting a field directly tells
// nobody: call Changed() afterwards (Assign and SetSize do), and a control re-measures itself.
class TFont : public TObject {
public:
  std::string Name = "Tahoma";
  int Height = -11;
  TColor Color = clWindowText;
  TFontStyles Style = 0;
  int Size() const;
  void SetSize(int points);
  void Assign(const TFont& other);
  TNotifyEvent OnChange;
  void Changed();
};

enum TBrushStyle { bsSolid, bsClear };
class TBrush : public TObject {
public:
  TColor Color = clWhite;
  TBrushStyle Style = bsSolid;
};

class TPen : public TObject {
public:
  TColor Color = clBlack;
  int Width = 1;
};

class TCanvas;

// Anything that can draw itself onto a canvas: bitmaps here, PNG images in their own layer.
class TGraphic : public TObject {
public:
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual bool Empty() const { return Width() == 0 || Height() == 0; }
  // Draws the graphic scaled into rect of the canvas.
  virtual void Draw(TCanvas& canvas, const TRect& rect) const = 0;
  TNotifyEvent OnChange;

protected:
  virtual void Changed() {
    if (OnChange) OnChange(this);
  }
};

class TBitmap;

// Draws into a device context (Handle, while a control paints) or into a bitmap.
class TCanvas : public TObject {
public:
  TCanvas();
  explicit TCanvas(TBitmap* bitmap);
  ~TCanvas() override;
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  ui::HDC Handle() const { return FHandle; }
  void SetHandle(ui::HDC dc) { FHandle = dc; }
  bool HandleAllocated() const { return FHandle || FBitmap; }

  TFont Font;
  TBrush Brush;
  TPen Pen;

  TColor Pixel(int x, int y);
  void SetPixel(int x, int y, TColor color);
  void FillRect(const TRect& rect);
  void FrameRect(const TRect& rect);
  void Rectangle(const TRect& rect);
  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  void TextOut(int x, int y, const std::string& text);
  // The text at (x, y) clipped to rect.
  void TextRect(const TRect& rect, int x, int y, const std::string& text);
  TPoint TextExtent(const std::string& text);
  int TextWidth(const std::string& text) { return TextExtent(text).X; }
  int TextHeight(const std::string& text) { return TextExtent(text).Y; }
  void Draw(int x, int y, const TGraphic* graphic);
  void StretchDraw(const TRect& rect, const TGraphic* graphic);
  // Draws RGBA rows (straight alpha) of width × height at (x, y); with blend the alpha mixes
  // with what lies beneath, without it the pixels are copied opaque.
  void DrawRGBA(int x, int y, int width, int height, const uint8_t* rgba, int stride, bool blend);
  // The part of rect that drawing can change now: within a paint, what the window system asks
  // to be painted; on a bitmap, the bitmap. Empty when there is nowhere to draw.
  TRect VisiblePart(const TRect& rect);
  // A raised (or, with the colours swapped, sunken) frame of one pixel; rect shrinks by it.
  void Frame3D(TRect& rect, TColor topLeft, TColor bottomRight);

  TNotifyEvent OnChange;

  // The cairo context of the target for the duration of fn, with the changes written back to
  // a bitmap target afterwards; for drawing code of other graphic classes.
  void Paint(const std::function<void(cairo_t*)>& fn);

private:
  void Changed();
  ui::HDC FHandle = nullptr;
  TBitmap* FBitmap = nullptr;
  TPoint FPenPos;
};

enum TPixelFormat {
  pfDevice,
  pf1bit,
  pf4bit,
  pf8bit,
  pf15bit,
  pf16bit,
  pf24bit,
  pf32bit,
  pfCustom
};

// A bitmap with top-down rows of 3 (pf24bit: blue, green, red) or 4 (pf32bit: blue, green,
// red, alpha) bytes per pixel, each row padded to 4 bytes. Other formats are stored as 24 bits.
class TBitmap : public TGraphic {
public:
  TBitmap();
  ~TBitmap() override;

  int Width() const override { return FWidth; }
  int Height() const override { return FHeight; }
  void SetWidth(int width) { SetSize(width, FHeight); }
  void SetHeight(int height) { SetSize(FWidth, height); }
  void SetSize(int width, int height);
  TPixelFormat PixelFormat() const { return FPixelFormat; }
  void SetPixelFormat(TPixelFormat format);
  // Row y's memory (y from 0, the top row); nullptr outside the bitmap.
  uint8_t* ScanLine(int y);
  const uint8_t* ScanLine(int y) const;
  int BytesPerPixel() const { return FPixelFormat == pf32bit ? 4 : 3; }
  int RowBytes() const { return (FWidth * BytesPerPixel() + 3) & ~3; }
  // Copies size, format and pixels; fires the change notification, also when source is this
  // bitmap itself.
  void Assign(const TBitmap& source);
  TCanvas& Canvas();
  void Draw(TCanvas& canvas, const TRect& rect) const override;
  // Marks the bitmap changed (the change notification), as drawing on its canvas does.
  void Modified() { Changed(); }

private:
  friend class TCanvas;
  int FWidth = 0;
  int FHeight = 0;
  TPixelFormat FPixelFormat = pfDevice;
  std::vector<uint8_t> FBits;
  std::unique_ptr<TCanvas> FCanvas;
};

} // namespace vcl
