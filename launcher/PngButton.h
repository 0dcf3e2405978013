// TMyPNGButton: the skinned push button of the main window, drawn from one PNG strip of four
// frames side by side (normal, pointer over, pressed, disabled). Setting the strip cuts it into
// the frames and sizes the button to one frame; painting picks the frame from the state.
#pragma once

#include "platform/png/PngButtonBase.h"
#include "platform/png/PngImage.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/Lists.h"

#include <cstdint>
#include <memory>

class TMyPNGButton : public png::TPNGButton {
public:
  explicit TMyPNGButton(vcl::TComponent* AOwner);
  ~TMyPNGButton() override;

  // The whole strip as last set. Setting it keeps a copy (the caller keeps P), cuts it into
  // the four frames and gives the button the size of one frame. A strip less than four pixels
  // wide, or an empty one, leaves every frame empty and the button's size as it was.
  png::TPngImage* Image() const { return FImage.get(); }
  void SetImage(const png::TPngImage* P);
  // The disabled frame, or the image last set here (a copy); a later strip replaces it.
  png::TPngImage* ImageDisabled() const { return FImageDisabled.get(); }
  void SetImageDisabled(const png::TPngImage* P);

protected:
  void CMEnabledChanged(vcl::TMessage& Message) override;
  void Paint() override;

private:
  std::unique_ptr<png::TPngImage> FImage;
  std::unique_ptr<png::TPngImage> FDownFrame;
  std::unique_ptr<png::TPngImage> FNormalFrame;
  std::unique_ptr<png::TPngImage> FImageDisabled;
  std::unique_ptr<png::TPngImage> FOverFrame;
};

// Cuts Source into Columns x Rows frames of (width div Columns) x (height div Rows) pixels,
// row by row and each row from left to right, into a new list that owns them. Each frame is
// 8-bit RGB, with the alpha of its own part of Source when Source has an alpha channel; other
// transparency is not carried over. Pixels left over at the right or bottom edge belong to no
// frame. Raises vcl::Exception when Columns or Rows is not positive.
void SliceImage(const png::TPngImage& Source, int Columns, int Rows,
                std::unique_ptr<vcl::TObjectList>& List);

// The RGB value of Color (a system colour gives its current value) as the three bytes of a
// 24-bit bitmap pixel: blue, green, red.
void ColorToRGBBytes(vcl::TColor Color, uint8_t* Bytes);
