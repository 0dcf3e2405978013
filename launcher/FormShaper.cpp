/*
 * Cuts a form's window to the outline of a bitmap by replacing its window procedure and setting a
 * window region. The constructor saves the form's state and the destructor puts it back. In
 * between, a change of the bitmap fires BkgndBitmapChanged, which resizes the form and has
 * BitmapToRegion scan the pixels, while WndProc paints the bitmap as the background and forwards
 * other messages to the saved procedure.
 */
#include "launcher/FormShaper.h"

#include "platform/ui/Region.h"
#include "platform/ui/Window.h"

namespace {

// A null or non-form owner gives nullptr, which callers test before they touch the window.
vcl::TCustomForm* AsForm(vcl::TComponent* Owner) {
  return dynamic_cast<vcl::TCustomForm*>(Owner);
}

} // namespace

ui::HRGN BitmapToRegion(const vcl::TBitmap& Bitmap, vcl::TColor Colour) {
  ui::HRGN result = nullptr;
  auto add = [&](int left, int top, int right, int bottom) {
    ui::HRGN r = ui::CreateRectRgn(left, top, right, bottom);
    if (!result) {
      result = r;
    } else {
      // CombineRgn copies the rectangle into the result, so r has to be deleted here.
      ui::CombineRgn(result, result, r, ui::RGN_OR);
      ui::DeleteObject(r);
    }
  };
  const int w = Bitmap.Width(), h = Bitmap.Height();
  const int bpp = Bitmap.BytesPerPixel();
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = Bitmap.ScanLine(y);
    // Start of the open run, or -1 outside one. With w = 6 and the transparent colour at x = 0 and
    // 3, the runs are 1 to 3 and 4 to 6, right edge excluded; the second is closed only after the
    // loop.
    int s = -1;
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = row + x * bpp;
      // Rows store blue first, while a TColor has red in its low byte: blue 1, green 2, red 3
      // gives 3 + 512 + 65536 = 66051.
      const vcl::TColor value = p[2] + p[1] * 256 + p[0] * 65536;
      if (s < 0) {
        if (value != Colour) s = x;
      } else if (value == Colour) {
        add(s, y, x, y + 1);
        s = -1;
      }
    }
    if (s >= 0) add(s, y, w, y + 1);
  }
  return result;
}

TFormShaper::TFormShaper(vcl::TComponent* AOwner)
    : vcl::TComponent(AOwner), FBkgndBitmap(std::make_unique<vcl::TBitmap>()) {
  FBkgndBitmap->OnChange = [this](vcl::TObject* Sender) { BkgndBitmapChanged(Sender); };
  FNewWndProc = vcl::MakeObjectInstance([this](vcl::TMessage& m) { WndProc(m); });
  FTransparentColor = vcl::clNone;
  FForm = AOwner;
  if (vcl::TCustomForm* form = AsForm(FForm)) {
    FSavedBorderStyle = form->BorderStyle();
    FSavedClientWidth = form->ClientWidth();
    FSavedClientHeight = form->ClientHeight();
    FFormHandle = form->Handle();
    FOldWndProc = reinterpret_cast<ui::WNDPROC>(ui::GetWindowLong(FFormHandle, ui::GWL_WNDPROC));
    ui::SetWindowLong(FFormHandle, ui::GWL_WNDPROC, reinterpret_cast<ui::LONG_PTR>(FNewWndProc));
    FSavedRegion = ui::CreateRectRgn(0, 0, 0, 0);
    // GetWindowRgn fills an existing region, hence the empty one above. ERROR also stands for a
    // window without a region, and the null kept then makes RestoreRegion clear the shape.
    if (ui::GetWindowRgn(FFormHandle, FSavedRegion) == ui::ERROR) {
      ui::DeleteObject(FSavedRegion);
      FSavedRegion = nullptr;
    }
  }
}

TFormShaper::~TFormShaper() {
  if (vcl::TCustomForm* form = AsForm(FForm)) {
    // The form destroys its window before its components: then there is nothing left to give
    // back to, and the form must not make a new window for it.
    const bool alive = ui::IsWindow(FFormHandle);
    // The window must stop using FNewWndProc before that is freed below.
    if (alive)
      ui::SetWindowLong(FFormHandle, ui::GWL_WNDPROC, reinterpret_cast<ui::LONG_PTR>(FOldWndProc));
    form->SetClientWidth(FSavedClientWidth);
    form->SetClientHeight(FSavedClientHeight);
    form->SetBorderStyle(FSavedBorderStyle);
    if (alive) RestoreRegion();
  }
  vcl::FreeObjectInstance(FNewWndProc);
  FBkgndBitmap->OnChange = nullptr;
  FBkgndBitmap.reset();
  if (FSavedRegion) ui::DeleteObject(FSavedRegion);
}

void TFormShaper::SetBkgndBitmap(const vcl::TBitmap* B) {
  if (B && B->PixelFormat() == vcl::pf24bit) FBkgndBitmap->Assign(*B);
}

void TFormShaper::RestoreRegion() {
  ui::HRGN copy = nullptr;
  if (FSavedRegion) {
    copy = ui::CreateRectRgn(0, 0, 0, 0);
    ui::CombineRgn(copy, FSavedRegion, nullptr, ui::RGN_COPY);
  }
  // After a successful call the system owns the region, so it gets a copy and FSavedRegion stays
  // usable; after a failure the copy is still ours to delete.
  if (!ui::SetWindowRgn(FFormHandle, copy, ui::TRUE) && copy) ui::DeleteObject(copy);
}

void TFormShaper::WndProc(vcl::TMessage& Message) {
  try {
    if (!FBkgndBitmap->Empty()) {
      if (Message.Msg == ui::WM_ERASEBKGND) {
        // A canvas around the context for this drawing only.
        vcl::TCanvas canvas;
        canvas.SetHandle(reinterpret_cast<ui::HDC>(Message.WParam));
        canvas.Draw(0, 0, FBkgndBitmap.get());
        Message.Result = 1;
        return;
      }
      if (Message.Msg == ui::WM_LBUTTONDOWN) ui::ReleaseCapture();
    }
    Message.Result =
        ui::CallWindowProc(FOldWndProc, FFormHandle, Message.Msg, Message.WParam, Message.LParam);
  } catch (...) {
    // No exception may leave through the system's call into this procedure.
    Message.Result = 0;
    if (vcl::Application) vcl::Application->HandleException(this);
  }
}

void TFormShaper::BkgndBitmapChanged(vcl::TObject*) {
  vcl::TCustomForm* form = AsForm(FForm);
  if (!form) return;
  if (FBkgndBitmap->Empty()) {
    form->SetBorderStyle(FSavedBorderStyle);
    form->SetClientWidth(FSavedClientWidth);
    form->SetClientHeight(FSavedClientHeight);
    RestoreRegion();
    return;
  }
  form->SetBorderStyle(vcl::bsNone);
  form->SetClientWidth(FBkgndBitmap->Width());
  form->SetClientHeight(FBkgndBitmap->Height());
  // The picked colour is stored, so later bitmaps use it too instead of their own corner pixel.
  if (FTransparentColor == vcl::clNone)
    FTransparentColor = FBkgndBitmap->Canvas().Pixel(0, FBkgndBitmap->Height() - 1);
  ui::HRGN region = BitmapToRegion(*FBkgndBitmap, FTransparentColor);
  if (!ui::SetWindowRgn(FFormHandle, region, ui::TRUE) && region) ui::DeleteObject(region);
}
