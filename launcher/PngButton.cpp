/*
 * Cuts a strip image into frames and paints a button from them. SetImage copies the strip, has
 * SliceImage build four temporary frames and copies those into the images that Paint chooses from.
 * Paint goes by the inherited button state and pointer flag; CMEnabledChanged resets that state
 * when the button is enabled or disabled. Until a strip is set, nothing is drawn, not even the
 * caption.
 */
#include "launcher/PngButton.h"

#include <cstring>

using png::TPngImage;

void ColorToRGBBytes(vcl::TColor Color, uint8_t* Bytes) {
  const ui::COLORREF rgb = vcl::ColorToRGB(Color);
  Bytes[0] = uint8_t(rgb >> 16);
  Bytes[1] = uint8_t(rgb >> 8);
  Bytes[2] = uint8_t(rgb);
}

void SliceImage(const TPngImage& Source, int Columns, int Rows,
                std::unique_ptr<vcl::TObjectList>& List) {
  // Checked before the divisions below, which a zero would break, and before List is touched.
  if (Columns <= 0 || Rows <= 0)
    throw vcl::Exception("Cannot cut an image into " + std::to_string(Columns) + " x " +
                         std::to_string(Rows) + " frames");
  // The list owns its frames, so replacing an earlier list frees that one's frames too.
  List = std::make_unique<vcl::TObjectList>(true);
  // With 4 columns, a strip 95 pixels wide gives frames of 23; the third starts at column 46 and
  // the last 3 columns go unused.
  const int fw = Source.Width() / Columns, fh = Source.Height() / Rows;
  const uint8_t type = Source.Header().ColorType;
  const bool alpha = type == png::COLOR_GRAYSCALEALPHA || type == png::COLOR_RGBALPHA;
  for (int r = 0; r < Rows; ++r)
    for (int c = 0; c < Columns; ++c) {
      // The temporary bitmap goes whatever happens; the frame belongs to the list once added.
      auto bitmap = std::make_unique<vcl::TBitmap>();
      bitmap->SetPixelFormat(vcl::pf24bit);
      bitmap->SetSize(fw, fh);
      for (int y = 0; y < fh; ++y) {
        uint8_t* row = bitmap->ScanLine(y);
        for (int x = 0; x < fw; ++x)
          ColorToRGBBytes(Source.Pixel(c * fw + x, r * fh + y), row + 3 * x);
      }
      auto frame = std::make_unique<TPngImage>();
      frame->AssignBitmap(*bitmap);
      if (alpha) {
        // The frame came from a 24-bit bitmap and has no alpha yet, so the channel must be created
        // before its rows can be filled.
        frame->CreateAlpha();
        for (int y = 0; y < fh && fw > 0; ++y)
          std::memcpy(frame->AlphaScanline(y), Source.AlphaScanline(r * fh + y) + c * fw,
                      size_t(fw));
      }
      List->Add(frame.release());
    }
}

TMyPNGButton::TMyPNGButton(vcl::TComponent* AOwner)
    : png::TPNGButton(AOwner), FImage(std::make_unique<TPngImage>()),
      FDownFrame(std::make_unique<TPngImage>()), FNormalFrame(std::make_unique<TPngImage>()),
      FImageDisabled(std::make_unique<TPngImage>()), FOverFrame(std::make_unique<TPngImage>()) {
  ControlStyle |= vcl::csCaptureMouse;
  SetBounds(Left(), Top(), 23, 23);
  SetButtonLayout(png::pbsImageLeft);
  SetButtonStyle(png::pbsNoFrame);
  SetButtonState(png::pbsUp);
}

TMyPNGButton::~TMyPNGButton() {
  FImage.reset();
  FNormalFrame.reset();
  FDownFrame.reset();
  FImageDisabled.reset();
  FOverFrame.reset();
}

void TMyPNGButton::SetImage(const TPngImage* P) {
  const TPngImage empty;
  const TPngImage& strip = P ? *P : empty;
  // SetImage(Image()) passes the button's own copy, which needs no assignment but is still cut
  // again.
  if (&strip != FImage.get()) FImage->Assign(strip);
  std::unique_ptr<vcl::TObjectList> frames;
  SliceImage(strip, 4, 1, frames);
  // Even an empty strip yields four frames, so these four indexes always exist.
  FNormalFrame->Assign(*static_cast<TPngImage*>(frames->Items(0)));
  FOverFrame->Assign(*static_cast<TPngImage*>(frames->Items(1)));
  FDownFrame->Assign(*static_cast<TPngImage*>(frames->Items(2)));
  FImageDisabled->Assign(*static_cast<TPngImage*>(frames->Items(3)));
  frames.reset();
  // A strip too narrow for four frames leaves them all empty: the button keeps its size then,
  // as it does with no strip at all, rather than shrinking to nothing under the pointer.
  if (!FNormalFrame->Empty()) {
    SetWidth(FNormalFrame->Width());
    SetHeight(FNormalFrame->Height());
  }
  Repaint();
}

// Null clears the frame, and Paint then shows a disabled button with the normal one. The button's
// size stays as it is.
void TMyPNGButton::SetImageDisabled(const TPngImage* P) {
  const TPngImage empty;
  FImageDisabled->Assign(P ? *P : empty);
  Repaint();
}

void TMyPNGButton::CMEnabledChanged(vcl::TMessage&) {
  SetButtonState(Enabled() ? png::pbsUp : png::pbsDisabled);
}

void TMyPNGButton::Paint() {
  if (FImage->Empty()) return;
  vcl::TCanvas& canvas = Canvas();
  canvas.Font.Assign(Font());
  // Holding the button down but moving the pointer off it shows the normal frame again.
  const bool pressed = FButtonState == png::pbsPressed && FMouseOver;

  const TPngImage* frame;
  // An empty frame falls through to the next choice, ending at the normal one.
  if (pressed && !FDownFrame->Empty())
    frame = FDownFrame.get();
  else if (FMouseOver && !FOverFrame->Empty() && Enabled())
    frame = FOverFrame.get();
  else if (FButtonState == png::pbsDisabled && !FImageDisabled->Empty())
    frame = FImageDisabled.get();
  else
    frame = FNormalFrame.get();
  if (frame->Empty()) return;

  const int W = Width(), H = Height();
  const int Wi = frame->Width();
  int Hi = frame->Height(), Wt = 0, Ht = 0;
  if (!Caption().empty()) {
    const vcl::TPoint extent = canvas.TextExtent(Caption());
    Wt = extent.X;
    Ht = extent.Y;
    // Four extra pixels separate the image from a caption below it: with H 60, image 20 and text
    // 12, imageY is 12 and textY 36, while the image ends at 32.
    Hi += 4;
  }
  // Centred first; then the layout moves one axis. C++ division truncates toward zero, as the
  // layout rules want.
  int imageX = (W - Wi) / 2, textX = (W - Wt) / 2, textY = (H - Ht) / 2, imageY = (H - Hi) / 2;
  switch (ButtonLayout()) {
  case png::pbsImageAbove:
    imageY = (H - Hi - Ht) / 2;
    textY = imageY + Hi;
    break;
  case png::pbsImageBellow:
    textY = (H - Hi - Ht) / 2;
    imageY = textY + Ht;
    break;
  case png::pbsImageLeft:
    // Without a caption Wt is 0, so a button sized to its frame draws it at 0.
    imageX = (W - Wi - Wt) / 2;
    textX = imageX + Wi + 5;
    break;
  case png::pbsImageRight:
    textX = (W - Wi - Wt) / 2;
    imageX = textX + Wt + 5;
    break;
  }

  vcl::TRect client = ClientRect();
  switch (ButtonStyle()) {
  case png::pbsFlat:
    if (FButtonState != png::pbsDisabled) {
      if (pressed)
        canvas.Frame3D(client, vcl::clBtnShadow, vcl::clBtnHighlight);
      else if (FMouseOver || FButtonState == png::pbsPressed)
        canvas.Frame3D(client, vcl::clBtnHighlight, vcl::clBtnShadow);
    }
    break;
  case png::pbsDefault:
    DrawButtonFace(canvas, client, pressed);
    break;
  case png::pbsNoFrame:
    break;
  }

  // A clear brush keeps the text from filling its background over the image.
  canvas.Brush.Style = vcl::bsClear;
  canvas.Draw(imageX, imageY, frame);
  // Changes only the canvas font, which the next Paint assigns afresh from Font().
  if (FButtonState == png::pbsDisabled) canvas.Font.Color = vcl::clGrayText;
  if (!Caption().empty()) canvas.TextRect(client, textX, textY, Caption());
}
