#include "platform/png/PngButtonBase.h"

namespace png {

TPNGButton::TPNGButton(vcl::TComponent* AOwner)
    : vcl::TGraphicControl(AOwner), FImageNormal(std::make_unique<TPngImage>()),
      FImageDown(std::make_unique<TPngImage>()), FImageOver(std::make_unique<TPngImage>()),
      FImageNormalDisabled(std::make_unique<TPngImage>()) {
  ControlStyle |= vcl::csCaptureMouse;
  SetBounds(Left(), Top(), 23, 23);
  // A new normal image means a new greyed copy, and either shows at once.
  FImageNormal->OnChange = [this](vcl::TObject*) {
    FImageNormalDisabled->Assign(*FImageNormal);
    for (int y = 0; y < FImageNormalDisabled->Height(); ++y)
      for (int x = 0; x < FImageNormalDisabled->Width(); ++x) {
        const vcl::TColor c = FImageNormalDisabled->Pixel(x, y);
        const int grey = ((c & 0xFF) * 30 + (c >> 8 & 0xFF) * 59 + (c >> 16 & 0xFF) * 11) / 100;
        FImageNormalDisabled->SetPixel(x, y, grey | grey << 8 | grey << 16);
      }
    Invalidate();
  };
  FImageDown->OnChange = FImageOver->OnChange = [this](vcl::TObject*) { Invalidate(); };
}

TPNGButton::~TPNGButton() = default;

void TPNGButton::SetButtonState(uint8_t Value) {
  FButtonState = Value;
  Repaint();
}

void TPNGButton::SetButtonLayout(TPNGButtonLayout Value) {
  FButtonLayout = Value;
  Repaint();
}

void TPNGButton::SetButtonStyle(TPNGButtonStyle Value) {
  FButtonStyle = Value;
  Repaint();
}

void TPNGButton::Dispatch(vcl::TMessage& Message) {
  switch (Message.Msg) {
  case vcl::CM_MOUSEENTER:
    MouseEnter();
    return;
  case vcl::CM_MOUSELEAVE:
    MouseExit();
    return;
  case vcl::CM_ENABLEDCHANGED:
    CMEnabledChanged(Message);
    return;
  default:
    vcl::TGraphicControl::Dispatch(Message);
  }
}

void TPNGButton::CMEnabledChanged(vcl::TMessage&) {
  if (Enabled()) {
    SetButtonState(pbsUp);
  } else {
    FMouseOver = false;
    SetButtonState(pbsDisabled);
  }
}

void TPNGButton::MouseEnter() {
  if (!Enabled()) return;
  FMouseOver = true;
  if (OnMouseEnter) OnMouseEnter(this);
  Repaint();
}

void TPNGButton::MouseExit() {
  // The pointer is gone whatever the state: a button disabled under the pointer and enabled
  // after it left must not come back hovered. The event is only for an enabled button.
  FMouseOver = false;
  if (!Enabled()) return;
  if (OnMouseExit) OnMouseExit(this);
  Repaint();
}

void TPNGButton::MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) {
  if (Button == vcl::mbLeft && FButtonState == pbsUp) SetButtonState(pbsPressed);
  vcl::TGraphicControl::MouseDown(Button, Shift, X, Y);
}

void TPNGButton::Click() {
  // The click comes with the release over the button, before MouseUp.
  if (FButtonState == pbsPressed) SetButtonState(pbsUp);
  // A button disabled while it was held does not act when it is released over: a disabled
  // button never acts.
  if (!Enabled()) return;
  vcl::TGraphicControl::Click();
}

void TPNGButton::MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) {
  if (Button == vcl::mbLeft && FButtonState == pbsPressed) SetButtonState(pbsUp);
  vcl::TGraphicControl::MouseUp(Button, Shift, X, Y);
}

void TPNGButton::MouseMove(vcl::TShiftState Shift, int X, int Y) {
  if (FButtonState != pbsPressed && !FMouseOver && ClientRect().Contains(vcl::TPoint{X, Y})) {
    FMouseOver = true;
    Repaint();
  }
  vcl::TGraphicControl::MouseMove(Shift, X, Y);
}

void TPNGButton::DrawButtonFace(vcl::TCanvas& Canvas, const vcl::TRect& Rect, bool Pressed) {
  vcl::TRect r = Rect;
  Canvas.Brush.Style = vcl::bsSolid;
  Canvas.Brush.Color = vcl::clBtnFace;
  Canvas.FillRect(r);
  if (Pressed)
    Canvas.Frame3D(r, vcl::clBtnShadow, vcl::clBtnHighlight);
  else
    Canvas.Frame3D(r, vcl::clBtnHighlight, vcl::clBtnShadow);
}

void TPNGButton::Paint() {
  // The plain button: its own image for the state, centred, the caption below it.
  vcl::TCanvas& canvas = Canvas();
  canvas.Font.Assign(Font());
  const bool pressed = FButtonState == pbsPressed && FMouseOver;
  if (FButtonStyle == pbsDefault) DrawButtonFace(canvas, ClientRect(), pressed);
  const TPngImage* image = FImageNormal.get();
  if (FButtonState == pbsDisabled)
    image = FImageNormalDisabled.get();
  else if (pressed && !FImageDown->Empty())
    image = FImageDown.get();
  else if (FMouseOver && !FImageOver->Empty())
    image = FImageOver.get();
  const vcl::TPoint text = Caption().empty() ? vcl::TPoint{} : canvas.TextExtent(Caption());
  const int gap = Caption().empty() ? 0 : 4;
  const int top = (Height() - image->Height() - gap - text.Y) / 2;
  canvas.Brush.Style = vcl::bsClear;
  canvas.Draw((Width() - image->Width()) / 2, top, image);
  if (Caption().empty()) return;
  if (FButtonState == pbsDisabled) canvas.Font.Color = vcl::clGrayText;
  canvas.TextRect(ClientRect(), (Width() - text.X) / 2, top + image->Height() + gap, Caption());
}

} // namespace png
