// TPNGButton: a window-less push button drawn from PNG images. It keeps the button state (up,
// pressed, disabled) and whether the pointer is over it, moves between them on mouse input and
// enabling, and repaints on every change; derived buttons may paint in their own way.
#pragma once

#include "platform/png/PngImage.h"
#include "platform/vcl/Controls.h"

#include <cstdint>
#include <memory>

namespace png {

// Where the image sits relative to the caption.
enum TPNGButtonLayout : uint8_t { pbsImageAbove, pbsImageBellow, pbsImageLeft, pbsImageRight };
// The face drawn behind the image: a push-button face, a frame that shows on hovering, or none.
enum TPNGButtonStyle : uint8_t { pbsDefault, pbsFlat, pbsNoFrame };
// The button state, one byte as stored.
enum TPNGButtonState : uint8_t { pbsUp = 0, pbsPressed = 1, pbsDisabled = 2 };

class TPNGButton : public vcl::TGraphicControl {
public:
  explicit TPNGButton(vcl::TComponent* AOwner);
  ~TPNGButton() override;

  uint8_t ButtonState() const { return FButtonState; }
  // Stores the state and repaints.
  void SetButtonState(uint8_t Value);
  bool MouseOver() const { return FMouseOver; }
  TPNGButtonLayout ButtonLayout() const { return FButtonLayout; }
  void SetButtonLayout(TPNGButtonLayout Value);
  TPNGButtonStyle ButtonStyle() const { return FButtonStyle; }
  void SetButtonStyle(TPNGButtonStyle Value);

  // The button's own images, used by its own painting: normal, pressed, pointer over, and the
  // greyed copy of the normal image that it shows while disabled.
  TPngImage& ImageNormal() { return *FImageNormal; }
  TPngImage& ImageDown() { return *FImageDown; }
  TPngImage& ImageOver() { return *FImageOver; }
  const TPngImage& ImageNormalDisabled() const { return *FImageNormalDisabled; }

  // Fired when the pointer leaves the enabled button (OnMouseEnter when it comes in).
  vcl::TNotifyEvent OnMouseExit;

  void Dispatch(vcl::TMessage& Message) override;

  // The standard push-button face over Rect: filled with clBtnFace, raised, or sunken when
  // pressed, with a bevel one pixel wide.
  static void DrawButtonFace(vcl::TCanvas& Canvas, const vcl::TRect& Rect, bool Pressed);

protected:
  // The enabled-changed notification: the state follows Enabled, and the greyed image is made
  // again. Derived buttons may handle it in their own way instead.
  virtual void CMEnabledChanged(vcl::TMessage& Message);
  void Paint() override;
  void Click() override;
  void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
  void MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
  void MouseMove(vcl::TShiftState Shift, int X, int Y) override;

  uint8_t FButtonState = pbsUp;
  bool FMouseOver = false;

private:
  void MouseEnter();
  void MouseExit();

  TPNGButtonLayout FButtonLayout = pbsImageAbove;
  TPNGButtonStyle FButtonStyle = pbsDefault;
  std::unique_ptr<TPngImage> FImageNormal;
  std::unique_ptr<TPngImage> FImageDown;
  std::unique_ptr<TPngImage> FImageOver;
  std::unique_ptr<TPngImage> FImageNormalDisabled;
};

} // namespace png
