// TFormShaper: gives the form that owns it the shape and background of a 24-bit bitmap. Once a
// bitmap is set the form loses its border, takes the bitmap's size, keeps only the pixels that
// differ from the transparent colour and shows the bitmap as its background; emptying the
// bitmap or destroying the shaper gives the form back what it had.
#pragma once

#include "platform/ui/Types.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Graphics.h"

#include <memory>

class TFormShaper : public vcl::TComponent {
public:
  // Shapes only when AOwner is a form; with any other owner the shaper stays inert.
  explicit TFormShaper(vcl::TComponent* AOwner);
  ~TFormShaper() override;

  // The shaper's own bitmap: drawing on it reshapes the form as setting it does.
  vcl::TBitmap* BkgndBitmap() const { return FBkgndBitmap.get(); }
  // Copies B when it has 24 bits per pixel, and so reshapes the form; any other bitmap is
  // ignored. B stays the caller's.
  void SetBkgndBitmap(const vcl::TBitmap* B);
  // clNone until set, or until a bitmap is set, which takes its bottom-left pixel's colour;
  // a new value counts from the next change of the bitmap on.
  vcl::TColor TransparentColor() const { return FTransparentColor; }
  void SetTransparentColor(vcl::TColor Value) { FTransparentColor = Value; }

private:
  void WndProc(vcl::TMessage& Message);
  void BkgndBitmapChanged(vcl::TObject* Sender);
  // Hands the window a fresh copy of the region saved at creation (none when it had none).
  void RestoreRegion();

  std::unique_ptr<vcl::TBitmap> FBkgndBitmap;
  ui::HWND FFormHandle = nullptr;
  vcl::TComponent* FForm = nullptr;
  vcl::TFormBorderStyle FSavedBorderStyle = vcl::bsSizeable;
  int FSavedClientWidth = 0;
  int FSavedClientHeight = 0;
  ui::WNDPROC FNewWndProc = nullptr;
  ui::WNDPROC FOldWndProc = nullptr;
  ui::HRGN FSavedRegion = nullptr;
  vcl::TColor FTransparentColor = vcl::clNone;
};

// The region of Bitmap's pixels whose value differs from Colour (compared as they are: a system
// colour matches no pixel), one rectangle per run of a row; none (nullptr) when every pixel
// equals Colour. The caller owns the region. Bitmap must have 24 bits per pixel.
ui::HRGN BitmapToRegion(const vcl::TBitmap& Bitmap, vcl::TColor Colour);
